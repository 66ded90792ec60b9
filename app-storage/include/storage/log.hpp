#pragma once
// The logging facade: one named logger per target (a module path such as "app_storage::path"), all writing
// single lines to standard error. Tests capture the lines with `log::Capture`.

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace storage::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

// True when a line of `level` for `target` would be written. The threshold is Info unless the environment
// variable ZELK_LOG names another level ("trace", "debug", "info", "warn", "error", "off") at first use, or
// set_level changed it.
bool enabled(std::string_view target, Level level);

// Sets the threshold of every target.
void set_level(Level level);

// Writes one line for `target`; lines below the threshold are dropped. Line breaks in `message` are written as
// spaces so that one call is always one line.
void write(std::string_view target, Level level, std::string_view message);

template <class... Args>
void log(std::string_view target, Level level, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(target, level)) write(target, level, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Info, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Warn, format, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(target, Level::Error, format, std::forward<Args>(args)...);
}

// One captured line.
struct Line {
  Level level = Level::Info;
  std::string target;
  std::string message;
  bool operator==(const Line&) const = default;
};

// While alive, every written line goes to this capture instead of standard error, and the threshold is Trace
// so that tests see what an enabled level would write. Captures do not nest; the previous state is restored
// when the capture ends.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Line> lines() const;
  // The messages alone, in order.
  std::vector<std::string> messages() const;
  void clear();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace storage::log
