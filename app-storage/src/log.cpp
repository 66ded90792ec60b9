// Named spdlog loggers sharing one switchable sink: standard error, or the active capture.
#include "storage/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace storage::log {

// Shared by a Capture and the sink. It has its own mutex because a test may read the lines while
// another thread is still logging.
struct Capture::State {
  mutable std::mutex mutex;
  std::vector<Line> lines;
};

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::err:
    // Level has nothing above Error, so critical is folded into it.
    case spdlog::level::critical: return Level::Error;
    default: return Level::Off;
  }
}

// Sends each line to standard error, or to the capture while one is active.
class SwitchSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  SwitchSink() {
    // Gives lines such as "[warning app_storage::path] text". The pattern belongs to the inner
    // sink because that one does the formatting; SwitchSink passes the message on raw.
    stderr_->set_pattern("[%l %n] %v");
  }
  // Takes the mutex that base_sink holds around sink_it_, so the target cannot change in the
  // middle of a line. A null state sends lines back to standard error.
  void capture_into(std::shared_ptr<Capture::State> state) {
    std::lock_guard lock(mutex_);
    capture_ = std::move(state);
  }

 protected:
  // Runs with the sink's mutex already held. The name and text are copied into strings because the
  // message only views buffers that end with the log call.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (capture_) {
      std::lock_guard lock(capture_->mutex);
      capture_->lines.push_back(Line{from_spdlog(msg.level), std::string(msg.logger_name.data(), msg.logger_name.size()),
                                     std::string(msg.payload.data(), msg.payload.size())});
      return;
    }
    stderr_->log(msg);
  }
  void flush_() override { stderr_->flush(); }

 private:
  std::shared_ptr<spdlog::sinks::stderr_sink_mt> stderr_ = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  std::shared_ptr<Capture::State> capture_;
};

// Names must match exactly: "warn" gives Warn, while "WARN", an empty value or an unknown word
// gives Info.
Level level_from_env() {
  const char* text = std::getenv("ZELK_LOG");
  if (!text) return Level::Info;
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},
      {"warn", Level::Warn},   {"error", Level::Error}, {"off", Level::Off}};
  for (const auto& [name, level] : kNames)
    if (name == text) return level;
  return Level::Info;
}

// The process-wide state, with its mutex guarding the map and the levels. Where locks are nested,
// the order is registry, then sink, then capture state; a new path must keep it to avoid a
// deadlock.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<SwitchSink> sink = std::make_shared<SwitchSink>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Level level = level_from_env();
  Level saved_level = Level::Info;
  bool capturing = false;

  // Finds or creates the logger of a target. A new one takes the current threshold, so set_level
  // also holds for targets first used later. The reference stays good after the lock is released,
  // because loggers are not removed from the map.
  spdlog::logger& get(std::string_view target) {
    std::lock_guard lock(mutex);
    auto it = loggers.find(target);
    if (it == loggers.end()) {
      auto logger = std::make_shared<spdlog::logger>(std::string(target), sink);
      logger->set_level(to_spdlog(level));
      it = loggers.emplace(std::string(target), std::move(logger)).first;
    }
    return *it->second;
  }
  // The caller must already hold the mutex; locking it here again would deadlock, as std::mutex is
  // not recursive.
  void set(Level l) {
    level = l;
    for (auto& [name, logger] : loggers) logger->set_level(to_spdlog(l));
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers may be used during static destruction
  return *r;
}

}  // namespace

bool enabled(std::string_view target, Level level) {
  // Off needs its own test: it is the highest spdlog level, so should_log would accept it under
  // whatever threshold is set.
  return level != Level::Off && registry().get(target).should_log(to_spdlog(level));
}

void set_level(Level level) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.set(level);
}

void write(std::string_view target, Level level, std::string_view message) {
  if (level == Level::Off) return;
  std::string line(message);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  // The line is passed as an argument to "{}", so braces in a message are not read as
  // placeholders. The logger checks the threshold again, which covers direct calls that did not
  // ask enabled first.
  registry().get(target).log(to_spdlog(level), "{}", line);
}

Capture::Capture() : state_(std::make_shared<State>()) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.capturing = true;
  // Must be read before the threshold becomes Trace, or the destructor would restore Trace.
  r.saved_level = r.level;
  r.set(Level::Trace);
  r.sink->capture_into(state_);
}

Capture::~Capture() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sink->capture_into(nullptr);
  // Also undoes set_level calls made during the capture, since the saved level dates from its
  // start.
  r.set(r.saved_level);
  r.capturing = false;
}

std::vector<Line> Capture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::vector<std::string> Capture::messages() const {
  std::vector<std::string> out;
  // Works on the copy that lines() returns, so the mutex is not held in this loop.
  for (const Line& l : lines()) out.push_back(l.message);
  return out;
}

void Capture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace storage::log
