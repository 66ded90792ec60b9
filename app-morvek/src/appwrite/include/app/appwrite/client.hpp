#pragma once
// A small asynchronous client of the remote document database (Appwrite REST interface), on libsoup 3 and the
// GLib main loop.
//
// Every operation starts its requests at once and reports exactly one result through its completion, which runs
// on the client's main context, never inside the call that started it. A client that is destroyed cancels its
// requests and drops their completions uncalled, so a late answer never reaches a finished caller.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/appwrite/config.hpp"
#include "engine/json.hpp"

typedef struct _GMainContext GMainContext;

namespace app::appwrite {

namespace json = engine::json;

// The error of one exchange with the server.
struct AppwriteError {
  // InvalidRequest: a request refused before it was sent, since it could not reach what it was meant for.
  enum class Kind { Network, Http, InvalidResponse, InvalidRequest };
  Kind kind = Kind::Network;
  std::string message;       // Network, InvalidResponse and InvalidRequest: the cause; Http: the response body
  std::uint16_t status = 0;  // Http only

  static AppwriteError network(std::string message) { return {Kind::Network, std::move(message), 0}; }
  static AppwriteError http(std::uint16_t status, std::string body) { return {Kind::Http, std::move(body), status}; }
  static AppwriteError invalid_response(std::string message) {
    return {Kind::InvalidResponse, std::move(message), 0};
  }
  static AppwriteError invalid_request(std::string message) { return {Kind::InvalidRequest, std::move(message), 0}; }

  // "lỗi mạng Appwrite: {}", "Appwrite HTTP {status}: {body}", "phản hồi Appwrite không hợp lệ: {}" or
  // "yêu cầu Appwrite không hợp lệ: {}".
  std::string text() const;
  bool operator==(const AppwriteError&) const = default;
};

template <class T, class E = AppwriteError>
using Completion = std::move_only_function<void(std::expected<T, E>)>;

// How long one request may take: until its connection is made and its headers are written, and in all. Either
// limit ends the request with a Network error.
struct TimeLimits {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds total{120'000};
};

// The longest answer body a request reads, 64 MiB (a page of 100 lesson documents is far smaller): a server that
// sends more, or never stops sending, ends the request with a Network error instead of filling the memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

struct ClientOptions {
  TimeLimits limits;
  std::size_t max_answer_bytes = kMaxAnswerBytes;
  // The loop the requests and completions run on; nullptr means the thread-default context of the constructing
  // thread.
  GMainContext* context = nullptr;
};

inline constexpr std::uint32_t kPageSize = 100;
// A listing gives up after this many full pages.
inline constexpr std::uint32_t kMaxPages = 1000;

class AppwriteClient {
 public:
  explicit AppwriteClient(AppwriteConfig config, ClientOptions options = {});
  ~AppwriteClient();
  AppwriteClient(const AppwriteClient&) = delete;
  AppwriteClient& operator=(const AppwriteClient&) = delete;

  const AppwriteConfig& config() const;

  // POST {"data":..,"documentId":..} to the collection; the created document as the server answered it.
  void create_document(std::string_view collection, std::string_view document_id, const json::Value& data,
                       Completion<json::Value> done);
  // The three operations on one document refuse, with an InvalidRequest error and without sending anything, an id
  // that cannot be one segment of a path: empty, "." or "..", which a URL parser drops (also percent-encoded), so
  // that the request would reach the collection itself or every document in it.
  //
  // PATCH {"data":..} to the document; the updated document.
  void update_document(std::string_view collection, std::string_view document_id, const json::Value& data,
                       Completion<json::Value> done);
  // DELETE the document; a 404 answer is success too.
  void delete_document(std::string_view collection, std::string_view document_id, Completion<void> done);
  // GET the document; nullopt when the server answers 404.
  void get_document(std::string_view collection, std::string_view document_id,
                    Completion<std::optional<json::Value>> done);
  // Every document the queries select, read in pages of 100 (the caller's queries, then limit, then offset). The
  // listing ends on a page of fewer than 100 documents. A page equal to the one before it (a server that ignores
  // the offset) or a full page number kMaxPages ends it with an InvalidResponse error, since the rest cannot be
  // read.
  void list_documents(std::string_view collection, std::vector<std::string> queries,
                      Completion<std::vector<json::Value>> done);

  // Runs `fn` from the client's main context soon after, unless the client is destroyed first. Operations that
  // refuse their input before sending anything report through this, so no completion runs inside its call.
  void defer(std::move_only_function<void()> fn);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// Query texts, compact JSON with keys in ascending order.
std::string query_equal(std::string_view attribute, std::string_view value);
std::string query_limit(std::uint32_t limit);
std::string query_offset(std::uint32_t offset);

// Percent-encodes every byte but A-Z, a-z, 0-9 and "-._~", with upper-case hexadecimal digits (percent_encoded).
std::string percent_encode_query(std::string_view text);
// "queries[]=" followed by the encoded query text.
std::string query_param(std::string_view query);

// "{endpoint}/databases/{database}/collections/{collection}/documents", each id one encoded path segment.
std::string collection_path(const AppwriteConfig& config, std::string_view collection);
// The collection path followed by "/{document id}", the id one encoded path segment.
std::string document_path(const AppwriteConfig& config, std::string_view collection, std::string_view document_id);

// True when `value` may be sent as a header value: no byte below 0x20 other than tab, and no 0x7F.
bool is_valid_header_value(std::string_view value);

}  // namespace app::appwrite
