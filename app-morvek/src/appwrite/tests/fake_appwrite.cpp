/*
 * Runs an in-process libsoup server that plays the document service, with a byte relay in front of
 * it. The client connects to the relay, which stores its bytes and passes them on; when libsoup
 * delivers a request, handle() finds the stored bytes by remote port, takes the head from them
 * exactly as sent, records the request and calls answer(). That applies a configured fault first,
 * then the key check, then the route over in-memory collections. Everything runs as GLib main-loop
 * callbacks without locks, so nothing moves unless the test iterates the loop, as run_until does.
 */
#include "fake_appwrite.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>

namespace app::appwrite::testing {

namespace {

// Requests of the tests go to the loopback fake directly, never through a proxy named by the environment.
[[maybe_unused]] const bool kNoProxy = [] {
  // Both letter cases are cleared because environment names are case-sensitive on Unix and either
  // spelling may be honoured.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    unsetenv(name);
  return true;
}();

std::string error_body(std::string_view message, std::string_view type, unsigned code) {
  json::Object o{{"message", std::string(message)}, {"type", std::string(type)}, {"code", json::Value(code)}};
  return json::write(json::Value(std::move(o)));
}

// Empty parts are kept: "/v1/x" gives "", "v1" and "x", and empty text gives one empty part. The
// loop runs one step past the last character to flush the final part.
std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == by) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// g_uri_unescape_string returns null for an invalid escape, which becomes "" here. The result
// belongs to the caller and is freed after the copy.
std::string unescape(const std::string& text) {
  gchar* raw = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = raw != nullptr ? raw : "";
  g_free(raw);
  return out;
}

// Null covers both a missing key and a value that is not a string. The pointer refers into v and
// must not outlive it.
const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr ? m->as_string() : nullptr;
}

}  // namespace

// Relay: accepts the client's connections on its own port, opens one connection to the server for each, and
// copies bytes both ways, keeping the client's bytes per connection (keyed by the local port of the connection
// to the server, which is what the server sees as the remote port).
struct FakeAppwrite::Relay {
  struct Connection {
    std::string bytes;        // everything the client sent
    // Also the index of the next head to read, since a kept-alive connection carries several
    // requests in one byte string.
    std::size_t handled = 0;  // requests of it the server has answered
  };
  using Raw = std::map<unsigned, std::shared_ptr<Connection>>;

  GSocketService* service = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  unsigned port = 0;
  unsigned upstream_port = 0;
  // Shared with connects in progress, so one that finishes after the relay is destroyed does not
  // touch a dead map.
  std::shared_ptr<Raw> raw = std::make_shared<Raw>();

  // Copies one direction of a connection. It owns itself: made with new, it is deleted by
  // whichever callback sees the end, and holds a reference on both sockets until then. Read and
  // write alternate, so one buffer is enough.
  struct Pump {
    GCancellable* cancellable;
    GSocketConnection* from;
    GSocketConnection* to;
    std::shared_ptr<Connection> record;  // null for the server-to-client direction
    char buffer[16384];

    ~Pump() {
      g_object_unref(from);
      g_object_unref(to);
      g_object_unref(cancellable);
    }
    static void start(Pump* p) {
      g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(p->from)), p->buffer, sizeof p->buffer,
                                G_PRIORITY_DEFAULT, p->cancellable, read_cb, p);
    }
    static void read_cb(GObject* stream, GAsyncResult* result, gpointer data) {
      auto* p = static_cast<Pump*>(data);
      gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
      // 0 is the end of the stream and a negative count an error, which includes a cancelled read.
      if (n <= 0 || g_cancellable_is_cancelled(p->cancellable)) {
        // One side closed: close the other so the peer sees the end too.
        g_io_stream_close(G_IO_STREAM(p->to), nullptr, nullptr);
        delete p;
        return;
      }
      // Stored before forwarding: the server may handle the request as soon as the bytes arrive,
      // and handle() must find the head here.
      if (p->record) p->record->bytes.append(p->buffer, static_cast<std::size_t>(n));
      g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(p->to)), p->buffer,
                                      static_cast<gsize>(n), G_PRIORITY_DEFAULT, p->cancellable, write_cb, p);
    }
    static void write_cb(GObject* stream, GAsyncResult* result, gpointer data) {
      auto* p = static_cast<Pump*>(data);
      if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr) ||
          g_cancellable_is_cancelled(p->cancellable)) {
        g_io_stream_close(G_IO_STREAM(p->from), nullptr, nullptr);
        delete p;
        return;
      }
      // The next read starts after the whole block is written; an earlier one would overwrite
      // bytes still being sent.
      start(p);
    }
  };

  struct Accepted {
    GCancellable* cancellable;
    GSocketConnection* client;
    std::shared_ptr<Raw> raw;
  };

  // Port 0 lets the system pick a free port, which effective reports back, so parallel test runs
  // do not compete for a fixed one. If listening fails, port stays 0.
  explicit Relay(unsigned server_port) : upstream_port(server_port) {
    service = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* effective = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, &effective, nullptr);
    if (effective != nullptr) {
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
      g_object_unref(effective);
    }
    g_object_unref(address);
    g_object_unref(loopback);
    g_signal_connect(service, "incoming", G_CALLBACK(incoming_cb), this);
    g_socket_service_start(service);
  }

  // Cancelling does not wait. Pumps and pending connects hold their own references and free
  // themselves when their callbacks next run in the main loop, without needing the relay.
  ~Relay() {
    g_cancellable_cancel(cancellable);
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_object_unref(service);
    g_object_unref(cancellable);
  }

  static gboolean incoming_cb(GSocketService*, GSocketConnection* client, GObject*, gpointer data) {
    auto* self = static_cast<Relay*>(data);
    // The connection must outlive this signal handler, hence the extra reference. Accepted carries
    // no pointer to the relay, because the connect may finish after the relay has gone.
    auto* accepted = new Accepted{G_CANCELLABLE(g_object_ref(self->cancellable)),
                                  G_SOCKET_CONNECTION(g_object_ref(client)), self->raw};
    GSocketClient* connector = g_socket_client_new();
    g_socket_client_set_enable_proxy(connector, FALSE);
    g_socket_client_connect_to_host_async(connector, "127.0.0.1", static_cast<guint16>(self->upstream_port),
                                          self->cancellable, connected_cb, accepted);
    g_object_unref(connector);
    return TRUE;
  }

  static void connected_cb(GObject* connector, GAsyncResult* result, gpointer data) {
    // The unique_ptr frees the struct alone; its GObject references are released by hand on
    // failure or handed to the pumps.
    std::unique_ptr<Accepted> a(static_cast<Accepted*>(data));
    GSocketConnection* upstream = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(connector), result, nullptr);
    if (upstream == nullptr || g_cancellable_is_cancelled(a->cancellable)) {
      if (upstream != nullptr) g_object_unref(upstream);
      g_object_unref(a->client);
      g_object_unref(a->cancellable);
      return;
    }
    unsigned local_port = 0;
    if (GSocketAddress* local = g_socket_connection_get_local_address(upstream, nullptr)) {
      local_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
      g_object_unref(local);
    }
    // Entered in the map before the pumps start, so no request can reach the server without a
    // record. A port used again replaces the record of its earlier connection.
    auto record = std::make_shared<Connection>();
    (*a->raw)[local_port] = record;
    auto* up = new Pump{G_CANCELLABLE(g_object_ref(a->cancellable)), G_SOCKET_CONNECTION(g_object_ref(a->client)),
                        G_SOCKET_CONNECTION(g_object_ref(upstream)), record, {}};
    // This pump takes over the references held by upstream and a->client, while the other one took
    // new ones. Each socket therefore lives until both pumps are gone.
    auto* down = new Pump{G_CANCELLABLE(g_object_ref(a->cancellable)), upstream, a->client, nullptr, {}};
    g_object_unref(a->cancellable);
    Pump::start(up);
    Pump::start(down);
  }
};

namespace {

struct RawHead {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The n-th request head (from 0) in the bytes of one connection.
std::optional<RawHead> nth_head(const std::string& raw, std::size_t n) {
  std::size_t pos = 0;
  // Heads are walked from the start because each position depends on the body before it. With the
  // blank line found at 100 and a Content-Length of 20, the next head starts at 100 + 4 + 20 =
  // 124; without that header the body counts as empty.
  for (std::size_t i = 0;; ++i) {
    const std::size_t end = raw.find("\r\n\r\n", pos);
    if (end == std::string::npos) return std::nullopt;
    RawHead head;
    std::size_t length = 0;
    std::size_t line_start = pos;
    bool first = true;
    while (line_start < end) {
      // This always finds a line end: the last header's is the first half of the blank-line mark
      // at end. line_start then becomes end + 2 and the loop stops.
      std::size_t line_end = raw.find("\r\n", line_start);
      std::string line = raw.substr(line_start, line_end - line_start);
      line_start = line_end + 2;
      if (first) {
        auto parts = split(line, ' ');
        if (parts.size() != 3) return std::nullopt;
        head.method = parts[0];
        head.target = parts[1];
        first = false;
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) return std::nullopt;
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
      head.headers.emplace_back(std::move(name), std::move(value));
    }
    if (i == n) return head;
    pos = end + 4 + length;
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return v;
  return std::nullopt;
}

// Names are compared with exact case, unlike in header(), so a change in the spelling sent becomes
// visible. The order of sending is kept.
std::vector<std::pair<std::string, std::string>> RecordedRequest::app_headers() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : headers)
    if (h.first == "Content-Type" || h.first == "X-Appwrite-Project" || h.first == "X-Appwrite-Key") out.push_back(h);
  return out;
}

// The server must listen before the relay is built, because the relay needs the port the system
// chose. The null path below makes the handler receive requests for every path.
FakeAppwrite::FakeAppwrite() {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  server_ = server;
  soup_server_add_handler(server, nullptr, reinterpret_cast<SoupServerCallback>(&FakeAppwrite::handle_cb), this,
                          nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GError* error = nullptr;
  if (!soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error)) {
    ADD_FAILURE() << "fake server cannot listen: " << error->message;
    g_clear_error(&error);
  }
  g_object_unref(address);
  g_object_unref(loopback);
  GSList* uris = soup_server_get_uris(server);
  if (uris != nullptr) server_port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  relay_ = std::make_unique<Relay>(server_port_);
}

// Timers go first, since their callbacks use this object; removing one also frees its pending
// data. The relay then stops feeding the server, and stalled messages lose their extra reference
// before the server is released.
FakeAppwrite::~FakeAppwrite() {
  for (unsigned source : delays_) g_source_remove(source);
  relay_.reset();
  auto* server = static_cast<SoupServer*>(server_);
  soup_server_disconnect(server);
  for (void* msg : stalled_) g_object_unref(msg);
  g_object_unref(server);
}

std::string FakeAppwrite::endpoint() const { return "http://127.0.0.1:" + std::to_string(relay_->port) + "/v1"; }

AppwriteConfig FakeAppwrite::config() const {
  return AppwriteConfig{endpoint(), kProject, kKey, kDatabase, "Lessons", "CurriculumGraphs", "CurriculumNodes",
                        "CurriculumEdges"};
}

void FakeAppwrite::put(const std::string& collection, json::Value document) {
  collections_[collection].push_back(std::move(document));
}

// Returns a copy, and looks up with find so that asking for an unknown collection does not create
// it.
std::vector<json::Value> FakeAppwrite::documents(const std::string& collection) const {
  auto it = collections_.find(collection);
  return it == collections_.end() ? std::vector<json::Value>{} : it->second;
}

void FakeAppwrite::handle_cb(void*, void* msg, const char*, GHashTable*, gpointer self) {
  static_cast<FakeAppwrite*>(self)->handle(msg);
}

void FakeAppwrite::handle(void* raw) {
  auto* msg = static_cast<SoupServerMessage*>(raw);
  RecordedRequest req;
  unsigned remote_port = 0;
  if (GSocketAddress* remote = soup_server_message_get_remote_address(msg))
    remote_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
  auto bytes = relay_->raw->find(remote_port);
  std::optional<RawHead> head;
  // The post-increment gives head 0 to the first request on a connection and head 1 to the next.
  if (bytes != relay_->raw->end()) head = nth_head(bytes->second->bytes, bytes->second->handled++);
  if (!head) {
    ADD_FAILURE() << "the relay holds no request head for this request";
    soup_server_message_set_status(msg, 500, nullptr);
    return;
  }
  req.method = head->method;
  const std::size_t mark = head->target.find('?');
  req.path = head->target.substr(0, mark);
  if (mark != std::string::npos) req.query = head->target.substr(mark + 1);
  req.headers = head->headers;
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  req.body.assign(data != nullptr ? data : "", size);
  g_bytes_unref(body);
  // Recorded before answering, so requests that are refused, stalled or delayed are counted too.
  requests_.push_back(req);
  answer(msg, req, false);
}

void FakeAppwrite::answer(void* raw, const RecordedRequest& req, bool delayed) {
  auto* msg = static_cast<SoupServerMessage*>(raw);
  auto respond = [&](unsigned status, const std::string& text) {
    soup_server_message_set_status(msg, status, nullptr);
    if (!text.empty())
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
  };

  if (fault) {
    // A delayed request passes here twice, so a fault function that counts its calls sees it two
    // times. The second pass has delayed set, which skips the wait and goes on to the other
    // fields.
    if (auto f = fault(req)) {
      if (f->delay_ms > 0 && !delayed) {
        struct Later {
          FakeAppwrite* fake;
          SoupServerMessage* msg;
          RecordedRequest req;
        };
        soup_server_message_pause(msg);
        auto* later = new Later{this, SOUP_SERVER_MESSAGE(g_object_ref(msg)), req};
        delays_.push_back(g_timeout_add_full(
            G_PRIORITY_DEFAULT, f->delay_ms,
            [](gpointer data) -> gboolean {
              auto* l = static_cast<Later*>(data);
              // The id is dropped before answering, as the source is about to end and the
              // destructor must not remove it again.
              std::erase(l->fake->delays_, g_source_get_id(g_main_current_source()));
              l->fake->answer(l->msg, l->req, true);
              soup_server_message_unpause(l->msg);
              return G_SOURCE_REMOVE;
            },
            later,
            [](gpointer data) {
              // Runs after the timer has fired and also when the destructor removes it, so the
              // message and the data are released once either way.
              auto* l = static_cast<Later*>(data);
              g_object_unref(l->msg);
              delete l;
            }));
        return;
      }
      if (f->stall) {
        soup_server_message_pause(msg);
        stalled_.push_back(g_object_ref(msg));
        return;
      }
      // A fault without a status falls through to the normal answer, which allows a delay on an
      // otherwise ordinary request.
      if (f->status) {
        respond(*f->status, f->body.value_or(""));
        return;
      }
    }
  }

  if (req.header("X-Appwrite-Key") != std::optional<std::string>(kKey) ||
      req.header("X-Appwrite-Project") != std::optional<std::string>(kProject)) {
    respond(401, error_body("The current user is not authorized to perform the requested action.",
                            "general_unauthorized_scope", 401));
    return;
  }

  // /v1/databases/{db}/collections/{collection}/documents[/{id}]
  auto segments = split(req.path, '/');
  // The leading slash yields an empty first part, so a collection path has 7 parts and a document
  // path 8. The database id in segments[3] is not checked.
  const bool shaped = (segments.size() == 7 || segments.size() == 8) && segments[0].empty() && segments[1] == "v1" &&
                      segments[2] == "databases" && segments[4] == "collections" && segments[6] == "documents";
  if (!shaped) {
    respond(404, error_body("Route not found.", "general_route_not_found", 404));
    return;
  }
  // An unknown collection is created empty, so listing it gives no documents, not a 404. Parts are
  // unescaped after the split, which keeps an escaped slash inside its id.
  auto& docs = collections_[unescape(segments[5])];
  const std::optional<std::string> id = segments.size() == 8 ? std::optional(unescape(segments[7])) : std::nullopt;
  auto find = [&](const std::string& wanted) {
    return std::find_if(docs.begin(), docs.end(), [&](const json::Value& d) {
      const std::string* s = string_member(d, "$id");
      return s != nullptr && *s == wanted;
    });
  };
  auto not_found = [&] {
    respond(404, error_body("Document with the requested ID could not be found.", "document_not_found", 404));
  };

  if (!id && req.method == "POST") {
    auto parsed = json::parse(req.body);
    const json::Value* doc_id = parsed ? parsed->find("documentId") : nullptr;
    const json::Value* attrs = parsed ? parsed->find("data") : nullptr;
    if (doc_id == nullptr || !doc_id->is_string() || attrs == nullptr || !attrs->is_object()) {
      respond(400, error_body("Invalid document structure.", "document_invalid_structure", 400));
      return;
    }
    if (find(*doc_id->as_string()) != docs.end()) {
      respond(409, error_body("Document with the requested ID already exists.", "document_already_exists", 409));
      return;
    }
    json::Object doc = *attrs->as_object();
    // Set after the attributes are copied, so documentId wins over a $id sent inside data.
    doc["$id"] = *doc_id;
    docs.emplace_back(doc);
    respond(201, json::write(json::Value(doc)));
    return;
  }
  if (!id && req.method == "GET") {
    std::vector<std::pair<std::string, std::string>> equal;
    std::size_t limit = 25;
    std::size_t offset = 0;
    for (const auto& part : split(req.query, '&')) {
      if (!part.starts_with("queries[]=")) continue;
      auto q = json::parse(unescape(part.substr(10)));
      if (!q) {
        respond(400, error_body("Invalid query.", "general_query_invalid", 400));
        return;
      }
      const std::string* method = string_member(*q, "method");
      const json::Value* values = q->find("values");
      const json::Array* list = values != nullptr ? values->as_array() : nullptr;
      // Queries of another shape are skipped, not refused, and so have no effect on the result.
      if (method == nullptr || list == nullptr || list->size() != 1) continue;
      const json::Value& first = list->front();
      if (*method == "equal" && q->find("attribute") && first.is_string())
        equal.emplace_back(*string_member(*q, "attribute"), *first.as_string());
      else if (*method == "limit" && first.as_u64()) limit = *first.as_u64();
      else if (*method == "offset" && first.as_u64()) offset = *first.as_u64();
    }
    std::vector<json::Value> selected;
    for (const auto& d : docs) {
      bool keep = true;
      // The filters combine with "and": a document lacking the attribute, or holding a non-string
      // there, drops out. Without filters everything is kept.
      for (const auto& [attribute, wanted] : equal) {
        const std::string* s = string_member(d, attribute);
        keep = keep && s != nullptr && *s == wanted;
      }
      if (keep) selected.push_back(d);
    }
    if (ignore_offset) offset = 0;
    json::Array page;
    for (std::size_t i = offset; i < selected.size() && page.size() < limit; ++i) page.push_back(selected[i]);
    // total counts the matches before paging. With 5 matches, offset 3 and limit 100, the page has
    // 2 documents and total is 5; an offset past the end gives an empty page.
    json::Object answer{{"total", json::Value(static_cast<std::uint64_t>(selected.size()))},
                        {"documents", json::Value(std::move(page))}};
    respond(200, json::write(json::Value(std::move(answer))));
    return;
  }
  if (!id) {
    respond(405, error_body("Method not allowed.", "general_method_not_allowed", 405));
    return;
  }
  auto it = find(*id);
  if (req.method == "GET") {
    if (it == docs.end()) return not_found();
    respond(200, json::write(*it));
  } else if (req.method == "PATCH") {
    if (it == docs.end()) return not_found();
    auto parsed = json::parse(req.body);
    const json::Value* attrs = parsed ? parsed->find("data") : nullptr;
    if (attrs == nullptr || !attrs->is_object()) {
      respond(400, error_body("Invalid document structure.", "document_invalid_structure", 400));
      return;
    }
    // Keys in the patch are overwritten or added; the others keep their values.
    for (const auto& [k, v] : *attrs->as_object()) (*it->as_object())[k] = v;
    respond(200, json::write(*it));
  } else if (req.method == "DELETE") {
    if (it == docs.end()) return not_found();
    docs.erase(it);
    respond(204, "");
  } else {
    respond(405, error_body("Method not allowed.", "general_method_not_allowed", 405));
  }
}

// Each iteration blocks until some source is ready, so the deadline source is what wakes the loop
// when nothing else happens. A condition that already holds returns true without running the loop.
bool run_until(const std::function<bool()>& finished, int limit_ms) {
  bool expired = false;
  GSource* deadline = g_timeout_source_new(static_cast<guint>(limit_ms));
  g_source_set_callback(
      deadline, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &expired,
      nullptr);
  g_source_attach(deadline, nullptr);
  while (!finished() && !expired) g_main_context_iteration(nullptr, TRUE);
  // The source points at the local flag, so it must be detached before returning. The reference
  // held here keeps this call valid even after it has fired.
  g_source_destroy(deadline);
  g_source_unref(deadline);
  // The condition is asked again, so a completion in the same iteration as the deadline still
  // counts.
  if (!finished()) ADD_FAILURE() << "no completion within " << limit_ms << " ms";
  return finished();
}

}  // namespace app::appwrite::testing
