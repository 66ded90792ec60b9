#pragma once
// The desktop host: one GTK window holding a WebKitGTK web view that shows one component tree.
//
//   ui::webkit::WindowOptions opts{.title = "ZELK Morvek", .width = 1280, .height = 800, .maximized = true};
//   opts.schemes.push_back({"zelkkatex", serve_katex_asset});
//   opts.head = katex_head("zelkkatex://localhost");
//   ui::webkit::Window win(std::move(opts));
//   win.mount(ui::component(AppRootProps{}));
//   return win.run();
//
// The page is served by the host itself; a small script in it applies edit batches and posts events back. Both go
// through the window's web-process extension (a module WebKit loads into the page's process) when it is found: on a
// socket of the window's own once the page is up, as user messages before; else as evaluated scripts and through a
// script message handler. Everything runs on the thread that created the window, inside the GLib main loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/component.hpp"
#include "ui/dialogs.hpp"
#include "ui/platform.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace ui::webkit {

/// A request on a custom URI scheme: the whole URI, its path (not percent-decoded; "/" when empty) and method.
struct SchemeRequest {
  std::string uri;
  std::string path;
  std::string method;
};

/// The answer of a scheme handler: status, headers in order, and the body bytes.
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers one request and returns the answer; a handler that throws answers 500.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

/// Answers one scheme request later. Copyable and callable from any thread: the first call answers, later ones
/// are ignored; when the last copy goes without an answer, the request is answered 500. A request still open when
/// the window goes is finished with an error then, so every request is finished exactly once.
class SchemeReply {
 public:
  struct State;  // the window's side of one open request (only the window makes one)
  explicit SchemeReply(std::shared_ptr<State> s) : s_(std::move(s)) {}
  void operator()(SchemeResponse response) const;

 private:
  std::shared_ptr<State> s_;
};

/// Starts answering one request (on the UI thread) and hands the answer to `reply` when it is there, from a task,
/// a callback or another thread.
using AsyncSchemeHandler = std::function<void(const SchemeRequest&, SchemeReply reply)>;

/// A custom scheme: `handler` answers on the UI thread, or on a worker thread when `on_worker` is set (a slow
/// handler such as a page renderer must not hold the interface; it must then touch no UI state). With
/// `async_handler` set instead, the handler answers through its `SchemeReply`.
///   {.name = "zelkpage", .handler = render_page_image, .on_worker = true}
struct Scheme {
  std::string name;
  SchemeHandler handler = {};
  bool on_worker = false;
  AsyncSchemeHandler async_handler = {};
};

struct WindowOptions {
  std::string title;
  /// The restored (not maximised) size of the window's content, in logical pixels.
  int width = 1280;
  int height = 800;
  bool maximized = false;
  /// Markup placed in the head of the page, after the host's own meta and before its script.
  std::string head;
  /// Custom schemes the page may load from (also with fetch; answers are CORS-enabled).
  std::vector<Scheme> schemes;
  /// Opens an http(s) link that the page tried to follow; by default the user's browser. The page itself never
  /// navigates away.
  std::function<void(const std::string& url)> open_external;
  /// Lets WebKitWebDriver control the window (end-to-end tests); off by default.
  bool automation = false;
};

/// One window, its web view and the runtime of its component tree. Create it on the main thread after
/// `gtk_init`; `run` returns when the window closes.
class Window {
 public:
  explicit Window(WindowOptions options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Mounts the root once the page is ready (or at once if it already is).
  void mount(Node root);
  /// Shows the window and runs the main loop until the window is closed; returns 0.
  int run();
  /// Closes the window (ends `run`).
  void close();

  Runtime& runtime();
  Scheduler& scheduler();
  /// The native dialogs and the clipboard, owned by the window (GTK file chooser and message box, the system
  /// clipboard, unless replaced). Components reach them with `Scope::use_platform()`.
  Dialogs& dialogs();
  void set_dialogs(std::unique_ptr<Dialogs> dialogs);
  Clipboard& clipboard();

  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const;
  /// True once the page is ready and talks to the window through the web-process extension (its socket);
  /// false while it is loading or when it talks through a script message handler and evaluated scripts.
  bool uses_web_extension() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Where the window looks for its web-process extension, in order: $ZELK_WEB_EXTENSION_DIR (set and empty: nowhere,
/// the page then talks through scripts), the `web-extension` folder beside the program, `../lib/zelk/web-extension`
/// from it (an installed program), and the folder the build put it in.
std::vector<std::filesystem::path> web_extension_candidates();
/// The first of `candidates` that holds the extension module; empty when none does.
std::filesystem::path web_extension_directory(const std::vector<std::filesystem::path>& candidates);

/// The family of the toolkit's interface font (GTK's gtk-font-name, "Sans" when nothing sets it), which the web
/// view draws form controls in; empty while GTK has no display (before the first window, in headless tests).
std::string system_font_family();

/// The GLib main-loop scheduler the window uses (posts through the default main context, timers as GLib timeout
/// sources, worker jobs on a GLib thread pool).
std::unique_ptr<Scheduler> make_glib_scheduler();

/// Gives the worker jobs of `scheduler` (made by make_glib_scheduler) up to `grace` to finish; true when none is
/// left. Otherwise the jobs not yet started are dropped and false is returned: some job still runs (a read that
/// blocks, a long conversion), which will post to the scheduler when it ends, so the scheduler must be kept alive
/// (left to the end of the process) rather than destroyed, since destroying it waits for the job.
bool stop_glib_workers(Scheduler& scheduler, std::chrono::milliseconds grace);

/// GTK file chooser (GtkFileChooserNative) and Yes/No message box, modal for `parent`.
std::unique_ptr<Dialogs> make_gtk_dialogs(GtkWindow* parent);
/// The system clipboard (GDK_SELECTION_CLIPBOARD).
std::unique_ptr<Clipboard> make_gtk_clipboard();

/// The JavaScript statement that applies `batch` in the page (exposed for tests and benchmarks).
std::string encode_batch(const EditBatch& batch);
/// `batch` as the JSON array that statement passes to the page script (valid UTF-8, safe inside a script).
std::string encode_batch_json(const EditBatch& batch);

/// A GTK file-filter pattern matching `extension` in any letter case ("md" gives "*.[mM][dD]"; "*" gives "*").
std::string case_insensitive_pattern(const std::string& extension);

}  // namespace ui::webkit
