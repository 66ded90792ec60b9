#include "app/views/sections/pack_request.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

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

namespace {

// How often a waiting request looks whether the stored key's read has ended; the read has its own time limit.
constexpr std::chrono::milliseconds kKeyWaitPoll{100};

// Counts one waiting request for as long as it waits, also when its task is dropped meanwhile.
class Waiting {
 public:
  explicit Waiting(ui::Signal<KeyWait> wait) : wait_(std::move(wait)) {
    wait_.with_mut([](KeyWait& w) {
      ++w.waiting;
      w.refused.clear();
    });
  }
  ~Waiting() {
    wait_.with_mut([](KeyWait& w) { --w.waiting; });
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  ui::Signal<KeyWait> wait_;
};

// Whether the settings hold a key of their own: typed by the author (also emptied on purpose), kept in
// settings.json, or given by the environment.
bool key_of_its_own(const Settings& s) { return s.api_key_edited || !s.api_key.empty() || !s.wants_stored_key(); }

enum class KeyCheck : std::uint8_t { Ready, Wait, Refused };

KeyCheck check_api_key(const LiveHandles& live) {
  if (!live.key_lookup || key_of_its_own(live.props.settings.peek())) return KeyCheck::Ready;
  switch (live.key_lookup->peek().phase) {
    case KeyLookupState::Phase::Pending: return KeyCheck::Wait;
    case KeyLookupState::Phase::Failed: return KeyCheck::Refused;
    default: return KeyCheck::Ready;
  }
}

// Answers a check that does not wait: clears an earlier refusal, or puts this one in its place.
bool settle_key_check(const LiveHandles& live, KeyCheck check) {
  if (check == KeyCheck::Refused) {
    const std::string why = live.key_lookup->peek().error;
    live.form.key_wait.with_mut([&](KeyWait& w) {
      w.refused = fmt::format("⚠️ Không đọc được khóa API đã lưu ({}), nên yêu cầu chưa được gửi. Hãy nhập khóa API "
                              "trong phần Cài đặt rồi thử lại.",
                              why);
    });
    return false;
  }
  if (!live.form.key_wait.peek().refused.empty()) live.form.key_wait.with_mut([](KeyWait& w) { w.refused.clear(); });
  return true;
}

void send_generate_pack(const LiveHandles& live) {
  std::string pack_id = "pack-" + Uuid::new_v7().text();
  live_log_restart(live.props.event_log, fmt::format("[client] Sending generate_pack request ({})…", pack_id));
  live.props.generation_coroutine.send(generate_pack_request(live, std::move(pack_id)));
}

ui::Task<void> generate_when_key_ready(LiveHandles live) {
  auto ready = api_key_ready(live);
  const bool may_send = co_await ready;
  if (may_send) send_generate_pack(live);
}

}  // namespace

ui::Task<bool> api_key_ready(LiveHandles live) {
  KeyCheck check = check_api_key(live);
  if (check == KeyCheck::Wait) {
    Waiting counted(live.form.key_wait);
    while (check == KeyCheck::Wait) {
      auto nap = ui::sleep_for(kKeyWaitPoll);
      co_await nap;
      check = check_api_key(live);
    }
  }
  co_return settle_key_check(live, check);
}

void start_generate_pack(const LiveHandles& live, const ui::Spawner& tasks) {
  if (live.form.key_wait.peek().waiting > 0) return;
  const KeyCheck check = check_api_key(live);
  if (check == KeyCheck::Wait) tasks.spawn(generate_when_key_ready(live));
  else if (settle_key_check(live, check)) send_generate_pack(live);
}

}  // namespace app
