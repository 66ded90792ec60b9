#pragma once
// An in-process stand-in for the remote document database: a SoupServer on 127.0.0.1 that keeps documents per
// collection in memory, answers the document routes with the service's status codes and error bodies, records
// every request, and misbehaves on demand.
//
// SoupServer hands its handlers a decoded path, which would hide whether "/" inside an id arrived as "%2F". So
// clients talk to a small relay in front of the server that keeps the bytes of every connection; the fake reads
// each request's line and headers from those bytes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "app/appwrite/client.hpp"
#include "app/appwrite/config.hpp"
#include "engine/json.hpp"

namespace app::appwrite::testing {

namespace json = engine::json;

struct RecordedRequest {
  std::string method;
  std::string path;   // the request line's bytes, still percent-encoded
  std::string query;  // the request line's bytes after "?", empty when there was none
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in the order sent
  std::string body;

  std::string target() const { return query.empty() ? path : path + "?" + query; }
  // The value of a header, nullopt when it was not sent.
  std::optional<std::string> header(std::string_view name) const;
  // The headers that carry the client's own data, in order: Content-Type and the two Appwrite headers.
  std::vector<std::pair<std::string, std::string>> app_headers() const;
};

// What the fake does instead of its normal answer.
struct Fault {
  std::optional<unsigned> status;  // answer with this status...
  std::optional<std::string> body;  // ...and this body (the normal body, or none, when unset)
  bool stall = false;               // never answer
  unsigned delay_ms = 0;            // answer as usual, this much later
};

class FakeAppwrite {
 public:
  static constexpr const char* kProject = "proj-1";
  static constexpr const char* kKey = "secret-key-1234";
  static constexpr const char* kDatabase = "quorbit_db";

  FakeAppwrite();
  ~FakeAppwrite();
  FakeAppwrite(const FakeAppwrite&) = delete;
  FakeAppwrite& operator=(const FakeAppwrite&) = delete;

  // "http://127.0.0.1:{port}/v1".
  std::string endpoint() const;
  // A configuration for this fake with the default collection names.
  AppwriteConfig config() const;

  // Adds a document (its "$id" member is its id) at the end of a collection.
  void put(const std::string& collection, json::Value document);
  // The documents of a collection in their order.
  std::vector<json::Value> documents(const std::string& collection) const;
  const std::vector<RecordedRequest>& requests() const { return requests_; }
  void clear_requests() { requests_.clear(); }

  // Called for every request after it is recorded; a returned fault replaces the normal answer.
  std::function<std::optional<Fault>(const RecordedRequest&)> fault;
  // List answers start at offset 0 whatever the query asks.
  bool ignore_offset = false;

 private:
  static void handle_cb(void* server, void* msg, const char* path, GHashTable* query, gpointer self);
  void handle(void* msg);
  void answer(void* msg, const RecordedRequest& req, bool delayed);

  struct Relay;
  void* server_ = nullptr;
  unsigned server_port_ = 0;
  std::unique_ptr<Relay> relay_;
  std::map<std::string, std::vector<json::Value>> collections_;
  std::vector<RecordedRequest> requests_;
  std::vector<void*> stalled_;
  std::vector<unsigned> delays_;  // the sources of the answers still to come
};

// Runs the default main context until `finished` holds, at most `limit_ms`; false when the time ran out.
bool run_until(const std::function<bool()>& finished, int limit_ms = 10'000);

// Starts an operation and waits for its completion on the default main context, at most `limit_ms`.
template <class T, class E = AppwriteError, class Start>
std::expected<T, E> wait_for(Start&& start, int limit_ms = 10'000) {
  std::optional<std::expected<T, E>> result;
  start(Completion<T, E>([&](std::expected<T, E> r) { result.emplace(std::move(r)); }));
  if (!run_until([&] { return result.has_value(); }, limit_ms)) return std::unexpected(E{});
  return std::move(*result);
}

}  // namespace app::appwrite::testing
