// The app-wide record: its start values, and that a view below the provider gets the very handles provided.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/state/app_signals.hpp"
#include "ui/test_dom.hpp"

namespace {

// Shows the draft's presence and the revision, and raises the revision when clicked: through the provided handles.
struct Reader {
  bool operator==(const Reader&) const = default;
  ui::Node render(ui::Scope& s) const {
    const app::AppSignals app = app::app_signals(s);
    return ui::el("button")
        .id("reader")
        .text(std::to_string(app.library_revision.read()) + (app.lesson_draft.read() ? " draft" : " none"))
        .on_click([r = app.library_revision] { r.set(r.peek() + 1); });
  }
};

TEST(AppSignals, StartValues) {
  app::Settings settings;
  settings.data_dir = "/lessons";
  const app::AppSignals s = app::AppSignals::create(settings);
  EXPECT_EQ(s.settings.peek().data_dir, "/lessons");
  EXPECT_EQ(s.settings_notice.peek(), "");
  EXPECT_FALSE(s.lesson_draft.peek());
  EXPECT_EQ(s.daemon_status.peek(), app::DaemonStatus::ready());
  EXPECT_FALSE(s.pack_run_view.peek());
  EXPECT_EQ(s.library_revision.peek(), 0u);
  EXPECT_NE(s, app::AppSignals::create(settings)) << "fresh handles each time";
}

TEST(AppSignals, ViewsBelowTheProviderShareItsHandles) {
  const app::AppSignals s = app::AppSignals::create(app::Settings{});
  ui::TestDom dom;
  dom.mount(app::WithAppSignals<Reader>{s, {}});
  EXPECT_EQ(dom.text("#reader"), "0 none");
  s.lesson_draft.set(engine::json::Value());
  dom.click("#reader");
  EXPECT_EQ(s.library_revision.peek(), 1u);
  EXPECT_EQ(dom.text("#reader"), "1 draft");
}

TEST(AppSignals, AViewWithoutAProviderIsABug) {
  ui::TestDom dom;
  dom.mount(Reader{});
  EXPECT_FALSE(dom.errors().empty());
}

}  // namespace
