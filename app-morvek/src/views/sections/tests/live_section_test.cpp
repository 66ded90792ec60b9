// The live section headless: its first display, the generate button's rules, the maximum count, the status line
// with its skeletons, the event log, the source reset per book and the composer's lock.

#include <gtest/gtest.h>

#include "app/common/fonts.hpp"
#include "app/views/sections/live_section.hpp"
#include "app/views/style/sections.hpp"
#include "live_props.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"

namespace {

using app::DaemonStatus;
using testing_support::LiveFixture;

namespace css = app::style::sections;
// The button tests compare the whole style attribute with one of these two texts, so an
// expectation moves along with the stylesheet constant and fails only when the section picks the
// wrong look.
const std::string kEnabledStyle = css::kGenerateOn;
const std::string kDisabledStyle = css::kGenerateOff;
// Expected both before any event has come and after a filled log is emptied again, so the hint
// depends on the log being empty and not on the section being new.
constexpr const char* kLogHint = "Chưa có sự kiện nào — nhấn Tạo bài học để xem tiến trình trực tiếp.";

// The parse result is dereferenced unchecked, so `id` has to be a well-formed UUID. The idle state
// gives a base from which a test can change the state alone and keep the id.
app::BookSession book(const char* id, const char* title) {
  app::BookSession b;
  b.id = *app::Uuid::parse(id);
  b.title = title;
  b.generation_state = app::StatusIdle{};
  return b;
}

// The section's markup with the code font of this machine named by a stand-in, so that the file is the same on
// every machine.
std::string portable_html(const ui::TestDom& dom) {
  std::string html = dom.html();
  const std::string& font = app::font_stacks().code;
  for (auto at = html.find(font); at != std::string::npos; at = html.find(font, at)) {
    html.replace(at, font.size(), "{code font}");
  }
  return html;
}

// Two states that between them draw every look of the section: a loaded file with its pack and a failed book,
// ready to generate; and a generation under way under the composer's lock, with its skeletons.
TEST(LiveSection, Markup) {
  {
    SCOPED_TRACE("ready");
    // Folder and environment are set up before the section exists and, being declared first, are
    // undone last, after the page and the signals have been destroyed.
    testing_support::TempDir dir;
    testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", dir.path().string()}};
    LiveFixture fx;
    fx.status.set(DaemonStatus::done());
    fx.log.set({"[client] earlier"});
    fx.book_state.set(app::BookGenerationState(app::BookErrored{"PDF hỏng"}));
    fx.pack.set(app::PackProgress{"pack-0190a8a0-0000-7000-8000-000000000abc", "notes.md",
                                  {{1, "Bài 1", "bai-1", "saved", std::nullopt, "một"},
                                   {2, "Bài 2", "bai-2", "failed", "hết hạn mức", "hai"}},
                                  true});
    ui::TestDom dom;
    dom.mount(fx.props());
    dom.input("#live-max-lessons", "4");
    // The dropped entry carries only a path, a name and a number, so the file must be on disk
    // before the drop for its text to be found.
    testing_support::write_text(dir / "notes.md", "một hai ba");
    dom.drop("#live-source-text", {ui::DroppedFile{dir / "notes.md", "notes.md", 10}});
    // Checked before the golden file is compared: if the drop did not load the file, this stops
    // the test with a clear cause instead of a long markup difference.
    ASSERT_TRUE(dom.exists("#live-source-strip"));
    EXPECT_GOLDEN(portable_html(dom), ZELK_GOLDEN_DIR "/live_section_ready.html");
  }
  {
    SCOPED_TRACE("running");
    LiveFixture fx;
    // Step 2 of 5 draws two skeletons, so this golden file also shows how more than one of them is
    // laid out.
    fx.status.set(DaemonStatus::progress("Soạn câu hỏi", 2, 5));
    fx.book_state.set(app::BookGenerationState(app::BookGenerating{0.5f}));
    ui::TestDom dom;
    dom.mount(fx.props(/*locked=*/true));
    dom.input("#live-source-text", "Phân số");
    EXPECT_GOLDEN(portable_html(dom), ZELK_GOLDEN_DIR "/live_section_running.html");
  }
}

TEST(LiveSection, FirstDisplay) {
  LiveFixture fx;
  ui::TestDom dom;
  dom.mount(fx.props());
  EXPECT_EQ(dom.prop("#live-topic-slug", "value"), "churchianity");
  EXPECT_EQ(dom.prop("#live-difficulty", "value"), "beginner");
  EXPECT_EQ(dom.text("#live-difficulty option[value=beginner]"), "Cơ bản");
  EXPECT_EQ(dom.prop("#live-target-language", "value"), "Vietnamese");
  EXPECT_EQ(dom.prop("#live-max-lessons", "value"), "");
  EXPECT_EQ(dom.attr("#live-max-lessons", "placeholder"), "Tự động (không giới hạn)");
  EXPECT_EQ(dom.prop("#live-source-text", "value"), "");
  EXPECT_EQ(dom.prop("#live-instruction-prompt", "value"), std::string(app::kDefaultInstructionPrompt));
  // The size counts bytes, not characters, so an accented letter in the prompt adds more than one.
  // Any edit to the default prompt that changes its length has to change this number too.
  EXPECT_EQ(std::string(app::kDefaultInstructionPrompt).size(), 203u);
  EXPECT_EQ(dom.text("#live-generate"), "📦 Tạo bộ bài học");
  // An absent property counts as "false", so the expectation fails both when the button is enabled
  // and when the property is missing. The status is ready here; it is the empty source that keeps
  // the button off.
  EXPECT_EQ(dom.prop("#live-generate", "disabled").value_or("false"), "true");
  EXPECT_EQ(dom.attr("#live-generate", "style"), kDisabledStyle);
  EXPECT_EQ(dom.html("#live-status"), "<div id=\"live-status\"></div>");
  EXPECT_EQ(dom.count(".block-skeleton"), 0u);
  EXPECT_EQ(dom.text("#live-event-log"), kLogHint);
  EXPECT_EQ(dom.text("#live-template-select option"), "— chọn một mẫu bài học —");
  EXPECT_EQ(dom.attr("#live-template-select option", "value"), "__none__");
  EXPECT_FALSE(dom.exists("#live-source-strip"));
  EXPECT_TRUE(dom.errors().empty());
}

TEST(LiveSection, TheGenerateButtonFollowsStatusSourceAndKinds) {
  // The button is enabled only if the status is neither starting nor in progress, the source has
  // real text and at least one block kind is left. The label follows the status alone: an empty
  // source disables the button but keeps the usual label.
  struct Row {
    const char* name;
    DaemonStatus status;
    const char* source;
    bool no_kinds;
    bool enabled;
    const char* label;
  };
  // The blank row includes U+3000, the ideographic space, so a check that knows only ASCII white
  // space would wrongly enable the button. The template marker is not blank either, yet it must
  // not count as a source.
  const Row rows[] = {
      {"ready with text", DaemonStatus::ready(), "Phân số", false, true, "📦 Tạo bộ bài học"},
      {"done with text", DaemonStatus::done(), "x", false, true, "📦 Tạo bộ bài học"},
      {"failed with text", DaemonStatus::failed("boom"), "x", false, true, "📦 Tạo bộ bài học"},
      {"only white space", DaemonStatus::ready(), " \n\t\u3000 ", false, false, "📦 Tạo bộ bài học"},
      {"empty", DaemonStatus::ready(), "", false, false, "📦 Tạo bộ bài học"},
      {"template marker", DaemonStatus::done(), "[Bundled template: Recursion in Programming (CS)]", false, false,
       "📦 Tạo bộ bài học"},
      {"no block kinds", DaemonStatus::ready(), "Phân số", true, false, "📦 Tạo bộ bài học"},
      {"starting", DaemonStatus::starting(), "Phân số", false, false, "⏳ Đang tạo…"},
      {"in progress", DaemonStatus::progress("Plan", 1, 4), "Phân số", false, false, "⏳ Đang tạo…"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own signals and page, so no text or status from an earlier row can decide
    // the result.
    LiveFixture fx;
    fx.status.set(row.status);
    if (row.no_kinds) fx.kinds.set({});
    ui::TestDom dom;
    dom.mount(fx.props());
    dom.input("#live-source-text", row.source);
    EXPECT_EQ(dom.prop("#live-generate", "disabled").value_or("false"), row.enabled ? "false" : "true");
    EXPECT_EQ(dom.attr("#live-generate", "style"), row.enabled ? kEnabledStyle : kDisabledStyle);
    EXPECT_EQ(dom.text("#live-generate"), row.label);
  }
}

TEST(LiveSection, TheMaximumCountIsACountOfAtLeastOne) {
  struct Row {
    const char* typed;
    std::optional<std::uint32_t> value;
  };
  // White space around the number is dropped, U+00A0 and U+3000 included, and a leading plus is
  // accepted. 4294967295 is the largest 32-bit value; one more must give no value instead of
  // wrapping round to 0.
  const Row rows[] = {{"5", 5},       {" +7 ", 7},  {"\u00a012\u3000", 12}, {"0", {}},
                      {"-3", {}},     {"12abc", {}}, {"+", {}},              {"", {}},
                      {"4294967295", 4294967295u},   {"4294967296", {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(app::parse_max_lessons(row.typed), row.value);
  }
  // The field keeps what the author types, a count or not (the form then holds none), and is never put back to
  // the last count: keystroke by keystroke, each text is what the field shows next.
  struct Typing {
    const char* name;
    std::vector<std::string> texts;
    std::optional<std::uint32_t> sent;  // the maximum the request carries afterwards
  };
  // Only the last text decides what is sent. In "a zero" the field passes through 12 and 10 and
  // ends at 0, so the request must carry no maximum, not the 10 that was valid one keystroke
  // before.
  const Typing typings[] = {
      {"a count", {"1", "12"}, 12},
      {"a zero", {"1", "12", "1", "10", "0"}, std::nullopt},
      {"a stray letter", {"4", "4x"}, std::nullopt},
      {"emptied, then a sign", {"5", "", "-", "-1"}, std::nullopt},
      {"emptied, then a count", {"5", "", "7"}, 7},
  };
  for (const Typing& t : typings) {
    SCOPED_TRACE(t.name);
    LiveFixture fx;
    auto requests = std::make_shared<std::vector<app::DaemonRequest>>();
    ui::TestDom dom;
    // The collector loops without end and holds its own share of the vector, so the vector stays
    // valid for as long as either the coroutine or the test still uses it.
    dom.runtime().spawn(testing_support::collect(fx.channel, requests));
    dom.mount(fx.props());
    for (const std::string& text : t.texts) {
      dom.input("#live-max-lessons", text);
      EXPECT_EQ(dom.prop("#live-max-lessons", "value"), text);
    }
    // Without a source the button would stay disabled and the click would send nothing, whatever
    // the maximum is.
    dom.input("#live-source-text", "Nguồn");
    dom.click("#live-generate");
    // This has to stop the test, because back() on an empty vector is undefined. The std::get
    // below then throws if the request is of another type.
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ(std::get<app::GeneratePack>(requests->back()).max_lessons, t.sent);
  }
}

TEST(LiveSection, TheStatusLineAndTheSkeletonsFollowTheDaemonStatus) {
  struct Row {
    const char* name;
    DaemonStatus status;
    const char* text;     // nullptr: the empty stand-in div
    std::string look;
    std::size_t skeletons;
  };
  // The skeleton count is the step number, capped at kMaxSkeletons, while starting shows one and
  // the other states none. The step is not limited by the total: 4000000000 of 1 is printed as it
  // is, but draws only the capped number.
  const Row rows[] = {
      {"ready", DaemonStatus::ready(), nullptr, "", 0},
      {"starting", DaemonStatus::starting(), "⏳ Đang khởi động tiến trình Python (~4s)…", css::kStatusStarting, 1},
      {"step 3 of 7", DaemonStatus::progress("Soạn câu hỏi", 3, 7), "🔄 Bước 3/7: Soạn câu hỏi", css::kStatusProgress,
       3},
      {"step 0", DaemonStatus::progress("Khởi động", 0, 7), "🔄 Bước 0/7: Khởi động", css::kStatusProgress, 0},
      {"a step far beyond any pack", DaemonStatus::progress("x", 4000000000u, 1), "🔄 Bước 4000000000/1: x",
       css::kStatusProgress, app::kMaxSkeletons},
      {"done", DaemonStatus::done(), "✅ Đã tạo xong bài học! Cuộn xuống phần Xem trước.", css::kStatusDone, 0},
      {"failed", DaemonStatus::failed("Failed to start daemon: gone"), "❌ Failed to start daemon: gone",
       css::kStatusFailed, 0},
  };
  // One mounted section goes through all rows, so the changes are tested as well: "done" comes
  // right after the row with the most skeletons and must remove every one of them.
  LiveFixture fx;
  ui::TestDom dom;
  dom.mount(fx.props());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fx.status.set(row.status);
    dom.flush();
    if (!row.text) {
      EXPECT_EQ(dom.html("#live-status"), "<div id=\"live-status\"></div>");
    } else {
      EXPECT_EQ(dom.text("p#live-status"), row.text);
      EXPECT_EQ(dom.attr("#live-status", "style"), row.look);
    }
    EXPECT_EQ(dom.count(".block-skeleton"), row.skeletons);
    // The same number is asked of the function directly, which tells a wrong count from a wrong
    // drawing of a right one.
    EXPECT_EQ(app::skeleton_count(row.status), row.skeletons);
    if (row.skeletons > 0) {
      EXPECT_EQ(dom.text(".block-skeleton span"), "📄 Generating explanation…");
    }
  }
}

TEST(LiveSection, TheEventLogShowsItsLinesInOrderAsPlainText) {
  LiveFixture fx;
  ui::TestDom dom;
  dom.mount(fx.props());
  fx.log.set({"[client] one", "<b>two</b>", "[ingest] three"});
  dom.flush();
  EXPECT_EQ(dom.count("#live-event-log .event-row"), 3u);
  // The tags come back as readable characters, which shows that the line was not taken as markup.
  // The three lines run together because the text of the rows is joined without a separator.
  EXPECT_EQ(dom.text("#live-event-log"), "[client] one<b>two</b>[ingest] three");
  EXPECT_EQ(dom.attr("#live-event-log .event-row", "style"), std::string(css::kEventRow));
  fx.log.set({});
  dom.flush();
  EXPECT_EQ(dom.text("#live-event-log"), kLogHint);
}

TEST(LiveSection, TheSourceIsEmptiedWhenAnotherBookIsSelectedNotWhenTheSameOneIsReloaded) {
  LiveFixture fx;
  const app::BookSession a = book("0190a8a0-0000-7000-8000-000000000001", "Sách A");
  fx.book.set(a);
  ui::TestDom dom;
  dom.mount(fx.props());
  dom.input("#live-source-text", "Nguồn của tôi");
  // Slug and language are moved away from their defaults, so a reset that emptied more than the
  // source would show in the checks below.
  dom.input("#live-topic-slug", "phan-so");
  dom.input("#live-target-language", "English");

  struct Row {
    const char* name;
    std::optional<app::BookSession> book;
    const char* source_after;
  };
  // Same id but another generation state: the session value differs, yet it is the same book. A
  // reset that compared whole sessions would wipe the author's text after each save.
  app::BookSession a_reloaded = a;
  a_reloaded.generation_state = app::BookGenerating{0.5f};
  // The order matters, since each row is a change from the one before: A to reloaded A, then to B,
  // then from B to no book.
  const Row rows[] = {
      {"the same book, reloaded after a save", a_reloaded, "Nguồn của tôi"},
      {"another book", book("0190a8a0-0000-7000-8000-000000000002", "Sách B"), ""},
      {"no book", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Typed again in each round because the row before may have emptied it; otherwise an empty
    // field would prove nothing.
    dom.input("#live-source-text", "Nguồn của tôi");
    fx.book.set(row.book);
    dom.flush();
    EXPECT_EQ(dom.prop("#live-source-text", "value"), row.source_after);
    EXPECT_EQ(dom.prop("#live-topic-slug", "value"), "phan-so");
    EXPECT_EQ(dom.prop("#live-target-language", "value"), "English");
  }
}

TEST(LiveSection, TheLockDisablesTheFormAndTheProgressPartButNotTheRunCardsPlace) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "open");
    LiveFixture fx;
    auto sent = std::make_shared<std::vector<app::DaemonRequest>>();
    ui::TestDom dom;
    dom.runtime().spawn(testing_support::collect(fx.channel, sent));
    dom.mount(fx.props(locked));
    EXPECT_EQ(dom.prop("#live-form", "disabled").value_or("false"), locked ? "true" : "false");
    EXPECT_EQ(dom.prop("#live-progress", "disabled").value_or("false"), locked ? "true" : "false");
    // The source is filled in both rounds, so the lock is the only thing that can keep the click
    // from sending.
    dom.input("#live-source-text", "Phân số là gì?");
    dom.click("#live-generate");
    dom.flush();
    EXPECT_EQ(sent->size(), locked ? 0u : 1u);
    // The run card's place lies between the two fieldsets, outside both.
    const std::string html = dom.html("#live-section");
    const auto form_end = html.find("</fieldset>");
    const auto progress = html.find("<fieldset id=\"live-progress\"");
    ASSERT_NE(form_end, std::string::npos);
    // 11 is the length of the closing fieldset tag, so the slice runs from just after the form to
    // the start of the progress part. It is empty because no run is set. The first closing tag
    // must be the form's own, so the form can hold no nested fieldset.
    EXPECT_EQ(html.substr(form_end + 11, progress - form_end - 11), "");
  }
}

TEST(LiveSection, ALoadedFileIsANamedNonEmptyTextThatIsNoTemplateMarker) {
  struct Row {
    const char* name;
    const char* text;
    bool loaded;
  };
  // A single space counts as a loaded file, although the generate button refuses blank text: this
  // rule asks only for a text that is not empty. The name of pasted text is excluded whatever the
  // text is.
  const Row rows[] = {{"notes.md", "one two three", true},
                      {"pasted-text.txt", "one two three", false},
                      {"notes.md", "", false},
                      {"notes.md", "[Bundled template: Linear Equations (Algebra)]", false},
                      {"README", " ", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " / " + row.text);
    EXPECT_EQ(app::source_file_loaded(row.name, row.text), row.loaded);
  }
}

}  // namespace
