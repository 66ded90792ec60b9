#pragma once
// A headless host: an in-memory DOM that applies the runtime's edit batches, with queries, HTML output and
// synthetic events that bubble like the page's, plus a scheduler that a test drives by hand.
//
//   ui::TestDom dom;
//   dom.mount(CounterProps{.start = 1});
//   dom.click("#inc");
//   EXPECT_EQ(dom.html("#inc"), "<button id=\"inc\">2</button>");
//
// Selectors: a tag, `#id`, `.class`, `[attr]`, `[attr=value]` (value optionally in double quotes), compounds of
// those (`li.item[data-k=3]`) and descendant chains separated by spaces. A selector that matches nothing makes the
// event helpers throw `std::invalid_argument`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/component.hpp"
#include "ui/edit.hpp"
#include "ui/task.hpp"

namespace ui {

/// A scheduler whose clock and queues only move when the test says so. Worker jobs run in order with the posted
/// functions, each on a thread of its own while the caller waits, so a job that touches UI state is caught by the
/// thread checks (which every `TestDom` turns on).
class ManualScheduler final : public Scheduler {
 public:
  void post(std::function<void()> fn) override;
  std::uint64_t start_timer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancel_timer(std::uint64_t id) override;
  void run_on_worker(std::function<void()> fn) override;

  /// Runs posted functions and worker jobs until none are left; returns how many ran.
  std::size_t run_until_idle();
  /// Moves the clock by `d`, firing due timers in time order (each followed by what it posted).
  void advance(std::chrono::milliseconds d);
  std::chrono::milliseconds now() const { return now_; }
  std::size_t pending_timers() const { return timers_.size(); }
  /// While held, worker jobs wait in their queue and everything else runs on, so a test can act while a job is
  /// still under way; releasing puts them back in the queue in the order they came.
  void hold_worker_jobs(bool hold);
  /// How many worker jobs wait while held.
  std::size_t held_worker_jobs();
  /// Lets the first held worker job run at the next run, while the jobs after it, and those that come meanwhile,
  /// stay held: a test steps through jobs that follow one another.
  void release_worker_job();

 private:
  struct Job {
    std::function<void()> fn;
    bool on_worker = false;
    bool released = false;  // runs while jobs are held
  };
  std::mutex m_;
  std::vector<Job> queue_;
  std::vector<Job> held_;
  bool holding_ = false;
  struct Timer {
    std::chrono::milliseconds due;
    std::function<void()> fn;
  };
  std::map<std::uint64_t, Timer> timers_;
  std::uint64_t next_timer_ = 1;
  std::chrono::milliseconds now_{0};
};

/// Whether key event `e` matches `combo` by the rules of `DocumentListenOptions::prevent_keys` (the page applies
/// the same rules).
bool key_combo_matches(std::string_view combo, const Event& e);

class TestDom final : public Host {
 public:
  TestDom();
  ~TestDom() override;

  /// Mounts a root node (usually `ui::component(props)`) and runs the loop until idle.
  void mount(Node root);
  template <class P>
  void mount(P props) {
    mount(ui::component(std::move(props)));
  }
  void unmount();

  /// Runs posted work (task steps, flushes requested by writes from outside) until idle.
  void flush();
  /// Moves the clock (timers fire), then runs until idle.
  void advance(std::chrono::milliseconds d);

  Runtime& runtime() { return rt_; }
  ManualScheduler& scheduler() { return sched_; }
  /// The dialogs and clipboard that components get from `Scope::use_platform()`: fill their queues, read what
  /// they were asked.
  ScriptedDialogs& dialogs() { return dialogs_; }
  MemoryClipboard& clipboard() { return clipboard_; }

  // Host
  void apply(const EditBatch& batch) override;

  /// Every batch applied so far, oldest first; `take_batches` also forgets them.
  const std::vector<EditBatch>& batches() const { return batches_; }
  std::vector<EditBatch> take_batches();

  /// The inner HTML of the root container, or the outer HTML of the first match.
  std::string html() const;
  std::string html(std::string_view selector) const;
  /// The text content of the first match (empty when none matches).
  std::string text(std::string_view selector) const;
  std::size_t count(std::string_view selector) const;
  bool exists(std::string_view selector) const { return count(selector) > 0; }
  std::optional<std::string> attr(std::string_view selector, std::string_view name) const;
  /// The live DOM property ("value", "checked", "disabled") as text: what was set, typed or toggled last.
  std::optional<std::string> prop(std::string_view selector, std::string_view name) const;
  std::vector<NodeId> query_all(std::string_view selector) const;
  NodeId query(std::string_view selector) const;  // 0 when nothing matches
  /// The element focused last by a Focus edit (0: none).
  NodeId focused() const { return focused_; }
  /// Failures of view code the runtime reported (renders, handlers, effects, tasks that threw), oldest first.
  const std::vector<std::string>& errors() const { return errors_; }
  /// Elements typeset so far, in order, with the TeX they were typeset with.
  const std::vector<std::pair<NodeId, std::string>>& typeset() const { return typeset_; }

  /// Fires `e` at the first match of `selector` (or at the document when the selector is empty) and bubbles it
  /// when its type bubbles in the page (`ui::bubbles`); returns whether the default action was prevented: by a
  /// listener on the way, or by a key combo of a document listener.
  bool fire(std::string_view selector, Event e);
  bool click(std::string_view selector);
  /// Types: sets the element's value, then fires `input` with it.
  bool input(std::string_view selector, std::string value);
  /// Sets the value (and, for checkboxes and radios, the checked state), then fires `change`.
  bool change(std::string_view selector, std::string value);
  bool toggle(std::string_view selector, bool checked);
  bool keydown(std::string_view selector, std::string key, Modifiers mods = {});
  /// Drops `files` (as from outside the window) at page position (x, y) onto the first match.
  bool drop(std::string_view selector, std::vector<DroppedFile> files, double x = 0, double y = 0);

 private:
  struct El {
    enum class Kind : std::uint8_t { Element, Text, Placeholder } kind = Kind::Element;
    std::string tag;
    Namespace ns = Namespace::Html;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::map<std::string, std::string> props;
    std::map<std::string, std::uint8_t> listeners;
    std::string text;
    NodeId parent = UINT32_MAX;
    std::vector<NodeId> children;
    bool alive = true;
  };
  El& at(NodeId id);
  const El* find(NodeId id) const;
  void detach(NodeId id);
  void drop_subtree(NodeId id);
  void write_html(NodeId id, std::string& out, bool raw_text) const;
  void write_text(NodeId id, std::string& out) const;
  bool matches(NodeId id, std::string_view compound) const;
  NodeId target_of(std::string_view selector) const;

  ManualScheduler sched_;
  ScriptedDialogs dialogs_;
  MemoryClipboard clipboard_;
  std::map<NodeId, El> nodes_;
  std::map<std::string, std::vector<std::string>> prevent_keys_;  // of the document listeners, per event type
  std::vector<EditBatch> batches_;
  NodeId focused_ = 0;
  std::vector<std::pair<NodeId, std::string>> typeset_;
  std::vector<std::string> errors_;
  Runtime rt_;
};

}  // namespace ui
