// The App view's element tree.

#include <chrono>

#include "app/common/fonts.hpp"
#include "app/views/app/app.hpp"
#include "app/views/app/escape_toast.hpp"
#include "app/views/command_palette/command_palette.hpp"
#include "app/views/header/header.hpp"
#include "app/views/library/library_overlay.hpp"
#include "app/views/model_setup/model_setup.hpp"
#include "app/views/style/app.hpp"
#include "app/views/teacher_viewer/teacher_viewer.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "app/views/unified_composer/style_sheets.hpp"
#include "app/views/update_banner/update_banner.hpp"
#include "app/update/update_check.hpp"

namespace app {

namespace {

namespace css = style::app_view;

constexpr std::chrono::milliseconds kNoticeTime{4000};

// The one rule for disabled controls, wherever they are: inline styles alone would draw a disabled button (the
// try tab of a lesson that is not ready, "Đăng" after a publish) like an enabled one, pointer cursor included.
// A control whose inline style already draws its disabled look (a not-allowed cursor) keeps it as it is, and the
// player's own disabled looks keep their opacity (this rule adds no specificity); the cursor wins over an inline
// one.
constexpr const char* kAppSheet =
    ":where(button, input, select, textarea):where(:disabled):where(:not([style*=\"not-allowed\"])) "
    "{ opacity: 0.5; cursor: not-allowed !important; }";

// The App's sheet; where the toolkit's interface font gives the very faces of the UI stack, controls are named
// with the UI stack (see controls_font_stack): they look the same and the web view resolves one font less for
// each size and weight that controls and text share. No specificity: any rule or inline style naming a family for
// a control wins as before.
std::string app_sheet(const std::string& control_font_family) {
  std::string sheet = kAppSheet;
  const std::string controls = controls_font_stack(control_font_family);
  if (!controls.empty()) sheet += " :where(button, input, select, textarea) { font-family: " + controls + "; }";
  return sheet;
}

// Hides the notice once it has been shown for a while, unless a newer one took its place.
ui::Task<void> hide_notice_later(ui::Signal<std::optional<AppNotice>> notice, std::uint64_t serial) {
  auto pause = ui::sleep_for(kNoticeTime);
  co_await pause;
  if (notice.peek() && notice.peek()->serial == serial) notice.set(std::nullopt);
}

ui::Node body_of(const AppState& st, OpenAs mode) {
  switch (mode) {
    case OpenAs::Learner:
      return ui::el("div").style(css::kLearnerPlaceholder).text(
          "Chế độ Học viên — đang hoàn thiện tích hợp.");
    case OpenAs::Settings:
      return ui::component(ModelSetupProps{.settings = st.app.settings, .settings_notice = st.app.settings_notice});
    case OpenAs::Author: break;
  }
  return ui::component(UnifiedComposerProps{});
}

ui::Node message_strip(const std::string& text, ui::Signal<std::optional<std::string>> app_error) {
  return ui::el("div")
      .id("app-error")
      .attr("role", "alert")
      .style(css::kMessageStrip)
      .child(ui::el("span").style(css::kMessageStripText).text(text),
             ui::el("button")
                 .id("app-error-close")
                 .style(css::kMessageStripClose)
                 .text("✕")
                 .on_click([app_error] { app_error.set(std::nullopt); }));
}

ui::Node notice_toast(const std::string& text) {
  return ui::el("div")
      .id("app-notice")
      .attr("role", "status")
      .style(css::kNotice)
      .text("✅ " + text);
}

}  // namespace

ui::Node AppProps::render(ui::Scope& s) const {
  // The App's signals are made once, on the first render; the app-wide ones are the same handles at every render.
  AppState st = s.use_signal([&] { return AppState::create(app_signals(s)); }).peek();
  st.tasks = s.spawner();
  s.provide_context(ComposerBackground{st.tasks});
  s.provide_context(PublishDialogEscape{st.publish_dialog_close});
  // The start-up update check, once after the first render: it reads the settings without subscribing.
  s.use_effect([st] { check_updates_on_start(st.tasks, st.app.settings, st.update_status); });

  auto on_mode = s.use_callback<void(OpenAs)>([st](OpenAs m) { switch_app_mode(st, m); });
  auto on_open_library = s.use_callback<void()>([st] { st.library_open.set(true); });
  auto on_check_update =
      s.use_callback<void()>([st] { check_updates_now(st.tasks, st.app.settings, st.update_status); });
  auto on_later = s.use_callback<void()>([st] {
    UpdateStatus dismissed;
    dismissed.kind = UpdateStatus::Kind::Dismissed;
    st.update_status.set(dismissed);
  });
  auto on_abandon = s.use_callback<void()>([st] { abandon_attempt(st); });
  auto on_toast_close = s.use_callback<void()>([st] { st.escape_toast_open.set(false); });
  auto on_command = s.use_callback<void(std::uint8_t)>([st](std::uint8_t i) { run_app_command(st, i); });
  auto on_library_close = s.use_callback<void()>([st] { st.library_open.set(false); });
  auto on_open_lesson = s.use_callback<void(std::filesystem::path, ViewerTab)>(
      [st](const std::filesystem::path& path, ViewerTab tab) { open_viewer(st, path, tab); });
  auto on_viewer_close = s.use_callback<void()>([st] { st.teacher_viewer.set(std::nullopt); });

  // Key presses are taken at the document, where every key event of the window arrives, also when nothing inside
  // the App has the focus (at start, after the palette closed). The page keeps the shortcuts from the web view's
  // own bindings (Ctrl+S, Ctrl+O and the like).
  s.use_document_listener("keydown", [st](const ui::Event& e) { handle_app_keydown(st, e); },
                          {.prevent_keys = {"Ctrl+E", "Ctrl+L", "Ctrl+K", "Ctrl+S", "Ctrl+O"}});

  auto hide_later = s.spawner();
  s.use_effect([notice = st.app_notice, hide_later] {
    if (const auto& n = notice.read()) hide_later.spawn(hide_notice_later(notice, n->serial));
  });

  const UpdateStatus& update = st.update_status.read();
  const auto& error = st.app_error.read();
  const auto& notice = st.app_notice.read();
  const auto& viewer = st.teacher_viewer.read();
  const std::filesystem::path folder = lessons_folder(st.app.settings.read());
  // The page under an open surface (the palette, the library, the teacher viewer) is inert: the keyboard cannot
  // reach it. Without this, Tab from a surface's last control lands on the hidden page, where Enter or Space then
  // switches the mode or types into the composer beneath the viewer.
  const bool covered = st.palette_open.read() || st.library_open.read() || viewer.has_value();
  auto page = ui::el("div").id("app-page").style(css::kPage).flag("inert", covered);
  page.child(ui::component(HeaderProps{.mode = st.mode,
                                       .on_mode = on_mode,
                                       .on_open_library = on_open_library,
                                       .on_check_update = on_check_update,
                                       .update_checking = update.checking()}),
             ui::component(UpdateBannerProps{.status = update, .on_later = on_later}),
             st.escape_toast_open.read()
                 ? ui::component(EscapeToastProps{.on_abandon = on_abandon, .on_close = on_toast_close})
                 : ui::Node(),
             ui::el("div").id("app-body").style(css::kBody).child(body_of(st, st.mode.read())));
  return ui::el("div")
      .id("app-root")
      .style(std::string(css::kRootStart) + font_stacks().ui + std::string(css::kRootEnd))
      .child(composer_style_sheets(), ui::el("style").text(app_sheet(control_font_family)), std::move(page),
             ui::component(CommandPaletteProps{.open = st.palette_open, .mode = st.mode, .on_command = on_command}),
             st.library_open.read() ? ui::component(LibraryOverlayProps{folder, on_library_close, on_open_lesson, st.lessons_saved.read()})
                                    : ui::Node(),
             viewer ? ui::component(TeacherViewerProps{
                          .folder = folder,
                          .viewer_state = st.teacher_viewer,
                          .on_close = on_viewer_close,
                          .rescan = st.lessons_saved.read()})
                    : ui::Node(),
             error ? message_strip(*error, st.app_error) : ui::Node(),
             notice ? notice_toast(notice->text) : ui::Node());
}

}  // namespace app
