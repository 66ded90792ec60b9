// A small program on the desktop host that the end-to-end tests drive through WebKitWebDriver: a counter, a text
// field that echoes what is typed, document-level key shortcuts, a drop zone, a link to the outside, and the
// window's maximised state. `--automation` lets the driver take the window; `--drag-source FILE` opens a small
// window at (10, 880) from which FILE can be dragged onto the page.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "ui-webkit/host.hpp"

namespace {

// Opens the native file dialog, then asks a Yes/No question about the file; shows the outcome.
ui::Task<void> pick_and_ask(ui::Platform p, ui::Signal<std::string> out) {
  // Platform and signal are taken by value and so live in the coroutine's own frame; they stay
  // valid while the dialogs are open, long after the click handler that started this has returned.
  auto picking = ui::open_file(p.dialogs(), {.title = "Chọn tệp tài liệu nguồn",
                                             .filters = {{"Tài liệu (*.txt, *.md, *.pdf, *.docx)", {"txt", "md", "pdf", "docx"}},
                                                         {"Tất cả tệp (*.*)", {"*"}}}});
  auto picked = co_await picking;
  // No file means that the dialog was dismissed, so the question is skipped.
  if (!picked) {
    out.set("cancelled");
    co_return;
  }
  auto asking = ui::confirm(p.dialogs(), "Xóa sách", "Xóa " + picked->filename().string() + "?");
  const bool yes = co_await asking;
  // The question names only the file, but the result shows its full path: /tmp/a.txt answered with
  // Yes gives "/tmp/a.txt yes".
  out.set(picked->string() + (yes ? " yes" : " no"));
}

// The page's link to main: the signals carry window state, opened addresses and the drag window's
// state inwards, while the callbacks let the page act on the window or ask about it without
// knowing its type.
struct FixtureProps {
  ui::Signal<bool> maximized;
  ui::Signal<std::string> opened;
  ui::Signal<std::string> drag_source;
  ui::Callback<void()> restore;
  ui::Callback<bool()> via_extension;
  bool operator==(const FixtureProps&) const = default;

  ui::Node render(ui::Scope& s) const {
    auto clicks = s.use_signal(0);
    auto text = s.use_signal(std::string());
    auto last_key = s.use_signal(std::string("none"));
    auto dropped = s.use_signal(std::string("none"));
    auto bubbled = s.use_signal(0);
    auto formula = s.use_signal(2);
    auto digits = s.use_signal(std::string());
    auto once = s.use_signal(0);
    auto seen = s.use_signal(std::string());
    auto picked = s.use_signal(std::string("none"));
    auto lines = s.use_signal(std::string());
    auto locked = s.use_signal(false);
    auto platform = s.use_platform();
    auto sp = s.spawner();
    // Makes a handler that appends its word and a space to the log, so the log shows the order of
    // events as well as their number: entering and then leaving gives "enter leave ".
    auto note = [seen](std::string what) { return [seen, what] { seen.set(seen.peek() + what + " "); }; };

    s.use_document_listener("keydown", [last_key](const ui::Event& e) {
      // A modifier pressed alone is not recorded; otherwise the Control press before Ctrl+S would
      // show up as a key of its own.
      if (e.key == "Control" || e.key == "Shift" || e.key == "Alt" || e.key == "Meta") return;
      std::string combo;
      // The prefixes come in a fixed order, whatever order the keys went down in: Ctrl and Shift
      // with K reads "ctrl+shift+K".
      if (e.modifiers.ctrl) combo += "ctrl+";
      if (e.modifiers.alt) combo += "alt+";
      if (e.modifiers.shift) combo += "shift+";
      if (e.modifiers.meta) combo += "meta+";
      last_key.set(combo + e.key);
    }, {.prevent_keys = {"Ctrl+S", "Ctrl+A"}});

    // The root counts the clicks that bubble up to it. The "count" button therefore raises both
    // counters, while "quiet" has no handler and only stops propagation, so a click on it must
    // leave the bubbled count as it was.
    return ui::el("main").id("app").on_click([bubbled] { bubbled.set(bubbled.peek() + 1); }).children({
        ui::el("button").id("count").text(std::to_string(clicks.read())).on_click([clicks] {
          clicks.set(clicks.peek() + 1);
        }),
        ui::el("button").id("quiet").text("quiet").on("click", nullptr, {.stop_propagation = true}),
        ui::el("span").id("bubbled").text(std::to_string(bubbled.read())),
        ui::el("input").id("field").attr("type", "text").value(text.read()).focus_on_mount().on(
            "input", [text](const ui::Event& e) { text.set(e.value); }),
        ui::el("p").id("echo").text(text.read()),
        ui::el("p").id("last-key").text(last_key.read()),
        ui::el("div").id("drop").style("width:200px;height:60px;border:1px dashed #999").text(dropped.read())
            .on("dragover", nullptr, {.prevent_default = true})
            .on("drop",
                [dropped](const ui::Event& e) {
                  // Gives one name:size:content entry per file, with ";" between them. One file
                  // dropped at a positive position reads "a.txt:2:hi@inside". The drop arrives at
                  // all only because the dragover default is prevented above; HTML otherwise
                  // refuses it.
                  std::string out;
                  for (const auto& f : e.files) {
                    if (!out.empty()) out += ";";
                    auto bytes = f.read();
                    out += f.name + ":" + std::to_string(f.size) + ":" + (bytes ? *bytes : "unreadable");
                  }
                  // The position is added only when there were files, so a drop without any still
                  // leaves the text empty and shows as "empty", distinct from the initial "none".
                  if (!out.empty()) out += e.x > 0 && e.y > 0 ? "@inside" : "@nowhere";
                  dropped.set(out.empty() ? "empty" : out);
                },
                {.prevent_default = true}),
        ui::el("a").id("outside").attr("href", "https://example.com/lesson?x=1").text("outside"),
        ui::el("p").id("opened").text(opened.read()),
        ui::el("p").id("maximized").text(maximized.read() ? "yes" : "no"),
        ui::el("p").id("drag-source").text(drag_source.read()),
        ui::el("p").id("bridge").text(via_extension() ? "extension" : "scripts"),
        ui::el("button").id("restore").text("restore").on_click([cb = restore] { cb(); }),
        ui::el("input").id("digits").attr("type", "text").value(digits.read()).on("input", [digits](const ui::Event& e) {
          // Text with anything but digits is not stored, so the signal bound to the field keeps
          // its old value: typing "a" after "12" leaves "12". An empty field passes, so the digits
          // can be deleted.
          if (e.value.find_first_not_of("0123456789") == std::string::npos) digits.set(e.value);
        }),
        ui::el("button").id("once").text(std::to_string(once.read())).disabled(once.read() > 0).on_click([once] {
          // The first click makes the count 1, and the render that follows disables the button.
          once.set(once.peek() + 1);
        }),
        ui::el("div").id("hover").style("width:120px;height:40px;background:#e7f1ff").text("hover")
            .on("focus", note("hover-focus")).on("mouseenter", note("enter")).on("mouseleave", note("leave"))
            .child(ui::el("input").id("inner").on("focus", note("focus")).on("blur", note("blur"))),
        ui::el("img").id("pic").attr("src", "zelktest://localhost/dot.svg").attr("width", "8").on("load", note("load")),
        ui::el("img").id("broken").attr("src", "zelktest://localhost/missing.png").attr("width", "8").on("error", note("error")),
        ui::el("p").id("seen").text(seen.read()),
        ui::el("button").id("pick").text("📁 Chọn tệp").on_click([platform, sp, picked] {
          // Runs as a task, so the click handler returns at once instead of waiting for the
          // dialogs.
          sp.spawn(pick_and_ask(platform, picked));
        }),
        ui::el("p").id("picked").text(picked.read()),
        ui::el("form").id("form").child(ui::el("input").id("form-field").attr("type", "text"),
                                        ui::el("button").id("form-send").text("send")),
        // A long-text field shown as line blocks, controlled: a "#" is refused.
        ui::el("fieldset").id("lines-form").disabled(locked.read()).child(
            ui::el("textarea").id("lines").attr("data-zelk-lines", "").attr("rows", "3")
                .attr("placeholder", "Dán văn bản vào đây").value(lines.read())
                .on("input", [lines](const ui::Event& e) {
                  if (e.value.find('#') == std::string::npos) lines.set(e.value);
                })),
        ui::el("button").id("lines-lock").text("lock").on_click([locked] { locked.set(!locked.peek()); }),
        ui::el("p").id("lines-echo").text([&] {
          // Works on a copy and makes line breaks visible, since a paragraph would show them as
          // plain spaces: "a" and "b" on two lines read "a|b".
          std::string out = lines.read();
          std::replace(out.begin(), out.end(), '\n', '|');
          return out;
        }()),
        ui::el("button").id("next-formula").text("next").on_click([formula] { formula.set(formula.peek() + 1); }),
        ui::el("div").id("formula").attr("data-tex", "x^" + std::to_string(formula.read())).child(
            ui::el("code").text("$$ x^" + std::to_string(formula.read()) + " $$")),
    });
  }
};

// Answers by exact path. Each asset leaves a trace that can be checked in the page: a letter
// spacing, a global variable, a load event or a response header. Any other path gets 404, which is
// how the "broken" image comes to log its error event.
ui::webkit::SchemeResponse serve_test_asset(const ui::webkit::SchemeRequest& r) {
  if (r.path == "/style.css") return {200, {{"Content-Type", "text/css"}}, "#app{letter-spacing:3px}"};
  if (r.path == "/probe.js") {
    return {200, {{"Content-Type", "application/javascript"}}, "window.__probe = 'loaded';"};
  }
  if (r.path == "/dot.svg") {
    return {200, {{"Content-Type", "image/svg+xml"}},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><circle cx=\"4\" cy=\"4\" r=\"4\"/></svg>"};
  }
  // The page has another origin than this scheme, so a script may read the body only with
  // Allow-Origin, and the custom header only because Expose-Headers names it.
  if (r.path == "/hello.txt") {
    return {200, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}, {"X-Zelk-Test", "yes"}, {"Access-Control-Expose-Headers", "X-Zelk-Test"}},
            "xin chào"};
  }
  // Allow-Origin is sent here too, so that a fetch sees the status 404 and not just a network
  // error.
  return {404, {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}}, ""};
}

// A page renderer that takes its time, on a worker thread.
ui::webkit::SchemeResponse serve_slowly(const ui::webkit::SchemeRequest& r) {
  // This blocks its thread for 1.5 seconds, which is why main registers the handler with
  // on_worker; on the UI loop it would freeze the window.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return {200, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}, "late " + r.path};
}

// Answers from the UI loop later: "/timer" after a timer, "/dropped" never (the reply is let go).
void serve_later(const ui::webkit::SchemeRequest& r, ui::webkit::SchemeReply reply) {
  if (r.path != "/timer") return;
  // A GLib callback takes only a plain pointer, so the reply moves to the heap to outlive this
  // call. The timer's callback owns it from here on.
  auto* held = new ui::webkit::SchemeReply(std::move(reply));
  g_timeout_add(
      300,
      [](gpointer data) -> gboolean {
        auto* rep = static_cast<ui::webkit::SchemeReply*>(data);
        (*rep)({200, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}, "timer"});
        // Deleted after the answer; removing the source below makes the callback run just once, so
        // the pointer is not used again.
        delete rep;
        return G_SOURCE_REMOVE;
      },
      held);
}

// A small window outside the web view that offers a file for dragging (text/uri-list), like a file manager.
void drag_data_get_cb(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
  // GTK expects the list to end with a null pointer.
  gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

gboolean drag_source_mapped_cb(GtkWidget*, GdkEvent*, gpointer sig) {
  // Tells the page that the window is on the screen, so a driver can wait for "mapped" before it
  // starts to drag.
  static_cast<ui::Signal<std::string>*>(sig)->set("mapped");
  // FALSE lets the event go on to other handlers.
  return FALSE;
}

// The path must be absolute, because g_filename_to_uri returns null for a relative one. The state
// is kept as a bare pointer by the map handler, so it must outlive the window; main's local does.
void open_drag_source(const char* path, ui::Signal<std::string>* state) {
  // A popup is not placed or decorated by the window manager, so it appears at the coordinates
  // asked for, where a driver can find it.
  GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
  // Connected before the window is shown, or the map event could be missed.
  g_signal_connect(win, "map-event", G_CALLBACK(drag_source_mapped_cb), state);
  gtk_window_move(GTK_WINDOW(win), 10, 880);
  gtk_window_set_default_size(GTK_WINDOW(win), 140, 80);
  // A label has no window of its own to receive mouse buttons; the event box around it does, and
  // so it is the drag source.
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  // GTK copies the target entry, so a local one is enough. Only the left button starts a drag, and
  // only copying is offered.
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(drag_data_get_cb), g_filename_to_uri(path, nullptr, nullptr));
  gtk_widget_show_all(win);
}

gboolean window_state_cb(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* sig = static_cast<ui::Signal<bool>*>(data);
  // Tests the one bit for maximised, so changes such as gaining focus set the same value again.
  sig->set((e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  const char* drag_source = nullptr;
  for (int i = 1; i < argc; ++i) {
    automation = automation || std::strcmp(argv[i], "--automation") == 0;
    // Takes the next argument as the file and steps over it, so it is not read as an option.
    // Without a following argument the option is ignored.
    if (std::strcmp(argv[i], "--drag-source") == 0 && i + 1 < argc) drag_source = argv[++i];
  }

  // These are declared before the window, so they are destroyed after it. That matters because the
  // GTK handlers hold the addresses of maximized and drag_state.
  ui::Signal<bool> maximized(false);
  ui::Signal<std::string> opened(std::string("none"));
  ui::Signal<std::string> drag_state(std::string("none"));
  ui::webkit::WindowOptions opts;
  opts.title = "Zelk fixture";
  opts.width = 1280;
  opts.height = 800;
  opts.maximized = true;
  opts.automation = automation;
  // Like the KaTeX head: a style sheet and a deferred script from a custom scheme, and a typesetting hook.
  opts.head =
      "<meta name=\"zelk-head\" content=\"snippet-ok\">\n<style>#app{font-family:sans-serif}</style>\n"
      "<link rel=\"stylesheet\" href=\"zelktest://localhost/style.css\">\n"
      "<script defer src=\"zelktest://localhost/probe.js\"></script>\n"
      "<script>window.zelkTypeset = (el, tex) => { el.textContent = '[' + tex + ']'; "
      "el.setAttribute('data-typeset', '1'); };</script>";
  // Three ways to answer a request: directly, on a worker thread, and later through a reply
  // object.
  opts.schemes.push_back({"zelktest", serve_test_asset});
  opts.schemes.push_back({.name = "zelkslow", .handler = serve_slowly, .on_worker = true});
  opts.schemes.push_back({.name = "zelklater", .async_handler = serve_later});
  // Records the address for the page's "opened" line instead of passing it to a browser, so a
  // click on the outside link can be checked.
  opts.open_external = [opened](const std::string& url) { opened.set(url); };

  ui::webkit::Window win(std::move(opts));
  // Connected before the loop runs, so that the state change from opening maximised reaches the
  // signal too.
  g_signal_connect(win.gtk_window(), "window-state-event", G_CALLBACK(window_state_cb), &maximized);
  GtkWindow* gtk_win = win.gtk_window();
  ui::Callback<void()> restore([gtk_win] { gtk_window_unmaximize(gtk_win); });
  // Refers to the window itself, which stays alive until main returns, after the loop has ended.
  ui::Callback<bool()> via_extension([&win] { return win.uses_web_extension(); });
  win.mount(ui::component(FixtureProps{maximized, opened, drag_state, restore, via_extension}));
  if (drag_source) open_drag_source(drag_source, &drag_state);
  return win.run();
}
