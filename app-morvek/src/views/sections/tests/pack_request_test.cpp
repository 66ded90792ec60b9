// The generate_pack request: its exact line, the pack id, the log restart and the missing maximum count.

#include <gtest/gtest.h>

#include "app/views/sections/pack_request.hpp"
#include "live_props.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::LiveFixture;

const std::filesystem::path kGolden = ZELK_GOLDEN_DIR;

// Types the form as an author would: every field away from its start value, with the spaces kept.
void fill_form(ui::TestDom& dom) {
  dom.input("#live-topic-slug", " phan-so ");
  dom.change("#live-difficulty", "advanced");
  dom.input("#live-target-language", "English ");
  dom.input("#live-max-lessons", "4");
  dom.input("#live-source-text", "\n  Phân số \"một nửa\" là ½.\n");
  dom.input("#live-instruction-prompt", "");
}

struct Sent {
  LiveFixture fx;
  std::shared_ptr<std::vector<app::DaemonRequest>> requests = std::make_shared<std::vector<app::DaemonRequest>>();
  ui::TestDom dom;
  Sent() {
    app::Settings s;
    s.base_url = "http://127.0.0.1:9/v1";
    s.api_key = "sk-test-secret";
    s.model = "gpt-test";
    fx.settings.set(s);
    fx.rotations.set(7);
    fx.style.set("socratic");
    fx.kinds.set({"text", "match_pairs", "multiple_choice", "drag_order"});
    fx.log.set({"[ingest] Dropped file: old.md", "[client] earlier"});
    dom.runtime().spawn(testing_support::collect(fx.channel, requests));
    dom.mount(fx.props());
  }
  const app::GeneratePack& only() const {
    EXPECT_EQ(requests->size(), 1u);
    return std::get<app::GeneratePack>(requests->at(0));
  }
};

TEST(PackRequest, TheClickSendsTheFormScopeAndProviderAsTheyStand) {
  Sent t;
  fill_form(t.dom);
  t.dom.click("#live-generate");
  t.dom.flush();
  app::GeneratePack request = t.only();
  const std::string pack_id = request.pack_id;
  ASSERT_TRUE(pack_id.starts_with("pack-")) << pack_id;
  auto uuid = app::Uuid::parse(pack_id.substr(5));
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuid->version(), 7);
  EXPECT_EQ(uuid->text(), pack_id.substr(5));
  // With the id fixed, the line is the golden one byte for byte (keys, their order, the tags in byte order).
  request.pack_id = "pack-0190a8a0-0000-7000-8000-000000000abc";
  EXPECT_EQ(app::request_line(request), testing_support::read_text(kGolden / "generate_pack.jsonl"));
  // The log holds the one sending line, naming the pack and nothing of the provider.
  EXPECT_EQ(t.fx.log.peek(), app::EventLog{"[client] Sending generate_pack request (" + pack_id + ")…"});
  // Nothing else moves until the supervisor answers.
  EXPECT_EQ(t.fx.status.peek(), app::DaemonStatus::ready());
  EXPECT_FALSE(t.fx.draft.peek());
}

TEST(PackRequest, AnEmptyMaximumCountLeavesItsKeyOutAndEachClickMakesANewPack) {
  Sent t;
  t.dom.input("#live-source-text", "x");
  t.dom.click("#live-generate");
  t.dom.click("#live-generate");
  t.dom.flush();
  ASSERT_EQ(t.requests->size(), 2u);
  const auto& first = std::get<app::GeneratePack>(t.requests->at(0));
  const auto& second = std::get<app::GeneratePack>(t.requests->at(1));
  EXPECT_FALSE(first.max_lessons);
  EXPECT_EQ(app::request_line(first).find("max_lessons"), std::string::npos);
  EXPECT_NE(first.pack_id, second.pack_id);
  EXPECT_EQ(t.fx.log.peek().size(), 1u);
  EXPECT_NE(t.fx.log.peek()[0].find(second.pack_id), std::string::npos);
}

TEST(PackRequest, TheScopeIsReadAtTheClick) {
  Sent t;
  t.dom.input("#live-source-text", "x");
  t.dom.click("#live-generate");
  t.fx.kinds.set({"flashcard"});
  t.fx.rotations.set(3);
  t.dom.click("#live-generate");
  t.dom.flush();
  ASSERT_EQ(t.requests->size(), 2u);
  EXPECT_EQ(std::get<app::GeneratePack>(t.requests->at(0)).enabled_block_types,
            std::vector<std::string>({"drag_order", "match_pairs", "multiple_choice", "text"}));
  EXPECT_EQ(std::get<app::GeneratePack>(t.requests->at(1)).enabled_block_types,
            std::vector<std::string>({"flashcard"}));
  EXPECT_EQ(std::get<app::GeneratePack>(t.requests->at(1)).rotation_count, 3);
}

}  // namespace
