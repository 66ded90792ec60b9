#pragma once
// A loopback update feed for tests: a SoupServer on 127.0.0.1 that answers each path with a fixed status and
// body, a redirect, nothing at all (a stalled answer) or a body that never ends, and counts the requests it got.

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/test_dom.hpp"

namespace app::testing {

struct FeedAnswer {
  unsigned status = 200;
  std::string body;
  std::string location;  // set: a 302 to this path of the same server
  bool stall = false;    // never answer
  bool endless = false;  // `body` first, then chunks of "a" for as long as the client reads

  static FeedAnswer json(unsigned status, std::string body) { return {status, std::move(body), {}, false, false}; }
  static FeedAnswer redirect(std::string path) { return {302, {}, std::move(path), false, false}; }
  static FeedAnswer stalled() { return {0, {}, {}, true, false}; }
  static FeedAnswer streaming(std::string start) { return {200, std::move(start), {}, false, true}; }
};

class FeedServer {
 public:
  FeedServer();
  ~FeedServer();
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // "http://127.0.0.1:{port}{path}".
  std::string url(const std::string& path) const;
  void answer(const std::string& path, FeedAnswer a) { answers_[path] = std::move(a); }
  int requests() const { return requests_; }
  // Bytes of endless bodies handed to the connection so far.
  std::size_t streamed() const { return streamed_; }

 private:
  static void handle_cb(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void wrote_chunk_cb(SoupServerMessage* msg, gpointer self);

  SoupServer* server_ = nullptr;
  unsigned port_ = 0;
  int requests_ = 0;
  std::size_t streamed_ = 0;
  std::map<std::string, FeedAnswer> answers_;
  std::vector<SoupServerMessage*> stalled_;
};

// Runs the GLib default main context and the test DOM's loop until `done` holds, at most `limit`.
bool pump_until(ui::TestDom& dom, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace app::testing
