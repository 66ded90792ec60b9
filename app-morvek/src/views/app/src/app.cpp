// The App view's element tree.

#include <chrono>

#include "app/common/fonts.hpp"
#include "app/views/app/app.hpp"
#include "app/views/app/escape_toast.hpp"
#include "app/views/command_palette/command_palette.hpp"
#include "app/views/header/header.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "slots.hpp"

namespace app {

namespace {

constexpr std::chrono::milliseconds kNoticeTime{4000};

// The one rule for disabled controls, wherever they are: inline styles alone would draw a disabled button (the
// try tab of a lesson that is not ready, "Đăng" after a publish) like an enabled one, pointer cursor included.
// A control whose inline style already draws its disabled look (a not-allowed cursor) keeps it as it is, and the
// player's own disabled looks keep their opacity (this rule adds no specificity); the cursor wins over an inline
// one.
constexpr const char* kAppSheet =
    ":where(button, input, select, textarea):where(:disabled):where(:not([style*=\"not-allowed\"])) "
    "{ opacity: 0.5; cursor: not-allowed !important; }";

// Hides the notice once it has been shown for a while, unless a newer one took its place.
ui::Task<void> hide_notice_later(ui::Signal<std::optional<AppNotice>> notice, std::uint64_t serial) {
  auto pause = ui::sleep_for(kNoticeTime);
  co_await pause;
  if (notice.peek() && notice.peek()->serial == serial) notice.set(std::nullopt);
}

ui::Node body_of(const AppState& st, OpenAs mode) {
  switch (mode) {
    case OpenAs::Learner:
      return ui::el("div").style("padding:2rem;text-align:center;color:#6c757d;").text(
          "Chế độ Học viên — đang hoàn thiện tích hợp.");
    case OpenAs::Settings: return slots::model_setup(st.props.settings, st.props.settings_notice);
    case OpenAs::Author: break;
  }
  return slots::unified_composer(st.props);
}

ui::Node message_strip(const std::string& text, ui::Signal<std::optional<std::string>> app_error) {
  return ui::el("div")
      .id("app-error")
      .attr("role", "alert")
      .style("position:fixed;bottom:1.5rem;left:50%;transform:translateX(-50%);background:#e03131;color:white;"
             "padding:0.6rem 1rem;border-radius:8px;z-index:400;font-size:0.9rem;display:flex;gap:0.75rem;"
             "align-items:center;")
      .child(ui::el("span").text(text),
             ui::el("button")
                 .id("app-error-close")
                 .style("background:transparent;border:none;color:white;cursor:pointer;font-size:1rem;")
                 .text("✕")
                 .on_click([app_error] { app_error.set(std::nullopt); }));
}

ui::Node notice_toast(const std::string& text) {
  return ui::el("div")
      .id("app-notice")
      .attr("role", "status")
      .style("position:fixed;bottom:1.5rem;left:50%;transform:translateX(-50%);background:#198754;color:white;"
             "padding:0.6rem 1.1rem;border-radius:8px;z-index:390;font-size:0.9rem;"
             "box-shadow:0 4px 16px rgba(0,0,0,0.2);")
      .text("✅ " + text);
}

}  // namespace

ui::Node AppProps::render(ui::Scope& s) const {
  // The App's signals are made once, on the first render; the props are the same handles at every render.
  AppState st = s.use_signal([&] { return AppState::create(*this); }).peek();
  st.props = *this;
  st.tasks = s.spawner();
  s.provide_context(ComposerBackground{st.tasks});
  // The start-up update check, once after the first render: it reads the settings without subscribing.
  s.use_effect([st] { slots::check_updates_on_start(st.tasks, st.props.settings, st.update_status); });

  auto on_mode = s.use_callback<void(OpenAs)>([st](OpenAs m) { switch_app_mode(st, m); });
  auto on_open_library = s.use_callback<void()>([st] { st.library_open.set(true); });
  auto on_check_update =
      s.use_callback<void()>([st] { slots::check_updates_now(st.tasks, st.props.settings, st.update_status); });
  auto on_later = s.use_callback<void()>([st] {
    UpdateStatus dismissed;
    dismissed.kind = UpdateStatus::Kind::Dismissed;
    st.update_status.set(dismissed);
  });
  auto on_abandon = s.use_callback<void()>([st] { abandon_attempt(st); });
  auto on_toast_close = s.use_callback<void()>([st] { st.escape_toast_open.set(false); });
  auto on_command = s.use_callback<void(std::uint8_t)>([st](std::uint8_t i) { run_app_command(st, i); });
  auto on_library_close = s.use_callback<void()>([st] { st.library_open.set(false); });
  auto on_open_lesson = s.use_callback<void(std::filesystem::path, std::uint8_t)>(
      [st](const std::filesystem::path& path, std::uint8_t tab) { open_viewer(st, path, tab); });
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
  const std::filesystem::path folder = lessons_folder(settings.read());
  return ui::el("div")
      .id("app-root")
      .style("font-family:" + font_stacks().ui + ";height:100vh;display:flex;flex-direction:column;background:#f8f9fa;")
      .child(slots::player_style_sheets(), ui::el("style").text(kAppSheet),
             ui::component(HeaderProps{.mode = st.mode,
                                       .on_mode = on_mode,
                                       .on_open_library = on_open_library,
                                       .on_check_update = on_check_update,
                                       .update_checking = update.checking()}),
             slots::update_banner(update, on_later),
             st.escape_toast_open.read()
                 ? ui::component(EscapeToastProps{.on_abandon = on_abandon, .on_close = on_toast_close})
                 : ui::Node(),
             ui::el("div").id("app-body").style("flex:1;overflow:hidden;").child(body_of(st, st.mode.read())),
             ui::component(CommandPaletteProps{.open = st.palette_open, .mode = st.mode, .on_command = on_command}),
             st.library_open.read() ? slots::library_overlay(folder, on_library_close, on_open_lesson) : ui::Node(),
             viewer ? slots::teacher_viewer(st.teacher_viewer, folder, on_viewer_close) : ui::Node(),
             error ? message_strip(*error, st.app_error) : ui::Node(),
             notice ? notice_toast(notice->text) : ui::Node());
}

}  // namespace app
