// The window's web-process extension: loaded by WebKit into the page's process, it carries the page script's events
// to the window and the window's edit batches to the page script as user messages, so that neither direction
// goes through a script message handler or an evaluated script. Only the main frame of the app page gets the
// bridge; any other page or frame sees nothing of it.

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bridge.hpp"
#include "channel.hpp"

namespace {

using namespace ui::webkit::detail;

// One page's bridge: the page's script context and its apply function, both of the document now shown.
struct PageBridge {
  WebKitWebPage* page = nullptr;  // owns this (object data)
  JSCContext* context = nullptr;
  JSCValue* apply = nullptr;  // __zelk.applyText, looked up at the first batch of a document
  std::unique_ptr<Channel> channel;  // the window's socket, once it sent it; it outlives the page's documents
  bool error_reported = false;

  void reset(JSCContext* fresh) {
    if (apply) g_object_unref(apply);
    apply = nullptr;
    if (context) g_object_unref(context);
    context = fresh;
  }
  ~PageBridge() {
    channel.reset();
    reset(nullptr);
  }

  static void free_cb(gpointer data) { delete static_cast<PageBridge*>(data); }
};

// Called by the page script: post(type, target, path, bits, value, key, x, y).
void post_cb(const char* type, guint target, const char* path, guint bits, const char* value, const char* key,
             double x, double y, gpointer data) {
  auto* bridge = static_cast<PageBridge*>(data);
  type = type ? type : "";
  path = path ? path : "";
  value = value ? value : "";
  key = key ? key : "";
  if (bridge->channel) {
    std::string bytes;
    put_event(bytes, {type, target, path, bits, value, key, x, y});
    if (bridge->channel->send(kFrameEvent, bytes)) return;
  }
  // No reply is wanted.
  GVariant* params = g_variant_ref_sink(g_variant_new(kEventType, type, target, path, bits, value, key, x, y));
  webkit_web_page_send_message_to_view(bridge->page, webkit_user_message_new(kEventMessage, params), nullptr,
                                       nullptr, nullptr);
  g_variant_unref(params);
}

void report_once(PageBridge& bridge, const char* what) {
  if (bridge.error_reported) return;
  bridge.error_reported = true;
  std::fprintf(stderr, "ui-webkit: applying an edit batch failed: %s\n", what);
}

// Hands a batch's JSON text to the page script.
void apply_batch(PageBridge& bridge, std::string_view json) {
  if (!bridge.context) return;
  if (!bridge.apply) {
    JSCValue* zelk = jsc_context_get_value(bridge.context, "__zelk");
    if (jsc_value_is_object(zelk)) {
      JSCValue* f = jsc_value_object_get_property(zelk, "applyText");
      if (jsc_value_is_function(f)) bridge.apply = f;
      else g_object_unref(f);
    }
    g_object_unref(zelk);
    if (!bridge.apply) {
      report_once(bridge, "the page has no apply function");
      return;
    }
  }
  // The text goes into the script's string straight from where it is (it has no terminating NUL on the socket).
  GBytes* bytes = g_bytes_new_static(json.data(), json.size());
  JSCValue* text = jsc_value_new_string_from_bytes(bridge.context, bytes);
  g_bytes_unref(bytes);
  JSCValue* result = jsc_value_function_call(bridge.apply, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  g_object_unref(text);
  if (result) g_object_unref(result);
  if (JSCException* e = jsc_context_get_exception(bridge.context)) {
    char* text = jsc_exception_report(e);
    report_once(bridge, text ? text : jsc_exception_get_message(e));
    g_free(text);
    jsc_context_clear_exception(bridge.context);
  }
}

// The window's socket: from now on batches come on it and events go on it. When it closes (the window went, or
// the socket failed) events go as user messages again.
void take_channel(PageBridge& bridge, WebKitUserMessage* message) {
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  const int fd = list && g_unix_fd_list_get_length(list) == 1 ? g_unix_fd_list_get(list, 0, nullptr) : -1;
  if (fd < 0) {
    std::fprintf(stderr, "ui-webkit: the window's socket did not arrive; staying with user messages\n");
    return;
  }
  PageBridge* b = &bridge;
  bridge.channel = std::make_unique<Channel>(
      fd,
      [b](char kind, std::string_view payload) {
        if (kind == kFrameBatch) apply_batch(*b, payload);
      },
      [b] { b->channel.reset(); });
}

gboolean message_cb(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
  auto& bridge = *static_cast<PageBridge*>(data);
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, kChannelMessage) == 0) {
    take_channel(bridge, message);
    return TRUE;
  }
  if (std::strcmp(name, kBatchMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    gsize size = 0;
    const char* json = g_variant_get_string(params, &size);
    apply_batch(bridge, std::string_view(json, size));
  }
  return TRUE;
}

// A new document in a frame: the app page's main frame gets the native post function before its script runs.
void window_cleared_cb(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  auto* bridge = static_cast<PageBridge*>(g_object_get_data(G_OBJECT(page), "zelk-bridge"));
  if (!bridge || !webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || std::strncmp(uri, kAppSchemePrefix, std::strlen(kAppSchemePrefix)) != 0) {
    bridge->reset(nullptr);
    return;
  }
  JSCContext* context = webkit_frame_get_js_context(frame);
  bridge->reset(context);
  JSCValue* post = jsc_value_new_function(context, kNativePost, G_CALLBACK(post_cb), bridge, nullptr, G_TYPE_NONE,
                                          8, G_TYPE_STRING, G_TYPE_UINT, G_TYPE_STRING, G_TYPE_UINT, G_TYPE_STRING,
                                          G_TYPE_STRING, G_TYPE_DOUBLE, G_TYPE_DOUBLE);
  jsc_context_set_value(context, kNativePost, post);
  g_object_unref(post);
}

void page_created_cb(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* bridge = new PageBridge;
  bridge->page = page;
  g_object_set_data_full(G_OBJECT(page), "zelk-bridge", bridge, PageBridge::free_cb);
  g_signal_connect(page, "user-message-received", G_CALLBACK(message_cb), bridge);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created_cb), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_cleared_cb),
                   nullptr);
}
