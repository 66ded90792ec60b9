// Tasks on the UI loop: worker results, timers, channels of a component's coroutine, failures of child tasks, and
// tasks dropped with the component that owns them.

#include <gtest/gtest.h>

#include <map>

#include "ui/dialogs.hpp"
#include "ui/test_dom.hpp"

namespace {

using namespace std::chrono_literals;

// Both strings are captured by value, so the worker holds its own copies. The job sits in a named
// variable because the static_asserts further down rule out awaiting a temporary. With "2" and "3"
// the task returns 5.
ui::Task<int> add_on_worker(std::string a, std::string b) {
  auto job = ui::run_blocking([a, b] { return std::stoi(a) + std::stoi(b); });
  co_return co_await job;
}

// The throw comes after a suspension, so the failure has to travel through the awaiting task and
// not out of the plain call.
ui::Task<void> fail_later() {
  co_await ui::sleep_for(1ms);
  throw std::runtime_error("boom");
}

struct LoaderProps {
  ui::Signal<std::string> out;
  bool operator==(const LoaderProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto o = out;
    auto sp = s.spawner();
    return ui::el("button").on_click([o, sp] {
      // The signal goes in as a parameter, which is copied into the coroutine frame. A capture
      // would live in the temporary lambda and be gone once this statement ends, long before the
      // task resumes after its sleeps.
      sp.spawn([](ui::Signal<std::string> out_) -> ui::Task<void> {
        const std::string two = "2", three = "3";
        auto sum = add_on_worker(two, three);
        int v = co_await sum;
        out_.set("sum " + std::to_string(v));
        co_await ui::sleep_for(50ms);
        out_.set("later");
        try {
          auto failing = fail_later();
          // The child's exception is rethrown at this await, so the await itself must be inside
          // the try block.
          co_await failing;
        } catch (const std::runtime_error& e) {
          out_.set(std::string("caught ") + e.what());
        }
      }(o));
    }).text(out.read());
  }
};

TEST(Tasks, AwaitWorkersTimersAndChildFailures) {
  ui::Signal<std::string> out(std::string("idle"));
  ui::TestDom dom;
  dom.mount(LoaderProps{out});
  dom.click("button");
  EXPECT_EQ(dom.text("button"), "sum 5");
  // The 50ms sleep starts once the sum is shown: at 49ms nothing has changed, at 50ms "later"
  // appears and the child's own 1ms sleep begins, so "caught boom" shows at 51ms.
  dom.advance(49ms);
  EXPECT_EQ(dom.text("button"), "sum 5");
  dom.advance(1ms);
  EXPECT_EQ(dom.text("button"), "later");
  dom.advance(1ms);
  EXPECT_EQ(dom.text("button"), "caught boom");
}

struct InboxProps {
  std::shared_ptr<std::vector<std::string>> got;
  bool operator==(const InboxProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto co = s.use_coroutine<std::string>([got = got](ui::Channel<std::string> rx) -> ui::Task<void> {
      // The loop has no exit of its own; it ends only when its task is dropped.
      for (;;) {
        std::string v = co_await rx.recv();
        co_await ui::sleep_for(10ms);  // slow consumer: sends pile up and keep their order
        got->push_back(v);
      }
    });
    return ui::el("button").on_click([co] {
      co.send("a");
      co.send("b");
      co.send("c");
    });
  }
};

TEST(Tasks, CoroutineChannelNeverBlocksAndKeepsOrder) {
  auto got = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(InboxProps{got});
  dom.click("button");
  // The first value has been sent but its 10ms sleep is not over, which shows that the three sends
  // returned without waiting for the consumer.
  EXPECT_TRUE(got->empty());
  // The sleeps run one after another: "a" is stored at 10ms, "b" at 20ms and "c" at 30ms. One
  // advance must therefore also fire timers that are set while it runs.
  dom.advance(30ms);
  EXPECT_EQ(*got, (std::vector<std::string>{"a", "b", "c"}));
}

struct SleeperProps {
  std::shared_ptr<int> woke;
  std::shared_ptr<ui::Resolver<int>*> resolver_out;
  bool operator==(const SleeperProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    // Spawning through the scope ties the task to this component, so removing the component must
    // cancel the sleep. The counter is a parameter so that the frame keeps it alive.
    s.spawn([](std::shared_ptr<int> w) -> ui::Task<void> {
      co_await ui::sleep_for(100ms);
      ++*w;
    }(woke));
    return ui::el("p");
  }
};

struct HostProps {
  ui::Signal<bool> shown;
  std::shared_ptr<int> woke;
  bool operator==(const HostProps&) const = default;
  ui::Node render(ui::Scope&) const {
    // Reading the signal here makes the host render again when it changes; the false branch
    // replaces the sleeper with a plain element and so unmounts it.
    return shown.read() ? ui::component(SleeperProps{woke, nullptr}) : ui::el("i");
  }
};

TEST(Tasks, DroppedWithTheirComponent) {
  ui::Signal<bool> shown(true);
  auto woke = std::make_shared<int>(0);
  ui::TestDom dom;
  dom.mount(HostProps{shown, woke});
  // Proves that the task has reached its sleep. Without this check, the zero after the removal
  // could also mean that the task never started.
  EXPECT_EQ(dom.scheduler().pending_timers(), 1u);
  shown.set(false);
  dom.flush();
  EXPECT_EQ(dom.scheduler().pending_timers(), 0u) << "the timer of a dropped task is cancelled";
  // Goes well past the 100ms sleep, so a task that had survived would have raised the counter.
  dom.advance(200ms);
  EXPECT_EQ(*woke, 0);
}

// Shared between a test and its task, so the resolver can still be called after the task is gone.
// `resolve` stays empty until the task has run as far as its wait, and `got` until it resumes with
// a value.
struct Pending {
  std::optional<ui::Resolver<std::string>> resolve;
  std::string got;
};

ui::Task<void> await_pending(std::shared_ptr<Pending> p) {
  auto picked = ui::wait_for<std::string>([p](ui::Resolver<std::string> r) { p->resolve = r; });
  p->got = co_await picked;
}

TEST(Tasks, WaitForResumesWithTheFirstResolvedValue) {
  auto p = std::make_shared<Pending>();
  ui::TestDom dom;
  dom.mount(ui::el("p"));
  dom.runtime().spawn(await_pending(p));
  // The task must run up to its wait before the resolver exists; the assertion then guards the
  // dereferences below, as using an empty optional is undefined.
  dom.flush();
  ASSERT_TRUE(p->resolve);
  (*p->resolve)("picked.txt");
  (*p->resolve)("ignored");
  // Both calls come before this flush, so the second value must not replace the first even though
  // the task has not been checked for resumption yet.
  dom.flush();
  EXPECT_EQ(p->got, "picked.txt");
}

TEST(Tasks, ALateResultAfterTheTaskWasDroppedIsIgnored) {
  auto p = std::make_shared<Pending>();
  {
    ui::TestDom dom;
    dom.mount(ui::el("p"));
    dom.runtime().spawn(await_pending(p));
    dom.flush();
    ASSERT_TRUE(p->resolve);
    dom.unmount();  // drops the runtime's tasks
    (*p->resolve)("late");
    // Gives a wrongly queued resumption the chance to run; without it an empty `got` would prove
    // little.
    dom.flush();
  }
  EXPECT_EQ(p->got, "");
}

// Asks for a file, then a confirmation, then reads the clipboard and finally writes to it.
// Arguments are taken by value because the task outlives the click that starts it. Each operation
// is named before it is awaited.
ui::Task<void> pick_and_confirm(ui::Platform p, ui::Signal<std::string> out) {
  ui::OpenFileOptions opts{"Chọn tệp tài liệu nguồn", {{"Tài liệu (*.txt, *.md)", {"txt", "md"}}, {"Tất cả tệp (*.*)", {"*"}}}};
  auto picking = ui::open_file(p.dialogs(), opts);
  auto picked = co_await picking;
  // Cancelling leaves before the confirmation and before any clipboard access, so the clipboard
  // keeps its text: "kept" is still there in the cancelled case.
  if (!picked) {
    out.set("cancelled");
    co_return;
  }
  auto asking = ui::confirm(p.dialogs(), "Xóa?", picked->filename().string());
  const bool yes = co_await asking;
  // The clipboard must be read before the write at the end, or the result would show the file's
  // own name. In the first case "xin chào" is read and "notes.md" replaces it.
  auto pasting = ui::read_clipboard(p.clipboard());
  auto pasted = co_await pasting;
  out.set(picked->string() + (yes ? " yes " : " no ") + pasted.value_or("(empty)"));
  p.clipboard().write_text(picked->filename().string());
}

// A button deep in the tree that reaches the host's dialogs and clipboard.
struct PickButtonProps {
  ui::Signal<std::string> out;
  bool operator==(const PickButtonProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The platform and the spawner are fetched during render and copied into the handler, which
    // runs later and does not hold the scope.
    auto platform = s.use_platform();
    auto sp = s.spawner();
    return ui::el("button").on_click([platform, sp, o = out] { sp.spawn(pick_and_confirm(platform, o)); });
  }
};

struct ToolbarProps {
  ui::Signal<std::string> out;
  bool operator==(const ToolbarProps&) const = default;
  // Nothing about the platform is passed down here, so the button has to get it through its own
  // scope.
  ui::Node render(ui::Scope&) const { return ui::el("nav").child(ui::component(PickButtonProps{out})); }
};

TEST(Tasks, DialogsAndTheClipboardAreReachedFromAnyComponentAndScripted) {
  struct Row {
    const char* name;
    // An empty `file` scripts a cancelled dialog. `clipboard` is the text before the click and
    // `copied` the text expected after it.
    std::optional<std::filesystem::path> file;
    bool answer;
    std::optional<std::string> clipboard;
    const char* expected;
    std::optional<std::string> copied;
  };
  const Row rows[] = {
      {"picked and confirmed", std::filesystem::path("/tmp/notes.md"), true, "xin chào", "/tmp/notes.md yes xin chào",
       "notes.md"},
      {"picked and refused", std::filesystem::path("/tmp/a.txt"), false, std::nullopt, "/tmp/a.txt no (empty)", "a.txt"},
      {"cancelled", std::nullopt, true, "kept", "cancelled", "kept"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ui::Signal<std::string> out{std::string()};
    ui::TestDom dom;
    // The replies are queued before the click because the whole chain of dialogs is expected to
    // finish within it.
    dom.dialogs().files.push_back(row.file);
    dom.dialogs().answers.push_back(row.answer);
    dom.clipboard().text = row.clipboard;
    dom.mount(ToolbarProps{out});
    dom.click("nav button");
    EXPECT_EQ(out.peek(), row.expected);
    EXPECT_EQ(dom.clipboard().text, row.copied);
    // Must stop the test on failure, since the next lines index the first request. The count is
    // one even for a cancelled dialog.
    ASSERT_EQ(dom.dialogs().file_requests.size(), 1u);
    EXPECT_EQ(dom.dialogs().file_requests[0].title, "Chọn tệp tài liệu nguồn");
    EXPECT_EQ(dom.dialogs().file_requests[0].filters[1].extensions, std::vector<std::string>{"*"});
  }
}

// Loads a book's text: on a worker for "worker:" ids, else waiting for the test to answer through `answers`.
struct BookProps {
  std::string id;
  std::shared_ptr<std::map<std::string, ui::Resolver<std::string>>> answers;
  bool operator==(const BookProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The id is the resource's input: a different id starts a new load, while a click reloads the
    // same one. An exception from the loader, including one thrown on the worker, ends up in
    // `book.error()`.
    auto book = s.use_resource(id, [answers = answers](const std::string& id) -> ui::Task<std::string> {
      if (id.starts_with("worker:")) {
        auto job = ui::run_blocking([id] {
          if (id == "worker:bad") throw std::runtime_error("no such book");
          return "text of " + id;
        });
        co_return co_await job;
      }
      // A reload asks again under the same id, so the entry is overwritten; a plain insert would
      // keep the resolver of the dropped load.
      auto asked = ui::wait_for<std::string>([answers, id](ui::Resolver<std::string> r) { answers->insert_or_assign(id, r); });
      co_return co_await asked;
    });
    // The state comes first, then the last value and the error if present, so a reload over an old
    // value reads "loading | text of worker:ok".
    std::string shown = book.loading() ? "loading" : "idle";
    if (book.value()) shown += " | " + *book.value();
    if (book.error()) shown += " | error " + *book.error();
    return ui::el("p").text(shown).on_click([book] { book.reload(); });
  }
};

struct ShelfProps {
  ui::Signal<std::string> id;
  std::shared_ptr<std::map<std::string, ui::Resolver<std::string>>> answers;
  bool operator==(const ShelfProps&) const = default;
  // Reading the id here passes each new one down as a changed prop to the same book component,
  // which is how the old value can survive a change of input.
  ui::Node render(ui::Scope&) const { return ui::component(BookProps{id.read(), answers}); }
};

TEST(Tasks, AResourceLoadsPerInputAndShowsOnlyTheLatestLoad) {
  auto answers = std::make_shared<std::map<std::string, ui::Resolver<std::string>>>();
  ui::Signal<std::string> id(std::string("a"));
  ui::TestDom dom;
  dom.mount(ShelfProps{id, answers});
  EXPECT_EQ(dom.text("p"), "loading");
  id.set("b");  // a new input while "a" loads: "a" is dropped
  dom.flush();
  // Answers the dropped load on purpose: the text must stay "loading" and not turn into the text
  // of "a".
  answers->at("a")("text of a");
  dom.flush();
  EXPECT_EQ(dom.text("p"), "loading");
  answers->at("b")("text of b");
  dom.flush();
  EXPECT_EQ(dom.text("p"), "idle | text of b");

  id.set("worker:bad");  // the last value stays while the next load runs, and after it fails
  dom.flush();
  EXPECT_EQ(dom.text("p"), "idle | text of b | error no such book");
  id.set("worker:ok");
  dom.flush();
  // A successful load replaces the value and also clears the error left by the failed one.
  EXPECT_EQ(dom.text("p"), "idle | text of worker:ok");

  id.set("c");
  dom.flush();
  // Copied before the click, because the reload replaces the map entry for "c" and the old
  // resolver could no longer be reached through it.
  auto dropped = answers->at("c");
  dom.click("p");  // a reload drops the running load and starts another
  dropped("stale");
  dom.flush();
  EXPECT_EQ(dom.text("p"), "loading | text of worker:ok");
  answers->at("c")("fresh");
  dom.flush();
  EXPECT_EQ(dom.text("p"), "idle | fresh");
  // The failed load was shown by the component through the resource, so it must not also count as
  // an error of the tree.
  EXPECT_TRUE(dom.errors().empty());
}

// g++ 12 frees the captures of a lambda (or the members of an aggregate) in a co_await expression twice, so
// tasks, worker jobs and callback operations are awaitable from a named variable only.
template <class A>
concept AwaitableInPlace = requires(A&& a) { static_cast<A&&>(a).operator co_await(); };
// Probes the operator on an lvalue, while the concept above casts to an rvalue. The assertions
// below need the first to compile and the second not to, so an overload accepting temporaries
// would break the build.
template <class A>
concept AwaitableByName = requires(A& a) { a.operator co_await(); };

using Job = decltype(ui::run_blocking([s = std::string()] { return s; }));
using Op = decltype(ui::wait_for<int>([](ui::Resolver<int>) {}));
static_assert(AwaitableByName<ui::Task<int>> && !AwaitableInPlace<ui::Task<int>>);
static_assert(AwaitableByName<Job> && !AwaitableInPlace<Job>);
static_assert(AwaitableByName<Op> && !AwaitableInPlace<Op>);

struct ParagraphProps {
  bool operator==(const ParagraphProps&) const = default;
  ui::Node render(ui::Scope&) const { return ui::el("p"); }
};

// A worker job that writes UI state (instead of handing its result back) is caught at once in tests.
TEST(TasksDeathTest, UiStateTouchedOnAWorkerThreadStopsTheProgram) {
  // This style runs the test binary afresh for the dying process instead of continuing from a bare
  // fork, which matters when worker threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* name;
    std::function<void(ui::TestDom&, ui::Signal<int>)> job;
  };
  const Row rows[] = {
      {"a signal write", [](ui::TestDom&, ui::Signal<int> n) { n.set(1); }},
      {"a render", [](ui::TestDom& d, ui::Signal<int>) { d.runtime().mount(ui::component(ParagraphProps{})); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The tree is built inside the statement, so it belongs to the dying process and the loop can
    // go on to the next row. Dying is not enough: the error output must contain the message.
    EXPECT_DEATH(
        {
          ui::TestDom dom;
          ui::Signal<int> n(0);
          dom.mount(ui::el("p"));
          auto* d = &dom;
          dom.scheduler().run_on_worker([d, n, &row] { row.job(*d, n); });
          dom.flush();
        },
        "off the UI thread");
  }
}

}  // namespace
