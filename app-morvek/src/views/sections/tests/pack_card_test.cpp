// The pack card: its tally and rows, when its retry controls show, the retry requests with the manifest's or
// the form's values, and the restore of an unfinished pack from a temporary data folder.

#include <gtest/gtest.h>

#include "app/pack_store/pack_store.hpp"
#include "app/views/sections/pack_card.hpp"
#include "live_props.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"

namespace {

namespace fs = std::filesystem;
using app::DaemonStatus;
using app::PackProgress;
using app::PackProgressItem;
using testing_support::LiveFixture;
using testing_support::TempDir;

constexpr const char* kPackId = "pack-0190a8a0-0000-7000-8000-000000000abc";

// Title, slug and source text all follow from the order: 4 gives "Bài 4", "bai-4" and "nguồn 4". A
// request can thus be traced back to its item, and the expected request line relies on this.
PackProgressItem item(std::uint32_t order, std::string status, std::optional<std::string> error = std::nullopt) {
  return {order, "Bài " + std::to_string(order), "bai-" + std::to_string(order), std::move(status), std::move(error),
          "nguồn " + std::to_string(order)};
}

// Builds one item per status, with orders counted from 1: {"saved", "running"} gives item 1 saved
// and item 2 running, neither with an error message. Difficulty and language differ from the
// form's first values, beginner and Vietnamese, so a request shows which of the two it was filled
// from.
app::PackManifest manifest(std::string pack_id, std::string updated_at, std::vector<std::string> statuses) {
  app::PackManifest m;
  m.pack_id = std::move(pack_id);
  m.pack_slug = "phan-so";
  m.source_filename = "notes.md";
  m.difficulty = "advanced";
  m.target_language = "English";
  // The argument is moved into updated_at first and copied from there to created_at, so both times
  // are equal.
  m.created_at = m.updated_at = std::move(updated_at);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    app::PackManifestItem it;
    it.order = static_cast<std::uint32_t>(i + 1);
    it.title = "Bài " + std::to_string(i + 1);
    it.topic_slug = "bai-" + std::to_string(i + 1);
    it.source_text = "nguồn " + std::to_string(i + 1);
    it.status = statuses[i];
    m.items.push_back(std::move(it));
  }
  return m;
}

// A live section whose settings' data folder is a temporary one, with the requests it sends collected.
struct Card {
  // Members are destroyed in reverse order, so the page goes first, while the signals it reads and
  // the folder its settings name still exist. Keep the folder first and the page last.
  TempDir data;
  LiveFixture fx;
  std::shared_ptr<std::vector<app::DaemonRequest>> requests = std::make_shared<std::vector<app::DaemonRequest>>();
  ui::TestDom dom;

  // Sets up but does not mount. Tests that have to write manifests or hold the worker before the
  // first display do that in between and then mount by themselves or through show().
  Card() {
    app::Settings s;
    s.base_url = "http://127.0.0.1:9/v1";
    s.api_key = "sk-test";
    s.model = "m";
    s.data_dir = data.path();
    fx.settings.set(s);
    dom.runtime().spawn(testing_support::collect(fx.channel, requests));
  }
  // Pack and status are set before the mount, so the very first drawing has them, and a pack that
  // is already shown keeps the restore from putting another in its place.
  void show(PackProgress pack, DaemonStatus status = DaemonStatus::done()) {
    fx.pack.set(std::move(pack));
    fx.status.set(std::move(status));
    dom.mount(fx.props());
  }
  // std::get throws on a request of another type, so every test that calls this also checks that
  // nothing but retries was sent.
  std::vector<app::RetryPackItem> sent() const {
    std::vector<app::RetryPackItem> out;
    for (const auto& r : *requests) out.push_back(std::get<app::RetryPackItem>(r));
    return out;
  }
};

// The card in the states that draw each of its looks: finished with failed items and the box ticked (every retry
// control), still running, and finished while another generation runs.
TEST(PackCard, Markup) {
  // One item for each known status, with an error text only on the failed one, so that each golden
  // file shows every kind of row.
  const std::vector<PackProgressItem> items = {item(1, "saved"), item(2, "failed", "hết hạn mức"), item(3, "running"),
                                               item(4, "pending")};
  struct Row {
    const char* golden;
    bool finished;
    DaemonStatus status;
    bool tick;
  };
  const Row rows[] = {
      {ZELK_GOLDEN_DIR "/pack_card_retry.html", true, DaemonStatus::done(), true},
      {ZELK_GOLDEN_DIR "/pack_card_running.html", false, DaemonStatus::progress("Soạn", 3, 4), false},
      {ZELK_GOLDEN_DIR "/pack_card_busy.html", true, DaemonStatus::starting(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    Card c;
    c.show({kPackId, "notes.md", items, row.finished}, row.status);
    // The box is ticked only for the first row; in the other two a running generation leaves no
    // box to tick.
    if (row.tick) c.dom.toggle("#pack-card-confirm-box", true);
    EXPECT_GOLDEN(c.dom.html("#pack-card"), row.golden);
  }
}

TEST(PackCard, TalliesTheItemsAndLabelsEveryStatus) {
  Card c;
  // "queued" is a status the card does not know. It must be treated as waiting, in the badge as in
  // the tally: items 1 and 5 make the 2 waiting, and all five count in the total.
  c.show({kPackId, "notes.md",
          {item(1, "pending"), item(2, "running"), item(3, "saved"), item(4, "failed", "hết hạn mức"),
           item(5, "queued")},
          false},
         DaemonStatus::progress("Soạn", 2, 5));
  EXPECT_EQ(c.dom.text("#pack-card-title"), "📦 Bộ bài học: notes.md");
  EXPECT_EQ(c.dom.text("#pack-card-tally"), "1/5 đã lưu · 1 thất bại · 1 đang chạy · 2 đang chờ");
  const auto badge = [&](int order) {
    return c.dom.text(".pack-item[data-order=" + std::to_string(order) + "] .pack-item-badge");
  };
  EXPECT_EQ(badge(1), "chờ xử lý");
  EXPECT_EQ(badge(2), "đang chạy");
  EXPECT_EQ(badge(3), "đã lưu");
  EXPECT_EQ(badge(4), "thất bại");
  EXPECT_EQ(badge(5), "chờ xử lý");
  EXPECT_EQ(c.dom.text(".pack-item[data-order=4] .pack-item-error"), "hết hạn mức");
  EXPECT_EQ(c.dom.text(".pack-item[data-order=4] span"), "4.");
  EXPECT_EQ(c.dom.count(".pack-item-error"), 1u);
  EXPECT_TRUE(c.dom.errors().empty());
}

TEST(PackCard, RetryControlsNeedAFinishedPackNoRunAndTheTickedBox) {
  struct Row {
    const char* name;
    bool finished;
    DaemonStatus status;
    bool tick;
    // What the card is expected to show. The box needs a finished pack and no running generation,
    // and the buttons need the tick as well. An unfinished pack shows only the running note, and a
    // finished one during another run only the busy note.
    bool box, buttons, running_note, busy_note;
  };
  const Row rows[] = {
      {"finished, idle, ticked", true, DaemonStatus::done(), true, true, true, false, false},
      {"finished, idle, unticked: only the box", true, DaemonStatus::failed("x"), false, true, false, false, false},
      {"still running: the blue note alone", false, DaemonStatus::progress("Soạn", 1, 3), true, false, false, true,
       false},
      {"finished while another run goes", true, DaemonStatus::starting(), true, true, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card c;
    c.show({kPackId, "notes.md", {item(1, "saved"), item(2, "failed"), item(3, "failed")}, row.finished},
           row.status);
    // Two rows ask for a tick on a card that has no box, which is why the toggle also depends on
    // `box`.
    if (row.box && row.tick) c.dom.toggle("#pack-card-confirm-box", true);
    EXPECT_EQ(c.dom.exists("#pack-card-confirm"), row.box);
    if (row.box) {
      EXPECT_EQ(c.dom.text("#pack-card-confirm"),
                " Tôi hiểu retry có thể gọi provider lần nữa và có thể phát sinh phí trùng.");
    }
    EXPECT_EQ(c.dom.exists("#pack-card-retry-all"), row.buttons);
    // Two of the three items failed, so there are two single buttons, and the number in the label
    // of the common button must agree.
    EXPECT_EQ(c.dom.count(".pack-item-retry"), row.buttons ? 2u : 0u);
    if (row.buttons) {
      EXPECT_EQ(c.dom.text("#pack-card-retry-all"), "↻ Thử lại tất cả bài thất bại (2)");
    }
    EXPECT_EQ(c.dom.exists("#pack-card-running"), row.running_note);
    if (row.running_note) {
      EXPECT_EQ(c.dom.text("#pack-card-running"), "Đang tạo… Chức năng Thử lại sẽ khả dụng khi hoàn tất tạo bộ bài.");
    }
    EXPECT_EQ(c.dom.exists("#pack-card-busy"), row.busy_note);
    if (row.busy_note) {
      EXPECT_EQ(c.dom.text("#pack-card-busy"), "Chức năng Thử lại bị tắt khi đang có tiến trình tạo bài khác chạy.");
    }
  }
}

TEST(PackCard, RetryAllSendsOneRequestPerFailedItemInCardOrder) {
  Card c;
  // The manifest on disk holds a single saved item while the card shows five. The requests must
  // therefore take items and total from the card and only difficulty and language from the
  // manifest; a total of 1 would betray the wrong source.
  ASSERT_TRUE(app::save_pack_manifest(app::pack_dir(c.data.path(), kPackId),
                                      manifest(kPackId, "2024-05-01T10:00:00+00:00", {"saved"})));
  c.fx.log.set({"[client] earlier"});
  c.fx.rotations.set(5);
  // Given as text before flashcard but expected in the request as flashcard before text, so the
  // order written here does not reach the wire.
  c.fx.kinds.set({"text", "flashcard"});
  // The orders are shuffled on purpose: the failed items stand as 4, 3, 5 and must be sent in that
  // order, not sorted by number. Item 2 is still marked running and is not retried, although the
  // pack is finished.
  c.show({kPackId, "notes.md",
          {item(4, "failed", "x"), item(1, "saved"), item(3, "failed"), item(2, "running"), item(5, "failed")},
          true},
         DaemonStatus::failed("một bài lỗi"));
  c.dom.input("#live-instruction-prompt", "Ngắn gọn");
  c.dom.toggle("#pack-card-confirm-box", true);
  c.dom.click("#pack-card-retry-all");
  c.dom.flush();

  EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier", "[client] Retrying 3 failed items…"}));
  const auto sent = c.sent();
  ASSERT_EQ(sent.size(), 3u);
  // The whole line is compared, closing newline included, so the order of the keys counts too.
  // Difficulty and language come from the manifest, the instruction prompt from the form, and the
  // provider from the settings.
  EXPECT_EQ(app::request_line(sent[0]),
            "{\"type\":\"retry_pack_item\",\"schema_version\":\"2.0\",\"pack_id\":\"" + std::string(kPackId) +
                "\",\"pack_order\":4,\"total_lessons\":5,\"topic_slug\":\"bai-4\",\"title\":\"Bài 4\","
                "\"source_text\":\"nguồn 4\",\"difficulty\":\"advanced\",\"instruction_prompt\":\"Ngắn gọn\","
                "\"target_language\":\"English\",\"provider\":{\"base_url\":\"http://127.0.0.1:9/v1\","
                "\"api_key\":\"sk-test\",\"model\":\"m\"},\"rotation_count\":5,"
                "\"enabled_block_types\":[\"flashcard\",\"text\"],\"pedagogy_style\":\"brilliant\"}\n");
  EXPECT_EQ(sent[1].pack_order, 3u);
  EXPECT_EQ(sent[2].pack_order, 5u);
  for (const auto& r : sent) EXPECT_EQ(r.total_lessons, 5u);
  // The box stays ticked after a retry.
  EXPECT_TRUE(c.dom.exists("#pack-card-retry-all"));
}

TEST(PackCard, ARetryWhoseManifestCannotBeHadTakesTheFormsValues) {
  struct Row {
    const char* name;
    const char* pack_id;
    std::function<void(const fs::path& data)> prepare;
  };
  // In each row the manifest must count as missing. The last one places a readable manifest where
  // the refused id falls back to; using it would send "advanced" and "English" from a pack that is
  // not the one shown.
  const Row rows[] = {
      {"no pack folder", kPackId, [](const fs::path&) {}},
      {"a corrupt manifest", kPackId,
       [](const fs::path& data) {
         testing_support::write_text(app::pack_dir(data, kPackId) / "pack_manifest.json", "{\"pack_id\": 1");
       }},
      {"an id the store refuses, with a manifest in its fallback folder", "pack-../../x",
       [](const fs::path& data) {
         // Inside a lambda ASSERT_TRUE leaves only the lambda. The row would still run on, but the
         // test is already marked as failed.
         ASSERT_TRUE(app::save_pack_manifest(data / "packs" / "_invalid",
                                             manifest("pack-x", "2024-05-01T10:00:00+00:00", {"failed"})));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card c;
    row.prepare(c.data.path());
    c.show({row.pack_id, "notes.md", {item(1, "failed"), item(2, "saved")}, true});
    // "intermediate" is neither the form's first value nor the manifest's, so finding it in the
    // request proves that the form was read as it stood at the click.
    c.dom.change("#live-difficulty", "intermediate");
    c.dom.input("#live-target-language", "Tiếng Việt");
    c.dom.toggle("#pack-card-confirm-box", true);
    c.dom.click(".pack-item-retry");
    c.dom.flush();
    const auto sent = c.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].difficulty, "intermediate");
    EXPECT_EQ(sent[0].target_language, "Tiếng Việt");
    EXPECT_EQ(sent[0].pack_order, 1u);
    EXPECT_EQ(sent[0].total_lessons, 2u);
    // Retrying a single item writes no line to the log; the "Retrying" line belongs to the button
    // for all items.
    EXPECT_TRUE(c.fx.log.peek().empty());
  }
}

// The manifest is read on a worker: until it is there nothing is sent or logged and the retry controls wait (a
// second click is dropped); then the requests go out with the manifest's values.
TEST(PackCard, ARetryReadsTheManifestOnAWorkerWhileItsControlsWait) {
  Card c;
  ASSERT_TRUE(app::save_pack_manifest(app::pack_dir(c.data.path(), kPackId),
                                      manifest(kPackId, "2024-05-01T10:00:00+00:00", {"saved"})));
  c.show({kPackId, "notes.md", {item(1, "failed"), item(2, "saved"), item(3, "failed")}, true},
         DaemonStatus::failed("x"));
  c.dom.toggle("#pack-card-confirm-box", true);
  // Holding the worker before the click keeps the manifest read open, so the state between click
  // and answer can be looked at.
  c.dom.scheduler().hold_worker_jobs(true);
  c.dom.click("#pack-card-retry-all");
  EXPECT_TRUE(c.requests->empty());
  EXPECT_TRUE(c.fx.log.peek().empty());
  EXPECT_EQ(c.dom.prop("#pack-card-retry-all", "disabled"), "true");
  for (int order : {1, 3}) {
    EXPECT_EQ(c.dom.prop(".pack-item[data-order=" + std::to_string(order) + "] .pack-item-retry", "disabled"), "true");
  }
  // Both kinds of button are tried while the read is open. If these clicks were only put off, five
  // requests would arrive in the end (2 + 1 + 2) instead of two.
  c.dom.click(".pack-item-retry");
  c.dom.click("#pack-card-retry-all");
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();

  const auto sent = c.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].pack_order, 1u);
  EXPECT_EQ(sent[1].pack_order, 3u);
  for (const auto& r : sent) {
    EXPECT_EQ(r.difficulty, "advanced");
    EXPECT_EQ(r.target_language, "English");
  }
  EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] Retrying 2 failed items…"}));
  // Once the requests are out, the controls must work again, or the pack could not be retried a
  // second time.
  EXPECT_EQ(c.dom.prop("#pack-card-retry-all", "disabled"), "false");
  EXPECT_EQ(c.dom.prop(".pack-item-retry", "disabled"), "false");
  EXPECT_TRUE(c.dom.errors().empty());
}

// A read that ends after something newer came sends nothing and logs nothing.
TEST(PackCard, ALateRetryIsDroppedWhenSomethingNewerCame) {
  struct Row {
    const char* name;
    std::function<void(Card&)> meanwhile;
  };
  // In the second row the status is "done" by the time the read ends, which by itself would allow
  // a retry. Looking only at the final status is thus not enough: the retry has to notice that a
  // run lay in between.
  const Row rows[] = {
      {"another run started", [](Card& c) { c.fx.status.set(DaemonStatus::starting()); }},
      {"another run started and ended",
       [](Card& c) {
         c.fx.status.set(DaemonStatus::starting());
         c.fx.status.set(DaemonStatus::done());
       }},
      {"another pack is shown",
       [](Card& c) { c.fx.pack.set(PackProgress{"pack-other", "b.md", {item(1, "failed")}, true}); }},
      {"no pack is shown (another book)", [](Card& c) { c.fx.pack.set(std::nullopt); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Card c;
    ASSERT_TRUE(app::save_pack_manifest(app::pack_dir(c.data.path(), kPackId),
                                        manifest(kPackId, "2024-05-01T10:00:00+00:00", {"saved"})));
    c.show({kPackId, "notes.md", {item(1, "failed"), item(2, "failed")}, true}, DaemonStatus::failed("x"));
    c.dom.toggle("#pack-card-confirm-box", true);
    c.dom.scheduler().hold_worker_jobs(true);
    c.dom.click("#pack-card-retry-all");
    row.meanwhile(c);
    // The flush comes while the worker is still held, so the section has taken in the change
    // before the read is let go.
    c.dom.flush();
    c.dom.scheduler().hold_worker_jobs(false);
    c.dom.flush();
    EXPECT_TRUE(c.requests->empty());
    EXPECT_TRUE(c.fx.log.peek().empty());
    EXPECT_TRUE(c.dom.errors().empty());
  }
}

TEST(PackRestore, TheFirstMountRestoresTheNewestUnfinishedPackWithItsInterruptedItemsFailed) {
  // Whether a restore has already taken place is remembered outside the section and its signals.
  // Without this reset the result would depend on which tests mounted a section earlier in the
  // same process.
  app::rearm_pack_restore();
  Card c;
  const fs::path older = app::pack_dir(c.data.path(), "pack-older");
  const fs::path newer = app::pack_dir(c.data.path(), "pack-newer");
  const fs::path done = app::pack_dir(c.data.path(), "pack-done");
  // Three packs compete. The one from 11:00 is the newest but has everything saved, so it is
  // passed over; of the two unfinished ones 10:00 wins over 09:00.
  ASSERT_TRUE(app::save_pack_manifest(older, manifest("pack-older", "2024-05-01T09:00:00+00:00", {"pending"})));
  ASSERT_TRUE(app::save_pack_manifest(
      newer, manifest("pack-newer", "2024-05-01T10:00:00+00:00", {"saved", "running", "pending", "failed"})));
  ASSERT_TRUE(app::save_pack_manifest(done, manifest("pack-done", "2024-05-01T11:00:00+00:00", {"saved"})));
  c.dom.mount(c.fx.props());

  ASSERT_TRUE(c.fx.pack.peek());
  const PackProgress& shown = *c.fx.pack.peek();
  EXPECT_EQ(shown.pack_id, "pack-newer");
  EXPECT_TRUE(shown.finished);
  // Of saved, running, pending and failed, the middle two become failed, which makes three with
  // the one that had failed before. Nothing is left running or waiting.
  EXPECT_EQ(c.dom.text("#pack-card-tally"), "1/4 đã lưu · 3 thất bại · 0 đang chạy · 0 đang chờ");
  EXPECT_EQ(c.dom.text(".pack-item[data-order=2] .pack-item-error"), "Interrupted before completion");
  EXPECT_EQ(c.dom.text(".pack-item[data-order=2] .pack-item-badge"), "thất bại");
  // Item 4 had failed before the interruption and without a message, so it must not be given the
  // text for interrupted items.
  EXPECT_FALSE(c.dom.exists(".pack-item[data-order=4] .pack-item-error"));
  auto on_disk = app::load_pack_manifest(newer);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->items[1].status, "failed");
  EXPECT_EQ(on_disk->items[2].error_message, std::optional<std::string>("Interrupted before completion"));
  // Only the restored pack is rewritten; the older unfinished one keeps its pending item on disk.
  EXPECT_EQ(app::load_pack_manifest(older)->items[0].status, "pending");
  EXPECT_TRUE(c.requests->empty());

  // Emptied again (another book was selected): the pack comes back, but from now on it is only read. A pack
  // that the supervisor has worked on since keeps what it wrote.
  auto running = manifest("pack-newer", "2024-05-01T12:00:00+00:00", {"saved", "running", "failed", "failed"});
  // Stands for work done since the first restore. The running item is the critical one: a second
  // clean-up would mark it failed while it may still be in progress.
  ASSERT_TRUE(app::save_pack_manifest(newer, running));
  c.fx.pack.set(std::nullopt);
  c.dom.flush();
  ASSERT_TRUE(c.fx.pack.peek());
  EXPECT_EQ(c.fx.pack.peek()->items[1].status, "running");
  // The whole manifest is compared, so a rewrite that changed nothing but a time would be noticed
  // as well.
  EXPECT_EQ(*app::load_pack_manifest(newer), running);
}

TEST(PackRestore, NothingIsRestoredWhileAPackIsShownOrAGenerationRuns) {
  struct Row {
    const char* name;
    std::optional<PackProgress> shown;
    DaemonStatus status;
  };
  const Row rows[] = {
      {"a pack is shown", PackProgress{kPackId, "a.md", {item(1, "running")}, false}, DaemonStatus::progress("x", 1, 2)},
      {"starting", std::nullopt, DaemonStatus::starting()},
      {"in progress", std::nullopt, DaemonStatus::progress("Soạn", 1, 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app::rearm_pack_restore();
    Card c;
    const fs::path folder = app::pack_dir(c.data.path(), "pack-left");
    // The item left running is what a restore would change, so a restore that wrongly took place
    // would show both in the signal and in the file.
    const auto left = manifest("pack-left", "2024-05-01T10:00:00+00:00", {"running"});
    ASSERT_TRUE(app::save_pack_manifest(folder, left));
    // Pack and status have to be in place before the mount, since it is the mount that starts a
    // restore.
    c.fx.pack.set(row.shown);
    c.fx.status.set(row.status);
    c.dom.mount(c.fx.props());
    EXPECT_EQ(c.fx.pack.peek(), row.shown);
    EXPECT_EQ(*app::load_pack_manifest(folder), left);
  }
}

// The scan and the rewrite run on a worker: the section is drawn first, as before a restore, with the generate
// button waiting (a pack asked for meanwhile could be taken for one an earlier process left).
TEST(PackRestore, TheScanRunsOnAWorkerWhileTheSectionShowsAndGeneratingWaits) {
  app::rearm_pack_restore();
  Card c;
  const fs::path folder = app::pack_dir(c.data.path(), "pack-left");
  const auto left = manifest("pack-left", "2024-05-01T10:00:00+00:00", {"saved", "running"});
  ASSERT_TRUE(app::save_pack_manifest(folder, left));
  // Held before the mount, because otherwise the restore would be over before the checks below
  // could see the section without it.
  c.dom.scheduler().hold_worker_jobs(true);
  c.dom.mount(c.fx.props());
  EXPECT_TRUE(c.dom.exists("#live-section"));
  EXPECT_FALSE(c.dom.exists("#pack-card"));
  EXPECT_FALSE(c.fx.pack.peek());
  EXPECT_EQ(*app::load_pack_manifest(folder), left);
  // With a source typed in and a ready status, the pending restore is the only thing left that can
  // keep the button disabled.
  c.dom.input("#live-source-text", "Phân số là gì?");
  EXPECT_EQ(c.dom.prop("#live-generate", "disabled"), "true");
  c.dom.click("#live-generate");
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();

  // The click made during the scan must be lost, not kept for later, even though the button is
  // enabled by the time of these checks.
  EXPECT_TRUE(c.requests->empty());
  EXPECT_EQ(c.dom.text("#pack-card-tally"), "1/2 đã lưu · 1 thất bại · 0 đang chạy · 0 đang chờ");
  EXPECT_EQ(app::load_pack_manifest(folder)->items[1].status, "failed");
  EXPECT_EQ(c.dom.prop("#live-generate", "disabled"), "false");
  EXPECT_TRUE(c.dom.errors().empty());
}

// A restore that ends after something newer came shows nothing of its own.
TEST(PackRestore, ALateRestoreIsDroppedWhenSomethingNewerCame) {
  // Compared as a whole at the end, so a late restore may neither replace this pack nor alter its
  // items.
  const PackProgress other{"pack-other", "b.md", {item(1, "saved")}, true};
  struct Row {
    const char* name;
    std::function<void(Card&, const fs::path& empty_data)> meanwhile;
    std::optional<PackProgress> shown;
  };
  // In the second row the status has ended at failed, which allows a restore again, so the run in
  // between must be noticed. In the fourth, the result of the old folder must not appear under the
  // new one. The last lets the read end after the section is gone, while the signals still live.
  const Row rows[] = {
      {"a generation started", [](Card& c, const fs::path&) { c.fx.status.set(DaemonStatus::starting()); },
       std::nullopt},
      {"a generation started and failed",
       [](Card& c, const fs::path&) {
         c.fx.status.set(DaemonStatus::starting());
         c.fx.status.set(DaemonStatus::failed("x"));
       },
       std::nullopt},
      {"another pack was shown", [&](Card& c, const fs::path&) { c.fx.pack.set(other); }, other},
      {"the data folder changed to one without packs",
       [](Card& c, const fs::path& empty_data) {
         // A copy of the current settings, so that the data folder is the only thing that changes.
         app::Settings s = c.fx.settings.peek();
         s.data_dir = empty_data;
         c.fx.settings.set(s);
       },
       std::nullopt},
      {"the section went", [](Card& c, const fs::path&) { c.dom.unmount(); }, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app::rearm_pack_restore();
    Card c;
    TempDir empty_data;
    ASSERT_TRUE(app::save_pack_manifest(app::pack_dir(c.data.path(), "pack-left"),
                                        manifest("pack-left", "2024-05-01T10:00:00+00:00", {"running"})));
    c.dom.scheduler().hold_worker_jobs(true);
    c.dom.mount(c.fx.props());
    row.meanwhile(c, empty_data.path());
    // Lets the section react while the scan is still held; only after that is the old result
    // released to arrive late.
    c.dom.flush();
    c.dom.scheduler().hold_worker_jobs(false);
    c.dom.flush();
    EXPECT_EQ(c.fx.pack.peek(), row.shown);
    EXPECT_TRUE(c.dom.errors().empty());
  }
}

}  // namespace
