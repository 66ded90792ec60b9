// The viewer's frame: header, tab bar and the body of the current tab.

#include "app/views/teacher_viewer/teacher_viewer.hpp"

#include "app/views/curriculum/curriculum_tab.hpp"
#include "app/views/library/library_browser.hpp"
#include "app/views/style/teacher_viewer.hpp"
#include "app/views/teacher_viewer/library_tab.hpp"
#include "app/views/teacher_viewer/overview.hpp"
#include "app/views/teacher_viewer/try_session.hpp"

namespace app {

namespace {

namespace css = style::teacher_viewer;

// Library, curriculum and overview return straight from the switch. Any other tab value, `Try`
// included, leaves it and meets the readiness check below.
ui::Node body_of(const TeacherViewerState& st, const std::filesystem::path& folder, const ViewerSignal& viewer,
                 std::uint64_t rescan) {
  switch (st.tab) {
    case ViewerTab::Library: return ui::component(LibraryTabProps{folder, viewer, rescan});
    case ViewerTab::Curriculum: return ui::component(curriculum::CurriculumTabProps{});
    case ViewerTab::Overview: return ui::component(OverviewTabProps{.viewer_state = viewer});
    default: break;
  }
  // Checked here as well as on the try button, because `start_try_tab` sets the tab without
  // looking at readiness. With the tab on `Try` and a lesson that is not ready, the muted box is
  // drawn and `TryTabProps` is never mounted.
  if (lesson_is_ready(st)) return ui::component(TryTabProps{.viewer_state = viewer});
  return ui::el("div").style(css::kMutedBox).text("Bài học chưa ở trạng thái Sẵn sàng — Học thử bị tắt.");
}

}  // namespace

// Looks only at which alternative `generation_state` holds, so a ready lesson without steps still
// counts. The try button and the tab body both rely on this answer.
bool lesson_is_ready(const TeacherViewerState& state) {
  return std::holds_alternative<GenerationReady>(state.file.generation_state);
}

// Like the two functions after it, changes nothing but the tab, so the selected step and a running
// trial survive a switch.
void show_library_tab(const ViewerSignal& viewer) {
  update_viewer(viewer, [](TeacherViewerState& st) { st.tab = ViewerTab::Library; });
}

void show_curriculum_tab(const ViewerSignal& viewer) {
  update_viewer(viewer, [](TeacherViewerState& st) { st.tab = ViewerTab::Curriculum; });
}

void show_overview_tab(const ViewerSignal& viewer) {
  update_viewer(viewer, [](TeacherViewerState& st) { st.tab = ViewerTab::Overview; });
}

// Sets the tab and makes the trial in the same update, so the try tab has a session to draw. A
// trial already under way is kept, so coming back resumes it.
void start_try_tab(const ViewerSignal& viewer) {
  update_viewer(viewer, [](TeacherViewerState& st) {
    st.tab = ViewerTab::Try;
    st.ensure_trial();
  });
}

ui::Node TeacherViewerProps::render(ui::Scope& s) const {
  // Set up before the early return, so the context and its signal exist on every render, with or
  // without a lesson. The flag counts only on the library tab: left true, it does not make the
  // header inert elsewhere.
  const auto& dialog = s.provide_context(LibraryDialogHost{s.use_signal(false)});
  const auto& state = viewer_state.read();
  if (!state) return ui::el("div");
  const TeacherViewerState& st = *state;
  // The publish dialog of the library tab covers the header and the tab bar too.
  const bool covered = st.tab == ViewerTab::Library && dialog.open.read();
  const bool ready = lesson_is_ready(st);

  // Each click handler holds its own copy of the signal and a plain function pointer, so it stays
  // valid after this render returns.
  auto tab_button = [&](const char* id, const char* label, ViewerTab tab, void (*handler)(const ViewerSignal&)) {
    return ui::el("button")
        .id(id)
        .style(st.tab == tab ? std::string(css::kActiveTab) : std::string(css::kInactiveTab))
        .text(label)
        .on_click([viewer = viewer_state, handler] { handler(viewer); });
  };
  // Kept as a named node because it alone needs a disabled state and a tooltip; it is moved into
  // the tab bar below.
  auto try_button = tab_button("teacher-viewer-tab-try", "Học thử", ViewerTab::Try, start_try_tab);
  try_button.disabled(!ready).attr(
      "title", ready ? "Học thử bài học (không lưu)" : "Bài học chưa Sẵn sàng — Học thử bị tắt");

  // Header, tab bar and body are siblings, and only the first two go inert, so a dialog drawn
  // inside the body can still be used. The empty node in place of the badge keeps the close button
  // in the same child position on every tab.
  return ui::el("div")
      .id("teacher-viewer-overlay")
      .style(css::kOverlay)
      .child(
          ui::el("div")
              .style(css::kHeader)
              .flag("inert", covered)
              .child(ui::el("h2")
                         .style(css::kTitle)
                         .attr("title", st.path.string())
                         .text(st.file.lesson.lesson.title),
                     st.tab == ViewerTab::Try
                         ? ui::el("span").id("teacher-viewer-try-badge").style(css::kTryBadge).text("Học thử — không lưu")
                         : ui::Node(),
                     ui::el("button")
                         .id("teacher-viewer-close")
                         .style(css::kCloseButton)
                         .text("Đóng")
                         .on_click([cb = on_close] { cb(); })),
          ui::el("div")
              .id("teacher-viewer-tabs")
              .style(css::kTabBar)
              .flag("inert", covered)
              .child(tab_button("teacher-viewer-tab-library", "Thư viện", ViewerTab::Library,
                                show_library_tab),
                     tab_button("teacher-viewer-tab-curriculum", "Curriculum", ViewerTab::Curriculum,
                                show_curriculum_tab),
                     tab_button("teacher-viewer-tab-overview", "Tổng quan", ViewerTab::Overview,
                                show_overview_tab),
                     std::move(try_button)),
          ui::el("div").id("teacher-viewer-body").style(css::kBody).child(body_of(st, folder, viewer_state, rescan)));
}

}  // namespace app
