#pragma once
// The model settings form: the language-model endpoint, the API key, the model name and the Python interpreter.
// Every keystroke goes straight into the app-wide settings; the save button writes the whole record and reports
// the result in one line under the form.

#include <memory>
#include <string>

#include "app/settings/credentials.hpp"
#include "app/settings/settings.hpp"
#include "ui/component.hpp"

namespace app {

struct ModelSetupProps {
  ui::Signal<Settings> settings;            // four fields written by the inputs, all saved by the button
  ui::Signal<std::string> settings_notice;  // the last save's result line; written only by the save
  // Where the save puts the API key; none: the desktop's Secret Service.
  std::shared_ptr<CredentialStore> credentials;

  bool operator==(const ModelSetupProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Saves the settings as they are held (the key into `credentials`) and sets the notice to
// "✅ Đã lưu cài đặt thành công." or "❌ " with the save's error; the settings in memory stay as they are.
void save_model_settings(ui::Signal<Settings> settings, ui::Signal<std::string> settings_notice,
                         CredentialStore& credentials);

}  // namespace app
