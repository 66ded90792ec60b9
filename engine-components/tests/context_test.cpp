/*
 * Checks where a block event ends up and how writes to a lesson's signals behave. The delivery
 * tests plug in a Recorder, so a delivery shows up as a count and a stored event.
 * deliver_block_event is held to at most one receiver, while send_to_context has neither mode nor
 * host to consult; the last test covers signals shared by copies and the text printed for bad
 * paths.
 */
#include "player/context.hpp"

#include <gtest/gtest.h>

namespace player {
namespace {

namespace json = engine::json;

struct Recorder {
  std::vector<BlockEvent> events;
  // The handler captures this, so the Recorder must outlive it and must not be moved meanwhile.
  BlockEventHandler handler() {
    return BlockEventHandler([this](BlockEvent e) { events.push_back(std::move(e)); });
  }
};

TEST(DeliverBlockEvent, Gating) {
  struct Row {
    const char* name;
    RenderMode mode;
    bool host_handler;
    bool context;
    bool context_handler;
    int to_host;
    int to_context;
  };
  // An interactive event goes to the host handler if there is one, otherwise to the context;
  // DisplayOnly gives 0 and 0 even with both listening.
  const Row rows[] = {
      {"display only drops", RenderMode::DisplayOnly, true, true, true, 0, 0},
      {"host handler wins", RenderMode::Interactive, true, true, true, 1, 0},
      {"context without host", RenderMode::Interactive, false, true, true, 0, 1},
      {"context with empty handler", RenderMode::Interactive, false, true, false, 0, 0},
      {"nobody listens", RenderMode::Interactive, false, false, false, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Recorder host, ctx_rec;
    BlockCommon common{.block_id = "b", .on_event = r.host_handler ? host.handler() : BlockEventHandler{}, .mode = r.mode};
    std::optional<LessonContext> ctx;
    if (r.context) {
      ctx = LessonContext::make();
      if (r.context_handler) ctx->handler.set(ctx_rec.handler());
    }
    deliver_block_event(common, ctx, Answered{"b", json::Value("x"), true});
    EXPECT_EQ(static_cast<int>(host.events.size()), r.to_host);
    EXPECT_EQ(static_cast<int>(ctx_rec.events.size()), r.to_context);
    if (!ctx_rec.events.empty()) {
      EXPECT_EQ(ctx_rec.events[0], BlockEvent(Answered{"b", json::Value("x"), true}));
    }
  }
}

TEST(SendToContext, IgnoresModeAndHost) {
  Recorder rec;
  auto ctx = LessonContext::make();
  ctx.handler.set(rec.handler());
  send_to_context(ctx, Flipped{"card", true});
  // Without a context the call does nothing, so the count below stays at 1.
  send_to_context(std::nullopt, Flipped{"card", false});
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].block_id(), "card");
}

TEST(LessonContext, SetSignalWritesOrReportsOneLine) {
  auto ctx = LessonContext::make({{"a", json::Object{{"b", 5}}}});
  auto copy = ctx;  // copies share the signals
  copy.set_signal("$.x", 2.5);
  EXPECT_EQ(ctx.signals.peek().at("x"), json::Value(2.5));

  testing::internal::CaptureStderr();
  // The walk reaches b, whose value 5 cannot hold c, so the signals stay as they were.
  ctx.set_signal("$.a.b.c", 1);
  ctx.set_signal("", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to set signal $.a.b.c: not an object\nFailed to set signal : path must start with $.: \n");
  EXPECT_EQ(ctx.signals.peek().at("a"), json::Value(json::Object{{"b", 5}}));
}

}  // namespace
}  // namespace player
