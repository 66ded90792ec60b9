// Generation requests and the stored API key: a request asked for while the key is still read from the credential
// store waits for the read and goes with the key found; after a read that failed it is not sent with an empty key.

#include <gtest/gtest.h>

#include "app/book/library/store.hpp"
#include "app/views/model_setup/key_keeping.hpp"
#include "app/views/model_setup/model_setup.hpp"
#include "app/views/sections/pack_request.hpp"
#include "live_props.hpp"
#include "testing/env.hpp"

namespace {

using app::KeyLookupState;
using testing_support::LiveFixture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Checks what a press on generate, pack retry or book run resume does while the stored key is
// still being read, after the read found a key, after it failed, and when the settings already
// decide the key. A test builds a Keyed, arranges its memory store and settings signal, mounts the
// section into a test DOM, presses a button and compares the collected requests and the status
// line. Arranging comes before mounting, and a held read ends only when the test calls
// answer_held, so any failure meant for that read is set before that call.
constexpr const char* kPackId = "pack-0190a8a0-0000-7000-8000-000000000abc";
constexpr const char* kWaitLine = "⏳ Đang đọc khóa API đã lưu… Yêu cầu sẽ được gửi khi đọc xong.";
// The text in brackets comes from the store's error: the failing reads here use Kind::Unreachable
// with "no bus", so changing that message in a test breaks the match with this line.
constexpr const char* kRefusedLine =
    "⚠️ Không đọc được khóa API đã lưu (no Secret Service is reachable: no bus), nên yêu cầu chưa được gửi. Hãy "
    "nhập khóa API trong phần Cài đặt rồi thử lại.";
// Longer than a waiting request takes to see that the read has ended.
constexpr std::chrono::milliseconds kGlance{500};

// What the root does: the key's link to the store, by context, around the live section (and, when asked, the
// settings form beside it).
struct KeyedLive {
  // Shared with Keyed, so a test can change hold, failure or key after the mount and the mounted
  // view works with the changed store.
  std::shared_ptr<app::MemoryCredentialStore> store;
  app::LiveSectionProps live;
  // Empty renders the live section alone. When set, the settings form is rendered too, over the
  // same settings signal, so a key saved there reaches the section.
  std::optional<ui::Signal<std::string>> settings_notice;
  // The store is compared by pointer, so two values over one store stay equal whatever its hold or
  // failure has become.
  bool operator==(const KeyedLive&) const = default;
  ui::Node render(ui::Scope& s) const {
    // The lambda keeps its own shared_ptr, so it stays valid after this value is gone, and it
    // hands out the same store at each call. It runs before the branch below so that both layouts
    // have the key link.
    app::use_key_keeping(s, [store = store] { return std::shared_ptr<app::CredentialStore>(store); }, live.settings);
    if (!settings_notice) return ui::component(live);
    return ui::el("div").child(
        ui::component(live),
        ui::component(app::ModelSetupProps{.settings = live.settings, .settings_notice = *settings_notice}));
  }
};

// Members are destroyed in reverse order, so the DOM goes first, while the store, the fixture and
// the temporary directory it uses still exist. Keep dom last.
struct Keyed {
  TempDir data;
  LiveFixture fx;
  std::shared_ptr<app::MemoryCredentialStore> store = std::make_shared<app::MemoryCredentialStore>();
  std::shared_ptr<std::vector<app::DaemonRequest>> requests = std::make_shared<std::vector<app::DaemonRequest>>();
  ui::TestDom dom;

  // Leaves api_key unset, so a key in a request must come from the store or from what a test puts
  // in the settings. The collector is spawned here, ahead of any press.
  Keyed() {
    app::Settings s;
    s.base_url = "http://127.0.0.1:9/v1";
    s.model = "m";
    s.data_dir = data.path();
    fx.settings.set(s);
    dom.runtime().spawn(testing_support::collect(fx.channel, requests));
  }
  // Call it after arranging the store and settings. The flush lets the section render before text
  // is typed into its source field.
  void mount(std::optional<ui::Signal<std::string>> settings_notice = std::nullopt) {
    dom.mount(KeyedLive{store, fx.props(), std::move(settings_notice)});
    dom.flush();
    dom.input("#live-source-text", "Phân số");
  }
  // Gives one entry per request that carries a provider, in order of arrival. An empty key still
  // counts: {""} means one request without a key, {} means none. Requests without a provider are
  // skipped, which is why tests that expect silence check requests->empty() instead.
  std::vector<std::string> keys_sent() const {
    std::vector<std::string> out;
    for (const auto& r : *requests) {
      std::visit(
          [&](const auto& request) {
            // The lambda is compiled for each request type in the variant; without this test, a
            // type lacking provider would not compile.
            if constexpr (requires { request.provider; }) out.push_back(request.provider.api_key);
          },
          r);
    }
    return out;
  }
};

TEST(KeyWait, AGenerationAskedWhileTheKeyIsReadWaitsAndGoesOnceWithTheKeyFound) {
  Keyed k;
  k.store->key = "sk-stored";
  // Keeps the read open until answer_held, so both presses below fall inside the wait.
  k.store->hold = true;
  k.mount();
  k.dom.click("#live-generate");
  k.dom.flush();
  EXPECT_TRUE(k.requests->empty()) << "not sent with the empty key";
  EXPECT_EQ(k.dom.text("#live-key-status"), kWaitLine);
  EXPECT_EQ(k.dom.prop("#live-generate", "disabled").value_or("false"), "true");
  // A second press meanwhile, even one that reaches the section before it drew the button disabled.
  k.dom.click("#live-generate");
  // Time passing alone must not release the request while the read is held.
  k.dom.advance(kGlance);
  EXPECT_TRUE(k.requests->empty());

  k.store->answer_held();
  k.dom.advance(kGlance);
  // Comparing the whole vector checks the count as well as the key: a second request from the
  // second press would give two entries and fail.
  EXPECT_EQ(k.keys_sent(), std::vector<std::string>{"sk-stored"});
  EXPECT_FALSE(k.dom.exists("#live-key-status"));
  EXPECT_EQ(k.dom.prop("#live-generate", "disabled").value_or("false"), "false");
  // Stops the test here if the log is empty, since the next line indexes its first entry.
  ASSERT_EQ(k.fx.log.peek().size(), 1u);
  EXPECT_TRUE(k.fx.log.peek()[0].starts_with("[client] Sending generate_pack request (pack-"));
}

TEST(KeyWait, AReadThatFailsRefusesTheRequestWithItsReasonUntilAKeyIsTyped) {
  struct Row {
    const char* name;
    // A plain function pointer, so the row lambdas cannot capture and must reach everything
    // through the Keyed they are given.
    void (*fail)(Keyed&);
  };
  const Row rows[] = {
      {"the store refused at start",
       [](Keyed& k) {
         // Set before the mount and without hold, so the press meets a read that has already
         // failed and no wait comes first.
         k.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
         k.mount();
         k.dom.click("#live-generate");
         k.dom.flush();
       }},
      {"the store failed while the request waited",
       [](Keyed& k) {
         k.store->hold = true;
         k.mount();
         k.dom.click("#live-generate");
         // Set after the press but before answer_held, so the request is already waiting when the
         // read ends in an error.
         k.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
         k.store->answer_held();
         k.dom.advance(kGlance);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Keyed k;
    row.fail(k);
    EXPECT_TRUE(k.requests->empty());
    EXPECT_EQ(k.dom.text("#live-key-status"), kRefusedLine);
    EXPECT_TRUE(k.fx.log.peek().empty()) << "nothing said it was sent";
    // Pressed again: still refused, the same words.
    k.dom.click("#live-generate");
    k.dom.flush();
    EXPECT_TRUE(k.requests->empty());
    EXPECT_EQ(k.dom.text("#live-key-status"), kRefusedLine);
    // The author types the key in settings and tries again.
    k.fx.settings.with_mut([](app::Settings& s) {
      // The store's failure is still in place, so the next press can succeed only through the
      // typed key, not through a better read.
      s.api_key = "sk-typed";
      s.api_key_edited = true;
    });
    k.dom.click("#live-generate");
    k.dom.flush();
    EXPECT_EQ(k.keys_sent(), std::vector<std::string>{"sk-typed"});
    EXPECT_FALSE(k.dom.exists("#live-key-status"));
  }
}

// After a failed read, a save that stored the author's key, or removed it, tells the program what the store holds:
// a request goes with that key (an empty one is the missing key the daemon names) instead of being refused.
TEST(KeyWait, ASaveThatReachedTheStoreAfterAFailedReadLetsRequestsGo) {
  struct Row {
    const char* name;
    std::vector<std::string> typed_then_saved;  // each typed into the key field, then saved
    // When false, the failure stays set during the save as well, so the key has to reach the
    // request without the store.
    bool store_answers_at_save;
    std::string key;
  };
  const Row rows[] = {
      {"a key typed and stored", {"sk-new"}, true, "sk-new"},
      {"the key field emptied and the stored key removed", {""}, true, ""},
      {"a key stored, then removed at the next save", {"sk-new", ""}, true, ""},
      {"a key typed while the store still fails stays in settings.json", {"sk-new"}, false, "sk-new"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Keyed k;
    // The storage directory lies inside the test's temporary data, and LLM_API_KEY is given no
    // value so that a key from the machine running the test does not decide the result.
    ScopedEnv env{{"QUORBIT_STORAGE_DIR", (k.data.path() / "root").string()}, {"LLM_API_KEY", std::nullopt}};
    ui::Signal<std::string> notice{std::string()};
    // The failed read never delivers this key, so finding it in a request would mean the save was
    // ignored.
    k.store->key = "sk-old";
    k.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
    k.mount(notice);
    ASSERT_TRUE(k.dom.exists("#model-setup-key-status")) << "the read failed";
    // Cleared only after the mount: the first read has failed, while the saves below meet a
    // working store.
    if (row.store_answers_at_save) k.store->failure.reset();
    for (const std::string& typed : row.typed_then_saved) {
      // Typing one character more first makes the second input a real change even when the wanted
      // text is empty: the field goes to "x" and then to "".
      k.dom.input("#model-setup-api-key", typed + "x");
      k.dom.input("#model-setup-api-key", typed);
      k.dom.click("#model-setup-save");
      k.dom.flush();
      // A button still disabled would swallow the next save of a two-step row, so the row stops
      // here.
      ASSERT_EQ(k.dom.prop("#model-setup-save", "disabled").value_or("false"), "false") << "the save ended";
    }
    EXPECT_FALSE(k.dom.exists("#model-setup-key-status")) << "no line says a stored key is kept";
    k.dom.click("#live-generate");
    k.dom.flush();
    EXPECT_EQ(k.keys_sent(), std::vector<std::string>{row.key});
    EXPECT_FALSE(k.dom.exists("#live-key-status"));
  }
}

// Rows that hold the read never call answer_held, and failing rows never clear the failure, so the
// request must go without any help from the store.
TEST(KeyWait, AKeyTheSettingsHoldOrNoStoredKeyGoesAtOnceAsBefore) {
  struct Row {
    const char* name;
    void (*arrange)(Keyed&);
    std::string key;
  };
  const Row rows[] = {
      {"typed while the stored key is read",
       [](Keyed& k) {
         k.store->key = "sk-stored";
         k.store->hold = true;
         k.fx.settings.with_mut([](app::Settings& s) {
           s.api_key = "sk-typed";
           s.api_key_edited = true;
         });
       },
       "sk-typed"},
      {"emptied on purpose while the stored key is read",
       [](Keyed& k) {
         k.store->hold = true;
         // The key stays empty and only the edited flag changes. That flag is what separates this
         // row from the first test, where an empty, unedited key waits.
         k.fx.settings.with_mut([](app::Settings& s) { s.api_key_edited = true; });
       },
       ""},
      {"kept in settings.json, the store unreachable",
       [](Keyed& k) {
         k.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
         // Both fields get the same key and the edited flag stays unset, so a key need not be
         // newly typed to go out despite the failed read.
         k.fx.settings.with_mut([](app::Settings& s) { s.api_key = s.api_key_in_file = "sk-file"; });
       },
       "sk-file"},
      {"given by the environment, the store failed",
       [](Keyed& k) {
         k.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
         k.fx.settings.with_mut([](app::Settings& s) {
           s.api_key = "sk-env";
           s.from_env.api_key = app::EnvOverride{"sk-env", ""};
         });
       },
       "sk-env"},
      {"none stored: the daemon says the key is missing", [](Keyed&) {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Keyed k;
    // Runs before the mount so that the first render already sees the row's settings and store.
    row.arrange(k);
    k.mount();
    k.dom.click("#live-generate");
    k.dom.flush();
    EXPECT_EQ(k.keys_sent(), std::vector<std::string>{row.key});
    EXPECT_FALSE(k.dom.exists("#live-key-status"));
  }
}

TEST(KeyWait, APackRetryWaitsForTheKeyAndIsNotSentAfterAFailedRead) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the read fails" : "the read finds the key");
    Keyed k;
    k.store->key = "sk-stored";
    k.store->hold = true;
    // One item marked "failed" gives the card something to retry.
    k.fx.pack.set(app::PackProgress{kPackId, "notes.md", {{1, "Bài 1", "bai-1", "failed", "x", "nguồn 1"}}, true});
    k.fx.status.set(app::DaemonStatus::done());
    k.mount();
    k.dom.toggle("#pack-card-confirm-box", true);
    k.dom.click("#pack-card-retry-all");
    k.dom.flush();
    EXPECT_TRUE(k.requests->empty());
    EXPECT_EQ(k.dom.text("#live-key-status"), kWaitLine);
    // The key remains in the store even when the read fails, so a request that slipped through
    // would show up below.
    if (fails) k.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
    k.store->answer_held();
    k.dom.advance(kGlance);
    k.dom.flush();
    if (fails) {
      EXPECT_TRUE(k.requests->empty());
      EXPECT_EQ(k.dom.text("#live-key-status"), kRefusedLine);
    } else {
      EXPECT_EQ(k.keys_sent(), std::vector<std::string>{"sk-stored"});
      EXPECT_FALSE(k.dom.exists("#live-key-status"));
    }
    EXPECT_TRUE(k.dom.exists("#pack-card-retry-all")) << "the retry can be pressed again";
  }
}

// A partial run of a book over two sessions, the second failed, as library.json holds it.
app::BookLibrary library_with_partial_run() {
  const app::Uuid book_id = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b1");
  const app::Uuid s1 = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000c1");
  const app::Uuid s2 = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000c2");
  app::BookRunRecord r;
  r.snapshot.run_id = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000d1");
  r.snapshot.book_id = book_id;
  r.snapshot.source_identity = "sha256:abc";
  r.snapshot.preview_revision = "rev-1";
  r.snapshot.mapping_revision = "map-1";
  // The same two session ids, numbers and ranges recur in session_inputs, item_records and the
  // book's mapping, and "map-1" and "rev-1" match the mapping's own revisions. Change them
  // together.
  r.snapshot.sessions = {{s1, 1, "Chương 1", {1, 4}}, {s2, 2, "Chương 2", {5, 8}}};
  r.snapshot.session_inputs = {{s1, 1, "Chương 1", {1, 4}, "Nội dung một"}, {s2, 2, "Chương 2", {5, 8}, "Nội dung hai"}};
  r.snapshot.generation_settings = engine::json::Object{};
  r.status = app::BookRunStatus::Partial;
  r.request_id = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000e1");
  r.attempt_id = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000f1");
  // One saved and one failed session agree with the Partial status and leave session 2 for a
  // resume.
  r.item_records = {{s1, 1, app::BookSessionItemStatus::Saved, std::nullopt, std::nullopt, std::nullopt},
                    {s2, 2, app::BookSessionItemStatus::Failed, std::nullopt, std::nullopt, "hết thời gian"}};
  app::BookSession book;
  book.id = book_id;
  book.title = "Toán 6";
  book.generation_state = app::StatusIdle{};
  book.mapping = app::BookSessionMappingSet{"map-1", "rev-1", {{s1, 1, "Chương 1", {1, 4}, "rev-1"},
                                                               {s2, 2, "Chương 2", {5, 8}, "rev-1"}}};
  app::BookLibrary lib;
  lib.books.emplace(book_id, std::move(book));
  lib.runs = {std::move(r)};
  return lib;
}

// A book run resumed while the key is read goes with the key found; after a failed read the run stays as it was
// on disk and the card says why.
TEST(KeyWait, ABookRunResumeWaitsForTheKeyAndLeavesTheRunAsItWasAfterAFailedRead) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the read fails" : "the read finds the key");
    Keyed k;
    // Names the same directory that save_library writes to below, so the section and the test work
    // on one library file.
    ScopedEnv env{{"QUORBIT_STORAGE_DIR", k.data.path().string()}};
    const app::BookLibrary lib = library_with_partial_run();
    ASSERT_TRUE(app::save_library(k.data.path(), lib));
    // The full text is kept, so any rewrite that changes the run's status or ids shows up in the
    // later comparisons.
    const std::string before = testing_support::read_text(app::library_path(k.data.path()));
    // The mounted run is the record just saved, so the screen and the disk start out in agreement.
    k.fx.run.set(lib.runs.back());
    k.store->key = "sk-stored";
    k.store->hold = true;
    k.mount();
    k.dom.click("#book-run-resume");
    k.dom.flush();
    EXPECT_TRUE(k.requests->empty());
    EXPECT_EQ(k.dom.text("#live-key-status"), kWaitLine);
    EXPECT_EQ(testing_support::read_text(app::library_path(k.data.path())), before) << "not made active yet";
    if (fails) k.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
    k.store->answer_held();
    k.dom.advance(kGlance);
    k.dom.flush();
    // Holds for both outcomes: a refused resume gives its reason in #book-run-notice, whereas a
    // refused generation or pack retry leaves it in this status line.
    EXPECT_FALSE(k.dom.exists("#live-key-status"));
    if (fails) {
      EXPECT_TRUE(k.requests->empty());
      EXPECT_EQ(k.dom.text("#book-run-notice"), kRefusedLine);
      EXPECT_EQ(testing_support::read_text(app::library_path(k.data.path())), before);
    } else {
      EXPECT_EQ(k.keys_sent(), std::vector<std::string>{"sk-stored"});
      EXPECT_FALSE(k.dom.exists("#book-run-notice"));
    }
  }
}

}  // namespace
