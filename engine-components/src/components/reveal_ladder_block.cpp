/*
 * Shows a series of hints that the learner opens one at a time, lowest level first. The sorted
 * rungs and the index of the last open one are kept in signals; each render derives from them
 * which rows show their text, which one offers a button and which stay locked, and also the status
 * line. Opening a rung advances the index and sends an event to the lesson context, and the last
 * rung marks the lesson as solved.
 */
#include <algorithm>

#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/keys.hpp"
#include "player/parts.hpp"

namespace player {

ui::Node RevealLadderProps::render(ui::Scope& scope) const {
  auto ladder = scope.use_signal([&] {
    std::vector<engine::Rung> rungs = block.rungs;
    // The sort is stable, so rungs that share a level keep the order in which the block lists
    // them.
    std::stable_sort(rungs.begin(), rungs.end(),
                     [](const engine::Rung& a, const engine::Rung& b) { return a.level < b.level; });
    return rungs;
  });
  // A zero-based position in the sorted list, not a level. It starts at 0, so the first rung is
  // open from the outset.
  auto last_open = scope.use_signal(std::size_t{0});
  auto context = scope.use_context<LessonContext>();
  EngineTexts texts = use_texts(scope);

  const std::vector<engine::Rung>& rungs = ladder.read();
  const std::size_t open = last_open.read();
  const std::size_t total = rungs.size();

  // Levels may repeat; a repeated level gets a key of its own so both rows stay apart.
  std::vector<std::string> levels;
  for (const auto& r : rungs) levels.push_back(std::to_string(r.level));
  const std::vector<std::string> keys = sibling_keys(levels);

  auto list = ui::el("div").cls("zelk-reveal");
  for (std::size_t k = 0; k < total; ++k) {
    const std::string& level = levels[k];
    auto row = ui::el("div").key(keys[k]);
    if (k <= open) {
      row.cls("zelk-reveal__rung is-open")
          .child(ui::el("div")
                     .cls("zelk-reveal__rung-head")
                     .child(ui::el("span").cls("zelk-reveal__badge").text(level),
                            ui::el("span")
                                .cls("zelk-reveal__label")
                                .text(fill_placeholders(texts.reveal_level, {{"level", level}}))),
                 ui::el("p").cls("zelk-reveal__text").text(rungs[k].text));
    } else {
      // With rungs 0 and 1 open, only rung 2 gets a live button; rung 3 and beyond are shown as
      // locked.
      const bool next = k == open + 1;
      auto on_open = [last_open, context, block_id = block.id, k, total] {
        // Compares with the index as it is at the press, not at the render, so a second press on
        // the same button does nothing and no rung can be skipped.
        if (k != last_open.peek() + 1) return;
        last_open.set(k);
        // Goes straight to the context, without the render-mode check and the block's own handler
        // that deliver_block_event applies.
        send_to_context(context, RungOpened{block_id, k});
        // The index counts from zero: with 3 rungs, opening k = 2 completes the ladder.
        if (context && k + 1 >= total) context->solved.set(true);
      };
      auto button = ui::el("button")
                        .cls(next ? "zelk-reveal__cta" : "zelk-reveal__cta is-disabled")
                        .attr("type", "button")
                        .disabled(!next)
                        .on_click(on_open)
                        .text(fill_placeholders(next ? texts.reveal_open_level : texts.reveal_locked_level,
                                                {{"level", level}}));
      // The button that was pressed goes away with its rung; the focus moves on to the button of the new next
      // rung (mounted afresh under its own key), so that a learner on the keyboard opens rung after rung.
      button.key(next ? "next" : "locked");
      // While only the first rung is open nothing has been pressed yet, so the page's focus is
      // left alone.
      if (next && open > 0) button.focus_on_mount();
      row.cls(next ? "zelk-reveal__rung is-next" : "zelk-reveal__rung is-locked").child(std::move(button));
    }
    list.child(std::move(row));
  }

  std::string status;
  // Needs a case of its own: `open` is 0 here as well, and an empty ladder would otherwise be
  // reported as fully open.
  if (total == 0) {
    status = texts.reveal_empty;
  } else if (open + 1 < total) {
    // The index becomes a count: `open` at 1 with 4 rungs reads as 2 of 4.
    status = fill_placeholders(texts.reveal_progress,
                               {{"revealed", std::to_string(open + 1)}, {"total", std::to_string(total)}});
  } else {
    status = fill_placeholders(texts.reveal_all_open, {{"total", std::to_string(total)}});
  }
  list.child(ui::el("div").cls("zelk-reveal__status").text(std::move(status)));

  return ui::el("div").cls("zelk-block zelk-block--reveal").child(prompt_node(block.prompt), std::move(list));
}

}  // namespace player
