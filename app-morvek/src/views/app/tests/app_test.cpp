// The App view headless: mode guards and the escape toast, the key table and Escape's order, the palette through
// the shortcut, the lesson save into a temporary storage root, and opening a lesson in the viewer.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/book/library/store.hpp"
#include "app/common/fonts.hpp"
#include "app/common/paths.hpp"
#include "app/views/app/app.hpp"
#include "app/views/app/escape_toast.hpp"
#include "app/views/style/header.hpp"
#include "library_fixture.hpp"
#include "pdf_fixture.hpp"
#include "ready_book.hpp"
#include "testing/golden.hpp"
#include "testing/env.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = engine::json;
using app::AppKey;
using app::OpenAs;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const ui::Modifiers kCtrl{.ctrl = true};
// How the header draws the tab of the current mode.
const std::string kActiveTab(app::style::header::kActiveTab);

std::string lesson_json(const std::string& id, const std::string& title) {
  return R"({"id":")" + id + R"(","schema_version":{"major":1,"minor":0},"title":")" + title +
         R"(","domain":"math","objective_id":"o1","estimated_seconds":60,"steps":[],"signals":{}})";
}

// Only the lessons folder is set; lessons_folder returns it as it is, so saves and the library
// work on the path given here.
app::AppSignals make_signals(const fs::path& data_dir) {
  app::Settings settings;
  settings.data_dir = data_dir;
  return app::AppSignals::create(settings);
}

// The App as the root mounts it, over `signals`.
app::WithAppSignals<app::AppProps> app_over(const app::AppSignals& signals) { return {signals, {}}; }

// The flag decides whether attempt_unfinished counts the attempt; the block id only tells the two
// kinds apart.
app::LearnerAttempt attempt(bool first) {
  app::LearnerAttempt a;
  a.block_id = first ? "first" : "again";
  a.is_first_attempt = first;
  return a;
}

// A learner record with `cursor` and the given first-attempt flags.
app::LearnerSession learner(std::uint64_t cursor, std::vector<bool> firsts) {
  // Starting from a fresh record keeps the id and version filled in. The cursor is set apart from
  // the flags, so a test can put it ahead of the first attempts and so make an unfinished attempt.
  app::LearnerSession s = app::new_learner_attempt();
  s.cursor = cursor;
  for (bool f : firsts) s.attempts.push_back(attempt(f));
  return s;
}

// Each row sets the mode, the generation, the attempt and the toast, asks for one switch, and
// checks the mode and the toast after it. Rows that pass through Settings show that the guards
// belong to the direct ways between Author and Learner only.
TEST(AppModes, GuardsBetweenAuthorAndLearner) {
  struct Row {
    const char* name;
    OpenAs from;
    OpenAs to;
    app::LessonGenerationState generation;
    app::LearnerSession attempt;
    bool toast_before;
    OpenAs mode_after;
    bool toast_after;
  };
  // Cursor 0 and no attempts: 0 < 0 is false, so this one counts as finished.
  const app::LearnerSession fresh = app::new_learner_attempt();
  // One first attempt and one retry against cursor 2: 1 < 2, so this one is unfinished. Were
  // retries counted, it would be 2 < 2 and the guard would let it pass.
  const app::LearnerSession unfinished = learner(2, {true, false});
  const Row rows[] = {
      {"author to learner when ready", OpenAs::Author, OpenAs::Learner, app::GenerationReady{}, fresh, false,
       OpenAs::Learner, false},
      {"author to learner while generating", OpenAs::Author, OpenAs::Learner, app::GenerationGenerating{3}, fresh,
       false, OpenAs::Author, false},
      {"author to learner when errored", OpenAs::Author, OpenAs::Learner, app::GenerationErrored{"x"}, fresh, false,
       OpenAs::Author, false},
      {"learner to author, attempt finished", OpenAs::Learner, OpenAs::Author, app::GenerationReady{}, fresh, false,
       OpenAs::Author, false},
      {"learner to author, attempt unfinished", OpenAs::Learner, OpenAs::Author, app::GenerationReady{}, unfinished,
       false, OpenAs::Learner, true},
      {"learner to settings hides the toast", OpenAs::Learner, OpenAs::Settings, app::GenerationReady{}, unfinished,
       true, OpenAs::Settings, false},
      {"learner to learner hides the toast", OpenAs::Learner, OpenAs::Learner, app::GenerationReady{}, unfinished, true,
       OpenAs::Learner, false},
      {"settings to author ignores the attempt", OpenAs::Settings, OpenAs::Author, app::GenerationReady{}, unfinished,
       false, OpenAs::Author, false},
      {"settings to learner ignores the generation", OpenAs::Settings, OpenAs::Learner, app::GenerationErrored{"x"},
       fresh, false, OpenAs::Learner, false},
      {"author to author", OpenAs::Author, OpenAs::Author, app::GenerationErrored{"x"}, fresh, true, OpenAs::Author,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto st = app::AppState::create(make_signals("/nowhere"));
    // The start mode is put into the signal directly, so no guard runs before the switch under
    // test.
    st.mode.set(row.from);
    st.app_generation_state.set(row.generation);
    st.learner_attempt.set(row.attempt);
    st.escape_toast_open.set(row.toast_before);
    app::switch_app_mode(st, row.to);
    EXPECT_EQ(st.mode.peek(), row.mode_after);
    // The toast is checked apart from the mode because staying in place has different outcomes:
    // the unfinished attempt shows it, a running generation does not, and Learner to Learner hides
    // it.
    EXPECT_EQ(st.escape_toast_open.peek(), row.toast_after);
  }
}

// Walks through all three modes on the record that AppState::create makes. Only the last two steps
// meet a guard: Author to Learner needs GenerationReady, and Learner to Author needs a finished
// attempt. Both hold from the start.
TEST(AppModes, TheInitialRecordGoesEverywhere) {
  auto st = app::AppState::create(make_signals("/nowhere"));
  for (OpenAs m : {OpenAs::Settings, OpenAs::Learner, OpenAs::Settings, OpenAs::Author, OpenAs::Learner,
                   OpenAs::Author}) {
    app::switch_app_mode(st, m);
    EXPECT_EQ(st.mode.peek(), m);
  }
  EXPECT_EQ(st.learner_attempt.peek().lesson_id.version(), 7);
  EXPECT_EQ(st.learner_attempt.peek().learner_state_version, "morvek-v3.0");
}

// The toast in the App: refused by an unfinished attempt; "✕" only hides it, abandoning keeps the first attempts
// and goes to Author.
struct AppHost {
  // The order of these members matters. The folder must exist before the environment and the
  // signals name it, and members are destroyed in reverse, so the page goes first and the folder
  // last.
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}};  // the composer of Author mode reads library.json
  app::AppSignals signals = make_signals(tmp.path() / "lessons");
  ui::TestDom dom;
  AppHost() { dom.mount(app_over(signals)); }
  std::string body() { return dom.text("#app-body"); }
};

TEST(AppModes, EscapeToastAbandonsOrCloses) {
  auto st = app::AppState::create(make_signals("/nowhere"));
  st.mode.set(OpenAs::Learner);
  // Two of the four attempts are first ones and the cursor is 3, so 2 < 3 and the switch to Author
  // is refused with the toast.
  st.learner_attempt.set(learner(3, {true, false, true, false}));
  app::switch_app_mode(st, OpenAs::Author);
  ASSERT_TRUE(st.escape_toast_open.peek());
  app::abandon_attempt(st);
  EXPECT_EQ(st.mode.peek(), OpenAs::Author);
  EXPECT_FALSE(st.escape_toast_open.peek());
  // The two retries are gone and the cursor has come down from 3 to the two attempts left.
  EXPECT_EQ(st.learner_attempt.peek().cursor, 2u);
  ASSERT_EQ(st.learner_attempt.peek().attempts.size(), 2u);
  EXPECT_TRUE(st.learner_attempt.peek().attempts[0].is_first_attempt);
  EXPECT_TRUE(st.learner_attempt.peek().attempts[1].is_first_attempt);
  // The round trip passes now without a toast: 2 < 2 is false. Had abandoning left the cursor at
  // 3, the way back would be refused again.
  app::switch_app_mode(st, OpenAs::Learner);
  app::switch_app_mode(st, OpenAs::Author);
  EXPECT_EQ(st.mode.peek(), OpenAs::Author);

  // The handlers keep copies of the callbacks, so the record is shared by pointer and both copies
  // write into the same list.
  auto calls = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(app::EscapeToastProps{.on_abandon = [calls] { calls->push_back("abandon"); },
                                  .on_close = [calls] { calls->push_back("close"); }});
  EXPECT_EQ(dom.text("#escape-toast span"), "Bạn đang có một lượt làm bài dở dang.");
  dom.click("#escape-toast-abandon");
  dom.click("#escape-toast-close");
  // One entry for each click, in click order: neither button also runs the other's callback.
  EXPECT_EQ(*calls, (std::vector<std::string>{"abandon", "close"}));
}

// Covers the whole decision: Escape with or without Ctrl, letters in either case, Shift and Meta
// ignored, Alt refusing the shortcut even with Ctrl, and keys outside the table. The "é" row is a
// single letter but two bytes, and the empty key has none, so both fail the test for one byte.
TEST(AppKeys, KeyTable) {
  struct Row {
    const char* key;
    ui::Modifiers mods;
    AppKey expected;
  };
  const Row rows[] = {
      {"Escape", {}, AppKey::CloseOverlay},
      {"Escape", kCtrl, AppKey::CloseOverlay},
      {"e", kCtrl, AppKey::Author},
      {"E", {.ctrl = true, .shift = true}, AppKey::Author},
      {"l", kCtrl, AppKey::Learner},
      {"k", {.ctrl = true, .meta = true}, AppKey::TogglePalette},
      {"s", kCtrl, AppKey::Save},
      {"O", kCtrl, AppKey::OpenLibrary},
      {"e", {.ctrl = true, .alt = true}, AppKey::None},
      {"e", {}, AppKey::None},
      {"e", {.alt = true}, AppKey::None},
      {"x", kCtrl, AppKey::None},
      {"Enter", kCtrl, AppKey::None},
      {"é", kCtrl, AppKey::None},
      {"", kCtrl, AppKey::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    ui::Event e;
    e.type = "keydown";
    e.key = row.key;
    e.modifiers = row.mods;
    EXPECT_EQ(app::decode_app_key(e), row.expected);
  }
}

// Everything that could be closed is open at once. Three presses close the viewer, the library and
// the palette in that order, one for each press; a fourth finds none of them open and must leave
// the toast and the error alone.
TEST(AppKeys, EscapeClosesTheTopMostOverlayOnly) {
  auto st = app::AppState::create(make_signals("/nowhere"));
  st.teacher_viewer.set(app::TeacherViewerState{});
  st.library_open.set(true);
  st.palette_open.set(true);
  st.escape_toast_open.set(true);
  st.app_error.set("x");
  ui::Event esc;
  esc.type = "keydown";
  esc.key = "Escape";
  app::handle_app_keydown(st, esc);
  EXPECT_FALSE(st.teacher_viewer.peek());
  // The library is still open, so one press did not run on through the chain.
  EXPECT_TRUE(st.library_open.peek());
  app::handle_app_keydown(st, esc);
  EXPECT_FALSE(st.library_open.peek());
  EXPECT_TRUE(st.palette_open.peek());
  app::handle_app_keydown(st, esc);
  EXPECT_FALSE(st.palette_open.peek());
  app::handle_app_keydown(st, esc);
  EXPECT_TRUE(st.escape_toast_open.peek());
  EXPECT_EQ(st.app_error.peek(), "x");
}

// A shortcut opens its surface only on top, and changes no mode hidden under the teacher viewer or the library
// (nor under a publish dialog over the library).
TEST(AppKeys, ASurfaceOpensOnlyOnTop) {
  // Each row gives the mode and the open surfaces before one Ctrl shortcut, and the same four
  // facts after it. Where a shortcut is refused, the two halves are equal. Ctrl+O over the palette
  // is the one row where a surface gives way to another: the palette closes as the library opens.
  struct Row {
    const char* name;
    OpenAs mode;  // before the key
    bool viewer, library, palette;  // open before the key
    const char* key;
    bool viewer_after, library_after, palette_after;
    OpenAs mode_after;
  } rows[] = {
      {"Ctrl+O under the viewer", OpenAs::Author, true, false, false, "o", true, false, false, OpenAs::Author},
      {"Ctrl+K under the viewer", OpenAs::Author, true, false, false, "k", true, false, false, OpenAs::Author},
      {"Ctrl+L under the viewer", OpenAs::Author, true, false, false, "l", true, false, false, OpenAs::Author},
      {"Ctrl+L under the library", OpenAs::Author, false, true, false, "l", false, true, false, OpenAs::Author},
      {"Ctrl+E under the library", OpenAs::Settings, false, true, false, "e", false, true, false, OpenAs::Settings},
      {"Ctrl+L under the library over the palette", OpenAs::Settings, false, true, true, "l", false, true, true,
       OpenAs::Settings},
      {"Ctrl+E under the viewer", OpenAs::Settings, true, false, false, "e", true, false, false, OpenAs::Settings},
      {"Ctrl+K under the library", OpenAs::Author, false, true, false, "k", false, true, false, OpenAs::Author},
      {"Ctrl+O over the palette", OpenAs::Author, false, false, true, "o", false, true, false, OpenAs::Author},
      {"Ctrl+O", OpenAs::Author, false, false, false, "o", false, true, false, OpenAs::Author},
      {"Ctrl+K", OpenAs::Author, false, false, false, "k", false, false, true, OpenAs::Author},
      {"Ctrl+L", OpenAs::Author, false, false, false, "l", false, false, false, OpenAs::Learner},
      {"Ctrl+E", OpenAs::Settings, false, false, false, "e", false, false, false, OpenAs::Author},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto st = app::AppState::create(make_signals("/nowhere"));
    st.mode.set(row.mode);
    // The viewer is open when its signal holds a state, even an empty one; AppState::create leaves
    // it without one.
    if (row.viewer) st.teacher_viewer.set(app::TeacherViewerState{});
    st.library_open.set(row.library);
    st.palette_open.set(row.palette);
    ui::Event e;
    e.type = "keydown";
    e.key = row.key;
    e.modifiers = kCtrl;
    app::handle_app_keydown(st, e);
    // All four are compared in each row, so a shortcut that does its own work but also disturbs
    // another surface fails here.
    EXPECT_EQ(st.teacher_viewer.peek().has_value(), row.viewer_after);
    EXPECT_EQ(st.library_open.peek(), row.library_after);
    EXPECT_EQ(st.palette_open.peek(), row.palette_after);
    EXPECT_EQ(st.mode.peek(), row.mode_after);
  }
}

// The page under an open surface is inert, so that the keyboard's focus cannot leave the surface for the hidden
// page; the surface itself lies outside the inert part, and closing it gives the page back.
TEST(AppKeys, ThePageUnderAnOpenSurfaceIsInert) {
  AppHost h;
  const auto lesson = engine::Lesson::deserialize(lesson_json("l1", "Phân số"));
  // The host names this folder but does not make it, and the save below does not create it either.
  fs::create_directories(h.tmp.path() / "lessons");
  ASSERT_TRUE(app::save_lesson_file(app::LessonFile::make(app::LessonSession(*lesson)), h.tmp.path() / "lessons"));
  // The rows are steps of one session, not separate cases: each acts on what the row before left
  // open. The viewer, for one, can only be opened from the library shown by the step before it.
  struct Row {
    const char* name;
    std::function<void()> act;
    const char* surface;  // shown after the act; empty when none
  } rows[] = {
      {"nothing open", [] {}, ""},
      {"the palette", [&] { h.dom.keydown("", "k", kCtrl); }, "#command-palette-panel"},
      {"the palette closed", [&] { h.dom.keydown("", "Escape"); }, ""},
      {"the library", [&] { h.dom.keydown("", "o", kCtrl); }, "#library-overlay-panel"},
      {"the viewer opened from it", [&] { h.dom.click(".library-open-overview"); }, "#teacher-viewer-overlay"},
      {"the viewer closed", [&] { h.dom.keydown("", "Escape"); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.act();
    const std::string surface = row.surface;
    // The attribute must be there exactly when a surface is expected, so both a missing and a
    // leftover inert fail.
    EXPECT_EQ(h.dom.attr("#app-page", "inert").has_value(), !surface.empty());
    EXPECT_TRUE(h.dom.exists("#app-page #app-body"));
    if (!surface.empty()) {
      EXPECT_TRUE(h.dom.exists(surface));
      // Inert reaches everything inside the element that carries it, so a surface drawn inside the
      // page would itself be out of the keyboard's reach.
      EXPECT_FALSE(h.dom.exists("#app-page " + surface));
    }
  }
  EXPECT_TRUE(h.dom.errors().empty());
}

// A publish dialog is the top-most surface where a library list shows one: Escape closes it alone, and the next
// Escape the library or the viewer under it.
TEST(AppKeys, EscapeClosesAPublishDialogBeforeTheSurfaceUnderIt) {
  AppHost h;
  // No publish is started in this test: the dialog is only opened and then closed, by Escape or by
  // its cancel button.
  ScopedEnv remote{{"APPWRITE_ENDPOINT", "http://127.0.0.1:9/v1"},
                   {"APPWRITE_PROJECT_ID", "p"},
                   {"APPWRITE_API_KEY", "k"},
                   {"APPWRITE_DATABASE_ID", std::nullopt},
                   {"QUORBIT_DATABASE_ID", std::nullopt}};
  const fs::path lessons = h.tmp.path() / "lessons";
  app::library_testing::put_lesson(lessons, {"a", "Đại số"});
  app::library_testing::put_release(lessons, app::library_testing::lesson("a", "Đại số"), "a");
  // Two ways to reach a list with a publish button: the library itself, and the library tab of a
  // viewer opened from it. Each round ends with its surface closed, so the next one starts from
  // the bare page.
  struct Row {
    const char* name;
    const char* surface;
    std::function<void()> open;
  } rows[] = {
      {"the library", "#library-overlay-panel", [&] { h.dom.keydown("", "o", kCtrl); }},
      {"the viewer's library tab", "#teacher-viewer-overlay",
       [&] {
         h.dom.keydown("", "o", kCtrl);
         h.dom.click(".library-open-overview");
         h.dom.click("#teacher-viewer-tab-library");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.open();
    ASSERT_TRUE(h.dom.exists(row.surface));
    h.dom.click(".library-publish");
    ASSERT_TRUE(h.dom.exists("#publish-dialog"));
    // The App holds the dialog's close callback in publish_dialog_close; Escape calls it and stops
    // there, before it looks at the viewer or the library.
    h.dom.keydown("", "Escape");
    EXPECT_FALSE(h.dom.exists("#publish-dialog"));
    EXPECT_TRUE(h.dom.exists(row.surface));
    EXPECT_FALSE(h.dom.exists(std::string(row.surface) + " [inert]")) << "the surface has the keyboard again";
    // The dialog opens again, and a close by its own button leaves nothing for Escape but the surface.
    h.dom.click(".library-publish");
    h.dom.click("#publish-dialog-cancel");
    h.dom.keydown("", "Escape");
    // Were the dialog's callback still stored after the cancel button, this Escape would be spent
    // on it and the surface would still be here.
    EXPECT_FALSE(h.dom.exists(row.surface));
  }
  EXPECT_TRUE(h.dom.errors().empty());
}

TEST(AppKeys, ShortcutsReachTheAppWithNothingFocused) {
  AppHost h;
  EXPECT_EQ(h.dom.attr("#tab-author", "style"), kActiveTab);
  // The empty selector stands for a key press with nothing focused; the App hears it through its
  // listener on the document.
  h.dom.keydown("", "l", kCtrl);
  EXPECT_EQ(h.body(), "Chế độ Học viên — đang hoàn thiện tích hợp.");
  EXPECT_TRUE(h.dom.exists("#score-chip"));
  EXPECT_EQ(h.dom.count("#app-root style"), 3u);  // the player's sheets and the app's stay in the page in every mode
  // With Shift held the key arrives as a capital letter, which decode_app_key lowers before it
  // looks it up.
  h.dom.keydown("", "E", {.ctrl = true, .shift = true});
  EXPECT_TRUE(h.dom.exists("#app-body #composer-root"));
  EXPECT_FALSE(h.dom.exists("#score-chip"));

  // Ctrl+K opens the palette with its input focused; typing filters; Escape closes; Ctrl+K again shows the query.
  h.dom.keydown("", "k", kCtrl);
  ASSERT_TRUE(h.dom.exists("#command-palette-input"));
  EXPECT_EQ(h.dom.focused(), h.dom.query("#command-palette-input"));
  h.dom.input("#command-palette-input", "học viên");
  // The typed words leave one command in the list, which the click further down relies on.
  EXPECT_EQ(h.dom.count("#command-palette-panel button"), 1u);
  h.dom.keydown("#command-palette-input", "Escape");
  EXPECT_FALSE(h.dom.exists("#command-palette-backdrop"));
  h.dom.keydown("", "k", kCtrl);
  // The text typed before Escape is still there, so closing the palette hides it without clearing
  // its query.
  EXPECT_EQ(h.dom.prop("#command-palette-input", "value"), "học viên");
  EXPECT_EQ(h.dom.focused(), h.dom.query("#command-palette-input"));
  // A shortcut typed inside the palette's input still works; the palette command switches mode.
  h.dom.keydown("#command-palette-input", "k", kCtrl);
  EXPECT_FALSE(h.dom.exists("#command-palette-backdrop"));
  h.dom.keydown("", "k", kCtrl);
  // The filter is still in force, so the first button is the one command left, the switch to
  // Learner. Running it also closes the palette, as checked below.
  h.dom.click("#command-palette-panel button");
  EXPECT_EQ(h.body(), "Chế độ Học viên — đang hoàn thiện tích hợp.");
  EXPECT_FALSE(h.dom.exists("#command-palette-backdrop"));

  // Tabs switch too.
  h.dom.click("#tab-settings");
  EXPECT_EQ(h.dom.attr("#tab-settings", "style"), kActiveTab);
  h.dom.click("#tab-author");
  EXPECT_EQ(h.dom.attr("#tab-author", "style"), kActiveTab);
}

// Each row presses a key and asks whether the page kept it from the web view. The App keeps
// exactly its own five Ctrl shortcuts; Ctrl+A, a plain letter and Escape go on to the web view as
// usual.
TEST(AppKeys, ThePageKeepsTheShortcutsFromTheWebViewsOwnBindings) {
  AppHost h;
  struct Row {
    const char* key;
    ui::Modifiers mods;
    bool prevented;
  };
  const Row rows[] = {
      {"s", kCtrl, true},  {"S", {.ctrl = true, .shift = true}, true}, {"o", kCtrl, true}, {"e", kCtrl, true},
      {"l", kCtrl, true},  {"k", kCtrl, true}, {"a", kCtrl, false}, {"s", {}, false}, {"Escape", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // keydown returns whether the default action was prevented, not whether the App acted on the
    // key.
    EXPECT_EQ(h.dom.keydown("", row.key, row.mods), row.prevented);
  }
}

TEST(AppCommands, IndexesRunTheirActions) {
  auto st = app::AppState::create(make_signals("/nowhere"));
  app::run_app_command(st, 1);
  EXPECT_EQ(st.mode.peek(), OpenAs::Learner);
  // Index 0 has no case of its own; it goes to Author by the default branch.
  app::run_app_command(st, 0);
  EXPECT_EQ(st.mode.peek(), OpenAs::Author);
  // Back to Learner first, so that the next command has a mode to change.
  app::run_app_command(st, 1);
  app::run_app_command(st, 9);  // any other index goes to Author
  EXPECT_EQ(st.mode.peek(), OpenAs::Author);
  app::run_app_command(st, 3);
  EXPECT_TRUE(st.library_open.peek());
  app::run_app_command(st, 2);  // no draft: nothing
  // With no draft, save_current_lesson returns before it touches a signal, so not even an error
  // appears.
  EXPECT_FALSE(st.app_error.peek());
}

// A folder that is missing or cannot be read gives an empty list, because the error goes into the
// code instead of being thrown. The names are sorted since a directory is listed in no fixed
// order.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AppSave, WritesTheDraftIntoTheDefaultLessonsFolderAndShowsANotice) {
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}};
  // Asked for only after the environment is set, so that it lies in the temporary root. Using this
  // very path as the lessons folder matters: save_current_lesson creates the folder only when it
  // is the default one.
  const fs::path lessons = app::lessons_dir();
  ASSERT_FALSE(fs::exists(lessons));
  app::AppSignals signals = make_signals(lessons);
  ui::TestDom dom;
  dom.mount(app_over(signals));

  dom.keydown("", "s", kCtrl);  // no draft: nothing at all
  // The missing draft is noticed before the folder is created, so a save with nothing to write
  // leaves the disk as it was.
  EXPECT_FALSE(fs::exists(lessons));
  EXPECT_FALSE(dom.exists("#app-error"));
  EXPECT_FALSE(dom.exists("#app-notice"));

  signals.lesson_draft.set(*json::parse(lesson_json("intro-01", "Phân số cơ bản")));
  dom.keydown("", "s", kCtrl);
  // The name is made from the title and the id. In "Phân số cơ bản" each run of spaces and
  // accented letters has become one dash, which gives "ph-n-s-c-b-n", and the id "intro-01"
  // follows.
  EXPECT_EQ(files_in(lessons), std::vector<std::string>{"ph-n-s-c-b-n-intro-01.json"});
  auto file = app::read_lesson_file(lessons / "ph-n-s-c-b-n-intro-01.json");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->lesson.lesson.title, "Phân số cơ bản");
  EXPECT_EQ(file->lesson.current_step_idx, 0u);
  EXPECT_TRUE(std::holds_alternative<app::GenerationReady>(file->generation_state));
  // Saving from the composer writes the lesson alone, without a learner record.
  EXPECT_FALSE(file->learner);
  EXPECT_EQ(dom.text("#app-notice"), "✅ Đã lưu bài học: ph-n-s-c-b-n-intro-01.json");

  // Saving again replaces the file; the notice goes after a while.
  dom.advance(std::chrono::milliseconds(3000));
  dom.keydown("", "s", kCtrl);
  EXPECT_EQ(files_in(lessons), std::vector<std::string>{"ph-n-s-c-b-n-intro-01.json"});
  dom.advance(std::chrono::milliseconds(3000));
  EXPECT_TRUE(dom.exists("#app-notice")) << "the second notice keeps its own time";
  dom.advance(std::chrono::milliseconds(1500));
  EXPECT_FALSE(dom.exists("#app-notice"));
}

// Each row makes one save fail for a different reason: a draft that is not a lesson, a folder that
// is not there, and two ids that are refused as file names. Each time the reason must reach both
// stderr and the strip, no notice may appear, and the disk must stay as it was.
TEST(AppSave, FailuresShowInTheMessageStrip) {
  struct Row {
    const char* name;
    std::string draft;
    bool folder_exists;
    // Only the beginning of the message is compared, so what follows it, such as a path or a
    // system error, can differ.
    std::string strip_start;
  };
  const Row rows[] = {
      {"not a lesson", R"({"id":"x"})", true, "Không lưu được bài học: missing field `schema_version`"},
      {"a missing folder other than the default", lesson_json("a", "T"), false,
       "Không lưu được bài học: cannot"},
      {"an id that cannot name a file", lesson_json("../../etc", "T"), true,
       "Không lưu được bài học: lesson id cannot name a file: it contains a slash"},
      {"a control character in the id", lesson_json("a\\u0007b", "T"), true,
       "Không lưu được bài học: lesson id cannot name a file: it contains a slash"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    ScopedEnv env{{"QUORBIT_STORAGE_DIR", (tmp.path() / "root").string()}};
    // This lies outside the storage root, so it is not the default lessons folder and
    // save_current_lesson must not create it.
    const fs::path folder = tmp.path() / "elsewhere";
    if (row.folder_exists) fs::create_directory(folder);
    app::AppSignals signals = make_signals(folder);
    signals.lesson_draft.set(*json::parse(row.draft));
    ui::TestDom dom;
    dom.mount(app_over(signals));
    // show_save_failure also writes to stderr; the capture keeps that out of the test log and lets
    // its text be checked.
    testing::internal::CaptureStderr();
    dom.keydown("", "s", kCtrl);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the prefix.
    EXPECT_EQ(err.rfind("save lesson failed: ", 0), 0u) << err;
    ASSERT_TRUE(dom.exists("#app-error"));
    EXPECT_EQ(dom.text("#app-error span").rfind(row.strip_start, 0), 0u) << dom.text("#app-error span");
    EXPECT_FALSE(dom.exists("#app-notice"));
    EXPECT_EQ(fs::exists(folder), row.folder_exists) << "nothing is created";
    if (row.folder_exists) {
      // A refused id leaves no file behind, not even a partial one.
      EXPECT_TRUE(files_in(folder).empty());
    }
    dom.click("#app-error-close");
    EXPECT_FALSE(dom.exists("#app-error"));
  }
}

// A save that fails after one that worked leaves only the failure on screen: the earlier "saved" notice would
// otherwise stand beside the strip for the rest of its time, as if the lesson were saved.
TEST(AppSave, AFailureTakesThePlaceOfAnEarlierSavedNotice) {
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", (tmp.path() / "root").string()}};
  const fs::path folder = tmp.path() / "elsewhere";
  fs::create_directory(folder);
  app::AppSignals signals = make_signals(folder);
  signals.lesson_draft.set(*json::parse(lesson_json("a", "T")));
  ui::TestDom dom;
  dom.mount(app_over(signals));
  dom.keydown("", "s", kCtrl);
  ASSERT_TRUE(dom.exists("#app-notice"));
  // Without its folder the next save must fail: this folder is not the default one, so it is not
  // made again.
  fs::remove_all(folder);
  testing::internal::CaptureStderr();
  dom.keydown("", "s", kCtrl);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dom.exists("#app-error"));
  // No time has been let pass since the first save, so only the failure can have taken the notice
  // away.
  EXPECT_FALSE(dom.exists("#app-notice"));
  // Saved again, the notice is back and the strip gone.
  fs::create_directory(folder);
  dom.keydown("", "s", kCtrl);
  EXPECT_TRUE(dom.exists("#app-notice"));
  EXPECT_FALSE(dom.exists("#app-error"));
}

// A library shown while a save writes into its folder (the overlay over the page, the teacher viewer's library
// tab) lists the saved lesson, keeping its filter.
TEST(AppSave, TheOpenLibraryListsTheSavedLesson) {
  // The same steps run for both places that can show the library; the prefix picks the place and
  // the id of its filter field.
  for (const std::string prefix : {"library-overlay-", "teacher-viewer-library-"}) {
    SCOPED_TRACE(prefix);
    TempDir tmp;
    app::AppSignals signals = make_signals(tmp.path());
    ui::TestDom dom;
    dom.mount(app_over(signals));
    if (prefix == "library-overlay-") {
      dom.keydown("", "o", kCtrl);
    } else {
      // The viewer can only be opened on a lesson, so one is saved first. Its title "Phân môn"
      // also passes the filter typed below, which keeps the row counts comparable.
      auto first = app::save_lesson_file(
          app::LessonFile::make(app::LessonSession(*engine::Lesson::deserialize(lesson_json("l0", "Phân môn")))),
          tmp.path());
      ASSERT_TRUE(first);
      dom.keydown("", "o", kCtrl);
      dom.click(".library-open-try");
      ASSERT_TRUE(dom.exists("#teacher-viewer-overlay"));
      dom.click("#teacher-viewer-tab-library");
    }
    const std::string filter = "#" + prefix + "library-filter-input";
    ASSERT_TRUE(dom.exists(filter));
    // Counted before the save, because the two places start differently: the overlay over an empty
    // folder, the viewer's tab with the one lesson already in it.
    const std::size_t before = dom.count(".library-row");
    dom.input(filter, "phân");
    signals.lesson_draft.set(*json::parse(lesson_json("l1", "Phân số")));
    dom.keydown("", "s", kCtrl);
    dom.flush();
    // A good save raises lessons_saved, which makes the open list scan its folder again: 0 rows
    // become 1 in the overlay, 1 becomes 2 in the viewer.
    EXPECT_EQ(dom.count(".library-row"), before + 1);
    EXPECT_NE(dom.html().find(">Phân số<"), std::string::npos);
    // The typed filter is still in the field, so the list was refreshed in place and not built
    // anew.
    EXPECT_EQ(dom.prop(filter, "value"), "phân");
    EXPECT_TRUE(dom.errors().empty());
  }
}

// Binary mode writes the bytes as given. The stream is a temporary that closes at the end of the
// statement, so the file is complete when the call returns.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Opens three files in turn on one state: one that does not exist, one of an older version, and a
// good one. The order matters, since the good one must also clear the error that the refused ones
// left.
TEST(AppOpenViewer, ReadsTheFileOrReportsWhyNot) {
  TempDir tmp;
  auto st = app::AppState::create(make_signals(tmp.path()));
  app::LessonFile lf = app::LessonFile::make(app::LessonSession(*engine::Lesson::deserialize(lesson_json("l1", "T"))));
  auto good = app::save_lesson_file(lf, tmp.path());
  ASSERT_TRUE(good);
  {
    std::string text = *app::read_file(*good);
    // The file is a good one in all but its version. Both version texts have 11 characters; if the
    // first were not found, replace would throw and the test would fail here.
    text.replace(text.find("morvek-v3.0"), 11, "morvek-v2.0");
    write_text(tmp.path() / "old.json", text);
  }
  // Reads the signal anew at each call, so it gives the error of the latest open.
  auto text = [&] { return st.app_error.peek().value_or("(none)"); };

  // Open beforehand, so that the failures can be seen to leave it open and the success to close
  // it.
  st.library_open.set(true);
  testing::internal::CaptureStderr();
  app::open_viewer(st, tmp.path() / "gone.json", app::ViewerTab::Overview);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("open_viewer: failed to load " + (tmp.path() / "gone.json").string() + ": transient read error: ", 0), 0u)
      << err;
  EXPECT_EQ(text().rfind("Không mở được lesson: transient read error: ", 0), 0u) << text();
  EXPECT_TRUE(st.library_open.peek());
  EXPECT_FALSE(st.teacher_viewer.peek());

  testing::internal::CaptureStderr();
  app::open_viewer(st, tmp.path() / "old.json", app::ViewerTab::Overview);
  testing::internal::GetCapturedStderr();
  // The strip now holds the reason for the second file: each failed open replaces the error before
  // it.
  EXPECT_EQ(text(), "Không mở được lesson: unsupported schema_version: found morvek-v2.0, supported [\"morvek-v3.0\"]");

  app::open_viewer(st, *good, app::ViewerTab::Overview);
  // open_viewer clears the error of the refused file once the new one has been read.
  EXPECT_FALSE(st.app_error.peek());
  EXPECT_FALSE(st.library_open.peek());
  ASSERT_TRUE(st.teacher_viewer.peek());
  EXPECT_EQ(st.teacher_viewer.peek()->tab, app::ViewerTab::Overview);
  EXPECT_FALSE(st.teacher_viewer.peek()->trial) << "the overview starts no trial";
  EXPECT_EQ(st.teacher_viewer.peek()->path, *good);

  // The viewer is still open from the call before; opening again replaces its whole state, now
  // with a trial at step 0.
  app::open_viewer(st, *good, app::ViewerTab::Try);
  ASSERT_TRUE(st.teacher_viewer.peek()->trial);
  EXPECT_EQ(st.teacher_viewer.peek()->trial->lesson.id, "l1");
  EXPECT_EQ(st.teacher_viewer.peek()->trial->current_step_idx, 0u);
}

}  // namespace

namespace {

// Ctrl+O lists the settings' lessons folder; opening a row closes the overlay, whether or not the lesson opens.
TEST(AppLibrary, OverlayOverTheLessonsFolder) {
  TempDir tmp;
  const auto lesson = engine::Lesson::deserialize(lesson_json("l1", "Phân số"));
  auto saved = app::save_lesson_file(app::LessonFile::make(app::LessonSession(*lesson)), tmp.path());
  ASSERT_TRUE(saved);
  ui::TestDom dom;
  dom.mount(app_over(make_signals(tmp.path())));
  // The second row deletes the file that the first one opens, so the order of the rows must stay.
  struct Row {
    const char* name;
    bool deleted;
  } rows[] = {{"a readable lesson", false}, {"a file gone since the scan", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The library opens over the page, not under the viewer the row before opened.
    if (dom.exists("#teacher-viewer-overlay")) dom.keydown("", "Escape");
    // True means that the page kept Ctrl+O from the web view; the next check shows that the App
    // acted on it as well.
    EXPECT_TRUE(dom.keydown("", "o", kCtrl));
    ASSERT_TRUE(dom.exists("#library-overlay-panel"));
    EXPECT_EQ(dom.text(".library-row div div"), "Phân số");
    // Deleted only after the list is on screen, so the click below asks for a path that the scan
    // found but that is gone by now.
    if (row.deleted) fs::remove(*saved);
    testing::internal::CaptureStderr();
    dom.click(".library-open-try");
    testing::internal::GetCapturedStderr();
    // open_viewer leaves library_open as it is when the read fails, so in the second row it is the
    // close callback handed to the overlay that hides it.
    EXPECT_FALSE(dom.exists("#library-overlay-backdrop"));
    EXPECT_EQ(dom.exists("#app-error"), row.deleted);
    if (row.deleted) {
      EXPECT_EQ(dom.text("#app-error span").rfind("Không mở được lesson: transient read error: ", 0), 0u);
    }
  }
  EXPECT_TRUE(dom.errors().empty());
}

// A book import belongs to the program, not to the Author screen that started it: leaving Author mode while it
// runs still records the book in library.json and asks for its plan, and the screen shown later lists it.
TEST(AppModes, AnImportUnderWayFinishesWhenTheModeChanges) {
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}, {"ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM}};
  app::AppSignals signals = make_signals(tmp.path() / "lessons");
  // The test holds the other end of this channel, so it can see what the App asks of the
  // generation side.
  ui::Channel<app::DaemonRequest> channel;
  signals.generation_coroutine = ui::Coroutine<app::DaemonRequest>(channel);
  auto requests = std::make_shared<std::vector<app::DaemonRequest>>();
  ui::TestDom dom;
  // The channel and the list are passed as parameters, not captured. Parameters are copied into
  // the coroutine's own frame, while captures would live in the lambda object, which is gone at
  // the end of this statement although the loop goes on waiting.
  dom.runtime().spawn([](ui::Channel<app::DaemonRequest> ch,
                         std::shared_ptr<std::vector<app::DaemonRequest>> out) -> ui::Task<void> {
    for (;;) out->push_back(co_await ch.recv());
  }(channel, requests));
  dom.mount(app_over(signals));
  const fs::path picked = tmp.path() / "Sach moi.pdf";
  std::ofstream(picked, std::ios::binary) << app::testing::make_pdf({{595, 842, "Trang 1"}, {595, 842, "Trang 2"}});
  // Queued before the click, as the answer that the upload's file dialog will give.
  dom.dialogs().files.push_back(picked);
  // Holding the worker jobs keeps the import from finishing, so the change of mode below surely
  // falls in the middle of it.
  dom.scheduler().hold_worker_jobs(true);
  dom.click("#book-upload");
  ASSERT_TRUE(dom.text("#book-upload").find("Đang chuẩn bị") != std::string::npos);
  dom.keydown("", "l", kCtrl);
  // The composer that started the import is gone from the page while the import is still held.
  ASSERT_FALSE(dom.exists("#composer-root"));
  dom.scheduler().hold_worker_jobs(false);
  dom.flush();

  // Read back from the disk, not from the page, so this shows that the import recorded its book
  // with no composer on screen.
  const app::BookLibrary lib = app::load_library(tmp.path());
  ASSERT_EQ(lib.books.size(), 1u);
  const app::BookSession& book = lib.books.begin()->second;
  // The title is the file's name without its extension.
  EXPECT_EQ(book.title, "Sach moi");
  EXPECT_EQ(book.page_count, 2u);
  // Exactly one request: leaving the mode neither lost the plan nor asked for it twice.
  ASSERT_EQ(requests->size(), 1u);
  const auto* plan = std::get_if<app::PlanBookLessons>(&requests->front());
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->book_id, book.id);
  dom.keydown("", "e", kCtrl);
  // One option is there even without books; the other is the imported book.
  EXPECT_EQ(dom.count("#book-select option"), 2u);
  EXPECT_TRUE(dom.errors().empty());
}

// An upload left running by a mode change is shown by the composer shown next: its button waits while the import
// runs, a failure is said under it, and the book it added is the one selected, as in the composer that started it,
// whether the import ends while that composer is shown or while another mode is.
TEST(AppModes, TheComposerShownAgainShowsAnUploadStillUnderWayAndHowItEnded) {
  // The first and third rows let the import end with the second composer on screen, the middle one
  // while Learner mode is shown. All three must end with an idle upload button. The rows with a
  // PDF then expect the book selected, the other expects its error under the button.
  struct Row {
    const char* name;
    std::string file;      // the picked file's name
    bool pdf;              // a real PDF, else a file no converter takes
    bool ends_elsewhere;   // the import ends while Learner mode is shown, before the composer comes back
    const char* error;     // shown under the button at the end; nullptr: none, the book is listed and selected
  } rows[] = {
      {"an import that succeeds", "Sach moi.pdf", true, false, nullptr},
      {"an import that succeeds while another mode is shown", "Sach moi.pdf", true, true, nullptr},
      {"an import that fails", "Sach moi.xyz", false, false,
       "Không tạo được bản xem trước: unsupported book format; expected PDF, DOCX, or TXT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}, {"ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM}};
    app::AppSignals signals = make_signals(tmp.path() / "lessons");
    ui::Channel<app::DaemonRequest> channel;
    signals.generation_coroutine = ui::Coroutine<app::DaemonRequest>(channel);
    ui::TestDom dom;
    dom.mount(app_over(signals));
    const fs::path picked = tmp.path() / row.file;
    // A one-page PDF for the rows that succeed; for the other, the extension alone makes the
    // format unknown.
    std::ofstream(picked, std::ios::binary) << (row.pdf ? app::testing::make_pdf({{595, 842, "Trang 1"}}) : "x");
    dom.dialogs().files.push_back(picked);
    dom.scheduler().hold_worker_jobs(true);
    dom.click("#book-upload");
    dom.keydown("", "l", kCtrl);
    ASSERT_FALSE(dom.exists("#composer-root"));
    // Here the import ends with no composer on the page, so the one shown next must learn the
    // outcome from state kept outside it.
    if (row.ends_elsewhere) {
      dom.scheduler().hold_worker_jobs(false);
      dom.flush();
      ASSERT_FALSE(dom.exists("#composer-root"));
    }
    dom.keydown("", "e", kCtrl);
    ASSERT_TRUE(dom.exists("#composer-root"));
    if (!row.ends_elsewhere) {
      // This composer did not start the upload, yet it shows the upload as running and keeps its
      // button disabled, so no second one can be started from it.
      EXPECT_EQ(dom.text("#book-upload"), "⏳ Đang chuẩn bị bản xem trước…");
      EXPECT_EQ(dom.prop("#book-upload", "disabled"), "true");
    }

    // In the row that ended elsewhere the jobs were released before, so this changes nothing
    // there.
    dom.scheduler().hold_worker_jobs(false);
    dom.flush();
    EXPECT_EQ(dom.text("#book-upload"), "📤 Tải sách lên");
    // A property that was never set counts as false here, so both an absent and a false "disabled"
    // pass.
    EXPECT_EQ(dom.prop("#book-upload", "disabled").value_or("false"), "false");
    if (row.error) {
      EXPECT_EQ(dom.text("#book-upload-error"), row.error);
      EXPECT_EQ(dom.count("#book-select option"), 1u);
      EXPECT_FALSE(dom.exists("#book-details"));
    } else {
      EXPECT_FALSE(dom.exists("#book-upload-error"));
      EXPECT_EQ(dom.count("#book-select option"), 2u);
      const app::BookLibrary lib = app::load_library(tmp.path());
      ASSERT_EQ(lib.books.size(), 1u);
      // The value is compared with the id in the saved library, so the selected book is the very
      // one that the import recorded.
      EXPECT_EQ(dom.prop("#book-select", "value"), lib.books.begin()->first.text());
      EXPECT_EQ(dom.text("#composer-book-banner strong"), "📚 Đang soạn bài từ: ");
      EXPECT_TRUE(dom.exists("#book-details"));
      // The scope ends at the last page, and the file has one.
      EXPECT_EQ(dom.prop("#book-page-end", "value"), "1");
    }
    // Shown again later, the composer selects nothing by itself: the author's choice is theirs again.
    dom.change("#book-select", "");
    dom.keydown("", "l", kCtrl);
    dom.keydown("", "e", kCtrl);
    dom.flush();
    // An outcome is used once: after the author clears the selection and the composer is shown
    // again, the finished import does not select its book a second time.
    EXPECT_EQ(dom.prop("#book-select", "value"), "");
    EXPECT_FALSE(dom.exists("#book-details"));
    EXPECT_TRUE(dom.errors().empty());
  }
}

// What the author set in the composer is the author's work, not the screen's: leaving Author mode (for the
// learner view or the settings) and coming back shows the same request, source and scope, ready to generate.
TEST(AppModes, WhatTheAuthorSetInTheComposerIsThereWhenItIsShownAgain) {
  // The rows differ only in how Author mode is left; the way back is Ctrl+E in both.
  struct Row {
    const char* name;
    std::function<void(ui::TestDom&)> leave;
  } rows[] = {
      {"Ctrl+L then Ctrl+E", [](ui::TestDom& dom) { dom.keydown("", "l", kCtrl); }},
      {"the settings tab, then the author tab", [](ui::TestDom& dom) { dom.click("#tab-settings"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}};
    const app::Uuid book = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b1");
    app::BookLibrary library;
    library.books.emplace(book, testing_support::ready_book(book, "Toán 4"));
    // The library goes to disk before the App is mounted, since the composer reads its books from
    // there.
    ASSERT_TRUE(app::save_library(tmp.path(), library));
    ui::TestDom dom;
    dom.mount(app_over(make_signals(tmp.path() / "lessons")));
    dom.change("#book-select", book.text());
    // The form is usable once a book that is ready has been chosen; the fields below belong to it.
    ASSERT_EQ(dom.prop("#live-form", "disabled").value_or("false"), "false");
    dom.input("#live-topic-slug", "phan-so");
    dom.change("#live-difficulty", "advanced");
    dom.input("#live-target-language", "English");
    dom.input("#live-max-lessons", "4");
    dom.input("#live-source-text", "Phân số là một phần của tổng thể.\nTử số ở trên, mẫu số ở dưới.");
    dom.input("#live-instruction-prompt", "Dạy cho học sinh lớp 4");
    // One tag is switched off and the others are left alone, so the checks below can tell a kept
    // choice from one set back to its start.
    dom.toggle("input[data-tag=flashcard]", false);
    dom.input("#scope-rotation-count", "7");
    dom.change("input[value=spaced]", "spaced");

    row.leave(dom);
    // The composer must really be gone here; otherwise the values below could simply have stayed
    // in the old fields.
    ASSERT_FALSE(dom.exists("#composer-root"));
    dom.keydown("", "e", kCtrl);
    ASSERT_TRUE(dom.exists("#composer-root"));

    EXPECT_EQ(dom.prop("#book-select", "value"), book.text());
    EXPECT_EQ(dom.prop("#live-form", "disabled").value_or("false"), "false");
    EXPECT_EQ(dom.prop("#live-topic-slug", "value"), "phan-so");
    EXPECT_EQ(dom.prop("#live-difficulty", "value"), "advanced");
    EXPECT_EQ(dom.prop("#live-target-language", "value"), "English");
    EXPECT_EQ(dom.prop("#live-max-lessons", "value"), "4");
    EXPECT_EQ(dom.prop("#live-source-text", "value"), "Phân số là một phần của tổng thể.\nTử số ở trên, mẫu số ở dưới.");
    EXPECT_EQ(dom.prop("#live-instruction-prompt", "value"), "Dạy cho học sinh lớp 4");
    EXPECT_EQ(dom.prop("input[data-tag=flashcard]", "checked").value_or("false"), "false");
    // This tag was never touched: it must still be on, just as the flashcard tag must still be
    // off.
    EXPECT_EQ(dom.prop("input[data-tag=text]", "checked").value_or("false"), "true");
    EXPECT_EQ(dom.text("#scope-rotation-value"), "7");
    EXPECT_EQ(dom.prop("input[value=spaced]", "checked").value_or("false"), "true");
    // The request is complete again without another keystroke: the button can be pressed at once.
    EXPECT_EQ(dom.prop("#live-generate", "disabled").value_or("false"), "false");
    EXPECT_TRUE(dom.errors().empty());
  }
}

// The exact markup of the App in each mode, with the pieces the App itself draws shown where they can be: the
// message strip over Settings, the notice and the palette over Learner. The lessons folder is a fixed path where
// a view shows it.
TEST(App, Markup) {
  // Each block mounts an App or the toast of its own, so nothing carries over from one recorded
  // page to the next.
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}};
  {
    SCOPED_TRACE("author");
    ui::TestDom dom;
    dom.mount(app_over(make_signals("/nowhere/lessons")));
    EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/app_author.html");
  }
  {
    SCOPED_TRACE("settings, a failed save");
    app::AppSignals signals = make_signals("/nowhere/lessons");
    // This draft lacks schema_version, so the save fails while the lesson is parsed, before any
    // folder is looked at, and the strip's text holds no path.
    signals.lesson_draft.set(*json::parse(R"({"id":"x"})"));
    ui::TestDom dom;
    dom.mount(app_over(signals));
    dom.click("#tab-settings");
    testing::internal::CaptureStderr();
    dom.keydown("", "s", kCtrl);
    testing::internal::GetCapturedStderr();
    EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/app_settings.html");
  }
  {
    SCOPED_TRACE("learner, a save and the palette");
    // This save must succeed, so it gets a folder under the temporary root. The notice names only
    // the file, not its folder, so the changing path does not get into the page.
    app::AppSignals signals = make_signals(tmp.path() / "lessons");
    signals.lesson_draft.set(*json::parse(lesson_json("intro-01", "Phân số cơ bản")));
    ui::TestDom dom;
    dom.mount(app_over(signals));
    dom.keydown("", "l", kCtrl);
    dom.keydown("", "s", kCtrl);
    // Pressed last: the palette opens over the page with the notice already up, so both are in the
    // recorded page.
    dom.keydown("", "k", kCtrl);
    EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/app_learner.html");
  }
  {
    SCOPED_TRACE("escape toast");
    ui::TestDom dom;
    // The toast is mounted by itself with callbacks that do nothing, as only its markup is
    // compared.
    dom.mount(app::EscapeToastProps{.on_abandon = [] {}, .on_close = [] {}});
    EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/escape_toast.html");
  }
}

// Where the toolkit's font gives the UI stack's faces, the App's sheet names that stack on controls, and that is
// the only change to the markup; any other toolkit font leaves the markup as it is.
TEST(App, ControlsTakeTheUiStackWhereTheToolkitsFontGivesItsFaces) {
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}};
  const std::string golden = ZELK_GOLDEN_DIR "/app_author.html";
  const auto mount = [](ui::TestDom& dom, const std::string& family) {
    dom.mount(app::WithAppSignals<app::AppProps>{make_signals("/nowhere/lessons"), {.control_font_family = family}});
  };
  // None of these may change the page: no family, one that does not exist, and one whose faces are
  // not those of the UI stack. In each case controls_font_stack has to give an empty string, and
  // app_sheet then adds no second rule.
  for (const char* family : {"", "Zelk No Such Family", "DejaVu Sans Mono"}) {
    SCOPED_TRACE(family);
    ui::TestDom dom;
    mount(dom, family);
    EXPECT_GOLDEN(dom.html(), golden);
  }
  const std::string ui = app::font_stacks().ui;
  // The first name of the stack, up to the comma; with no comma, the whole string.
  const std::string family = ui.substr(0, ui.find(','));  // a family gives its own faces
  // The rest of the test stands on this: if the family did not give the whole stack, the page
  // would have no added rule and the comparison below would mislead.
  ASSERT_EQ(app::controls_font_stack(family), ui);
  ui::TestDom dom;
  mount(dom, family);
  // The expected page is the recorded one plus the added rule, so one golden file serves both
  // cases and a difference anywhere else still fails.
  std::ifstream in(golden, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  std::string expected = want.str();
  const std::string sheet_end = "cursor: not-allowed !important; }";
  const auto at = expected.find(sheet_end);
  // If the wording of the rule for disabled controls changes, the test stops here instead of
  // inserting at a wrong place.
  ASSERT_NE(at, std::string::npos);
  // The text must equal what app_sheet appends, down to the space in front, and goes right after
  // the closing brace of the first rule.
  expected.insert(at + sheet_end.size(), " :where(button, input, select, textarea) { font-family: " + ui + "; }");
  EXPECT_EQ(testing_support::golden_lines(dom.html()), expected);
}

}  // namespace
