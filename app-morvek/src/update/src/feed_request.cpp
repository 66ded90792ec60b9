// The feed's GET on libsoup 3.

#include <libsoup/soup.h>

#include <memory>
#include <optional>

#include "engine/utf8.hpp"
#include "feed_request.hpp"

namespace app::detail {

namespace {

// Opens the messages for failures before a body could be read; failure() uses another text for
// errors while reading one.
constexpr std::string_view kNotLoaded = "Không tải được feed cập nhật: ";

// Whole seconds are shortened, anything else stays exact: 30000 gives "30 s", 1500 gives "1500
// ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// One GET in flight, owned by its completion. The body is read from the response stream into a buffer one byte
// longer than the cap, so a body over the cap is known without holding more of it.
struct FeedRequest {
  SoupSession* session = nullptr;
  SoupMessage* message = nullptr;
  GInputStream* body = nullptr;
  // Shared by the send and the read, so the deadline can stop whichever of them is running.
  GCancellable* cancellable = g_cancellable_new();
  GSource* deadline = nullptr;
  // Tells the deadline's cancellation apart, since the operation itself then only reports that it
  // was cancelled.
  bool timed_out = false;
  std::string limit_text;
  std::size_t max_body = 0;
  // The asynchronous read writes straight into this memory, so it must not be resized or moved
  // until read_cb runs.
  std::string buffer;
  ui::Resolver<FeedBody> resolve;

  explicit FeedRequest(ui::Resolver<FeedBody> r) : resolve(std::move(r)) {}
  // The deadline source holds a plain pointer to this object and must be destroyed with it. If it
  // has already fired, destroying it again does nothing, and the reference kept here still has to
  // be released.
  ~FeedRequest() {
    if (deadline != nullptr) {
      g_source_destroy(deadline);
      g_source_unref(deadline);
    }
    g_clear_object(&body);
    g_clear_object(&message);
    g_clear_object(&cancellable);
    g_clear_object(&session);
  }

  // Neither resolves nor frees anything: the cancelled operation still calls its completion, which
  // does both. Doing it here would leave that completion with a dangling pointer.
  static gboolean deadline_cb(gpointer data) {
    auto* self = static_cast<FeedRequest*>(data);
    self->timed_out = true;
    g_cancellable_cancel(self->cancellable);
    return G_SOURCE_REMOVE;
  }

  // Takes ownership back from the C callback. Each path then either resolves and frees the
  // request, or releases it again to the read, so the resolver is called once.
  static void sent_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FeedRequest> self(static_cast<FeedRequest*>(data));
    GError* error = nullptr;
    self->body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    std::optional<FeedBody> failure = self->failure(error);
    g_clear_error(&error);
    if (failure) {
      self->resolve(std::move(*failure));
      return;
    }
    // Sized only after the headers were accepted. With the default cap of 65536 the buffer has
    // 65537 bytes: a read of 65536 passes, and one more byte shows that the body is too long.
    self->buffer.resize(self->max_body + 1);
    FeedRequest* raw = self.release();
    g_input_stream_read_all_async(raw->body, raw->buffer.data(), raw->buffer.size(), G_PRIORITY_DEFAULT,
                                  raw->cancellable, &FeedRequest::read_cb, raw);
  }

  static void read_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FeedRequest> self(static_cast<FeedRequest*>(data));
    GError* error = nullptr;
    gsize read = 0;
    g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, &error);
    std::optional<FeedBody> failure = self->failure(error);
    g_clear_error(&error);
    if (failure) {
      self->resolve(std::move(*failure));
    } else if (read > self->max_body) {
      self->resolve(std::unexpected("Không đọc được nội dung feed: the body is longer than " +
                                    std::to_string(self->max_body) + " bytes"));
    } else {
      self->resolve(engine::utf8::replace_invalid(std::string_view(self->buffer.data(), read)));
    }
  }

  // The failure text once the request or a read of its body has ended with `error`, or nothing when it may go on.
  std::optional<FeedBody> failure(const GError* error) const {
    // Order matters: the deadline outranks everything, then an HTTP error status outranks a
    // transport error, so the user sees the most telling cause.
    if (timed_out) return std::unexpected(std::string(kNotLoaded) + limit_text);
    const unsigned status = soup_message_get_status(message);
    if (status >= 400 && status <= 599) {
      const char* reason = soup_message_get_reason_phrase(message);
      // HTTP/2 answers carry no reason phrase, so the standard phrase for the status fills in.
      if (reason == nullptr || *reason == '\0') reason = soup_status_get_phrase(status);
      return std::unexpected("Feed cập nhật trả lỗi HTTP: " + std::to_string(status) + " " + reason);
    }
    if (error == nullptr) return std::nullopt;
    // Only a failure after a final answer's headers is one of reading the body; a refused connection, a failed
    // TLS handshake or redirect, and the connection's own time limit are failures to load.
    const bool reading = SOUP_STATUS_IS_SUCCESSFUL(status) && error->domain == G_IO_ERROR &&
                         error->code != G_IO_ERROR_TIMED_OUT;
    return std::unexpected(std::string(reading ? "Không đọc được nội dung feed: " : kNotLoaded) + error->message);
  }
};

}  // namespace

void start_feed_get(const std::string& url, FeedLimits limits, ui::Resolver<FeedBody> resolve) {
  auto request = std::make_unique<FeedRequest>(std::move(resolve));
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  const bool web = uri != nullptr && g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0' &&
                   (g_strcmp0(g_uri_get_scheme(uri), "http") == 0 || g_strcmp0(g_uri_get_scheme(uri), "https") == 0);
  if (!web) {
    // Without a parse error the URL was well formed but had another scheme or no host. The message
    // is copied before g_clear_error frees it.
    std::string why = error != nullptr ? error->message : "not an http or https URL: " + url;
    g_clear_error(&error);
    if (uri != nullptr) g_uri_unref(uri);
    request->resolve(std::unexpected(std::string(kNotLoaded) + why));
    return;
  }

  // Rounded up because libsoup counts whole seconds and takes 0 as no limit: 1 ms becomes 1 s,
  // 1500 ms becomes 2 s.
  const auto connect_seconds = static_cast<guint>((limits.connect.count() + 999) / 1000);
  request->session = soup_session_new_with_options("timeout", connect_seconds, nullptr);
  request->message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  // A total of zero or less sets no deadline. The source joins the thread's default context, where
  // libsoup also delivers its completions, so the callbacks never run at the same time.
  if (limits.total.count() > 0) {
    request->limit_text = "no answer within " + duration_text(limits.total);
    request->deadline = g_timeout_source_new(static_cast<guint>(limits.total.count()));
    g_source_set_callback(request->deadline, &FeedRequest::deadline_cb, request.get(), nullptr);
    g_source_attach(request->deadline, g_main_context_get_thread_default());
  }
  request->max_body = limits.max_body;
  FeedRequest* raw = request.release();
  soup_session_send_async(raw->session, raw->message, G_PRIORITY_DEFAULT, raw->cancellable, &FeedRequest::sent_cb,
                          raw);
}

}  // namespace app::detail
