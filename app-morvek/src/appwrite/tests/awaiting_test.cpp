/*
 * Checks that a coroutine can wait for completion-style requests through awaiting, and that its
 * end is handled by the UI runtime. A small component spawns publish_flow, which logs what each
 * await returns, while a flag set by a destructor shows when the coroutine frame is gone. One test
 * drives the flow to a normal end and to an exception; the other unmounts the component while a
 * request is in flight. Both drive the loop with run_until and flush the test DOM on each turn.
 */
#include "app/appwrite/awaiting.hpp"

#include <gtest/gtest.h>

#include "app/appwrite/curriculum.hpp"
#include "fake_appwrite.hpp"
#include "ui/test_dom.hpp"

namespace app::appwrite {
namespace {

using testing::FakeAppwrite;
using testing::Fault;
using testing::RecordedRequest;

using Log = std::shared_ptr<std::vector<std::string>>;

// Sets a flag when the task's frame is destroyed.
struct FrameGone {
  std::shared_ptr<bool> flag;
  // Runs however the frame ends, whether by completion, by an exception or by being dropped at an
  // await, so one flag serves both tests.
  ~FrameGone() { *flag = true; }
};

// The client is a raw pointer, so it must outlive the task; the log and the flag are shared and
// can be read after the frame has gone.
ui::Task<void> publish_flow(AppwriteClient* client, Log log, std::shared_ptr<bool> gone, bool fail) {
  FrameGone guard{gone};
  auto listing = awaiting<std::vector<CurriculumGraph>, CurriculumError>(
      [client](auto done) { list_graphs(*client, std::move(done)); });
  auto graphs = co_await listing;
  log->push_back(graphs ? "graphs " + std::to_string(graphs->size()) : graphs.error().text());
  // Both ends are "a", so create_edge refuses locally and completes through defer. The flow thus
  // awaits one real request and one completion that needs no network.
  auto linking = awaiting<CurriculumEdge, CurriculumError>(
      [client](auto done) { create_edge(*client, "g1", "a", "a", "related", std::move(done)); });
  auto edge = co_await linking;
  log->push_back(edge ? edge->id : edge.error().text());
  // Thrown after both log entries, so the two rows of the test expect the same log and differ only
  // in the reported error.
  if (fail) throw std::runtime_error("publish step failed");
}

// Starts the flow once, owned by this component.
struct PublisherProps {
  AppwriteClient* client;
  Log log;
  std::shared_ptr<bool> gone;
  bool fail = false;
  bool operator==(const PublisherProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto started = s.use_signal(false);
    // The signal is set before spawning, so a later render finds it true and does not start a
    // second flow.
    if (!started.peek()) {
      started.set(true);
      s.spawn(publish_flow(client, log, gone, fail));
    }
    return ui::el("p");
  }
};

TEST(Awaiting, ResumesOnTheUiLoopAndEndsLikeEveryTask) {
  struct Row {
    const char* name;
    bool fail;
    std::vector<std::string> errors;
  };
  const Row rows[] = {
      {"a flow that ends", false, {}},
      {"a flow that throws after its requests", true, {"task failed: publish step failed"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeAppwrite fake;
    fake.put("CurriculumGraphs", json::Value(json::Object{{"$id", "g1"}, {"title", "A"}}));
    AppwriteClient client(fake.config());
    auto log = std::make_shared<std::vector<std::string>>();
    auto gone = std::make_shared<bool>(false);
    // Declared after the client, so it is destroyed first and a task it still owns cannot be left
    // with a dangling client pointer.
    ui::TestDom dom;
    dom.mount(PublisherProps{&client, log, gone, row.fail});
    EXPECT_TRUE(log->empty());  // suspended at the first request
    testing::run_until([&] {
      dom.flush();
      return *gone;
    });
    // The single stored document has both "$id" and "title", so it parses and is counted; the
    // second entry is the text of the refused self-loop.
    EXPECT_EQ(*log, (std::vector<std::string>{"graphs 1", "edge không được nối một node với chính nó"}));
    EXPECT_EQ(dom.errors(), row.errors);  // the runtime saw the end of the task, and its error
  }
}

TEST(Awaiting, ADroppedTaskIsNotResumed) {
  FakeAppwrite fake;
  fake.fault = [](const RecordedRequest&) { return std::optional(Fault{std::nullopt, std::nullopt, true}); };
  AppwriteClient client(fake.config(), ClientOptions{TimeLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(100)}});
  auto log = std::make_shared<std::vector<std::string>>();
  auto gone = std::make_shared<bool>(false);
  ui::TestDom dom;
  dom.mount(PublisherProps{&client, log, gone});
  // Waits until the fake has seen the request, so that the unmount hits a task suspended on a
  // request already sent, not one that has yet to start.
  testing::run_until([&] {
    dom.flush();
    return !fake.requests().empty();
  });
  dom.unmount();
  // Checked with no turn of the loop in between: unmounting itself must destroy the frame.
  EXPECT_TRUE(*gone);
  // The request still ends at its time limit; its completion finds no task to resume.
  bool waited = false;
  // The 250 ms wait exceeds the 100 ms limit given to the client, leaving time for the late
  // completion to arrive while the loop is still running.
  GSource* timer = g_timeout_source_new(250);
  g_source_set_callback(timer, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
                        &waited, nullptr);
  // A null context means GLib's default one. Attaching takes its own reference, so the one from
  // creation is still released by g_source_unref below.
  g_source_attach(timer, nullptr);
  testing::run_until([&] {
    dom.flush();
    return waited;
  });
  g_source_unref(timer);
  // An empty log shows that the first await never returned, neither with a listing nor with the
  // error.
  EXPECT_TRUE(log->empty());
  EXPECT_TRUE(dom.errors().empty());
}

}  // namespace
}  // namespace app::appwrite
