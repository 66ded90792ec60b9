/*
 * Lets the learner link texts of a left column to texts of a shuffled right column. Picking a left
 * text stores the selection, and picking a right text turns it into a link, so the left pick has
 * to come first. Links are held by text, and the buttons, the lines between the columns, the
 * progress text and the check button are all derived from them at each render. Checking opens once
 * there are as many links as left rows; a right answer locks the board and emits one event per
 * pair.
 */
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <utility>

#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/grading.hpp"
#include "player/keys.hpp"
#include "player/ordering.hpp"
#include "player/parts.hpp"

namespace player {

namespace json = engine::json;

namespace {

using Links = std::map<std::string, std::string>;
using PairList = std::vector<std::pair<std::string, std::string>>;

// The links as [left, right] pairs in the order of the left column.
PairList pairs_in_column_order(const std::vector<std::string>& left, const Links& links) {
  // A left text without a link is skipped, so the list may be shorter than the column. The map
  // alone would give the pairs sorted by text: for a column b, a it would put a first.
  PairList out;
  for (const auto& l : left) {
    if (auto it = links.find(l); it != links.end()) out.emplace_back(l, it->second);
  }
  return out;
}

bool maps_to(const Links& solution, const std::string& left, const std::string& right) {
  auto it = solution.find(left);
  return it != solution.end() && it->second == right;
}

// For a repeated text this is its first row, so a line drawn from a link by text ends there.
std::optional<std::size_t> first_index(const std::vector<std::string>& texts, const std::string& t) {
  auto it = std::find(texts.begin(), texts.end(), t);
  if (it == texts.end()) return std::nullopt;
  return static_cast<std::size_t>(it - texts.begin());
}

}  // namespace

// Gives the middle of a row as a percentage of the column height: row 1 of 4 gives (1 + 0.5) / 4 *
// 100 = 37.5. No rows count as one, which avoids a division by zero.
std::string match_line_y(std::size_t index, std::size_t rows) {
  const float n = rows == 0 ? 1.0f : static_cast<float>(rows);
  const float y = ((static_cast<float>(index) + 0.5f) / n) * 100.0f;
  char buf[64];
  // Unlike printf, `to_chars` ignores the locale, so the decimal separator is a point, as SVG
  // requires. It writes no terminating zero, hence the string is built up to `r.ptr`.
  auto r = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

ui::Node MatchPairsProps::render(ui::Scope& scope) const {
  auto left_texts = scope.use_signal([&] {
    std::vector<std::string> out;
    for (const auto& p : block.pairs) out.push_back(p.left);
    return out;
  });
  // The right texts in the seeded order; an order that leaves every right text level with its own left text would
  // show the answer before the learner linked anything, so it is moved off the stored order like a drag-order.
  auto right_texts = scope.use_signal([&] {
    std::vector<std::string> stored;
    for (const auto& p : block.pairs) stored.push_back(p.right);
    std::vector<std::string> out = stored;
    seeded_permute(block.id, out);
    move_off_solution(out, stored, [](const std::string& text) -> const std::string& { return text; });
    return out;
  });
  // Used only to colour buttons and lines; the verdict itself comes from `grade_answer`. If a left
  // text repeats, its last pair is the one kept.
  auto solution = scope.use_signal([&] {
    Links out;
    for (const auto& p : block.pairs) out.insert_or_assign(p.left, p.right);
    return out;
  });
  auto selection = scope.use_signal([] { return std::optional<std::string>(); });
  auto links = scope.use_signal([] { return Links(); });
  auto checked = scope.use_signal(false);
  auto correct = scope.use_signal(false);
  auto context = scope.use_context<LessonContext>();
  EngineTexts texts = use_texts(scope);

  const std::vector<std::string>& left = left_texts.read();
  const std::vector<std::string>& right = right_texts.read();
  const Links& sol = solution.read();
  const std::optional<std::string>& sel = selection.read();
  const Links& linked = links.read();
  const bool is_checked = checked.read();
  const bool is_correct = correct.read();
  const bool solved = is_checked && is_correct;
  const std::size_t total = left.size();
  const std::size_t paired = linked.size();

  // Texts may repeat within a column; a repeated text gets a key of its own so both buttons stay apart.
  const std::vector<std::string> left_keys = sibling_keys(left);
  const std::vector<std::string> right_keys = sibling_keys(right);

  auto left_col = ui::el("div").cls("zelk-match__col zelk-match__col--left");
  for (std::size_t i = 0; i < left.size(); ++i) {
    const std::string& l = left[i];
    auto link = linked.find(l);
    const bool has_link = link != linked.end();
    const bool link_correct = has_link && maps_to(sol, l, link->second);
    // After a check, "is-matched" is kept for a solved board. A right link on a board that is
    // wrong as a whole shows as paired and correct, so the learner sees which links to keep.
    std::string cls = "zelk-match__item";
    if (is_checked && link_correct && solved) cls += " is-matched";
    else if (is_checked && !link_correct) cls += " is-wrong";
    else if (is_checked) cls += " is-paired is-correct";
    else if (sel == l) cls += " is-selected";
    else if (has_link) cls += " is-paired";
    // Picking a left text withdraws a wrong verdict but leaves the links alone; an existing link
    // of that text is replaced only when a right text is picked. A later left pick simply takes
    // over the selection.
    auto on_pick = [selection, checked, correct, l] {
      if (checked.peek() && correct.peek()) return;
      if (checked.peek()) checked.set(false);
      selection.set(l);
    };
    ui::Node tag;
    // The linked right text is shown beside the label only before a check; afterwards the tag is
    // an empty node.
    if (has_link && !is_checked) tag = ui::el("span").cls("zelk-match__item-pair").text("↔ " + link->second);
    left_col.child(ui::el("button")
                       .key(left_keys[i])
                       .cls(std::move(cls))
                       .attr("type", "button")
                       .disabled(solved)
                       .on_click(on_pick)
                       .child(ui::el("span").cls("zelk-match__item-label").text(l), std::move(tag)));
  }

  auto right_col = ui::el("div").cls("zelk-match__col zelk-match__col--right");
  for (std::size_t j = 0; j < right.size(); ++j) {
    const std::string& r = right[j];
    // Links are stored from left to right, so the reverse direction needs a search. The pick
    // handler keeps at most one link to a given right text, so the first hit is the only one. The
    // pointer refers into `linked` and is used only within this pass.
    const std::string* linked_left = nullptr;
    for (const auto& [l, target] : linked) {
      if (target == r) {
        linked_left = &l;
        break;
      }
    }
    const bool link_correct = linked_left && maps_to(sol, *linked_left, r);
    std::string cls = "zelk-match__item";
    if (is_checked && linked_left && link_correct && solved) cls += " is-matched";
    else if (is_checked && linked_left && !link_correct) cls += " is-wrong";
    else if (is_checked && linked_left) cls += " is-paired is-correct";
    else if (linked_left) cls += " is-paired";
    auto on_pick = [selection, links, checked, correct, left_texts, context, block_id = block.id, r] {
      if (checked.peek() && correct.peek()) return;
      if (checked.peek()) checked.set(false);
      // Without a selected left text the click makes no link, though it has already withdrawn a
      // wrong verdict.
      const std::optional<std::string> from = selection.peek();
      if (!from) return;
      Links next = links.peek();
      // Freeing the right text first keeps the links one to one. With a-1 and b-2 linked,
      // selecting b and picking 1 removes a-1, then overwrites b-2 with b-1; a is unlinked again
      // and the progress drops from two to one.
      std::erase_if(next, [&](const auto& kv) { return kv.second == r; });
      next.insert_or_assign(*from, r);
      links.set(std::move(next));
      selection.set(std::nullopt);
      if (context) {
        // Both signals are peeked after the update, so the event holds the complete new set of
        // links, not just the one added.
        context->emit_event(Changed{block_id, encode_answer_list(pairs_in_column_order(left_texts.peek(), links.peek()))});
      }
    };
    right_col.child(ui::el("button")
                        .key(right_keys[j])
                        .cls(std::move(cls))
                        .attr("type", "button")
                        .disabled(solved)
                        .on_click(on_pick)
                        .child(ui::el("span").cls("zelk-match__item-label").text(r)));
  }

  // Keys and lines are filled in step: a link whose text is not found is skipped before either
  // push, so index k means the same line in both.
  std::vector<std::string> line_natural_keys;
  std::vector<ui::Node> lines;
  for (const auto& [l, r] : linked) {
    auto i = first_index(left, l);
    auto j = first_index(right, r);
    if (!i || !j) continue;
    const char* cls = !is_checked ? "zelk-match__link is-provisional"
                      : maps_to(sol, l, r) ? "zelk-match__link is-correct"
                                           : "zelk-match__link is-wrong";
    line_natural_keys.push_back(l + "::" + r);
    lines.push_back(ui::svg("line")
                        .cls(cls)
                        .attr("x1", "2")
                        .attr("y1", match_line_y(*i, left.size()))
                        .attr("x2", "38")
                        .attr("y2", match_line_y(*j, right.size())));
  }
  // "a::b" + "c" and "a" + "b::c" give one natural key; keep such lines apart too.
  const std::vector<std::string> line_keys = sibling_keys(line_natural_keys);
  for (std::size_t k = 0; k < lines.size(); ++k) lines[k].key(line_keys[k]);

  std::string status;
  // A block without pairs gets its own hint, in place of a progress text reading 0 of 0.
  if (solved) {
    status = texts.match_all_paired;
  } else if (total == 0) {
    status = texts.match_empty_hint;
  } else {
    status = fill_placeholders(texts.match_progress,
                               {{"paired", std::to_string(paired)}, {"total", std::to_string(total)}});
  }

  auto board = ui::el("div").cls("zelk-match zelk-match--linked");
  // The viewBox is 100 units high, so the percentages from `match_line_y` serve directly as y
  // coordinates. Switching off the aspect ratio stretches the drawing to its box, and the x values
  // 2 and 38 leave a small margin on each side of the 40 units.
  board.child(std::move(left_col),
              ui::el("div")
                  .cls("zelk-match__links")
                  .attr("aria-hidden", "true")
                  .child(ui::svg("svg")
                             .cls("zelk-match__svg")
                             .attr("viewBox", "0 0 40 100")
                             .attr("preserveAspectRatio", "none")
                             .children(std::move(lines))),
              std::move(right_col), ui::el("div").cls("zelk-match__status").text(std::move(status)));

  auto root = ui::el("div").cls("zelk-block zelk-block--match");
  root.child(prompt_node(block.prompt));
  root.child(std::move(board));
  if (common.mode != RenderMode::Interactive || solved) {
    root.child(ui::Node());
  } else {
    auto on_check = [left_texts, links, checked, correct, context, common = common, block = block] {
      if (checked.peek() && correct.peek()) return;
      const Links& now = links.peek();
      // Repeats the button's condition on the current links, as they may have changed since the
      // render that enabled it.
      if (now.empty() || now.size() != left_texts.peek().size()) return;
      // The grader is given the map of links, while the event below carries the pairs in column
      // order.
      const bool right_answer = grade_answer(engine::Block(block), encode_answer_list(now)) == true;
      checked.set(true);
      correct.set(right_answer);
      const PairList pairs = pairs_in_column_order(left_texts.peek(), links.peek());
      deliver_block_event(common, context, Answered{block.id, encode_answer_list(pairs), right_answer});
      // The answer event goes out first, then one event per pair, and the solved flag last. A
      // wrong check emits no pair events, even if some links are right.
      if (context && right_answer) {
        for (const auto& [l, r] : pairs) context->emit_event(PairMatched{block.id, l, r});
        context->solved.set(true);
      }
    };
    const bool ready = total > 0 && paired == total;
    std::string label;
    if (total == 0) {
      label = texts.match_no_pairs;
    } else if (paired == total) {
      label = texts.check_answer;
    } else {
      // The counts are unsigned, so a plain `total - paired` would wrap to a huge number if paired
      // were larger. With 4 rows and 1 link the label says 3.
      label = fill_placeholders(texts.match_remaining,
                                {{"remaining", std::to_string(paired > total ? 0 : total - paired)}});
    }
    root.child(ui::el("button")
                   .cls(ready ? "zelk-btn-check zelk-btn-check--match" : "zelk-btn-check zelk-btn-check--match is-disabled")
                   .attr("type", "button")
                   .disabled(!ready)
                   .on_click(on_check)
                   .text(std::move(label)));
  }
  std::optional<bool> feedback;
  if (is_checked) feedback = is_correct;
  root.child(ui::component(BlockFeedbackProps{
      .explanation = block.explanation.value_or(""), .class_ = "", .correct = feedback}));
  return root;
}

}  // namespace player
