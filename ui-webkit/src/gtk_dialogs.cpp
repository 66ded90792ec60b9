// The native dialogs (GtkFileChooserNative for opening one file, a GtkMessageDialog for Yes/No questions) and the
// system clipboard.

#include <gtk/gtk.h>

#include "ui-webkit/host.hpp"

namespace ui::webkit {

namespace {

// Carries the callback through the signal's untyped data pointer; `open_file` allocates it and
// `file_response_cb` frees it.
struct FileRequest {
  std::function<void(std::optional<std::filesystem::path>)> done;
};

// Ends the request with the chosen path, or with nothing when the user cancels or the choice has
// no local file name.
void file_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* req = static_cast<FileRequest*>(data);
  std::optional<std::filesystem::path> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  // The callback is moved out and both request and dialog are released before it runs, so it may
  // open another dialog, and an exception from it leaks neither.
  auto done = std::move(req->done);
  delete req;
  // Drops the reference `open_file` got on creating the dialog; a native dialog is not a widget,
  // so it is not destroyed like one.
  g_object_unref(dialog);
  if (done) done(std::move(picked));
}

struct ConfirmRequest {
  std::function<void(bool)> done;
};

// Only the Yes button gives true; No, Escape and closing the box all count as no.
void confirm_response_cb(GtkDialog* dialog, gint response, gpointer data) {
  auto* req = static_cast<ConfirmRequest*>(data);
  auto done = std::move(req->done);
  delete req;
  // GTK owns a toplevel widget, so it is destroyed rather than unreferenced. `response` is a plain
  // number and stays usable after it.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (done) done(response == GTK_RESPONSE_YES);
}

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}

  // Returns as soon as the dialog is shown; `done` is called later, from the main loop.
  void open_file(const OpenFileOptions& options,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.c_str(), parent_,
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating reference
    }
    // The handler deletes this request, so it must run just once per dialog; the first response
    // also drops the dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(file_response_cb), new FileRequest{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void confirm(const std::string& title, const std::string& message, std::function<void(bool)> done) override {
    // The title goes through "%s" because GTK takes a printf format here: a title like "Delete
    // 100%?" would otherwise be misread.
    GtkWidget* dialog = gtk_message_dialog_new(parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", title.c_str());
    // The title also names the box's window, as a message box's caption does.
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (!message.empty()) {
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(confirm_response_cb), new ConfirmRequest{std::move(done)});
    gtk_widget_show(dialog);
  }

 private:
  // Borrowed: no reference is taken or released here.
  GtkWindow* parent_;
};

struct TextRequest {
  std::function<void(std::optional<std::string>)> done;
};

// GTK calls this once per request, with null when the clipboard has no text to give; an empty
// string is still an answer. The text is copied because it belongs to GTK and is valid only during
// the call.
void text_received_cb(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<TextRequest> req(static_cast<TextRequest*>(data));
  std::optional<std::string> out;
  if (text) out = std::string(text);
  if (req->done) req->done(std::move(out));
}

class GtkSystemClipboard final : public Clipboard {
 public:
  void write_text(const std::string& text) override {
    // GTK copies the text, so the caller's string need not outlive the call.
    gtk_clipboard_set_text(board(), text.data(), static_cast<gint>(text.size()));
  }
  void read_text(std::function<void(std::optional<std::string>)> done) override {
    // The owner of the clipboard may be another program, so the text comes through a callback
    // instead of a return value.
    gtk_clipboard_request_text(board(), text_received_cb, new TextRequest{std::move(done)});
  }

 private:
  // The clipboard of explicit copy and paste, not the primary selection that follows the mouse.
  // GTK owns the object, so it is never unreferenced here.
  static GtkClipboard* board() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs(GtkWindow* parent) { return std::make_unique<GtkDialogs>(parent); }
std::unique_ptr<Clipboard> make_gtk_clipboard() { return std::make_unique<GtkSystemClipboard>(); }

}  // namespace ui::webkit
