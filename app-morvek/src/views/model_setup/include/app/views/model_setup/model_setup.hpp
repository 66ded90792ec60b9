#pragma once
// The model settings form: the language-model endpoint, the API key, the model name and the Python interpreter.
// Every keystroke goes straight into the app-wide settings; the save button writes the whole record and reports
// the result in one line under the form. The save and the key's store are the root's (`KeyKeeping`, found by
// context); the form shows while they wait.

#include <memory>
#include <string>

#include "app/settings/settings.hpp"
#include "ui/component.hpp"

namespace app {

struct ModelSetupProps {
  ui::Signal<Settings> settings;            // four fields written by the inputs, all saved by the button
  ui::Signal<std::string> settings_notice;  // the last save's result line; written only by the save

  bool operator==(const ModelSetupProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
