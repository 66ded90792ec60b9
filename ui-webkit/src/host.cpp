// The window, its web view, the app page, custom schemes, navigation policy and the bridge between the runtime
// and the page script.

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "bridge.hpp"
#include "channel.hpp"
#include "ui-webkit/host.hpp"

namespace ui::webkit {

namespace detail {
extern const char* const kShimJs;
}

namespace {

constexpr const char* kAppScheme = "zelk-app";
// How long closing the window waits for worker jobs still under way.
constexpr std::chrono::milliseconds kWorkerGrace{3000};
// Schedulers whose jobs still ran when their window went: kept (never destroyed, which would wait for the jobs)
// to the end of the process, and reachable so that a leak check does not count them.
std::vector<Scheduler*> g_left_running;
constexpr const char* kAppUri = "zelk-app://main/";

std::string html_page(const std::string& head) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += head;
  page += "\n<script>";
  page += detail::kShimJs;
  page += "</script></head><body style=\"margin:0\"><div id=\"zelk-root\"></div></body></html>";
  return page;
}

bool starts_with(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

std::string js_string(JSCValue* obj, const char* name) {
  std::string out;
  JSCValue* v = jsc_value_object_get_property(obj, name);
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

double js_number(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  double out = v && jsc_value_is_number(v) ? jsc_value_to_double(v) : 0;
  if (v) g_object_unref(v);
  return out;
}

bool js_bool(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  bool out = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  return out;
}

std::uint32_t js_uint(JSCValue* v) {
  if (!v || !jsc_value_is_number(v)) return 0;
  double d = jsc_value_to_double(v);
  return d >= 0 && d < 4294967296.0 ? static_cast<std::uint32_t>(d) : 0;
}

// Calls `f(item)` for each element of the array property `name`.
template <class F>
void js_each(JSCValue* obj, const char* name, F&& f) {
  JSCValue* arr = jsc_value_object_get_property(obj, name);
  if (arr && jsc_value_is_array(arr)) {
    JSCValue* len = jsc_value_object_get_property(arr, "length");
    const std::uint32_t n = js_uint(len);
    g_object_unref(len);
    for (std::uint32_t i = 0; i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(arr, i);
      f(item);
      g_object_unref(item);
    }
  }
  if (arr) g_object_unref(arr);
}

}  // namespace

// One open request: the first answer wins (any thread), and is carried to the UI thread, where the window finishes
// the request if it still has it.
// The answer may come after the window (and its scheduler) are gone, so it travels as a GLib idle source.
struct SchemeReply::State {
  using Finish = std::function<void(std::uint64_t, SchemeResponse)>;
  std::uint64_t id = 0;
  std::weak_ptr<Finish> finish;  // gone with the window
  std::atomic<bool> answered{false};

  struct Carried {
    std::weak_ptr<Finish> finish;
    std::uint64_t id;
    SchemeResponse response;
  };
  static gboolean deliver_cb(gpointer data) {
    auto* c = static_cast<Carried*>(data);
    if (auto f = c->finish.lock()) (*f)(c->id, std::move(c->response));
    return G_SOURCE_REMOVE;
  }
  static void free_cb(gpointer data) { delete static_cast<Carried*>(data); }

  void answer(SchemeResponse r) {
    if (answered.exchange(true)) return;
    GSource* src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(src, deliver_cb, new Carried{finish, id, std::move(r)}, free_cb);
    g_source_attach(src, g_main_context_default());
    g_source_unref(src);
  }
  ~State() {
    if (!answered) answer(SchemeResponse{500, {{"Content-Type", "text/plain"}}, {}});
  }
};

void SchemeReply::operator()(SchemeResponse response) const { s_->answer(std::move(response)); }

struct Window::Impl final : Host {
  explicit Impl(WindowOptions o) : options(std::move(o)) {}

  WindowOptions options;
  std::unique_ptr<Scheduler> sched;
  std::unique_ptr<Runtime> rt;
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<Clipboard> clipboard = make_gtk_clipboard();
  std::optional<Node> root;
  bool ready = false;
  bool via_extension = false;  // the page's events come through the web-process extension, and batches go so
  std::unique_ptr<detail::Channel> channel;  // the socket to the extension, once the page has taken it
  bool script_error_reported = false;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GCancellable* cancel = g_cancellable_new();  // cancelled when the window goes, before `this` does
  std::string page;
  bool load_allowed = false;  // set just before the host itself loads the app page
  std::vector<DroppedFile> dropped_files;  // of the drag now over the view, from its text/uri-list

  // Runs before the web view's own handler, which goes on to deliver the drop to the page.
  static void drag_data_received_cb(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer self) {
    auto& files = static_cast<Impl*>(self)->dropped_files;
    // Other targets of the same drag (text/html, ...) leave the files alone.
    gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
    if (!uris) return;
    files.clear();
    for (gchar** u = uris; *u; ++u) {
      gchar* name = g_filename_from_uri(*u, nullptr, nullptr);  // local files only
      if (!name) continue;
      DroppedFile f;
      f.path = name;
      f.name = f.path.filename().string();
      std::error_code ec;
      f.size = std::filesystem::file_size(f.path, ec);
      if (ec) f.size = 0;
      g_free(name);
      files.push_back(std::move(f));
    }
    g_strfreev(uris);
  }

  void load_app_page() {
    load_allowed = true;
    if (view) webkit_web_view_load_uri(view, kAppUri);
  }

  void apply(const EditBatch& batch) override {
    if (!view) return;
    if (via_extension) {
      const std::string json = encode_batch_json(batch);
      // On the page's socket when it is open; else (and if sending on it fails) as a user message.
      if (channel && channel->send(detail::kFrameBatch, json)) return;
      // The message is floating: sending it takes it. No reply is wanted (the extension reports a failure).
      GVariant* text = g_variant_new_string(json.c_str());
      webkit_web_view_send_message_to_page(view, webkit_user_message_new(detail::kBatchMessage, text), cancel,
                                           nullptr, nullptr);
      return;
    }
    std::string js = encode_batch(batch);
    webkit_web_view_evaluate_javascript(view, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                        cancel, script_done_cb, this);
  }

  static void script_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (v) g_object_unref(v);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);  // the window is gone: `data` must not be touched
      return;
    }
    if (error) {
      auto* self = static_cast<Impl*>(data);
      if (!self->script_error_reported) {
        std::fprintf(stderr, "ui-webkit: applying an edit batch failed: %s\n", error->message);
        self->script_error_reported = true;
      }
      g_error_free(error);
    }
  }

  // A page (re)load: a fresh page has no nodes, so the tree starts over with a fresh runtime. The page said so
  // through the channel its events take, and batches go back the same way.
  void page_ready(bool from_extension) {
    ready = true;
    via_extension = from_extension;
    if (from_extension && !channel) open_channel();
    if (!root) return;
    rt = std::make_unique<Runtime>(*this, *sched);
    rt->set_platform(*dialogs, *clipboard);
    Node copy = *root;
    rt->mount(std::move(copy));
  }

  // Opens the socket to the extension and hands it its end. What is sent before it arrives waits in the socket;
  // batches sent as user messages before it are applied before it, since user messages keep their order.
  void open_channel() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;  // user messages
    GUnixFDList* list = g_unix_fd_list_new();
    const bool added = g_unix_fd_list_append(list, fds[1], nullptr) >= 0;  // takes a copy
    ::close(fds[1]);
    if (!added) {
      g_object_unref(list);
      ::close(fds[0]);
      return;
    }
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(detail::kChannelMessage, nullptr, list);
    webkit_web_view_send_message_to_page(view, message, cancel, nullptr, nullptr);  // takes the floating message
    g_object_unref(list);
    channel = std::make_unique<detail::Channel>(
        fds[0], [this](char kind, std::string_view payload) { on_frame(kind, payload); }, [this] { channel.reset(); });
  }

  void on_frame(char kind, std::string_view payload) {
    if (kind != detail::kFrameEvent) return;
    if (const std::optional<detail::EventFields> e = detail::take_event(payload)) deliver(*e);
  }

  void on_message(JSCValue* msg) {
    if (!jsc_value_is_object(msg)) return;
    std::string type = js_string(msg, "type");
    if (type == "__ready") {
      page_ready(false);
      return;
    }
    if (!rt) return;
    HostEvent he;
    JSCValue* target = jsc_value_object_get_property(msg, "target");
    he.target = js_uint(target);
    g_object_unref(target);
    js_each(msg, "path", [&](JSCValue* v) { he.path.push_back(js_uint(v)); });
    Event& e = he.event;
    e.type = std::move(type);
    e.value = js_string(msg, "value");
    e.checked = js_bool(msg, "checked");
    e.key = js_string(msg, "key");
    e.modifiers = {js_bool(msg, "ctrl"), js_bool(msg, "alt"), js_bool(msg, "shift"), js_bool(msg, "meta")};
    e.x = js_number(msg, "x");
    e.y = js_number(msg, "y");
    if (e.type == "drop") {
      // The files of this drop are those the native side received with it; a drop within the page has none.
      if (js_bool(msg, "files")) e.files = std::move(dropped_files);
      dropped_files.clear();
    }
    rt->dispatch(he);
  }

  // An event from the web-process extension, on the socket or as a user message (see bridge.hpp for its shape).
  void on_event(const detail::EventFields& f) {
    if (f.type == "__ready") {
      page_ready(true);
      return;
    }
    if (!rt) return;
    HostEvent he;
    he.target = f.target;
    // The ids on the event's way up, comma-separated.
    const char* const end = f.path.data() + f.path.size();
    for (const char* p = f.path.data(); p < end;) {
      NodeId id = 0;
      const auto [next, ec] = std::from_chars(p, end, id);
      if (ec != std::errc()) break;
      he.path.push_back(id);
      p = next < end && *next == ',' ? next + 1 : next;
    }
    Event& e = he.event;
    e.type = f.type;
    e.value = f.value;
    e.checked = (f.bits & detail::kBitChecked) != 0;
    e.key = f.key;
    e.modifiers = {(f.bits & detail::kBitCtrl) != 0, (f.bits & detail::kBitAlt) != 0,
                   (f.bits & detail::kBitShift) != 0, (f.bits & detail::kBitMeta) != 0};
    e.x = f.x;
    e.y = f.y;
    if (e.type == "drop") {
      if (f.bits & detail::kBitFiles) e.files = std::move(dropped_files);
      dropped_files.clear();
    }
    rt->dispatch(he);
  }

  void deliver(const detail::EventFields& f) {
    try {
      on_event(f);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ui-webkit: event handler failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "ui-webkit: event handler failed\n");
    }
  }

  // An event as a user message: its parameters of kEventType.
  void deliver(GVariant* params) {
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(detail::kEventType))) return;
    const char* type = nullptr;
    const char* path = nullptr;
    const char* value = nullptr;
    const char* key = nullptr;
    guint32 target = 0, bits = 0;
    double x = 0, y = 0;
    g_variant_get(params, "(&su&su&s&sdd)", &type, &target, &path, &bits, &value, &key, &x, &y);
    deliver(detail::EventFields{type, target, path, bits, value, key, x, y});
  }

  static gboolean user_message_cb(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), detail::kEventMessage) != 0) return FALSE;
    static_cast<Impl*>(data)->deliver(webkit_user_message_get_parameters(message));
    return TRUE;
  }

  static void message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    try {
      static_cast<Impl*>(data)->on_message(webkit_javascript_result_get_js_value(result));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ui-webkit: event handler failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "ui-webkit: event handler failed\n");
    }
  }

  static void finish(WebKitURISchemeRequest* request, const SchemeResponse& r) {
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : r.headers) {
      soup_message_headers_append(headers, k.c_str(), v.c_str());
      if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(resp, v.c_str());
      }
    }
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Requests answered later, by id; finished on the UI thread by `finish_open` or, when the window goes, with an
  // error.
  std::unordered_map<std::uint64_t, WebKitURISchemeRequest*> open_requests;
  std::uint64_t next_request = 1;
  std::shared_ptr<std::function<void(std::uint64_t, SchemeResponse)>> finish_open =
      std::make_shared<std::function<void(std::uint64_t, SchemeResponse)>>([this](std::uint64_t id, SchemeResponse r) {
        auto it = open_requests.find(id);
        if (it == open_requests.end()) return;
        WebKitURISchemeRequest* request = it->second;
        open_requests.erase(it);
        finish(request, r);
        g_object_unref(request);
      });

  SchemeReply open_request(WebKitURISchemeRequest* request) {
    auto st = std::make_shared<SchemeReply::State>();
    st->id = next_request++;
    st->finish = finish_open;
    open_requests.emplace(st->id, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return SchemeReply(std::move(st));
  }

  void close_open_requests() {
    finish_open.reset();
    for (auto& [id, request] : open_requests) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the window was closed");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      g_object_unref(request);
    }
    open_requests.clear();
  }

  static SchemeResponse answer_safely(const SchemeHandler& handler, const SchemeRequest& req) {
    try {
      return handler(req);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ui-webkit: handler for %s failed: %s\n", req.uri.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "ui-webkit: handler for %s failed\n", req.uri.c_str());
    }
    return SchemeResponse{500, {{"Content-Type", "text/plain"}}, {}};
  }

  void serve(WebKitURISchemeRequest* request, const Scheme* scheme) {
    // Only our own page is served.
    if (webkit_uri_scheme_request_get_web_view(request) != view) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not this window's page");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    SchemeRequest req;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.uri = uri ? uri : "";
    req.path = path && *path ? path : "/";
    req.method = method ? method : "GET";
    SchemeResponse resp;
    if (!scheme) {
      if (req.path == "/") {
        resp.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        resp.body = page;
      } else {
        resp.status = 404;
        resp.headers = {{"Content-Type", "text/plain"}};
      }
    } else if (scheme->async_handler) {
      SchemeReply reply = open_request(request);
      try {
        scheme->async_handler(req, reply);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ui-webkit: handler for %s failed: %s\n", req.uri.c_str(), e.what());
        reply(SchemeResponse{500, {{"Content-Type", "text/plain"}}, {}});
      } catch (...) {
        reply(SchemeResponse{500, {{"Content-Type", "text/plain"}}, {}});
      }
      return;
    } else if (scheme->on_worker) {
      SchemeReply reply = open_request(request);
      sched->run_on_worker([handler = scheme->handler, req = std::move(req), reply] { reply(answer_safely(handler, req)); });
      return;
    } else {
      resp = answer_safely(scheme->handler, req);
    }
    finish(request, resp);
  }

  struct SchemeCtx {
    Impl* self;
    const Scheme* scheme;  // null: the app page
  };
  std::vector<std::unique_ptr<SchemeCtx>> scheme_ctx;

  static void scheme_cb(WebKitURISchemeRequest* request, gpointer data) {
    auto* ctx = static_cast<SchemeCtx*>(data);
    ctx->self->serve(request, ctx->scheme);
  }

  void open_external(const char* uri) {
    if (options.open_external) {
      options.open_external(uri);
      return;
    }
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &err)) {
      std::fprintf(stderr, "ui-webkit: cannot open %s: %s\n", uri, err ? err->message : "unknown error");
      if (err) g_error_free(err);
    }
  }

  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    // The page is loaded by the host only: a form submission, a reload or a script's navigation would start
    // the page over and lose every state.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        ((self->load_allowed && g_strcmp0(uri, kAppUri) == 0) || g_strcmp0(uri, "about:blank") == 0)) {
      if (g_strcmp0(uri, kAppUri) == 0) self->load_allowed = false;
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (starts_with(uri, "http://") || starts_with(uri, "https://")) self->open_external(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static WebKitWebView* automation_view_cb(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }

  static void automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "zelk");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view_cb), data);
  }

  // A crashed page is loaded again; its ready message mounts the tree anew.
  static void web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    std::fprintf(stderr, "ui-webkit: the page's process ended (%s); reloading\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    static_cast<Impl*>(data)->channel.reset();  // the new process gets a socket of its own when it is ready
    static_cast<Impl*>(data)->load_app_page();
  }

  // GTK destroys the view with the window: nothing may reach it afterwards.
  static void destroy_cb(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->view) {
      g_signal_handlers_disconnect_by_data(self->view, self);
      self->view = nullptr;
    }
    self->channel.reset();
    self->window = nullptr;
    gtk_main_quit();
  }
};

Window::Window(WindowOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  static bool gtk_ready = false;
  if (!gtk_ready) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    gtk_ready = true;
  }
  Impl& m = *impl_;
  m.sched = make_glib_scheduler();
  m.page = html_page(m.options.head);

  m.context = webkit_web_context_new();
  // Without the extension (not found, or turned off) the page talks through a script message handler and
  // evaluated scripts instead.
  const std::filesystem::path extension_dir = web_extension_directory(web_extension_candidates());
  if (!extension_dir.empty()) webkit_web_context_set_web_extensions_directory(m.context, extension_dir.c_str());
  if (m.options.automation) {
    webkit_web_context_set_automation_allowed(m.context, TRUE);
    g_signal_connect(m.context, "automation-started", G_CALLBACK(Impl::automation_started_cb), &m);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m.context);
  auto add_scheme = [&](const std::string& name, const Scheme* scheme) {
    m.scheme_ctx.push_back(std::make_unique<Impl::SchemeCtx>(Impl::SchemeCtx{&m, scheme}));
    webkit_web_context_register_uri_scheme(m.context, name.c_str(), Impl::scheme_cb, m.scheme_ctx.back().get(),
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  };
  add_scheme(kAppScheme, nullptr);
  for (const auto& s : m.options.schemes) add_scheme(s.name, &s);

  m.content = webkit_user_content_manager_new();
  g_signal_connect(m.content, "script-message-received::zelk", G_CALLBACK(Impl::message_cb), &m);
  webkit_user_content_manager_register_script_message_handler(m.content, "zelk");

  m.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m.context, "user-content-manager",
                                        m.content, "is-controlled-by-automation",
                                        m.options.automation ? TRUE : FALSE, nullptr));
  g_signal_connect(m.view, "decide-policy", G_CALLBACK(Impl::decide_policy_cb), &m);
  g_signal_connect(m.view, "web-process-terminated", G_CALLBACK(Impl::web_process_terminated_cb), &m);
  g_signal_connect(m.view, "drag-data-received", G_CALLBACK(Impl::drag_data_received_cb), &m);
  g_signal_connect(m.view, "user-message-received", G_CALLBACK(Impl::user_message_cb), &m);

  m.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(m.window), m.options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m.window), m.options.width, m.options.height);
  if (m.options.maximized) gtk_window_maximize(GTK_WINDOW(m.window));
  gtk_container_add(GTK_CONTAINER(m.window), GTK_WIDGET(m.view));
  g_signal_connect(m.window, "destroy", G_CALLBACK(Impl::destroy_cb), &m);

  m.dialogs = make_gtk_dialogs(GTK_WINDOW(m.window));
  m.load_app_page();
}

Window::~Window() {
  Impl& m = *impl_;
  g_cancellable_cancel(m.cancel);
  g_object_unref(m.cancel);
  m.channel.reset();
  m.rt.reset();
  m.close_open_requests();
  if (m.content) {
    webkit_user_content_manager_unregister_script_message_handler(m.content, "zelk");
    g_signal_handlers_disconnect_by_data(m.content, &m);
  }
  if (m.view) g_signal_handlers_disconnect_by_data(m.view, &m);
  if (m.window) {
    g_signal_handlers_disconnect_by_data(m.window, &m);
    gtk_widget_destroy(m.window);
  }
  if (m.context) {
    g_signal_handlers_disconnect_by_data(m.context, &m);
    g_object_unref(m.context);
  }
  if (m.content) g_object_unref(m.content);
  // A worker job that does not end (a read stuck on a device, a conversion of minutes) must not keep the program
  // from exiting: after a short grace the scheduler is left to the end of the process with the job.
  if (m.sched && !stop_glib_workers(*m.sched, kWorkerGrace)) {
    std::fprintf(stderr, "ui-webkit: a worker job still runs at exit; not waiting for it\n");
    g_left_running.push_back(m.sched.release());
  }
}

void Window::mount(Node root) {
  impl_->root = std::move(root);
  if (impl_->ready) impl_->page_ready(impl_->via_extension);
}

bool Window::uses_web_extension() const { return impl_->ready && impl_->via_extension; }

std::vector<std::filesystem::path> web_extension_candidates() {
  std::vector<std::filesystem::path> out;
  if (const char* env = std::getenv("ZELK_WEB_EXTENSION_DIR")) {
    if (!*env) return out;  // set and empty: no extension
    out.emplace_back(env);
  }
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    out.push_back(exe.parent_path() / "web-extension");
    out.push_back(exe.parent_path().parent_path() / "lib" / "zelk" / "web-extension");
  }
#ifdef ZELK_WEB_EXTENSION_BUILD_DIR
  out.emplace_back(ZELK_WEB_EXTENSION_BUILD_DIR);
#endif
  return out;
}

std::filesystem::path web_extension_directory(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / detail::kExtensionFile, ec)) return dir;
  }
  return {};
}

std::string system_font_family() {
  if (!gdk_display_get_default()) return {};
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return {};
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  std::string family;
  if (name) {
    PangoFontDescription* description = pango_font_description_from_string(name);
    if (const char* f = pango_font_description_get_family(description)) family = f;
    pango_font_description_free(description);
    g_free(name);
  }
  return family;
}

int Window::run() {
  gtk_widget_show_all(impl_->window);
  gtk_main();
  return 0;
}

void Window::close() {
  if (impl_->window) gtk_window_close(GTK_WINDOW(impl_->window));
}

Runtime& Window::runtime() {
  if (!impl_->rt) throw std::logic_error("the page is not ready yet");
  return *impl_->rt;
}

Scheduler& Window::scheduler() { return *impl_->sched; }
Dialogs& Window::dialogs() { return *impl_->dialogs; }
void Window::set_dialogs(std::unique_ptr<Dialogs> d) {
  impl_->dialogs = std::move(d);
  if (impl_->rt) impl_->rt->set_platform(*impl_->dialogs, *impl_->clipboard);
}
Clipboard& Window::clipboard() { return *impl_->clipboard; }
GtkWindow* Window::gtk_window() const { return GTK_WINDOW(impl_->window); }
WebKitWebView* Window::web_view() const { return impl_->view; }

}  // namespace ui::webkit
