// The model settings form headless: what it shows, keystrokes into the settings, and the save with its result
// line against a credential store in memory and a temporary storage root.

#include <gtest/gtest.h>

#include "app/views/model_setup/key_keeping.hpp"
#include "app/views/model_setup/model_setup.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// What the root does for the form: the key's link to the store, provided by context; `shown` puts the form up.
struct KeyRoot {
  // The same object the root hands to the app, so a test can hold, fail and inspect the store from
  // outside.
  std::shared_ptr<app::MemoryCredentialStore> store;
  ui::Signal<app::Settings> settings;
  ui::Signal<std::string> notice;
  ui::Signal<bool> shown;
  bool operator==(const KeyRoot&) const = default;
  ui::Node render(ui::Scope& s) const {
    // Called before `shown` is looked at, so the store and its tasks live on while the other view
    // is up.
    app::use_key_keeping(s, [store = store] { return std::shared_ptr<app::CredentialStore>(store); }, settings);
    if (!shown.read()) return ui::el("p").id("elsewhere").text("another view");
    return ui::component(app::ModelSetupProps{.settings = settings, .settings_notice = notice});
  }
};

// One test's world. Member order matters: `env` needs the path of `tmp`, and `dom` comes last so
// that it is destroyed first, while the store and signals it shows still exist.
struct Form {
  TempDir tmp;
  // Points the storage root into the temporary folder and clears the other variables, so that
  // values from the developer's own shell do not end up in the loaded settings.
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", (tmp.path() / "root").string()},
                {"LLM_BASE_URL", std::nullopt},
                {"LLM_API_KEY", std::nullopt},
                {"LLM_MODEL", std::nullopt},
                {"QUORBIT_DATA_DIR", std::nullopt},
                {"QUORBIT_UPDATE_URL", std::nullopt}};
  std::shared_ptr<app::MemoryCredentialStore> store = std::make_shared<app::MemoryCredentialStore>();
  ui::Signal<app::Settings> settings{app::Settings::defaults()};
  ui::Signal<std::string> notice{std::string()};
  ui::Signal<bool> shown{true};
  ui::TestDom dom;

  // Separate from construction because mounting starts the read of the stored key: whatever the
  // store should answer, or hold back, has to be set before.
  void mount() { dom.mount(KeyRoot{store, settings, notice, shown}); }
  // settings.json as a restart would load it.
  app::Settings reloaded() const { return app::Settings::load(app::SearchDirs{}); }
  // Just the path; until a test or a save writes it, there is no such file.
  fs::path file() const { return tmp.path() / "root" / "settings.json"; }
};

// The form's exact markup with the stored key read and a save's line; then the parts the other states change: the
// key's line while it is read and when it could not be, and the button while a save stores the key.
TEST(Golden, ModelSetup) {
  {
    SCOPED_TRACE("key read, saved");
    Form f;
    f.store->key = "sk-stored";
    f.settings.with_mut([](app::Settings& s) {
      s.base_url = "https://llm.example/v1";
      s.model = "small";
      s.python_path = "/usr/bin/python3";
    });
    f.mount();
    // Set by hand, since the markup is the subject here and no save has to run.
    f.notice.set("✅ Đã lưu cài đặt thành công.");
    f.dom.flush();
    EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/model_setup.html");
  }
  {
    SCOPED_TRACE("reading the key");
    Form f;
    // Held before the mount, so the start-up read is caught and stays pending.
    f.store->hold = true;
    f.mount();
    EXPECT_GOLDEN(f.dom.html("#model-setup-key-status"), ZELK_GOLDEN_DIR "/model_setup_key_reading.html");
  }
  {
    SCOPED_TRACE("the key could not be read");
    Form f;
    f.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
    f.mount();
    EXPECT_GOLDEN(f.dom.html("#model-setup-key-status"), ZELK_GOLDEN_DIR "/model_setup_key_read_failed.html");
  }
  {
    SCOPED_TRACE("saving the key");
    Form f;
    f.mount();
    // Held only after the mount: the start-up read has been answered by then, and the save's call
    // is the one that waits.
    f.store->hold = true;
    f.dom.input("#model-setup-api-key", "sk-new");
    f.dom.click("#model-setup-save");
    EXPECT_GOLDEN(f.dom.html("#model-setup-save"), ZELK_GOLDEN_DIR "/model_setup_saving.html");
    // Lets the held save run to its end before the form is torn down.
    f.store->answer_held();
    f.dom.flush();
  }
}

TEST(ModelSetup, ShowsTheFourFieldsFromTheSettings) {
  Form f;
  f.settings.with_mut([](app::Settings& s) {
    s.base_url = "https://llm.example/v1";
    s.api_key = "sk-123";
    s.model = "small";
  });
  f.mount();
  EXPECT_EQ(f.dom.text("h2"), "⚙️ Cấu hình Mô hình AI");
  EXPECT_EQ(f.dom.text("#model-setup p"), "Cấu hình điểm cuối LLM của bạn. Cài đặt được lưu tại ~/.quorbit/settings.json");
  struct Row {
    const char* id;
    const char* label;
    const char* type;
    const char* value;
  };
  // No Python path was set, so its row expects an empty value and not the placeholder.
  const Row rows[] = {
      {"model-setup-base-url", "Đường dẫn LLM Base URL", "text", "https://llm.example/v1"},
      {"model-setup-api-key", "Khóa API (API Key)", "password", "sk-123"},
      {"model-setup-model", "Tên mô hình (Model Name)", "text", "small"},
      {"model-setup-python-path", "Đường dẫn Python (tùy chọn)", "text", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string input = std::string("#") + row.id;
    // Looks the label up by its `for` attribute, which also proves that it is tied to its input.
    EXPECT_EQ(f.dom.text(std::string("label[for=") + row.id + "]"), row.label);
    EXPECT_EQ(f.dom.attr(input, "type"), row.type);
    EXPECT_EQ(f.dom.prop(input, "value"), row.value);
  }
  EXPECT_EQ(f.dom.attr("#model-setup-python-path", "placeholder"), "Để trống để tự động phát hiện (python3)");
  EXPECT_EQ(f.dom.text("#model-setup-save"), "💾 Lưu cài đặt");
  EXPECT_FALSE(f.dom.exists("#model-setup-notice"));
  // The same settings from elsewhere (the palette, the composer) show at the next render.
  f.settings.with_mut([](app::Settings& s) { s.python_path = "/opt/py"; });
  f.dom.flush();
  EXPECT_EQ(f.dom.prop("#model-setup-python-path", "value"), "/opt/py");
}

// The rows run in order on one form, so the last Python path row clears what the row before it
// typed.
TEST(ModelSetup, EveryKeystrokeWritesItsFieldAsTyped) {
  struct Row {
    const char* name;
    const char* input;
    std::string typed;
    std::function<bool(const app::Settings&)> holds;
  };
  // The spaces around the URL must survive: nothing is trimmed on the way into the settings.
  const Row rows[] = {
      {"base url", "#model-setup-base-url", " http://localhost:11434/v1 ",
       [](const app::Settings& s) { return s.base_url == " http://localhost:11434/v1 "; }},
      {"key", "#model-setup-api-key", "sk-new", [](const app::Settings& s) { return s.api_key == "sk-new"; }},
      {"model", "#model-setup-model", "", [](const app::Settings& s) { return s.model.empty(); }},
      {"python path", "#model-setup-python-path", "/usr/bin/python3",
       [](const app::Settings& s) { return s.python_path == "/usr/bin/python3"; }},
      {"python path of a space is present", "#model-setup-python-path", " ",
       [](const app::Settings& s) { return s.python_path == " "; }},
      {"python path cleared is absent", "#model-setup-python-path", "",
       [](const app::Settings& s) { return !s.python_path; }},
  };
  Form f;
  // An old value to replace, so the Python path rows cannot pass on what was there before.
  f.settings.with_mut([](app::Settings& s) { s.python_path = "/old"; });
  f.mount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A copy taken before the keystroke; a field without an input must be the same after it.
    const app::Settings before = f.settings.peek();
    f.dom.input(row.input, row.typed);
    EXPECT_TRUE(row.holds(f.settings.peek()));
    EXPECT_EQ(f.settings.peek().data_dir, before.data_dir);
  }
  EXPECT_FALSE(fs::exists(f.file())) << "typing saves nothing";
  EXPECT_TRUE(f.settings.peek().api_key_edited);
  EXPECT_EQ(f.store->store_calls, 0);
}

TEST(ModelSetup, SaveWritesTheFileWithoutTheKeyAndReportsIt) {
  Form f;
  // The form has no input for this field, yet the save writes the whole record and must carry it
  // along.
  f.settings.with_mut([](app::Settings& s) { s.skipped_update_version = "0.2.0"; });
  f.mount();
  f.dom.input("#model-setup-api-key", "sk-secret");
  f.dom.input("#model-setup-model", "chosen");
  f.dom.click("#model-setup-save");
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
  const std::string text = read_text(f.file());
  EXPECT_NE(text.find(R"("model": "chosen")"), std::string::npos);
  // The key's entry stays in the file as an empty string when the store has taken the key.
  EXPECT_NE(text.find(R"("api_key": "")"), std::string::npos);
  EXPECT_NE(text.find(R"("skipped_update_version": "0.2.0")"), std::string::npos);
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(f.store->key, "sk-secret");
  // A second save shows the same single line.
  f.dom.click("#model-setup-save");
  // The unchanged result line must be shown once, not added again below the first.
  EXPECT_EQ(f.dom.count("#model-setup-notice"), 1u);
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
}

TEST(ModelSetup, FailedSavesSayWhyAndKeepTheEdits) {
  {
    SCOPED_TRACE("no credential store: the key stays in the file, and moves once the store answers");
    Form f;
    // Set before the mount, so the start-up read fails as well as the save's store call.
    f.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
    f.mount();
    f.dom.input("#model-setup-api-key", "sk-secret");
    f.dom.input("#model-setup-model", "chosen");
    f.dom.click("#model-setup-save");
    EXPECT_EQ(f.dom.text("#model-setup-notice"),
              "⚠️ Đã lưu cài đặt. Khóa API được lưu trong tệp settings.json vì chưa lưu được vào kho khóa (no Secret "
              "Service is reachable: no bus); lần lưu sau, khi kho khóa trả lời, khóa sẽ được chuyển vào đó.");
    EXPECT_NE(read_text(f.file()).find(R"("model": "chosen")"), std::string::npos);
    // Goes through the file and the loader, which shows that a restart would still find the key.
    EXPECT_EQ(f.reloaded().api_key, "sk-secret");
    EXPECT_EQ(f.settings.peek().api_key, "sk-secret");
    f.store->failure.reset();
    // No new typing is needed: the failed store call left the edit marked and the key in the file,
    // so this save sends it again and then rewrites the file without it.
    f.dom.click("#model-setup-save");
    EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
    EXPECT_EQ(f.store->key, "sk-secret");
    EXPECT_EQ(read_text(f.file()).find("sk-secret"), std::string::npos);
  }
  {
    SCOPED_TRACE("settings folder not writable");
    Form f;
    // A plain file where a folder is needed makes creating the root fail, whatever permissions the
    // tests run with.
    testing_support::write_text(f.tmp.path() / "blocker", "");
    // Replaces the storage root set by the form. Declared after `f`, so it is undone first.
    ScopedEnv root{{"QUORBIT_STORAGE_DIR", (f.tmp.path() / "blocker" / "root").string()}};
    f.mount();
    f.dom.input("#model-setup-api-key", "sk-secret");
    f.dom.input("#model-setup-model", "chosen");
    f.dom.click("#model-setup-save");
    const std::string line = f.dom.text("#model-setup-notice");
    EXPECT_TRUE(line.starts_with("❌ cannot create folder ")) << line;
    EXPECT_EQ(f.settings.peek().model, "chosen");
    EXPECT_EQ(f.store->store_calls, 0) << "a save that could not write the file changes nothing else";
    // An early return from the save must also set the phase back to Idle, or the button would stay
    // disabled.
    EXPECT_EQ(f.dom.prop("#model-setup-save", "disabled"), "false");
  }
}

// A settings.json that could not be used is not shown as the author's settings: the form says why it shows the
// defaults and where the file is kept, and still does after a save (the kept file is still there); a file that
// was read, or none at all, gives no such line.
TEST(ModelSetup, ASettingsFileThatCouldNotBeUsedIsNamedAboveTheDefaults) {
  // The first content breaks off in the middle of the object; the second is valid JSON but has no
  // "model", which is refused as well.
  struct Row {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool told;
  } rows[] = {
      {"not JSON", std::string(R"({"base_url": "https://mine/v1", "api_key": "sk-in-file",)"), true},
      {"no model", std::string(R"({"base_url": "https://mine/v1", "api_key": "sk-in-file"})"), true},
      {"read", std::string(R"({"base_url": "https://mine/v1", "api_key": "", "model": "m"})"), false},
      {"no file", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Form f;
    if (row.content) testing_support::write_text(f.file(), *row.content);
    // Loading is what moves an unusable file aside and fills in the problem line, so it has to
    // come before the mount.
    f.settings.set(f.reloaded());
    f.mount();
    ASSERT_EQ(f.dom.exists("#model-setup-file-problem"), row.told);
    if (!row.told) continue;
    const std::string line = f.dom.text("#model-setup-file-problem");
    EXPECT_TRUE(line.starts_with("⚠️ Không đọc được tệp cài đặt (settings.json): ")) << line;
    // The start of the kept file's name; what follows the dash is not fixed, so the full path is
    // taken from the line itself.
    const std::string kept = "— tệp được giữ lại ở " + f.file().string() + ".unreadable-";
    ASSERT_NE(line.find(kept), std::string::npos) << line;
    // Cuts out the path between the marker and the line's last character. If the path starts at
    // byte 60 of a 100-byte line, the length is 100 - 60 - 1 = 39. Both sizes count bytes, so the
    // accented letters do no harm.
    const fs::path aside = line.substr(line.find(kept) + std::string_view("— tệp được giữ lại ở ").size(),
                                       line.size() - line.find(kept) - std::string_view("— tệp được giữ lại ở ").size() - 1);
    EXPECT_EQ(read_text(aside), *row.content);
    f.dom.click("#model-setup-save");
    EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
    // The line is compared whole, so a save that moved the file again under another name would
    // show here.
    EXPECT_EQ(f.dom.text("#model-setup-file-problem"), line);
    EXPECT_EQ(read_text(aside), *row.content) << "the save leaves the kept file alone";
  }
}

// A key that settings.json holds is never lost because the store cannot be reached: a save without an edit
// keeps it in the file; a restart still has it.
TEST(ModelSetup, TheFilesKeyOutlivesAMissingStore) {
  Form f;
  testing_support::write_text(f.file(), R"({"base_url": "https://x/v1", "api_key": "sk-in-file", "model": "m"})");
  f.settings.set(f.reloaded());
  f.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "no bus"};
  f.mount();
  EXPECT_EQ(f.store->load_calls, 0) << "the file gave a key: the store is not asked";
  EXPECT_EQ(f.dom.prop("#model-setup-api-key", "value"), "sk-in-file");
  f.dom.input("#model-setup-model", "other");
  // The key was not edited, but it lies in the file, so the save offers it to the store. The
  // refusal gives back the same "sk-in-file", and the file needs no second write.
  f.dom.click("#model-setup-save");
  EXPECT_TRUE(f.dom.text("#model-setup-notice").starts_with("⚠️ Đã lưu cài đặt. Khóa API được lưu trong tệp settings.json"));
  EXPECT_EQ(f.reloaded().api_key, "sk-in-file");
  EXPECT_EQ(f.reloaded().model, "other");
}

// The store could not be read at start (or has not answered yet): the field is empty, and a save of other fields
// leaves the stored key alone.
TEST(ModelSetup, AnUnreadStoreIsNotAnEmptyOne) {
  struct Row {
    const char* name;
    bool hold;  // the lookup still pending at the save
  };
  // A failed read has ended by the time of the save, a held one has not; neither may make the
  // empty field look like a removal.
  for (const Row row : {Row{"lookup failed", false}, Row{"lookup pending", true}}) {
    SCOPED_TRACE(row.name);
    Form f;
    f.store->key = "sk-stored";
    if (row.hold) f.store->hold = true;
    else f.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "not yet"};
    f.mount();
    EXPECT_EQ(f.dom.prop("#model-setup-api-key", "value"), "");
    // The store would take a key from here on, so zero store calls below are the save's own choice
    // and not a refusal.
    f.store->failure.reset();
    f.dom.input("#model-setup-model", "only-this");
    f.dom.click("#model-setup-save");
    EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
    EXPECT_EQ(f.store->store_calls, 0);
    EXPECT_EQ(f.store->key, "sk-stored");
    EXPECT_EQ(f.reloaded().model, "only-this");
    f.store->answer_held();
    f.dom.flush();
    // The save sent nothing to the store and left the lookup Pending, so the late answer is still
    // accepted. A failed lookup is not repeated, and its field stays empty.
    EXPECT_EQ(f.settings.peek().api_key, row.hold ? "sk-stored" : "");
  }
}

TEST(ModelSetup, TheStoredKeyArrivesAfterTheFirstPaint) {
  Form f;
  f.store->key = "sk-stored";
  f.store->hold = true;
  f.mount();
  EXPECT_EQ(f.dom.text("#model-setup-key-status"), "⏳ Đang đọc khóa API từ kho khóa…");
  f.store->answer_held();
  f.dom.flush();
  EXPECT_EQ(f.dom.prop("#model-setup-api-key", "value"), "sk-stored");
  EXPECT_FALSE(f.dom.exists("#model-setup-key-status"));
  // A timer left behind would fire later for a call that is long over.
  EXPECT_EQ(f.dom.scheduler().pending_timers(), 0u) << "the time limit goes with the answer";
  {
    SCOPED_TRACE("typed before the answer: the typing wins");
    Form g;
    g.store->key = "sk-stored";
    g.store->hold = true;
    g.mount();
    // No save runs here, so the lookup is still Pending when the answer comes; the settings
    // themselves must refuse it.
    g.dom.input("#model-setup-api-key", "sk-typed");
    g.store->answer_held();
    g.dom.flush();
    EXPECT_EQ(g.settings.peek().api_key, "sk-typed");
  }
  {
    SCOPED_TRACE("no answer: the line says so after the limit, and the call is given up");
    Form g;
    g.store->hold = true;
    g.mount();
    // Moves the test's clock by the full limit, so the test does not really wait ten seconds.
    g.dom.advance(app::kKeyLookupLimit);
    EXPECT_EQ(g.dom.text("#model-setup-key-status"),
              "⚠️ Không đọc được khóa API đã lưu (the Secret Service did not answer within 10 s). Khóa đã lưu vẫn "
              "được giữ nguyên nếu bạn không nhập khóa mới.");
    // The limit must also give up the call itself, or a prompt could stay open with nobody waiting
    // for it.
    EXPECT_EQ(g.store->cancels, 1);
    EXPECT_EQ(g.store->held(), 0u);
  }
}

TEST(ModelSetup, TheSaveButtonShowsTheKeyBeingStored) {
  Form f;
  f.mount();
  // Set after the mount, so the held call is the save's and not the start-up read.
  f.store->hold = true;
  f.dom.input("#model-setup-api-key", "sk-new");
  f.dom.input("#model-setup-model", "chosen");
  f.dom.click("#model-setup-save");
  EXPECT_EQ(f.dom.text("#model-setup-save"), "⏳ Đang lưu khóa API…");
  EXPECT_EQ(f.dom.prop("#model-setup-save", "disabled"), "true");
  // The first write is over before the store is asked, so a slow prompt does not delay the other
  // fields.
  EXPECT_EQ(f.reloaded().model, "chosen") << "the other settings are on disk while the store is asked";
  // Clicked while the first save waits in StoringKey; a second store call would show in the count.
  f.dom.click("#model-setup-save");
  EXPECT_EQ(f.store->store_calls, 1) << "one save at a time";
  f.store->answer_held();
  f.dom.flush();
  EXPECT_EQ(f.dom.text("#model-setup-save"), "💾 Lưu cài đặt");
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
  EXPECT_EQ(f.store->key, "sk-new");
  // Cleared because the store took the key and the field did not change during the wait.
  EXPECT_FALSE(f.settings.peek().api_key_edited);

  struct Row {
    const char* name;
    std::function<void(Form&)> answer;
    std::string reason;
  };
  // Two ways for a held call to end badly; both must leave the key in the file and differ only in
  // the reason given.
  const Row rows[] = {
      {"no answer within the limit", [](Form& g) { g.dom.advance(app::kKeyStoreLimit); },
       "the Secret Service did not answer within 60 s"},
      {"the prompt was cancelled",
       [](Form& g) {
         g.store->hold = false;
         // Set while the call is already held, so this failure is what the waiting save receives.
         g.store->failure = app::CredentialError{app::CredentialError::Kind::Cancelled, ""};
         g.store->answer_held();
         g.dom.flush();
       },
       "the keyring prompt was cancelled"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Form g;
    g.mount();
    g.store->hold = true;
    g.dom.input("#model-setup-api-key", "sk-late");
    g.dom.click("#model-setup-save");
    row.answer(g);
    EXPECT_EQ(g.dom.text("#model-setup-notice"),
              "⚠️ Đã lưu cài đặt. Khóa API được lưu trong tệp settings.json vì chưa lưu được vào kho khóa (" +
                  row.reason + "); lần lưu sau, khi kho khóa trả lời, khóa sẽ được chuyển vào đó.");
    // The first write went out without this key, so finding it here shows that the second write
    // ran.
    EXPECT_EQ(g.reloaded().api_key, "sk-late");
    EXPECT_EQ(g.dom.text("#model-setup-save"), "💾 Lưu cài đặt");
  }
}

TEST(ModelSetup, AKeyClearedByTheAuthorIsRemovedAndStaysRemoved) {
  Form f;
  f.store->key = "sk-old";
  f.store->hold = true;  // the start-up read answers only after the save
  f.mount();
  f.dom.input("#model-setup-api-key", "x");
  // The field is empty from the start, so a character is typed and removed to make the emptiness
  // an edit.
  f.dom.input("#model-setup-api-key", "");
  f.dom.click("#model-setup-save");
  f.store->answer_held();  // the lookup, then the removal, in that order
  f.dom.flush();
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
  // The entry must be gone, which is not the same as holding an empty key.
  EXPECT_FALSE(f.store->key);
  EXPECT_EQ(f.settings.peek().api_key, "") << "the late read of the old key does not bring it back";
  {
    SCOPED_TRACE("a removal the store refused is tried again at the next save");
    Form g;
    g.store->key = "sk-old";
    g.mount();
    // Fails only after the mount, so the start-up read has already brought "sk-old" into the field
    // and clearing it is a real change.
    g.store->failure = app::CredentialError{app::CredentialError::Kind::Unreachable, "gone"};
    g.dom.input("#model-setup-api-key", "");
    g.dom.click("#model-setup-save");
    EXPECT_EQ(g.dom.text("#model-setup-notice"),
              "⚠️ Đã lưu cài đặt, nhưng chưa xóa được khóa API khỏi kho khóa (no Secret Service is reachable: gone); "
              "lần lưu sau sẽ thử lại.");
    g.store->failure.reset();
    // Clicked without typing: the refused removal left the edited flag set, so the empty key is
    // sent again.
    g.dom.click("#model-setup-save");
    EXPECT_FALSE(g.store->key);
    EXPECT_EQ(g.reloaded().api_key, "");
  }
}

TEST(ModelSetup, ASaveFinishesWhenTheFormIsLeft) {
  Form f;
  f.mount();
  f.store->hold = true;
  f.dom.input("#model-setup-api-key", "sk-new");
  f.dom.click("#model-setup-save");
  // Takes the form down while the store call is held; the task belongs to the root and must not go
  // with it.
  f.shown.set(false);
  f.dom.flush();
  EXPECT_TRUE(f.dom.exists("#elsewhere"));
  f.store->answer_held();
  f.dom.flush();
  EXPECT_EQ(f.store->key, "sk-new");
  // Read from the signal, as no form is up to show it; the line appears when the form returns.
  EXPECT_EQ(f.notice.peek(), "✅ Đã lưu cài đặt thành công.");
  f.shown.set(true);
  f.dom.flush();
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
}

TEST(ModelSetup, ValuesFromTheEnvironmentAreShownButNotSaved) {
  Form f;
  testing_support::write_text(f.file(), R"({"base_url": "https://file/v1", "api_key": "", "model": "file-model"})");
  f.store->key = "sk-stored";
  // Laid over the form's own environment, which clears both variables, and in place before the
  // load that picks them up.
  ScopedEnv env{{"LLM_MODEL", "env-model"}, {"LLM_API_KEY", "sk-env"}};
  f.settings.set(app::Settings::load(app::SearchDirs{}));
  f.mount();
  EXPECT_EQ(f.dom.prop("#model-setup-model", "value"), "env-model");
  EXPECT_EQ(f.dom.prop("#model-setup-api-key", "value"), "sk-env");
  // Just the URL is typed; the model and key shown in the form are still the environment's.
  f.dom.input("#model-setup-base-url", "https://typed/v1");
  f.dom.click("#model-setup-save");
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
  const std::string text = read_text(f.file());
  EXPECT_NE(text.find(R"("base_url": "https://typed/v1")"), std::string::npos);
  // The field was not edited, so the save keeps the file's own model, although the form shows
  // "env-model".
  EXPECT_NE(text.find(R"("model": "file-model")"), std::string::npos);
  EXPECT_EQ(text.find("env-model"), std::string::npos);
  EXPECT_EQ(text.find("sk-env"), std::string::npos);
  // The environment's key must not replace the stored one either.
  EXPECT_EQ(f.store->key, "sk-stored");
  EXPECT_EQ(f.settings.peek().model, "env-model") << "still in use";
}

}  // namespace
