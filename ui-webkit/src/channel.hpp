#pragma once
// A socket of its own between the window and its web-process extension, once the page is up. WebKit carries a user
// message through two threads on each side (the sender's IPC thread, the receiver's IPC thread, then its main
// loop), which costs a few tenths of a millisecond each way; on this socket the sender's main thread writes and the
// receiver's main loop wakes for it at once. Both sides use the same framing: each frame is its payload's length
// (4 bytes, little-endian), one byte naming its kind, and the payload.
//
// Writes never block: what the socket does not take at once waits in the channel, in order, and goes when the
// socket can take more. Reads gather bytes until a frame is whole.

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ui::webkit::detail {

inline constexpr char kFrameEvent = 'e';  // the page's event: its fields as `put_event` writes them
inline constexpr char kFrameBatch = 'b';  // an edit batch: its JSON text
// A frame longer than this is not believed: the channel closes.
inline constexpr std::uint32_t kMaxFrame = 1u << 30;

// Appends one frame to `out`.
void put_frame(std::string& out, char kind, std::string_view payload);

// Takes the whole frames at the front of `in`, calling `frame(kind, payload)` for each until it returns false, and
// leaves the rest there (a frame not yet whole). False when a frame's length is not believable; `in` then starts
// at that frame.
bool take_frames(std::string& in, const std::function<bool(char, std::string_view)>& frame);

// The fields of one event of the page (bridge.hpp says what they hold). The texts are views: of the page
// script's arguments when sending, of the frame's payload when received.
struct EventFields {
  std::string_view type;
  std::uint32_t target = 0;
  std::string_view path;
  std::uint32_t bits = 0;
  std::string_view value;
  std::string_view key;
  double x = 0;
  double y = 0;
  bool operator==(const EventFields&) const = default;
};

// An event as a frame's payload: target, bits, x and y (4, 4, 8 and 8 bytes, little-endian, the doubles as their
// bits), then type, path, value and key, each as its length (4 bytes) and its bytes. Both ends of the socket are
// built together, so no GVariant (its type checks and serialiser cost tens of microseconds per event where the
// caches are cold, on each side) is needed.
void put_event(std::string& out, const EventFields& e);
// The event in `payload`, or nothing when the payload is not one event exactly (cut short, or bytes after it).
std::optional<EventFields> take_event(std::string_view payload);

class Channel {
 public:
  using OnFrame = std::function<void(char kind, std::string_view payload)>;
  using OnClosed = std::function<void()>;

  // Takes `fd` (a connected stream socket; made non-blocking here) and watches it on `context` (null: the
  // default one). `on_closed` runs once, when the other side goes or the socket fails; the channel then does
  // nothing more, and its owner may destroy it, also from inside `on_frame` or `on_closed`.
  Channel(int fd, OnFrame on_frame, OnClosed on_closed, GMainContext* context = nullptr);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues one frame and writes what the socket takes now. False once the channel is closed (nothing is sent).
  bool send(char kind, std::string_view payload);
  bool open() const { return fd_ >= 0; }

 private:
  static gboolean readable_cb(gint fd, GIOCondition cond, gpointer self);
  static gboolean writable_cb(gint fd, GIOCondition cond, gpointer self);
  void flush();
  void close_now();
  void watch_writable();

  int fd_ = -1;
  OnFrame on_frame_;
  OnClosed on_closed_;
  GMainContext* context_ = nullptr;
  GSource* read_source_ = nullptr;
  GSource* write_source_ = nullptr;
  std::string in_;
  std::unique_ptr<char[]> chunk_;  // what each read takes, before it joins `in_`
  std::string out_;
  std::size_t out_at_ = 0;  // bytes of out_ already written
  // False once destroyed: a callback that called out (a frame's handler, the close) checks its copy after.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui::webkit::detail
