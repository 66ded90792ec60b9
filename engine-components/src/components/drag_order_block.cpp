/*
 * Lets the learner put shuffled cards into order by dragging, by tapping one card and then
 * another, or with the up and down buttons. The three ways meet in `DragState::apply_move`, which
 * drops the old verdict, stores the new order and reports it. A render reads the signals and
 * builds handlers for each row; the handlers peek at the signals when they run, but keep the row
 * index and the solved state of their render. Checking grades the current order, and a right
 * answer locks the cards and removes the check button.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/grading.hpp"
#include "player/keys.hpp"
#include "player/ordering.hpp"
#include "player/parts.hpp"

namespace player {

namespace {

std::vector<std::string> ids_of(const std::vector<engine::DragItem>& items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

// The last card that its up (down) button took to the top (bottom). That button is disabled there and loses the
// focus, so the card's other button is mounted afresh under a key of its own and takes it; the key stays while the
// card moves on, so that the button keeps the focus, and the count makes every landing a new one.
struct Landing {
  std::string card;
  bool went_up = false;
  std::uint64_t count = 0;
  bool operator==(const Landing&) const = default;
};

// The component's signals, shared by every handler of one render.
struct DragState {
  ui::Signal<std::vector<engine::DragItem>> order;
  // The selected card, by its key: its item id, told apart by `sibling_keys` when another card has that id, so
  // that the card tapped or dragged is the one that is marked and moved.
  ui::Signal<std::optional<std::string>> selection;
  // Both are row indexes, not keys. They hold for the order on screen, so a move has to clear
  // them: afterwards the same index may name another card.
  ui::Signal<std::optional<std::size_t>> dragged;
  ui::Signal<std::optional<std::size_t>> drop_target;
  // `correct` counts only while `checked` is true. Clearing `checked` is therefore enough to
  // withdraw a verdict, and `correct` may keep its old value.
  ui::Signal<bool> checked;
  ui::Signal<bool> correct;
  ui::Signal<std::optional<Landing>> landed;
  std::optional<LessonContext> context;
  std::string block_id;

  bool solved() const { return checked.peek() && correct.peek(); }
  void clear_check() const {
    if (checked.peek()) checked.set(false);
  }
  void clear_drag() const {
    selection.set(std::nullopt);
    dragged.set(std::nullopt);
    drop_target.set(std::nullopt);
  }

  // Every way of moving a card ends here. `solved_at_render` is the state the learner saw.
  void apply_move(std::size_t from, std::size_t to, bool solved_at_render) const {
    // Dropping a card on its own row changes nothing and sends no event. Otherwise the verdict
    // goes first, since it belonged to the old order, and the drag state goes last, since its
    // indexes did too.
    if (from == to || solved_at_render) return;
    clear_check();
    std::vector<engine::DragItem> next = order.peek();
    move_item(next, from, to);
    order.set(std::move(next));
    clear_drag();
    // The order is peeked again after it was set, because `next` has been moved from. The event
    // thus carries the ids in their new order.
    send_to_context(context, Changed{block_id, encode_answer_list(ids_of(order.peek()))});
  }
};

}  // namespace

ui::Node DragOrderProps::render(ui::Scope& scope) const {
  auto solution = scope.use_signal([&] { return block.correct_order; });
  DragState st{
      .order = scope.use_signal([&] { return seeded_shuffle(block); }),
      .selection = scope.use_signal([] { return std::optional<std::string>(); }),
      .dragged = scope.use_signal([] { return std::optional<std::size_t>(); }),
      .drop_target = scope.use_signal([] { return std::optional<std::size_t>(); }),
      .checked = scope.use_signal(false),
      .correct = scope.use_signal(false),
      .landed = scope.use_signal([] { return std::optional<Landing>(); }),
      .context = scope.use_context<LessonContext>(),
      .block_id = block.id,
  };
  EngineTexts texts = use_texts(scope);

  const std::vector<engine::DragItem>& order = st.order.read();
  const std::optional<std::string>& selection = st.selection.read();
  const std::optional<std::size_t> dragged = st.dragged.read();
  const std::optional<std::size_t> drop_target = st.drop_target.read();
  const bool checked = st.checked.read();
  const bool correct = st.correct.read();
  const std::optional<Landing> landed = st.landed.read();
  const bool solved = checked && correct;
  const std::vector<std::string> ids = ids_of(order);
  // Compares ids only, so two cards sharing an id are interchangeable here.
  const bool order_matches = ids == solution.read();
  const std::size_t count = order.size();

  // Item ids may repeat; a repeated id gets a key of its own so both cards stay apart.
  const std::vector<std::string> keys = sibling_keys(ids);

  auto list = ui::el("div").cls("zelk-drag");
  for (std::size_t i = 0; i < count; ++i) {
    const engine::DragItem& item = order[i];
    std::string cls = "zelk-drag__item";
    // At most one of these three marks is given, the drag ahead of the selection: dragging a card
    // also selects it, yet it shows only as dragged.
    if (dragged == i) {
      cls += " is-dragging";
    } else if (drop_target == i && dragged) {
      cls += " is-drop-target";
    } else if (selection == keys[i]) {
      cls += " is-selected";
    }
    // The verdict is on the whole order, so after a wrong check every card is marked wrong,
    // including those already in their right place.
    if (solved && order_matches) {
      cls += " is-matched";
    } else if (checked && !correct) {
      cls += " is-wrong";
    }

    // Starting a drag also replaces an earlier tap selection, so a card tapped before does not
    // stay marked beside the dragged one.
    auto on_dragstart = [st, i, card = keys[i]] {
      if (st.solved()) return;
      st.clear_check();
      st.dragged.set(i);
      st.selection.set(card);
    };
    auto on_dragover = [st, i] {
      if (st.solved()) return;
      // dragover repeats while the pointer rests; only a new target needs a render.
      if (st.drop_target.peek() != i) st.drop_target.set(i);
    };
    // Clears the target only if it is still this row. When the pointer enters the next row before
    // leaving this one, the newer target must survive.
    auto on_dragleave = [st, i] {
      if (st.drop_target.peek() == i) st.drop_target.set(std::nullopt);
    };
    // With no drag of this list under way `dragged` is empty, and something dropped from elsewhere
    // is ignored.
    auto on_drop = [st, i, solved] {
      if (st.solved()) return;
      if (auto from = st.dragged.peek()) st.apply_move(*from, i, solved);
    };
    // Also runs when the card was released outside the list, where no drop handler cleans up.
    auto on_dragend = [st] {
      st.dragged.set(std::nullopt);
      st.drop_target.set(std::nullopt);
    };
    // The first tap selects a card, a second tap on it deselects it, and a tap on another card
    // moves the selected one to that row. With A, B, C and C selected, tapping A finds C at k = 2
    // and calls `apply_move(2, 0)`.
    auto on_tap = [st, i, card = keys[i], solved] {
      if (st.solved()) return;
      st.clear_check();
      const std::optional<std::string> sel = st.selection.peek();
      if (!sel) {
        st.selection.set(card);
      } else if (*sel == card) {
        st.selection.set(std::nullopt);
      } else {
        // The selection is a key, so its row is looked up in the current order. If no row has that
        // key, nothing moves.
        const std::vector<std::string> now = sibling_keys(ids_of(st.order.peek()));
        for (std::size_t k = 0; k < now.size(); ++k) {
          if (now[k] == *sel) {
            st.apply_move(k, i, solved);
            break;
          }
        }
      }
    };
    auto land = [st, card = keys[i]](bool went_up) {
      const std::uint64_t n = st.landed.peek() ? st.landed.peek()->count + 1 : 1;
      st.landed.set(Landing{.card = card, .went_up = went_up, .count = n});
    };
    // A landing is recorded only when the move ends in the first row, which means it began at i =
    // 1. From i = 2 the card reaches row 1, where its up button is still enabled and needs no help
    // with focus.
    auto on_up = [st, i, solved, land] {
      if (i == 0 || solved) return;
      st.apply_move(i, i - 1, solved);
      if (i == 1) land(true);
    };
    // The mirror of `on_up`: with three cards, i = 1 gives i + 2 == count, so the card lands in
    // the last row. Writing `i + 1 >= count` avoids `count - 1`, which would wrap for an empty
    // list.
    auto on_down = [st, i, count, solved, land] {
      if (i + 1 >= count || solved) return;
      st.apply_move(i, i + 1, solved);
      if (i + 2 == count) land(false);
    };
    const bool landed_here = landed && landed->card == keys[i];
    // The focus goes to the opposite button: a card that went up to the top has its up button
    // disabled, so down takes over.
    const bool focus_down = landed_here && landed->went_up;
    const bool focus_up = landed_here && !landed->went_up;
    // For the second landing the button's key is "down-landed-2" or "up-landed-2". A key not used
    // before makes it mount again, which is what `focus_on_mount` depends on.
    const std::string landing = landed_here ? "-landed-" + std::to_string(landed->count) : "";
    // Stopping the click here keeps it from reaching the card, whose tap handler would otherwise
    // select or move a card as well.
    auto up_button = ui::el("button")
                         .key(focus_up ? "up" + landing : "up")
                         .cls("zelk-drag__move")
                         .attr("type", "button")
                         .disabled(i == 0 || solved)
                         .attr("title", texts.move_up)
                         .on("click", on_up, ui::ListenOptions{.stop_propagation = true})
                         .text("↑");
    auto down_button = ui::el("button")
                           .key(focus_down ? "down" + landing : "down")
                           .cls("zelk-drag__move")
                           .attr("type", "button")
                           .disabled(i + 1 >= count || solved)
                           .attr("title", texts.move_down)
                           .on("click", on_down, ui::ListenOptions{.stop_propagation = true})
                           .text("↓");
    if (focus_up) up_button.focus_on_mount();
    if (focus_down) down_button.focus_on_mount();

    // A browser allows a drop only where the default action of dragover is prevented, so that is
    // done until the block is solved. The default of drop is prevented in either state, to keep
    // the browser from acting on the dropped data itself.
    list.child(ui::el("div")
                   .key(keys[i])
                   .cls(std::move(cls))
                   .attr("draggable", solved ? "false" : "true")
                   .on("dragstart", on_dragstart, {.stop_propagation = !solved})
                   .on("dragover", on_dragover, {.prevent_default = !solved})
                   .on("dragleave", on_dragleave)
                   .on("drop", on_drop, {.prevent_default = true, .stop_propagation = true})
                   .on("dragend", on_dragend)
                   .on_click(on_tap)
                   .child(ui::el("span").cls("zelk-drag__handle").text("⠿"),
                          ui::el("span").cls("zelk-drag__badge").text(std::to_string(i + 1)),
                          ui::el("span").cls("zelk-drag__text").text(item.text),
                          ui::el("div").cls("zelk-drag__moves").child(std::move(up_button), std::move(down_button))));
  }
  std::string status;
  if (solved) {
    status = texts.drag_correct;
  } else if (checked) {
    status = texts.drag_wrong;
  } else if (selection) {
    status = texts.drag_selected_hint;
  } else {
    status = texts.drag_hint;
  }
  list.child(ui::el("div").cls("zelk-drag__status").text(std::move(status)));

  auto root = ui::el("div").cls("zelk-block zelk-block--drag");
  root.child(prompt_node(block.prompt));
  root.child(std::move(list));
  if (common.mode != RenderMode::Interactive || solved) {
    root.child(ui::Node());
  } else {
    // Grading needs the answer before it is moved into the event. Only a result equal to true
    // counts as right. The signals are set before the event goes out, so a listener meets the new
    // verdict, and the lesson is marked solved last.
    auto on_check = [st, block = block, common = common] {
      if (st.solved()) return;
      engine::json::Value answer = encode_answer_list(ids_of(st.order.peek()));
      const bool right = grade_answer(engine::Block(block), answer) == true;
      st.checked.set(true);
      st.correct.set(right);
      st.clear_drag();
      deliver_block_event(common, st.context, Answered{block.id, std::move(answer), right});
      if (st.context && right) st.context->solved.set(true);
    };
    const bool empty = count == 0;
    root.child(ui::el("button")
                   .cls(empty ? "zelk-btn-check zelk-btn-check--drag is-disabled" : "zelk-btn-check zelk-btn-check--drag")
                   .attr("type", "button")
                   .disabled(empty)
                   .on_click(on_check)
                   .text(checked && !correct ? texts.check_again : texts.check_order));
  }
  // Stays empty until a check, so that the feedback can tell "not checked" from "wrong".
  std::optional<bool> feedback;
  if (checked) feedback = correct;
  root.child(ui::component(BlockFeedbackProps{
      .explanation = block.explanation.value_or(""), .class_ = "", .correct = feedback}));
  return root;
}

}  // namespace player
