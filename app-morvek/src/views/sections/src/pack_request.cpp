#include "app/views/sections/pack_request.hpp"

#include <fmt/format.h>

#include "app/common/uuid.hpp"
#include "engine/utf8.hpp"

namespace app {

GeneratePack generate_pack_request(const LiveHandles& live, std::string pack_id) {
  const LiveSectionProps& p = live.props;
  const LiveForm& f = live.form;
  const Settings& settings = p.settings.peek();
  const BlockTypeSet& enabled = p.enabled_block_types.peek();
  GeneratePack r;
  r.pack_id = std::move(pack_id);
  r.pack_slug = f.topic_slug.peek();
  r.difficulty = f.difficulty.peek();
  r.source_material = f.source_text.peek();
  // The name is sent and written into the pack manifest as JSON text; a file name need not be UTF-8.
  r.source_filename = engine::utf8::replace_invalid(f.source_name.peek());
  r.instruction_prompt = f.instruction_prompt.peek();
  r.target_language = f.target_language.peek();
  r.provider = ProviderConfig{settings.base_url, settings.api_key, settings.model};
  r.rotation_count = p.rotation_count.peek();
  r.enabled_block_types = std::vector<std::string>(enabled.begin(), enabled.end());
  r.pedagogy_style = p.pedagogy_style.peek();
  r.max_lessons = f.max_lessons.peek();
  return r;
}

void live_log_restart(ui::Signal<EventLog> log, std::string line) { log.set(EventLog{std::move(line)}); }

void live_log_append(ui::Signal<EventLog> log, std::string line) {
  log.with_mut([&](EventLog& lines) { lines.push_back(std::move(line)); });
}

void start_generate_pack(const LiveHandles& live) {
  std::string pack_id = "pack-" + Uuid::new_v7().text();
  live_log_restart(live.props.event_log, fmt::format("[client] Sending generate_pack request ({})…", pack_id));
  live.props.generation_coroutine.send(generate_pack_request(live, std::move(pack_id)));
}

}  // namespace app
