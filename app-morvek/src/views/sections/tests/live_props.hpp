#pragma once
// Fresh signals for a live section under test, and a collector of the requests it sends.

#include <memory>
#include <vector>

#include "app/views/sections/live_section.hpp"
#include "ui/test_dom.hpp"

namespace testing_support {

struct LiveFixture {
  ui::Signal<app::DaemonStatus> status{app::DaemonStatus::ready()};
  ui::Signal<app::EventLog> log{app::EventLog{}};
  ui::Signal<app::Settings> settings{app::Settings{}};
  ui::Signal<app::BlockTypeSet> kinds{app::default_enabled_block_types()};
  ui::Signal<std::uint8_t> rotations{app::kDefaultRotationCount};
  ui::Signal<std::string> style{std::string(app::kDefaultPedagogyStyle)};
  ui::Channel<app::DaemonRequest> channel;
  ui::Signal<std::optional<engine::json::Value>> draft{std::nullopt};
  ui::Signal<std::optional<app::PackProgress>> pack{std::nullopt};
  ui::Signal<std::optional<app::BookGenerationState>> book_state{std::nullopt};
  ui::Signal<std::optional<app::BookRunRecord>> run{std::nullopt};
  ui::Signal<std::optional<app::BookSession>> book{std::nullopt};
  ui::Signal<std::uint64_t> revision{0};

  app::LiveSectionProps props(bool locked = false) const {
    return {status, log, settings, kinds, rotations, style, ui::Coroutine<app::DaemonRequest>(channel), draft, pack,
            book_state, run, book, revision, locked};
  }
};

// Takes every request sent into `channel` as the supervisor would, in order.
inline ui::Task<void> collect(ui::Channel<app::DaemonRequest> channel,
                              std::shared_ptr<std::vector<app::DaemonRequest>> out) {
  for (;;) out->push_back(co_await channel.recv());
}

}  // namespace testing_support
