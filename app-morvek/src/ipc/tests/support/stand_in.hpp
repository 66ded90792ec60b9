#pragma once
// The scripted stand-in daemon (stand_in_daemon.py) set up for one test: a program folder holding
// "pipeline-daemon", a log folder, the scenario file and the environment that points the script at them.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ipc/daemon.hpp"
#include "testing/env.hpp"

namespace testing_support {

inline const std::filesystem::path kStandInScript = std::filesystem::path(ZELK_IPC_TEST_DIR) / "stand_in_daemon.py";

// Console lines as the code under test writes them; shared, because the stderr drain may outlive a test.
struct Console {
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  app::ConsoleSink sink() const {
    return [l = lines](std::string_view line) { l->emplace_back(line); };
  }
  // The lines that do not start with "[daemon stderr] ".
  std::vector<std::string> own() const {
    std::vector<std::string> out;
    for (const auto& l : *lines) {
      if (!l.starts_with("[daemon stderr] ")) out.push_back(l);
    }
    return out;
  }
};

class StandIn {
 public:
  // `scenario` is the scenario file's JSON text.
  explicit StandIn(const std::string& scenario) {
    std::filesystem::create_directories(program_dir());
    std::filesystem::create_directories(log_dir());
    write_text(dir_ / "scenario.json", scenario);
    std::filesystem::create_symlink(kStandInScript, program_dir() / "pipeline-daemon");
    env_.set("ZELK_STANDIN_SCENARIO", (dir_ / "scenario.json").string());
    env_.set("ZELK_STANDIN_LOG", log_dir().string());
  }

  std::filesystem::path program_dir() const { return dir_ / "bin"; }
  std::filesystem::path log_dir() const { return dir_ / "log"; }
  const std::filesystem::path& root() const { return dir_.path(); }

  app::DaemonLaunch launch(const Console& console) const {
    return app::DaemonLaunch{program_dir(), dir_.path(), console.sink()};
  }

  std::string requests() const { return read_text(log_dir() / "requests.log"); }
  std::string starts() const { return read_text(log_dir() / "starts.log"); }
  std::string ending(int start) const { return read_text(log_dir() / ("end-" + std::to_string(start) + ".txt")); }
  std::string signals(int start) const {
    return read_text(log_dir() / ("signals-" + std::to_string(start) + ".txt"));
  }
  // The process id of the worker that start `start` started ("" when it started none).
  std::string child(int start) const { return read_text(log_dir() / ("child-" + std::to_string(start) + ".txt")); }
  std::string start_info(int start) const {
    return read_text(log_dir() / ("start-" + std::to_string(start) + ".json"));
  }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace testing_support
