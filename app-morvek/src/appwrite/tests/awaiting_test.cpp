#include "app/appwrite/awaiting.hpp"

#include <gtest/gtest.h>

#include "app/appwrite/curriculum.hpp"
#include "fake_appwrite.hpp"

namespace app::appwrite {
namespace {

using testing::FakeAppwrite;
using testing::Fault;
using testing::RecordedRequest;

// The smallest task that runs eagerly and can be dropped while suspended, as a UI task is with its component.
struct Task {
  struct promise_type {
    Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  explicit Task(std::coroutine_handle<promise_type> h) : handle(h) {}
  Task(Task&& other) noexcept : handle(std::exchange(other.handle, {})) {}
  ~Task() {
    if (handle) handle.destroy();
  }
  bool done() const { return handle.done(); }
  std::coroutine_handle<promise_type> handle;
};

Task publish_flow(AppwriteClient& client, std::vector<std::string>& log) {
  auto graphs = co_await awaiting<std::vector<CurriculumGraph>, CurriculumError>(
      [&](auto done) { list_graphs(client, std::move(done)); });
  log.push_back(graphs ? "graphs " + std::to_string(graphs->size()) : graphs.error().text());
  auto edge = co_await awaiting<CurriculumEdge, CurriculumError>(
      [&](auto done) { create_edge(client, "g1", "a", "a", "related", std::move(done)); });
  log.push_back(edge ? edge->id : edge.error().text());
}

TEST(Awaiting, ResumesOnTheLoopWithEachResult) {
  FakeAppwrite fake;
  fake.put("CurriculumGraphs", json::Value(json::Object{{"$id", "g1"}, {"title", "A"}}));
  AppwriteClient client(fake.config());
  std::vector<std::string> log;
  Task task = publish_flow(client, log);
  EXPECT_TRUE(log.empty());  // suspended at the first request
  testing::run_until([&] { return task.done(); });
  EXPECT_EQ(log, (std::vector<std::string>{"graphs 1", "edge không được nối một node với chính nó"}));
}

TEST(Awaiting, DroppedTaskIsNotResumed) {
  FakeAppwrite fake;
  fake.fault = [](const RecordedRequest&) { return std::optional(Fault{std::nullopt, std::nullopt, true}); };
  AppwriteClient client(fake.config(), ClientOptions{TimeLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(100)}});
  std::vector<std::string> log;
  {
    Task task = publish_flow(client, log);
    testing::run_until([&] { return !fake.requests().empty(); });
  }
  // The request still ends at its time limit; its completion finds no awaiter.
  bool waited = false;
  GSource* timer = g_timeout_source_new(250);
  g_source_set_callback(timer, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
                        &waited, nullptr);
  g_source_attach(timer, nullptr);
  testing::run_until([&] { return waited; });
  g_source_unref(timer);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace app::appwrite
