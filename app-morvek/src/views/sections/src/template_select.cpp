/*
 * Lists the bundled lesson templates as select options and, when one is picked, puts its lesson
 * and details into the live form.
 */
#include "app/views/sections/template_select.hpp"

#include <fmt/format.h>

#include <vector>

#include "app/templates/templates.hpp"
#include "app/views/sections/source_intake.hpp"

namespace app {

ui::Node TemplateOptionsProps::render(ui::Scope&) const {
  std::vector<ui::Node> options;
  for (const LessonTemplate& t : kLessonTemplates) {
    options.push_back(
        ui::el("option").key(std::string(t.slug)).attr("value", std::string(t.slug)).text(std::string(t.title)));
  }
  return ui::fragment(std::move(options));
}

void load_lesson_template(const LiveHandles& live, std::string_view value) {
  if (value == kNoTemplateValue) return;
  // An unknown slug returns before the first write, so the form is never left half filled.
  const LessonTemplate* t = find_template(value);
  if (!t) return;
  engine::json::Value lesson = template_lesson(*t);
  live.props.lesson_draft.set(std::move(lesson));
  live.form.topic_slug.set(std::string(t->slug));
  live.form.difficulty.set(std::string(t->difficulty));
  // Must come before the new source text: a file read still running would otherwise end later and
  // write its text over the template's. Abandoning it makes its ticket stale.
  abandon_source_read(live.form);
  live.form.source_text.set(fmt::format("[Bundled template: {}]", t->title));
  // A running generation keeps its status: "done" would be wrong until the daemon's next event.
  if (!generation_busy(live.props.daemon_status.peek())) live.props.daemon_status.set(DaemonStatus::done());
  // Replaces the whole log, unlike a file read, which appends its line.
  live.props.event_log.set(EventLog{fmt::format("[template] Loaded: {}", t->title)});
}

}  // namespace app
