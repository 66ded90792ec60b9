/*
 * Builds the form from the settings, the notice and the key's state, and turns input events back
 * into settings. A keystroke goes from the listener in `field` through a handler into the settings
 * signal, and the next render shows it as the input's value. The key's handler also sets
 * `api_key_edited`, which lets an emptied field be told from one whose key was not read. The save
 * button spawns `save_model_settings` on the root's spawner; progress comes back through `saving`,
 * the result through the notice.
 */
#include "app/views/model_setup/model_setup.hpp"

#include <optional>
#include <vector>

#include "app/views/model_setup/key_keeping.hpp"
#include "app/views/style/model_setup.hpp"

namespace app {

namespace {

namespace st = style::model_setup;

// The input handlers: each writes one field exactly as typed.
void on_base_url_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) { s.base_url = std::move(text); });
}
void on_api_key_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) {
    s.api_key = std::move(text);
    // Set even when the text ends up empty: typing "x" and deleting it leaves an empty key marked
    // as edited, which a save takes as a removal from the store.
    s.api_key_edited = true;
  });
}
void on_model_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) { s.model = std::move(text); });
}
void on_python_path_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) {
    // An emptied field means no path, so the optional is reset; a single space is not empty and is
    // kept as typed.
    s.python_path = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
  });
}

using InputHandler = void (*)(const ui::Signal<Settings>&, std::string);

// A label with its input below it; the input shows the current value at every render.
ui::Node field(const char* id, const char* label, const char* type, const std::string& value, InputHandler handler,
               const ui::Signal<Settings>& settings, const char* placeholder = nullptr) {
  // The listener outlives this call, so it holds its own copy of the signal, not the reference
  // passed in.
  auto input = ui::el("input")
                   .id(id)
                   .attr("type", type)
                   .attr("spellcheck", "false")
                   .style(st::kInput)
                   .value(value)
                   .on("input", [settings, handler](const ui::Event& e) { handler(settings, e.value); });
  // Without a placeholder the attribute is left out, not written empty.
  if (placeholder != nullptr) input.attr("placeholder", placeholder);
  std::vector<ui::Node> both;
  both.push_back(ui::el("label").attr("for", id).style(st::kLabel).text(label));
  both.push_back(std::move(input));
  return ui::fragment(std::move(both));
}

// The line under the key field while the stored key is read, or when it could not be; only while the field shows
// nothing the author typed.
ui::Node key_status(const KeyLookupState& lookup, const Settings& s) {
  // Both checks are needed: a key typed and then deleted is empty but edited, and a key from the
  // file or the environment is there without an edit.
  if (s.api_key_edited || !s.api_key.empty()) return ui::Node();
  if (lookup.phase == KeyLookupState::Phase::Pending)
    return ui::el("p").id("model-setup-key-status").style(st::kKeyReading).text("⏳ Đang đọc khóa API từ kho khóa…");
  if (lookup.phase == KeyLookupState::Phase::Failed)
    return ui::el("p")
        .id("model-setup-key-status")
        .style(st::kKeyReadFailed)
        .text("⚠️ Không đọc được khóa API đã lưu (" + lookup.error +
              "). Khóa đã lưu vẫn được giữ nguyên nếu bạn không nhập khóa mới.");
  return ui::Node();
}

}  // namespace

ui::Node ModelSetupProps::render(ui::Scope& scope) const {
  // Changes made elsewhere must reach the form too, so the render uses `read()`; the click handler
  // below asks with `peek()`.
  const Settings& s = settings.read();
  const std::string& notice = settings_notice.read();
  // Without a `KeyKeeping` in the context the form still shows and takes input, but the save
  // button stays disabled.
  const std::optional<KeyKeeping> keys = scope.use_context<KeyKeeping>();
  const SavePhase phase = keys ? keys->saving.read() : SavePhase::Idle;
  const KeyLookupState lookup = keys ? keys->lookup.read() : KeyLookupState{};
  return ui::el("div")
      .id("model-setup")
      .style(st::kForm)
      .child(ui::el("h2").text("⚙️ Cấu hình Mô hình AI"),
             ui::el("p").style(st::kIntro).text(
                 "Cấu hình điểm cuối LLM của bạn. Cài đặt được lưu tại ~/.quorbit/settings.json"),
             s.file_problem ? ui::el("p")
                                  .id("model-setup-file-problem")
                                  .attr("role", "alert")
                                  .style(st::kFileProblem)
                                  .text(*s.file_problem)
                            : ui::Node(),
             field("model-setup-base-url", "Đường dẫn LLM Base URL", "text", s.base_url, on_base_url_input, settings),
             field("model-setup-api-key", "Khóa API (API Key)", "password", s.api_key, on_api_key_input, settings),
             key_status(lookup, s),
             field("model-setup-model", "Tên mô hình (Model Name)", "text", s.model, on_model_input, settings),
             field("model-setup-python-path", "Đường dẫn Python (tùy chọn)", "text", s.python_path.value_or(""),
                   on_python_path_input, settings, "Để trống để tự động phát hiện (python3)"),
             ui::el("button")
                 .id("model-setup-save")
                 .style(st::kSave)
                 .disabled(!keys || phase != SavePhase::Idle)
                 .text(phase == SavePhase::StoringKey ? "⏳ Đang lưu khóa API…"
                       : phase == SavePhase::Writing  ? "⏳ Đang lưu…"
                                                      : "💾 Lưu cài đặt")
                 .on_click([settings = settings, notice_signal = settings_notice, keys] {
                   // The disabled state dates from the last render, so the phase is asked again at
                   // the click; two saves at once would write the same file and store.
                   if (!keys || keys->saving.peek() != SavePhase::Idle) return;
                   // The root's spawner keeps the save running when this form is taken down before
                   // the store answers.
                   keys->spawner.spawn(save_model_settings(*keys, settings, notice_signal));
                 }),
             notice.empty() ? ui::Node()
                            : ui::el("p").id("model-setup-notice").attr("role", "status").style(st::kNotice).text(notice));
}

}  // namespace app
