#pragma once
// Native dialogs behind an interface: the desktop host implements it with GTK, tests script the answers.
//
//   auto picked = ui::open_file(dialogs, {.title = "Chọn tệp", .filters = {{"Tài liệu", {"txt", "md"}}}});
//   std::optional<std::filesystem::path> path = co_await picked;

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/task.hpp"

namespace ui {

/// A named filter of a file dialog. Extensions are matched case-insensitively, without the dot; "*" matches every
/// file.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenFileOptions {
  std::string title;
  std::vector<FileFilter> filters;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  /// Asks for one existing file; `done` gets the path, or nothing when the user cancels. `done` runs on the UI
  /// thread, later, exactly once.
  virtual void open_file(const OpenFileOptions& options, std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  /// Asks a Yes/No question; `done` gets true for Yes. Runs on the UI thread, later, exactly once.
  virtual void confirm(const std::string& title, const std::string& message, std::function<void(bool)> done) = 0;
};

/// Awaitable forms of the two dialogs (build them in their own statement, then `co_await`).
inline auto open_file(Dialogs& d, OpenFileOptions options) {
  return wait_for<std::optional<std::filesystem::path>>(
      [&d, options = std::move(options)](Resolver<std::optional<std::filesystem::path>> r) {
        d.open_file(options, [r](std::optional<std::filesystem::path> p) { r(std::move(p)); });
      });
}

inline auto confirm(Dialogs& d, std::string title, std::string message) {
  return wait_for<bool>([&d, title = std::move(title), message = std::move(message)](Resolver<bool> r) {
    d.confirm(title, message, [r](bool yes) { r(yes); });
  });
}

/// Marks a dialog open for as long as the task that awaits it holds this (also when the task is dropped). The
/// control that opens the dialog ignores a click while the mark holds: the second click of a double click comes
/// before the dialog shows, and would open a second one.
///
///   if (*open) return;  // in the click handler
///   ...
///   const ui::DialogOpen mark{open};  // in the task, around the co_await of the dialog
struct DialogOpen {
  std::shared_ptr<bool> flag;
  explicit DialogOpen(std::shared_ptr<bool> f) : flag(std::move(f)) { *flag = true; }
  ~DialogOpen() { *flag = false; }
  DialogOpen(const DialogOpen&) = delete;
  DialogOpen& operator=(const DialogOpen&) = delete;
};

/// Dialogs that answer at once from queues a test fills; every request is recorded. An empty queue answers
/// "cancel" / No.
class ScriptedDialogs final : public Dialogs {
 public:
  std::deque<std::optional<std::filesystem::path>> files;
  std::deque<bool> answers;
  std::vector<OpenFileOptions> file_requests;
  std::vector<std::pair<std::string, std::string>> confirm_requests;

  void open_file(const OpenFileOptions& options,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    file_requests.push_back(options);
    std::optional<std::filesystem::path> p;
    if (!files.empty()) {
      p = files.front();
      files.pop_front();
    }
    done(std::move(p));
  }
  void confirm(const std::string& title, const std::string& message, std::function<void(bool)> done) override {
    confirm_requests.emplace_back(title, message);
    bool yes = false;
    if (!answers.empty()) {
      yes = answers.front();
      answers.pop_front();
    }
    done(yes);
  }
};

/// Dialogs that hold every file request in `pending` until a test answers it, as an open dialog does. A
/// confirmation is answered at once (No), or held in `asked` while `hold_confirms` is set.
class HeldDialogs final : public Dialogs {
 public:
  std::vector<std::function<void(std::optional<std::filesystem::path>)>> pending;
  bool hold_confirms = false;
  std::vector<std::function<void(bool)>> asked;

  void open_file(const OpenFileOptions&, std::function<void(std::optional<std::filesystem::path>)> done) override {
    pending.push_back(std::move(done));
  }
  void confirm(const std::string&, const std::string&, std::function<void(bool)> done) override {
    if (hold_confirms) {
      asked.push_back(std::move(done));
    } else {
      done(false);
    }
  }
};

}  // namespace ui
