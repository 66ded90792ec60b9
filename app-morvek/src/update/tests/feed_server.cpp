/*
 * Answers HTTP requests on a loopback port from a table of prepared answers, in the same thread as
 * the test. Requests are served while the GLib default main context runs, so a test has to call
 * pump_until for its answer to arrive. Each request is counted and then matched by path to a
 * stall, a redirect, an endless body or a plain answer. An endless body keeps itself going: each
 * chunk written triggers the append of the next.
 */
#include "feed_server.hpp"

#include <gtest/gtest.h>

namespace app::testing {

FeedServer::FeedServer() {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_, nullptr, &FeedServer::handle_cb, this, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose a free port, which is read back from the server's URIs below.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GError* error = nullptr;
  if (!soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error)) {
    ADD_FAILURE() << "feed server cannot listen: " << error->message;
    g_clear_error(&error);
  }
  g_object_unref(address);
  g_object_unref(loopback);
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

FeedServer::~FeedServer() {
  soup_server_disconnect(server_);
  // A reference was taken for each stalled message when it was paused; it is given back here.
  for (SoupServerMessage* msg : stalled_) g_object_unref(msg);
  g_object_unref(server_);
}

std::string FeedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FeedServer::handle_cb(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<FeedServer*>(data);
  // Counted before the lookup, so requests for unknown paths count too.
  ++self->requests_;
  auto it = self->answers_.find(path);
  if (it == self->answers_.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    return;
  }
  const FeedAnswer& a = it->second;
  if (a.stall) {
    soup_server_message_pause(msg);
    self->stalled_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
    return;
  }
  if (!a.location.empty()) {
    soup_server_message_set_redirect(msg, 302, self->url(a.location).c_str());
    return;
  }
  if (a.endless) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg), SOUP_ENCODING_CHUNKED);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    // Without this the body would keep the chunks already sent, and memory would grow with the
    // stream.
    soup_message_body_set_accumulate(body, FALSE);
    soup_message_body_append(body, SOUP_MEMORY_COPY, a.body.data(), a.body.size());
    self->streamed_ += a.body.size();
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(&FeedServer::wrote_chunk_cb), self);
    return;
  }
  soup_server_message_set_status(msg, a.status, nullptr);
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, a.body.data(), a.body.size());
}

void FeedServer::wrote_chunk_cb(SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<FeedServer*>(data);
  // Static, because SOUP_MEMORY_STATIC makes the body point at these bytes without copying them.
  static const std::string chunk(16 * 1024, 'a');
  soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC, chunk.data(),
                           chunk.size());
  self->streamed_ += chunk.size();
  soup_server_message_unpause(msg);
}

bool pump_until(ui::TestDom& dom, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Doesn't block, so the limit is checked even when no event comes; the short sleep avoids
    // spinning while idle.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    dom.flush();
  }
  return true;
}

}  // namespace app::testing
