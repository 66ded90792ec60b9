#pragma once
// The update check's state, held by the App in one signal, and the version of the running program.

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The version the header shows and the update check compares the feed's version with.
inline constexpr std::string_view kAppVersion = "0.1.5";

// Where the update check stands. `current`, `latest`, `download_url` and `notes` belong to Available (`latest`
// also to UpToDate), `message` to Failed; the other fields stay empty.
struct UpdateStatus {
  enum class Kind : std::uint8_t { Idle, Checking, UpToDate, Available, Failed, Dismissed };
  Kind kind = Kind::Idle;
  std::string current;
  std::string latest;
  std::string download_url;
  std::string notes;
  std::string message;

  bool checking() const { return kind == Kind::Checking; }
  bool operator==(const UpdateStatus&) const = default;
};

}  // namespace app
