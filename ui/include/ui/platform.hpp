#pragma once
// What the desktop gives views besides the page: native dialogs, the clipboard and the UI loop's scheduler,
// reachable from any component with `Scope::use_platform()`. The desktop host supplies GTK ones; `ui::TestDom`
// supplies scripted fakes that a test fills and reads.
//
//   auto platform = s.use_platform();
//   auto sp = s.spawner();
//   ui::el("button").text("📁 Chọn tệp").on_click([platform, sp] { sp.spawn(pick_source(platform)); });
//
//   ui::Task<void> pick_source(ui::Platform p) {
//     auto picking = ui::open_file(p.dialogs(), {.title = "Chọn tệp tài liệu nguồn", .filters = {...}});
//     std::optional<std::filesystem::path> path = co_await picking;
//     ...
//   }

#include <optional>
#include <string>

#include "ui/dialogs.hpp"
#include "ui/task.hpp"

namespace ui {

/// The system clipboard (text only).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  /// Puts `text` on the clipboard.
  virtual void write_text(const std::string& text) = 0;
  /// Asks for the clipboard's text; `done` gets it, or nothing when the clipboard holds no text. `done` runs on
  /// the UI thread, exactly once, possibly before `read_text` returns.
  virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
};

/// The clipboard's text, awaitable from a named variable (`auto reading = ui::read_clipboard(c);`).
inline auto read_clipboard(Clipboard& c) {
  return wait_for<std::optional<std::string>>([&c](Resolver<std::optional<std::string>> r) {
    c.read_text([r](std::optional<std::string> text) { r(std::move(text)); });
  });
}

/// A clipboard in memory: what was written last is what is read.
class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> text;
  void write_text(const std::string& t) override { text = t; }
  void read_text(std::function<void(std::optional<std::string>)> done) override { done(text); }
};

/// The handles of one host, cheap to copy into handlers and tasks. They stay valid while the host (the window or
/// the test DOM) exists.
class Platform {
 public:
  Platform(Dialogs& dialogs, Clipboard& clipboard, Scheduler& scheduler)
      : dialogs_(&dialogs), clipboard_(&clipboard), scheduler_(&scheduler) {}
  Dialogs& dialogs() const { return *dialogs_; }
  Clipboard& clipboard() const { return *clipboard_; }
  Scheduler& scheduler() const { return *scheduler_; }
  bool operator==(const Platform&) const = default;

 private:
  Dialogs* dialogs_;
  Clipboard* clipboard_;
  Scheduler* scheduler_;
};

}  // namespace ui
