// The socket between the window and its web-process extension: frames come out whole and in order however the
// bytes are cut, frames larger than the socket takes at once wait and still arrive, a length nobody sends closes
// the channel, and either side going is heard once; an event's fields come out of its payload as they went in,
// and a payload cut short or run on is not taken for an event. No display is needed.

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../src/channel.hpp"

namespace {

using ui::webkit::detail::Channel;
using ui::webkit::detail::EventFields;
using ui::webkit::detail::put_event;
using ui::webkit::detail::take_event;
using ui::webkit::detail::put_frame;
using ui::webkit::detail::take_frames;
using Frames = std::vector<std::pair<char, std::string>>;

// Payloads that catch a framing slip: none, one byte, bytes that look like a header, a NUL, every byte value,
// and sizes around the read chunk and far beyond a socket's buffer.
Frames sample_frames() {
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c);
  std::string big(3 * 1024 * 1024 + 7, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i % 251);
  return {
      {'b', ""},
      {'e', "a"},
      {'b', std::string("\x05\x00\x00\x00" "b", 5)},
      {'e', std::string("nul\0inside", 10)},
      {'b', all_bytes},
      {'b', std::string(64 * 1024 - 5, 'y')},
      {'e', std::string(64 * 1024 + 1, 'z')},
      {'b', big},
      {'e', "last"},
  };
}

Frames read_all(std::string& in, bool* ok = nullptr) {
  Frames got;
  const bool fine = take_frames(in, [&](char kind, std::string_view payload) {
    got.emplace_back(kind, std::string(payload));
    return true;
  });
  if (ok) *ok = fine;
  return got;
}

TEST(Channel, FramesComeOutWholeWhereverTheBytesAreCut) {
  const Frames small = {{'b', ""}, {'e', "ab"}, {'b', std::string("\0\1\2", 3)}, {'e', "xyz"}};
  std::string stream;
  for (const auto& [kind, payload] : small) put_frame(stream, kind, payload);
  // Every cut of the stream in two: the first part gives the frames it holds whole, the rest the others.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string in = stream.substr(0, cut);
    Frames got = read_all(in);
    in += stream.substr(cut);
    for (auto& f : read_all(in)) got.push_back(std::move(f));
    EXPECT_EQ(got, small);
    EXPECT_TRUE(in.empty());
  }
  // One byte at a time.
  std::string in;
  Frames got;
  for (char c : stream) {
    in += c;
    for (auto& f : read_all(in)) got.push_back(std::move(f));
  }
  EXPECT_EQ(got, small);

  // Large and odd payloads, all in one buffer.
  const Frames frames = sample_frames();
  std::string all;
  for (const auto& [kind, payload] : frames) put_frame(all, kind, payload);
  EXPECT_EQ(read_all(all), frames);
}

TEST(Channel, EventFieldsComeOutAsTheyWentIn) {
  const std::string long_value(100 * 1024, 'v');
  const std::string nul_inside("a\0b", 3);
  const std::string looks_like_lengths("\x04\x00\x00\x00\xff\xff\xff\xff", 8);
  const EventFields cases[] = {
      {},
      {"__ready", 0, "", 0, "", "", 0, 0},
      {"click", 17, "17,12,3,0", 0, "", "", 640.5, 12.25},
      {"input", 4294967295u, "9", 16 | 1, long_value, "", -3.75, 1e300},
      {"keydown", 3, "3,1", 2 | 4 | 8, "Tiếng Việt ✓", "Enter", 0, -0.0},
      {"drop", 5, "5", 32, nul_inside, looks_like_lengths, 1.0 / 3, 2.0 / 3},
  };
  for (const EventFields& e : cases) {
    SCOPED_TRACE(std::string(e.type) + " " + std::to_string(e.value.size()));
    std::string payload = "left before";  // an event goes on after what the buffer holds
    const std::size_t start = payload.size();
    put_event(payload, e);
    const std::string_view bytes = std::string_view(payload).substr(start);
    const std::optional<EventFields> got = take_event(bytes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, e);
    EXPECT_EQ(std::signbit(got->y), std::signbit(e.y));
    // Cut anywhere, or with a byte after it, it is no event (and nothing is read beyond its end).
    for (std::size_t cut = 0; cut < bytes.size(); cut += bytes.size() > 4096 ? 997 : 1) {
      const std::string shorter(bytes.substr(0, cut));
      EXPECT_FALSE(take_event(shorter).has_value()) << "cut at " << cut;
    }
    EXPECT_FALSE(take_event(std::string(bytes) + '\0').has_value());
  }
}

TEST(Channel, ALengthBeyondTheLimitIsRefused) {
  std::string in;
  put_frame(in, 'e', "fine");
  in += std::string("\xff\xff\xff\xff" "b", 5);  // 4 GB announced
  in += "more";
  bool ok = true;
  const Frames got = read_all(in, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(got, (Frames{{'e', "fine"}}));
  EXPECT_EQ(in.size(), 9u) << "left at the refused frame";
}

TEST(Channel, AHandlerCanStopTheFramesThatFollow) {
  std::string in;
  put_frame(in, 'e', "one");
  put_frame(in, 'e', "two");
  int calls = 0;
  take_frames(in, [&](char, std::string_view) { return ++calls < 1; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_all(in), (Frames{{'e', "two"}}));
}

// Two channels over a socket pair, on a main context of the test's own.
struct Pair {
  GMainContext* context = g_main_context_new();
  Frames at_a, at_b;
  int closed_a = 0, closed_b = 0;
  std::unique_ptr<Channel> a, b;

  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    a = std::make_unique<Channel>(
        fds[0], [this](char k, std::string_view p) { at_a.emplace_back(k, std::string(p)); }, [this] { ++closed_a; },
        context);
    b = std::make_unique<Channel>(
        fds[1], [this](char k, std::string_view p) { at_b.emplace_back(k, std::string(p)); }, [this] { ++closed_b; },
        context);
  }
  ~Pair() {
    a.reset();
    b.reset();
    g_main_context_unref(context);
  }
  template <class F>
  bool spin_until(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(context, FALSE);
    return done();
  }
};

TEST(Channel, FramesCrossTheSocketInOrderBothWays) {
  Pair p;
  const Frames frames = sample_frames();
  // All sent before the other side reads anything: the big ones wait in the channel for the socket.
  for (const auto& [kind, payload] : frames) EXPECT_TRUE(p.a->send(kind, payload));
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) EXPECT_TRUE(p.b->send(it->first, it->second));
  ASSERT_TRUE(p.spin_until([&] { return p.at_b.size() == frames.size() && p.at_a.size() == frames.size(); }));
  EXPECT_EQ(p.at_b, frames);
  EXPECT_EQ(p.at_a, Frames(frames.rbegin(), frames.rend()));
  EXPECT_EQ(p.closed_a + p.closed_b, 0);
}

TEST(Channel, TheOtherSideGoingIsHeardOnce) {
  Pair p;
  EXPECT_TRUE(p.b->send('e', "before"));
  p.b.reset();
  ASSERT_TRUE(p.spin_until([&] { return p.closed_a > 0; }));
  EXPECT_EQ(p.at_a, (Frames{{'e', "before"}})) << "what was sent before the close still arrives";
  EXPECT_FALSE(p.a->open());
  EXPECT_FALSE(p.a->send('b', "after"));
  p.spin_until([] { return false; }, std::chrono::milliseconds(50));  // a while longer: no second close
  EXPECT_EQ(p.closed_a, 1);
}

TEST(Channel, AFrameHandlerMayDestroyItsChannel) {
  GMainContext* context = g_main_context_new();
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::unique_ptr<Channel> reader;
  int frames = 0;
  reader = std::make_unique<Channel>(
      fds[0],
      [&](char, std::string_view) {
        ++frames;
        reader.reset();
      },
      [] {}, context);
  std::string two;
  put_frame(two, 'b', "first");
  put_frame(two, 'b', "second");
  ASSERT_EQ(::write(fds[1], two.data(), two.size()), static_cast<ssize_t>(two.size()));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reader && std::chrono::steady_clock::now() < until) g_main_context_iteration(context, FALSE);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(frames, 1) << "no frame is handed on once the channel is gone";
  ::close(fds[1]);
  g_main_context_unref(context);
}

}  // namespace
