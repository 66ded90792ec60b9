// The window's own socket to its web-process extension: framing, and writes and reads that never block.

#include "channel.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace ui::webkit::detail {

namespace {

constexpr std::size_t kHeader = 5;  // length (4, little-endian) and kind (1)
constexpr std::size_t kReadChunk = 64 * 1024;

// The `bytes` low bytes of `v` at `at`, little-endian, and back.
void store_le(char* at, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t load_le(const char* at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return v;
}

void put_header(char* h, char kind, std::size_t size) {
  store_le(h, static_cast<std::uint32_t>(size), 4);
  h[4] = kind;
}

std::uint32_t get_length(const char* h) { return static_cast<std::uint32_t>(load_le(h, 4)); }

// A file descriptor source's callback as GLib stores it (the cast GLib's own G_SOURCE_FUNC makes).
GSourceFunc fd_callback(GUnixFDSourceFunc f) { return reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(f)); }

// Whether a failed call only means "not now".
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

}  // namespace

void put_frame(std::string& out, char kind, std::string_view payload) {
  char h[kHeader];
  put_header(h, kind, payload.size());
  out.append(h, kHeader);
  out.append(payload);
}

namespace {

void put_le(std::string& out, std::uint64_t v, std::size_t bytes) {
  char b[8];
  store_le(b, v, bytes);
  out.append(b, bytes);
}

void put_text(std::string& out, std::string_view s) {
  put_le(out, s.size(), 4);
  out.append(s);
}

// Reads the payload from the front, never past its end.
struct Reader {
  std::string_view in;
  bool ok = true;
  std::uint64_t uint(std::size_t bytes) {
    if (!ok || in.size() < bytes) {
      ok = false;
      return 0;
    }
    const std::uint64_t v = load_le(in.data(), bytes);
    in.remove_prefix(bytes);
    return v;
  }
  std::string_view text() {
    const std::uint64_t n = uint(4);
    if (!ok || in.size() < n) {
      ok = false;
      return {};
    }
    std::string_view s = in.substr(0, n);
    in.remove_prefix(n);
    return s;
  }
};

}  // namespace

void put_event(std::string& out, const EventFields& e) {
  out.reserve(out.size() + 40 + e.type.size() + e.path.size() + e.value.size() + e.key.size());
  put_le(out, e.target, 4);
  put_le(out, e.bits, 4);
  put_le(out, std::bit_cast<std::uint64_t>(e.x), 8);
  put_le(out, std::bit_cast<std::uint64_t>(e.y), 8);
  put_text(out, e.type);
  put_text(out, e.path);
  put_text(out, e.value);
  put_text(out, e.key);
}

std::optional<EventFields> take_event(std::string_view payload) {
  Reader r{payload};
  EventFields e;
  e.target = static_cast<std::uint32_t>(r.uint(4));
  e.bits = static_cast<std::uint32_t>(r.uint(4));
  e.x = std::bit_cast<double>(r.uint(8));
  e.y = std::bit_cast<double>(r.uint(8));
  e.type = r.text();
  e.path = r.text();
  e.value = r.text();
  e.key = r.text();
  if (!r.ok || !r.in.empty()) return std::nullopt;
  return e;
}

bool take_frames(std::string& in, const std::function<bool(char, std::string_view)>& frame) {
  std::size_t at = 0;
  bool ok = true;
  while (in.size() - at >= kHeader) {
    const std::uint32_t n = get_length(in.data() + at);
    if (n > kMaxFrame) {
      ok = false;
      break;
    }
    if (in.size() - at - kHeader < n) break;
    const char kind = in[at + 4];
    const std::string_view payload(in.data() + at + kHeader, n);
    at += kHeader + n;
    if (!frame(kind, payload)) break;
  }
  in.erase(0, at);
  return ok;
}

Channel::Channel(int fd, OnFrame on_frame, OnClosed on_closed, GMainContext* context)
    : fd_(fd), on_frame_(std::move(on_frame)), on_closed_(std::move(on_closed)), context_(context) {
  if (fd_ < 0) return;
  g_unix_set_fd_nonblocking(fd_, TRUE, nullptr);
  read_source_ = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_priority(read_source_, G_PRIORITY_DEFAULT);
  g_source_set_callback(read_source_, fd_callback(&Channel::readable_cb), this, nullptr);
  g_source_attach(read_source_, context_);
}

Channel::~Channel() {
  *alive_ = false;
  if (read_source_) {
    g_source_destroy(read_source_);
    g_source_unref(read_source_);
  }
  if (write_source_) {
    g_source_destroy(write_source_);
    g_source_unref(write_source_);
  }
  if (fd_ >= 0) ::close(fd_);
}

void Channel::close_now() {
  if (fd_ < 0) return;
  if (read_source_) {
    g_source_destroy(read_source_);
    g_source_unref(read_source_);
    read_source_ = nullptr;
  }
  if (write_source_) {
    g_source_destroy(write_source_);
    g_source_unref(write_source_);
    write_source_ = nullptr;
  }
  ::close(fd_);
  fd_ = -1;
  out_.clear();
  out_at_ = 0;
  in_.clear();
  // The owner may destroy the channel from here: the callback is called from a copy.
  const OnClosed closed = on_closed_;
  if (closed) closed();
}

bool Channel::send(char kind, std::string_view payload) {
  if (fd_ < 0) return false;
  if (out_at_ < out_.size()) {
    // Frames already wait: this one goes after them.
    put_frame(out_, kind, payload);
    return true;
  }
  out_.clear();
  out_at_ = 0;
  // Straight from the payload, without copying it: the header and the payload in one call.
  char h[kHeader];
  put_header(h, kind, payload.size());
  std::size_t done = 0;
  const std::size_t total = kHeader + payload.size();
  while (done < total) {
    iovec parts[2];
    std::size_t count = 0;
    if (done < kHeader) parts[count++] = {h + done, kHeader - done};
    const std::size_t from = done > kHeader ? done - kHeader : 0;
    if (from < payload.size()) parts[count++] = {const_cast<char*>(payload.data()) + from, payload.size() - from};
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) break;
    close_now();
    return false;
  }
  if (done < total) {
    // The rest waits in the channel until the socket can take it.
    if (done < kHeader) out_.append(h + done, kHeader - done);
    const std::size_t from = done > kHeader ? done - kHeader : 0;
    out_.append(payload.substr(from));
    watch_writable();
  }
  return true;
}

void Channel::watch_writable() {
  if (write_source_ || fd_ < 0) return;
  write_source_ = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR));
  g_source_set_priority(write_source_, G_PRIORITY_DEFAULT);
  g_source_set_callback(write_source_, fd_callback(&Channel::writable_cb), this, nullptr);
  g_source_attach(write_source_, context_);
}

void Channel::flush() {
  while (fd_ >= 0 && out_at_ < out_.size()) {
    const ssize_t n = ::send(fd_, out_.data() + out_at_, out_.size() - out_at_, MSG_NOSIGNAL);
    if (n > 0) {
      out_at_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) return;
    close_now();
    return;
  }
  out_.clear();
  out_at_ = 0;
}

gboolean Channel::writable_cb(gint, GIOCondition cond, gpointer data) {
  auto* self = static_cast<Channel*>(data);
  if (cond & (G_IO_HUP | G_IO_ERR)) {
    self->close_now();
    return G_SOURCE_REMOVE;  // close_now destroyed the source already
  }
  const std::shared_ptr<bool> alive = self->alive_;
  self->flush();
  if (!*alive) return G_SOURCE_REMOVE;  // a failed write closed the channel, and its owner destroyed it
  if (self->fd_ >= 0 && self->out_at_ < self->out_.size()) return G_SOURCE_CONTINUE;
  if (self->write_source_) {
    g_source_unref(self->write_source_);
    self->write_source_ = nullptr;
  }
  return G_SOURCE_REMOVE;
}

gboolean Channel::readable_cb(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<Channel*>(data);
  bool ended = false;
  // Into a buffer kept for reads and never cleared, then onto what waits: growing `in_` by a whole chunk would
  // zero it first, 64 KB written (and pushed through the cache) for a frame of a few bytes.
  if (!self->chunk_) self->chunk_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
  for (;;) {
    const ssize_t n = ::recv(self->fd_, self->chunk_.get(), kReadChunk, 0);
    if (n > 0) {
      self->in_.append(self->chunk_.get(), static_cast<std::size_t>(n));
      // Less than asked for: the socket is empty now (it is watched again for the rest).
      if (static_cast<std::size_t>(n) < kReadChunk) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) break;
    ended = true;  // the other side is gone (0), or the socket failed
    break;
  }
  // The frames are taken from a buffer of this call's own: a frame's handler may destroy the channel.
  std::string buf;
  buf.swap(self->in_);
  const std::shared_ptr<bool> alive = self->alive_;
  const OnFrame on_frame = self->on_frame_;  // outlives the channel if the handler destroys it
  const bool believable = take_frames(buf, [&](char kind, std::string_view payload) {
    if (on_frame) on_frame(kind, payload);
    return *alive && self->fd_ >= 0;
  });
  if (!*alive || self->fd_ < 0) return G_SOURCE_REMOVE;
  self->in_ = std::move(buf);  // a frame not yet whole
  if (ended || !believable) {
    self->close_now();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace ui::webkit::detail
