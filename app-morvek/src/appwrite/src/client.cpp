/*
 * Sends requests to the remote document database and turns each answer into one result for a
 * completion. An operation builds a URL, wraps its completion so that the key is masked in errors,
 * and calls Core::exchange, which creates an Exchange, starts its timers and sends. The Exchange
 * then passes from callback to callback, through the send and the reads of the body, until finish
 * or fail hands back the outcome. Listings repeat this once per page. Callbacks hold the Core
 * weakly and check it before calling a completion, so destroying the client silences requests in
 * flight.
 */
#include "app/appwrite/client.hpp"

#include <libsoup/soup.h>

#include <utility>

#include "app/common/percent_encoding.hpp"
#include "engine/json_codec.hpp"

namespace app::appwrite {

struct ListDocumentsResponse {
  std::vector<json::Value> documents;
};

}  // namespace app::appwrite

// This specialization has to precede the first use of from_text for the type, which is in
// Listing::next below.
template <>
struct engine::json::Record<app::appwrite::ListDocumentsResponse> {
  static constexpr std::string_view name = "ListDocumentsResponse";
  static constexpr auto fields = std::tuple{json::defaulted("documents", &app::appwrite::ListDocumentsResponse::documents)};
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::Omit};
};

namespace app::appwrite {

namespace {

// An answer with whatever status the server gave: a 500 is a Reply too, and each operation decides
// which statuses are errors. A request that got no usable answer is an AppwriteError instead.
struct Reply {
  std::uint16_t status = 0;
  std::string body;
};

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// Whole seconds are written as such: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

void redact(std::string& text, std::string_view secret) {
  // An empty text is found at every position, so the loop below would not end.
  if (secret.empty()) return;
  constexpr std::string_view kMask = "[redacted]";
  // The search resumes behind the inserted mask; searching the mask again could loop forever on a
  // secret that occurs within it.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
    text.replace(at, secret.size(), kMask);
}

std::expected<json::Value, AppwriteError> parse_body(const std::string& body) {
  auto value = json::parse(body);
  if (!value) return std::unexpected(AppwriteError::invalid_response(value.error().text()));
  return std::move(*value);
}

// Error texts reach users; the key must not, even when a server or a transport message echoes it back.
template <class T>
Completion<T> redacting(const std::string& secret, Completion<T> done) {
  // The secret is copied into the closure, which runs after the call that made it has returned.
  return [secret, done = std::move(done)](std::expected<T, AppwriteError> r) mutable {
    if (!r) redact(r.error().message, secret);
    done(std::move(r));
  };
}

// Runs `fn` once from `context`'s loop.
void post(GMainContext* context, std::move_only_function<void()> fn) {
  using Fn = std::move_only_function<void()>;
  GSource* source = g_idle_source_new();
  // The source owns the heap copy of `fn`: the destroy notify deletes it after its one run, or
  // unrun if the source is destroyed first.
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
  g_source_attach(source, context);
  // The context keeps its own reference since the attach, so this one can go.
  g_source_unref(source);
}

}  // namespace

// State shared by the operations of one client. The client holds the lasting strong reference;
// requests and posted calls hold weak ones, so an unfinished request does not prolong the client's
// life.
struct AppwriteClient::Core : std::enable_shared_from_this<AppwriteClient::Core> {
  AppwriteConfig config;
  TimeLimits limits;
  std::size_t max_answer_bytes;
  GMainContext* context = nullptr;
  SoupSession* session = nullptr;

  Core(AppwriteConfig c, ClientOptions options)
      : config(std::move(c)), limits(options.limits), max_answer_bytes(options.max_answer_bytes) {
    // Both branches yield a reference of our own, which the destructor releases.
    context = options.context != nullptr ? g_main_context_ref(options.context) : g_main_context_ref_thread_default();
    g_main_context_push_thread_default(context);
    // The session's own I/O time-out is off: the two limits of each exchange decide. No SoupLogger is ever
    // attached: it would print the key header.
    session = soup_session_new_with_options("timeout", 0u, "idle-timeout", 0u, nullptr);
    g_main_context_pop_thread_default(context);
  }

  // The weak references have expired by the time this runs, so callbacks of the aborted requests
  // find no owner and drop their completions. Each Exchange has its own reference to the context
  // and may outlast this one.
  ~Core() {
    soup_session_abort(session);
    g_object_unref(session);
    g_main_context_unref(context);
  }

  // Sends one request and calls `done` later from the context's loop, also when the URL is
  // refused. `body` may be null for a request without one and is read only during the call.
  void exchange(const char* method, const std::string& url, const std::string* body,
                std::move_only_function<void(std::expected<Reply, AppwriteError>)> done);
};

namespace {

// One request in flight, owned by the callback of its send and then of each read of its body.
struct Exchange {
  std::weak_ptr<AppwriteClient::Core> owner;
  GMainContext* context = nullptr;  // where the reads of the body complete, as the send does
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;  // the answer's body, once its headers are in
  GCancellable* cancellable = nullptr;
  GSource* connect_timer = nullptr;
  GSource* total_timer = nullptr;
  // The id of the signal handler; 0 means that none is connected, as when the connect limit is
  // off.
  gulong wrote_headers = 0;
  std::size_t max_body = 0;
  std::string body;       // what was read of the body so far
  // It tells a cancel by a timer from other failures, which fail() could not do from the GError
  // alone.
  std::string timed_out;  // set when a limit ended the request
  std::move_only_function<void(std::expected<Reply, AppwriteError>)> done;

  ~Exchange() {
    // Timers and signal handler hold a plain pointer to this object, so they must go before it
    // does; the handler is disconnected while the message is still referenced.
    stop_timer(connect_timer);
    stop_timer(total_timer);
    if (wrote_headers != 0) g_signal_handler_disconnect(message, wrote_headers);
    g_clear_object(&stream);
    g_clear_object(&message);
    g_clear_object(&cancellable);
    if (context != nullptr) g_main_context_unref(context);
  }

  // Takes the pointer by reference and nulls it, so a second stop does nothing: the connect timer
  // is stopped when the headers are written and again by the destructor. Stopping a timer that has
  // already fired is fine too, since our reference keeps the source alive.
  static void stop_timer(GSource*& timer) {
    if (timer == nullptr) return;
    g_source_destroy(timer);
    g_source_unref(timer);
    timer = nullptr;
  }

  // Returns a source whose reference belongs to the caller and is released by stop_timer. The
  // state holds a plain pointer to this Exchange, which stops its timers before it dies.
  GSource* start_timer(GMainContext* on, std::chrono::milliseconds after, std::string text) {
    GSource* timer = g_timeout_source_new(static_cast<guint>(after.count()));
    auto* state = new std::pair<Exchange*, std::string>(this, std::move(text));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<std::pair<Exchange*, std::string>*>(data);
          // The first limit to fire keeps its text, even if the other fires before the cancelled
          // operation reports back.
          if (s->first->timed_out.empty()) s->first->timed_out = s->second;
          // Cancelling does not end the exchange here: the pending send or read still owns it and
          // reports the failure, which fail() then words as the time-out.
          g_cancellable_cancel(s->first->cancellable);
          return G_SOURCE_REMOVE;
        },
        state, [](gpointer data) { delete static_cast<std::pair<Exchange*, std::string>*>(data); });
    g_source_attach(timer, on);
    return timer;
  }

  // Once the headers are out the connection exists, so the connect limit has done its work; the
  // total limit runs on.
  static void wrote_headers_cb(SoupMessage*, gpointer data) {
    stop_timer(static_cast<Exchange*>(data)->connect_timer);
  }

  // Ends the exchange with `outcome`, for a caller whose client still exists; a client that is gone no longer
  // waits for the answer.
  static void finish(std::unique_ptr<Exchange> self, std::expected<Reply, AppwriteError> outcome) {
    // Returning here destroys the Exchange and its completion uncalled.
    if (!self->owner.lock()) return;
    // Moved out first, because the completion is a member of the object that the next line
    // destroys.
    auto done = std::move(self->done);
    self.reset();  // timers and handler go before the caller runs, which may start the next request
    done(std::move(outcome));
  }

  // Ends the exchange after the send or a read of the body failed with `error`.
  static void fail(std::unique_ptr<Exchange> self, GError* error) {
    std::expected<Reply, AppwriteError> outcome;
    // Tested first, since a limit works by cancelling and would otherwise show up as a plain
    // "cancelled" message. It also wins over a 404 whose body was still being read.
    if (!self->timed_out.empty()) {
      outcome = std::unexpected(AppwriteError::network(self->timed_out));
    } else if (soup_message_get_status(self->message) == SOUP_STATUS_NOT_FOUND &&
               !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      // The status line arrived and only the body failed: a 404 needs no body (absent for get, done for delete).
      outcome = Reply{404, {}};
    } else {
      outcome = std::unexpected(AppwriteError::network(error->message));
    }
    // The message was copied into `outcome` above, so the error can be freed now.
    g_clear_error(&error);
    finish(std::move(self), std::move(outcome));
  }

  static void sent_cb(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the ownership that exchange() released to the send.
    std::unique_ptr<Exchange> self(static_cast<Exchange*>(data));
    GError* error = nullptr;
    // The send completes when the headers are in; the body is still to be read from the stream.
    self->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (self->stream == nullptr) return fail(std::move(self), error);
    read_more(std::move(self));
  }

  static void read_more(std::unique_ptr<Exchange> self) {
    // With the client gone nobody waits for the rest, so the exchange ends between two chunks.
    if (!self->owner.lock()) return;
    constexpr gsize kChunk = 64 * 1024;
    // Ownership travels as a plain pointer through the asynchronous read until read_cb wraps it
    // again.
    Exchange* raw = self.release();
    // GIO delivers a callback to the context that is thread default when the operation starts.
    // `raw` stays usable for the pop below, as the callback does not run inside the starting call.
    g_main_context_push_thread_default(raw->context);
    g_input_stream_read_bytes_async(raw->stream, kChunk, G_PRIORITY_DEFAULT, raw->cancellable, &Exchange::read_cb,
                                    raw);
    g_main_context_pop_thread_default(raw->context);
  }

  static void read_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Exchange> self(static_cast<Exchange*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (bytes == nullptr) return fail(std::move(self), error);
    gsize size = 0;
    const char* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Checked before the append, so the stored body stays within the limit. With a limit of 10 and
    // 6 bytes stored, a chunk of 4 is accepted and one of 5 ends the request.
    if (size > 0 && self->body.size() + size > self->max_body) {
      g_bytes_unref(bytes);
      // Built before `self` is moved away, since it reads max_body from it.
      const std::string text = "the answer is longer than " + std::to_string(self->max_body) + " bytes";
      return finish(std::move(self), std::unexpected(AppwriteError::network(text)));
    }
    if (size > 0) self->body.append(chunk, size);
    g_bytes_unref(bytes);
    // A chunk of zero bytes marks the end of the stream; after any other the next read starts.
    if (size > 0) return read_more(std::move(self));
    // The end of the body.
    gchar* valid = g_utf8_make_valid(self->body.data(), static_cast<gssize>(self->body.size()));
    // The text is valid UTF-8 here, with a replacement character where the server sent bad bytes,
    // so it can go into error messages as well as to the JSON parser.
    Reply reply{static_cast<std::uint16_t>(soup_message_get_status(self->message)), std::string(valid)};
    g_free(valid);
    finish(std::move(self), std::move(reply));
  }
};

}  // namespace

// Checks the URL, prepares the message with its headers and limits, and starts the send. From then
// on the callbacks own the Exchange, and this function keeps nothing of it.
void AppwriteClient::Core::exchange(const char* method, const std::string& url, const std::string* body,
                                    std::move_only_function<void(std::expected<Reply, AppwriteError>)> done) {
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  const bool usable = uri != nullptr && g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0' &&
                      (g_strcmp0(g_uri_get_scheme(uri), "http") == 0 || g_strcmp0(g_uri_get_scheme(uri), "https") == 0);
  if (!usable) {
    if (uri != nullptr) g_uri_unref(uri);
    // Like an answer, the refusal reaches only a caller whose client still exists.
    post(context, [owner = weak_from_this(), done = std::move(done), url]() mutable {
      if (owner.lock()) done(std::unexpected(AppwriteError::network("invalid request URL: " + url)));
    });
    return;
  }

  auto ex = std::make_unique<Exchange>();
  ex->owner = weak_from_this();
  // A reference of its own, because the Core may be destroyed while the send is pending.
  ex->context = g_main_context_ref(context);
  ex->max_body = max_answer_bytes;
  ex->done = std::move(done);
  ex->message = soup_message_new_from_uri(method, uri);
  g_uri_unref(uri);
  ex->cancellable = g_cancellable_new();
  // A redirect would carry the key header to wherever the server points; it is reported as the status it is.
  soup_message_add_flags(ex->message, SOUP_MESSAGE_NO_REDIRECT);

  SoupMessageHeaders* headers = soup_message_get_request_headers(ex->message);
  if (body != nullptr) {
    // The bytes are copied, so the caller's text, a local in create_document and update_document,
    // may go when this call returns.
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    soup_message_set_request_body_from_bytes(ex->message, "application/json", bytes);
    g_bytes_unref(bytes);
  } else {
    soup_message_headers_append(headers, "Content-Type", "application/json");
  }
  // A value with a control character is left out here, before libsoup would refuse it with a warning.
  if (is_valid_header_value(config.project_id))
    soup_message_headers_append(headers, "X-Appwrite-Project", config.project_id.c_str());
  if (is_valid_header_value(config.api_key))
    soup_message_headers_append(headers, "X-Appwrite-Key", config.api_key.c_str());

  // A limit of zero or less is off: no timer, and for the connect limit no signal handler either.
  if (limits.connect.count() > 0) {
    ex->connect_timer =
        ex->start_timer(context, limits.connect, "no connection within " + duration_text(limits.connect));
    ex->wrote_headers = g_signal_connect(ex->message, "wrote-headers", G_CALLBACK(Exchange::wrote_headers_cb), ex.get());
  }
  // This timer is not stopped when the headers arrive; it covers the body too and ends with the
  // Exchange.
  if (limits.total.count() > 0)
    ex->total_timer = ex->start_timer(context, limits.total, "no answer within " + duration_text(limits.total));

  g_main_context_push_thread_default(context);
  // Taken out before the call: the order in which arguments are evaluated is unspecified, so
  // ex.release() could run before `ex` was read.
  SoupMessage* message = ex->message;
  GCancellable* cancellable = ex->cancellable;
  soup_session_send_async(session, message, G_PRIORITY_DEFAULT, cancellable, Exchange::sent_cb, ex.release());
  g_main_context_pop_thread_default(context);
}

std::string AppwriteError::text() const {
  switch (kind) {
    case Kind::Network: return "lỗi mạng Appwrite: " + message;
    case Kind::Http: return "Appwrite HTTP " + std::to_string(status) + ": " + message;
    case Kind::InvalidResponse: return "phản hồi Appwrite không hợp lệ: " + message;
    case Kind::InvalidRequest: return "yêu cầu Appwrite không hợp lệ: " + message;
  }
  return {};
}

AppwriteClient::AppwriteClient(AppwriteConfig config, ClientOptions options)
    : core_(std::make_shared<Core>(std::move(config), options)) {}

// Drops the lasting reference to the Core, whose destructor aborts the requests.
AppwriteClient::~AppwriteClient() = default;

// The reference is valid as long as the client lives.
const AppwriteConfig& AppwriteClient::config() const { return core_->config; }

void AppwriteClient::defer(std::move_only_function<void()> fn) {
  // The weak owner is tested when the call runs, not when it is queued, so a client destroyed in
  // between drops `fn`.
  post(core_->context, [owner = std::weak_ptr<Core>(core_), fn = std::move(fn)]() mutable {
    if (owner.lock()) fn();
  });
}

namespace {

// Whether a document id stays the one last segment of the document's path. A URL parser removes the dot segments
// "." and ".." (percent-encoded or not: GUri decodes "%2E" first), and an empty id leaves the collection's path
// with a slash: either way the request would go to another route, the collection or every document in it.
bool is_path_segment(std::string_view id) { return !id.empty() && id != "." && id != ".."; }

// Reports the refusal of an id that is no path segment from the client's loop, as every result is reported.
template <class T>
void refuse_id(AppwriteClient& client, std::string_view id, Completion<T> done) {
  // The id is copied, as the caller's view may be gone when the loop gets here.
  client.defer([done = std::move(done), id = std::string(id)]() mutable {
    done(std::unexpected(AppwriteError::invalid_request("the document id \"" + id + "\" is no path segment")));
  });
}

// Create and update: a 2xx answer must hold exactly one JSON value.
auto json_reply(Completion<json::Value> done) {
  // Any other status, 404 included, becomes an Http error with the body as its message, unlike in
  // get and delete.
  return [done = std::move(done)](std::expected<Reply, AppwriteError> reply) mutable {
    if (!reply) return done(std::unexpected(std::move(reply.error())));
    if (!is_success(reply->status)) return done(std::unexpected(AppwriteError::http(reply->status, std::move(reply->body))));
    done(parse_body(reply->body));
  };
}

}  // namespace

// The id travels in the JSON body and not in the path, so it needs no is_path_segment check here.
void AppwriteClient::create_document(std::string_view collection, std::string_view document_id,
                                     const json::Value& data, Completion<json::Value> done) {
  json::Object body{{"data", data}, {"documentId", std::string(document_id)}};
  const std::string text = json::write(json::Value(std::move(body)));
  // redacting wraps the caller's completion directly, so each error from json_reply or the
  // transport passes through the mask.
  core_->exchange("POST", collection_path(core_->config, collection), &text,
                  json_reply(redacting(core_->config.api_key, std::move(done))));
}

void AppwriteClient::update_document(std::string_view collection, std::string_view document_id,
                                     const json::Value& data, Completion<json::Value> done) {
  // Without this check a PATCH for the id ".." would be sent to a different route.
  if (!is_path_segment(document_id)) return refuse_id(*this, document_id, std::move(done));
  json::Object body{{"data", data}};
  const std::string text = json::write(json::Value(std::move(body)));
  core_->exchange("PATCH", document_path(core_->config, collection, document_id), &text,
                  json_reply(redacting(core_->config.api_key, std::move(done))));
}

void AppwriteClient::delete_document(std::string_view collection, std::string_view document_id,
                                     Completion<void> done) {
  if (!is_path_segment(document_id)) return refuse_id(*this, document_id, std::move(done));
  // Wrapped before the closure takes it, so the errors made inside are masked as well.
  done = redacting(core_->config.api_key, std::move(done));
  core_->exchange("DELETE", document_path(core_->config, collection, document_id), nullptr,
                  [done = std::move(done)](std::expected<Reply, AppwriteError> reply) mutable {
                    if (!reply) return done(std::unexpected(std::move(reply.error())));
                    // Deleting the same document twice therefore succeeds both times; the empty
                    // braces are the success value of an expected<void>.
                    if (reply->status == 404 || is_success(reply->status)) return done({});
                    done(std::unexpected(AppwriteError::http(reply->status, std::move(reply->body))));
                  });
}

void AppwriteClient::get_document(std::string_view collection, std::string_view document_id,
                                  Completion<std::optional<json::Value>> done) {
  if (!is_path_segment(document_id)) return refuse_id(*this, document_id, std::move(done));
  done = redacting(core_->config.api_key, std::move(done));
  core_->exchange("GET", document_path(core_->config, collection, document_id), nullptr,
                  [done = std::move(done)](std::expected<Reply, AppwriteError> reply) mutable {
                    if (!reply) return done(std::unexpected(std::move(reply.error())));
                    // Must come before the success test, which would turn an absent document into
                    // an Http error.
                    if (reply->status == 404) return done(std::optional<json::Value>{});
                    if (!is_success(reply->status))
                      return done(std::unexpected(AppwriteError::http(reply->status, std::move(reply->body))));
                    auto value = parse_body(reply->body);
                    if (!value) return done(std::unexpected(std::move(value.error())));
                    done(std::optional<json::Value>(std::move(*value)));
                  });
}

namespace {

// The state of one listing across its pages. The closure of the request in flight holds it by
// shared_ptr, so it lives until the listing ends or the request is dropped; its own link to the
// Core is weak.
struct Listing {
  std::weak_ptr<AppwriteClient::Core> core;
  std::string path;
  std::vector<std::string> queries;
  std::uint32_t offset = 0;
  std::uint32_t pages = 0;
  std::vector<json::Value> gathered;
  // The last full page, kept only to compare with the next one.
  std::vector<json::Value> previous;
  Completion<std::vector<json::Value>> done;

  // Requests the page at `offset` and, once it is there, either finishes or calls itself for the
  // next. Each reply comes from the loop, so the stack does not grow with the pages. 250 documents
  // take offsets 0, 100 and 200, and the last page of 50 ends the listing; 200 documents also take
  // three requests, the last one answered with an empty page.
  static void next(std::shared_ptr<Listing> self) {
    auto core = self->core.lock();
    if (!core) return;
    std::string url = self->path;
    char separator = '?';
    auto add = [&](std::string_view query) {
      url += separator;
      url += query_param(query);
      separator = '&';
    };
    for (const auto& q : self->queries) add(q);
    // The page limits follow the caller's queries and are added anew for each page, as the offset
    // changes.
    add(query_limit(kPageSize));
    add(query_offset(self->offset));
    core->exchange("GET", url, nullptr, [self](std::expected<Reply, AppwriteError> reply) mutable {
      if (!reply) return self->done(std::unexpected(std::move(reply.error())));
      if (!is_success(reply->status))
        return self->done(std::unexpected(AppwriteError::http(reply->status, std::move(reply->body))));
      auto page = json::from_text<ListDocumentsResponse>(reply->body);
      if (!page) return self->done(std::unexpected(AppwriteError::invalid_response(page.error().text())));
      auto& documents = page->documents;
      ++self->pages;
      // A full page equal to the one before means the server ignores the offset: the same documents again. The
      // rest of the collection cannot be read, and a part of a list is not the list.
      if (self->pages > 1 && documents == self->previous)
        return self->done(std::unexpected(AppwriteError::invalid_response(
            "the server answered the same documents for offset " + std::to_string(self->offset))));
      const bool full = documents.size() >= kPageSize;
      // Copied and not moved, since a full page is still needed as `previous`.
      self->gathered.insert(self->gathered.end(), documents.begin(), documents.end());
      // Tested before the page count, so a short page number 1000 still succeeds: 99,999 documents
      // can be listed, 100,000 cannot.
      if (!full) return self->done(std::move(self->gathered));
      if (self->pages >= kMaxPages)
        return self->done(std::unexpected(AppwriteError::invalid_response(
            "listing stopped after " + std::to_string(kMaxPages) + " full pages")));
      self->previous = std::move(documents);
      // Saturates instead of wrapping round to a small offset. With 1000 pages of 100, the largest
      // offset requested is 99,900.
      self->offset = self->offset > UINT32_MAX - kPageSize ? UINT32_MAX : self->offset + kPageSize;
      next(std::move(self));
    });
  }
};

}  // namespace

void AppwriteClient::list_documents(std::string_view collection, std::vector<std::string> queries,
                                    Completion<std::vector<json::Value>> done) {
  auto listing = std::make_shared<Listing>();
  listing->core = core_;
  // Built once; each page appends its own query string to a copy.
  listing->path = collection_path(core_->config, collection);
  listing->queries = std::move(queries);
  listing->done = redacting(core_->config.api_key, std::move(done));
  Listing::next(std::move(listing));
}

// query_equal("graph_id", "g1") gives {"attribute":"graph_id","method":"equal","values":["g1"]}.
// Going through the JSON writer keeps a quote in the value from breaking the text.
std::string query_equal(std::string_view attribute, std::string_view value) {
  json::Object q{{"attribute", std::string(attribute)},
                 {"method", "equal"},
                 {"values", json::Array{json::Value(std::string(value))}}};
  return json::write(json::Value(std::move(q)));
}

std::string query_limit(std::uint32_t limit) {
  // A limit of 100 gives {"method":"limit","values":[100]}, with the value as a number and not a
  // string.
  json::Object q{{"method", "limit"}, {"values", json::Array{json::Value(static_cast<std::uint64_t>(limit))}}};
  return json::write(json::Value(std::move(q)));
}

std::string query_offset(std::uint32_t offset) {
  json::Object q{{"method", "offset"}, {"values", json::Array{json::Value(static_cast<std::uint64_t>(offset))}}};
  return json::write(json::Value(std::move(q)));
}

std::string percent_encode_query(std::string_view text) { return percent_encoded(text); }

// The brackets of the name are sent as they are; the query text is encoded, so an "&" in a value
// becomes "%26" and cannot start another parameter.
std::string query_param(std::string_view query) { return "queries[]=" + percent_encode_query(query); }

// Encoding keeps an id with a slash in one segment: "a/b" becomes "a%2Fb". The endpoint goes in
// unchanged and is expected without a trailing slash, as normalize_endpoint leaves it.
std::string collection_path(const AppwriteConfig& config, std::string_view collection) {
  return config.endpoint + "/databases/" + percent_encode_query(config.database_id) + "/collections/" +
         percent_encode_query(collection) + "/documents";
}

// Encoding leaves "." and ".." as they are, so callers check the id with is_path_segment first.
std::string document_path(const AppwriteConfig& config, std::string_view collection, std::string_view document_id) {
  return collection_path(config, collection) + "/" + percent_encode_query(document_id);
}

bool is_valid_header_value(std::string_view value) {
  // Read as unsigned char: where char is signed, the bytes of non-ASCII UTF-8 would be negative
  // and fail the test against 0x20. An empty value passes.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace app::appwrite
