#include "fake_appwrite.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>

namespace app::appwrite::testing {

namespace {

std::string error_body(std::string_view message, std::string_view type, unsigned code) {
  json::Object o{{"message", std::string(message)}, {"type", std::string(type)}, {"code", json::Value(code)}};
  return json::write(json::Value(std::move(o)));
}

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

std::string unescape(const std::string& text) {
  gchar* raw = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = raw != nullptr ? raw : "";
  g_free(raw);
  return out;
}

const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr ? m->as_string() : nullptr;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return v;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::app_headers() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : headers)
    if (h.first == "Content-Type" || h.first == "X-Appwrite-Project" || h.first == "X-Appwrite-Key") out.push_back(h);
  return out;
}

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
  if (uris != nullptr) port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

FakeAppwrite::~FakeAppwrite() {
  auto* server = static_cast<SoupServer*>(server_);
  soup_server_disconnect(server);
  for (void* msg : stalled_) g_object_unref(msg);
  g_object_unref(server);
}

std::string FakeAppwrite::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

AppwriteConfig FakeAppwrite::config() const {
  return AppwriteConfig{endpoint(), kProject, kKey, kDatabase, "Lessons", "CurriculumGraphs", "CurriculumNodes",
                        "CurriculumEdges"};
}

void FakeAppwrite::put(const std::string& collection, json::Value document) {
  collections_[collection].push_back(std::move(document));
}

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
  req.method = soup_server_message_get_method(msg);
  GUri* uri = soup_server_message_get_uri(msg);
  req.path = g_uri_get_path(uri);
  if (const char* q = g_uri_get_query(uri)) req.query = q;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) req.headers.emplace_back(name, value);
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  req.body.assign(data != nullptr ? data : "", size);
  g_bytes_unref(body);
  requests_.push_back(req);

  auto respond = [&](unsigned status, const std::string& text) {
    soup_server_message_set_status(msg, status, nullptr);
    if (!text.empty())
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
  };

  if (fault) {
    if (auto f = fault(req)) {
      if (f->stall) {
        soup_server_message_pause(msg);
        stalled_.push_back(g_object_ref(msg));
        return;
      }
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
  const bool shaped = (segments.size() == 7 || segments.size() == 8) && segments[0].empty() && segments[1] == "v1" &&
                      segments[2] == "databases" && segments[4] == "collections" && segments[6] == "documents";
  if (!shaped) {
    respond(404, error_body("Route not found.", "general_route_not_found", 404));
    return;
  }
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
      for (const auto& [attribute, wanted] : equal) {
        const std::string* s = string_member(d, attribute);
        keep = keep && s != nullptr && *s == wanted;
      }
      if (keep) selected.push_back(d);
    }
    if (ignore_offset) offset = 0;
    json::Array page;
    for (std::size_t i = offset; i < selected.size() && page.size() < limit; ++i) page.push_back(selected[i]);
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

bool run_until(const std::function<bool()>& finished, int limit_ms) {
  bool expired = false;
  GSource* deadline = g_timeout_source_new(static_cast<guint>(limit_ms));
  g_source_set_callback(
      deadline, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &expired,
      nullptr);
  g_source_attach(deadline, nullptr);
  while (!finished() && !expired) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  if (!finished()) ADD_FAILURE() << "no completion within " << limit_ms << " ms";
  return finished();
}

}  // namespace app::appwrite::testing
