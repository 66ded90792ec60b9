#include "app/views/model_setup/model_setup.hpp"

#include <optional>
#include <vector>

namespace app {

namespace {

constexpr const char* kLabel = "display:block;margin-top:1rem;font-weight:bold;";
constexpr const char* kInput =
    "display:block;width:100%;padding:0.4rem 0.6rem;margin-top:0.25rem;border:1px solid #ced4da;border-radius:4px;"
    "font-size:14px;box-sizing:border-box;";

// The input handlers: each writes one field exactly as typed.
void on_base_url_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) { s.base_url = std::move(text); });
}
void on_api_key_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) { s.api_key = std::move(text); });
}
void on_model_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) { s.model = std::move(text); });
}
void on_python_path_input(const ui::Signal<Settings>& settings, std::string text) {
  settings.with_mut([&](Settings& s) {
    s.python_path = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
  });
}

using InputHandler = void (*)(const ui::Signal<Settings>&, std::string);

// A label with its input below it; the input shows the current value at every render.
ui::Node field(const char* id, const char* label, const char* type, const std::string& value, InputHandler handler,
               const ui::Signal<Settings>& settings, const char* placeholder = nullptr) {
  auto input = ui::el("input")
                   .id(id)
                   .attr("type", type)
                   .attr("spellcheck", "false")
                   .style(kInput)
                   .value(value)
                   .on("input", [settings, handler](const ui::Event& e) { handler(settings, e.value); });
  if (placeholder != nullptr) input.attr("placeholder", placeholder);
  std::vector<ui::Node> both;
  both.push_back(ui::el("label").attr("for", id).style(kLabel).text(label));
  both.push_back(std::move(input));
  return ui::fragment(std::move(both));
}

}  // namespace

void save_model_settings(ui::Signal<Settings> settings, ui::Signal<std::string> settings_notice,
                         CredentialStore& credentials) {
  const Settings current = settings.peek();
  auto saved = current.save(credentials);
  settings_notice.set(saved ? std::string("✅ Đã lưu cài đặt thành công.") : "❌ " + saved.error().text());
}

ui::Node ModelSetupProps::render(ui::Scope&) const {
  const Settings& s = settings.read();
  const std::string& notice = settings_notice.read();
  return ui::el("div")
      .id("model-setup")
      .style("padding:1.5rem;max-width:600px;")
      .child(ui::el("h2").text("⚙️ Cấu hình Mô hình AI"),
             ui::el("p").style("color:#6c757d;").text(
                 "Cấu hình điểm cuối LLM của bạn. Cài đặt được lưu tại ~/.quorbit/settings.json"),
             field("model-setup-base-url", "Đường dẫn LLM Base URL", "text", s.base_url, on_base_url_input, settings),
             field("model-setup-api-key", "Khóa API (API Key)", "password", s.api_key, on_api_key_input, settings),
             field("model-setup-model", "Tên mô hình (Model Name)", "text", s.model, on_model_input, settings),
             field("model-setup-python-path", "Đường dẫn Python (tùy chọn)", "text", s.python_path.value_or(""),
                   on_python_path_input, settings, "Để trống để tự động phát hiện (python3)"),
             ui::el("button")
                 .id("model-setup-save")
                 .style("margin-top:1.5rem;padding:0.5rem 1.2rem;background:#0d6efd;color:white;border:none;"
                        "border-radius:6px;cursor:pointer;font-size:15px;")
                 .text("💾 Lưu cài đặt")
                 .on_click([settings = settings, notice_signal = settings_notice, store = credentials] {
                   if (store) return save_model_settings(settings, notice_signal, *store);
                   auto secrets = secret_service_store();
                   save_model_settings(settings, notice_signal, *secrets);
                 }),
             notice.empty() ? ui::Node()
                            : ui::el("p").id("model-setup-notice").attr("role", "status").style(
                                  "margin-top:0.75rem;").text(notice));
}

}  // namespace app
