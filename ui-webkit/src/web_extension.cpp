// The window's web-process extension: loaded by WebKit into the page's process, it carries the page script's events
// to the window and the window's edit batches to the page script as user messages, so that neither direction
// goes through a script message handler or an evaluated script. Only the main frame of the app page gets the
// bridge; any other page or frame sees nothing of it.

#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstring>

#include "bridge.hpp"

namespace {

using namespace ui::webkit::detail;

// One page's bridge: the page's script context and its apply function, both of the document now shown.
struct PageBridge {
  WebKitWebPage* page = nullptr;  // owns this (object data)
  JSCContext* context = nullptr;
  JSCValue* apply = nullptr;  // __zelk.applyText, looked up at the first batch of a document
  bool error_reported = false;

  void reset(JSCContext* fresh) {
    if (apply) g_object_unref(apply);
    apply = nullptr;
    if (context) g_object_unref(context);
    context = fresh;
  }
  ~PageBridge() { reset(nullptr); }

  static void free_cb(gpointer data) { delete static_cast<PageBridge*>(data); }
};

// Called by the page script: post(type, target, path, bits, value, key, x, y).
void post_cb(const char* type, guint target, const char* path, guint bits, const char* value, const char* key,
             double x, double y, gpointer data) {
  auto* bridge = static_cast<PageBridge*>(data);
  GVariant* params = g_variant_new(kEventType, type ? type : "", target, path ? path : "", bits, value ? value : "",
                                   key ? key : "", x, y);
  // The message is floating: sending it takes it. No reply is wanted.
  webkit_web_page_send_message_to_view(bridge->page, webkit_user_message_new(kEventMessage, params), nullptr,
                                       nullptr, nullptr);
}

void report_once(PageBridge& bridge, const char* what) {
  if (bridge.error_reported) return;
  bridge.error_reported = true;
  std::fprintf(stderr, "ui-webkit: applying an edit batch failed: %s\n", what);
}

void apply_batch(PageBridge& bridge, GVariant* params) {
  if (!bridge.context || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return;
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
  JSCValue* result = jsc_value_function_call(bridge.apply, G_TYPE_STRING, g_variant_get_string(params, nullptr),
                                             G_TYPE_NONE);
  if (result) g_object_unref(result);
  if (JSCException* e = jsc_context_get_exception(bridge.context)) {
    char* text = jsc_exception_report(e);
    report_once(bridge, text ? text : jsc_exception_get_message(e));
    g_free(text);
    jsc_context_clear_exception(bridge.context);
  }
}

gboolean message_cb(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
  if (std::strcmp(webkit_user_message_get_name(message), kBatchMessage) != 0) return FALSE;
  apply_batch(*static_cast<PageBridge*>(data), webkit_user_message_get_parameters(message));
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
