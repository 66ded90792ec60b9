#include "opened_moment.hpp"

#include "ui/task.hpp"

namespace app {

namespace {

ui::Task<void> wait_out_double_click(ui::Signal<bool> past) {
  co_await ui::sleep_for(kDoubleClickTime);
  past.set(true);
}

}  // namespace

ui::Signal<bool> use_opened_moment_past(ui::Scope& s) {
  auto past = s.use_signal(false);
  auto tasks = s.spawner();
  // Once, after the first render: the effect reads no signal, so it does not run again.
  s.use_effect([past, tasks] {
    if (!past.peek()) tasks.spawn(wait_out_double_click(past));
  });
  return past;
}

}  // namespace app
