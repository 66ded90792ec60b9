// The model settings form headless: what it shows, keystrokes into the settings, and the save with its result
// line against a credential store in memory and a temporary storage root.

#include <gtest/gtest.h>

#include "app/views/model_setup/model_setup.hpp"
#include "testing/env.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;

struct Form {
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", (tmp.path() / "root").string()},
                {"LLM_BASE_URL", std::nullopt},
                {"LLM_API_KEY", std::nullopt},
                {"LLM_MODEL", std::nullopt},
                {"QUORBIT_DATA_DIR", std::nullopt},
                {"QUORBIT_UPDATE_URL", std::nullopt}};
  std::shared_ptr<app::MemoryCredentialStore> store = std::make_shared<app::MemoryCredentialStore>();
  ui::Signal<app::Settings> settings{app::Settings::defaults()};
  ui::Signal<std::string> notice{std::string()};
  ui::TestDom dom;

  void mount() { dom.mount(app::ModelSetupProps{.settings = settings, .settings_notice = notice, .credentials = store}); }
  fs::path file() const { return tmp.path() / "root" / "settings.json"; }
};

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
  const Row rows[] = {
      {"model-setup-base-url", "Đường dẫn LLM Base URL", "text", "https://llm.example/v1"},
      {"model-setup-api-key", "Khóa API (API Key)", "password", "sk-123"},
      {"model-setup-model", "Tên mô hình (Model Name)", "text", "small"},
      {"model-setup-python-path", "Đường dẫn Python (tùy chọn)", "text", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const std::string input = std::string("#") + row.id;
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

TEST(ModelSetup, EveryKeystrokeWritesItsFieldAsTyped) {
  struct Row {
    const char* name;
    const char* input;
    std::string typed;
    std::function<bool(const app::Settings&)> holds;
  };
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
  f.settings.with_mut([](app::Settings& s) { s.python_path = "/old"; });
  f.mount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const app::Settings before = f.settings.peek();
    f.dom.input(row.input, row.typed);
    EXPECT_TRUE(row.holds(f.settings.peek()));
    EXPECT_EQ(f.settings.peek().data_dir, before.data_dir);
  }
  EXPECT_FALSE(fs::exists(f.file())) << "typing saves nothing";
  EXPECT_EQ(f.store->store_calls, 0);
}

TEST(ModelSetup, SaveWritesTheFileWithoutTheKeyAndReportsIt) {
  Form f;
  f.settings.with_mut([](app::Settings& s) { s.skipped_update_version = "0.2.0"; });
  f.mount();
  f.dom.input("#model-setup-api-key", "sk-secret");
  f.dom.input("#model-setup-model", "chosen");
  f.dom.click("#model-setup-save");
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
  const std::string text = read_text(f.file());
  EXPECT_NE(text.find(R"("model": "chosen")"), std::string::npos);
  EXPECT_NE(text.find(R"("api_key": "")"), std::string::npos);
  EXPECT_NE(text.find(R"("skipped_update_version": "0.2.0")"), std::string::npos);
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(f.store->key, "sk-secret");
  // A second save shows the same single line.
  f.dom.click("#model-setup-save");
  EXPECT_EQ(f.dom.count("#model-setup-notice"), 1u);
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
}

TEST(ModelSetup, FailedSavesSayWhyAndKeepTheEdits) {
  {
    SCOPED_TRACE("no credential store: the rest is saved");
    Form f;
    f.store->failure = "no Secret Service is reachable: no bus";
    f.mount();
    f.dom.input("#model-setup-api-key", "sk-secret");
    f.dom.input("#model-setup-model", "chosen");
    f.dom.click("#model-setup-save");
    EXPECT_EQ(f.dom.text("#model-setup-notice"),
              "❌ API key not saved (no Secret Service is reachable: no bus); the other settings were saved and the "
              "key is kept until the program ends");
    EXPECT_NE(read_text(f.file()).find(R"("model": "chosen")"), std::string::npos);
    EXPECT_EQ(read_text(f.file()).find("sk-secret"), std::string::npos);
    EXPECT_EQ(f.settings.peek().api_key, "sk-secret");
    // Once the store answers again, the next save replaces the line.
    f.store->failure.reset();
    f.dom.click("#model-setup-save");
    EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
  }
  {
    SCOPED_TRACE("settings folder not writable");
    Form f;
    testing_support::write_text(f.tmp.path() / "blocker", "");
    ScopedEnv root{{"QUORBIT_STORAGE_DIR", (f.tmp.path() / "blocker" / "root").string()}};
    f.mount();
    f.dom.input("#model-setup-model", "chosen");
    f.dom.click("#model-setup-save");
    const std::string line = f.dom.text("#model-setup-notice");
    EXPECT_TRUE(line.starts_with("❌ cannot create folder ")) << line;
    EXPECT_EQ(f.settings.peek().model, "chosen");
  }
}

TEST(ModelSetup, ValuesFromTheEnvironmentAreShownButNotSaved) {
  Form f;
  testing_support::write_text(f.file(), R"({"base_url": "https://file/v1", "api_key": "", "model": "file-model"})");
  f.store->key = "sk-stored";
  ScopedEnv env{{"LLM_MODEL", "env-model"}, {"LLM_API_KEY", "sk-env"}};
  f.settings.set(app::Settings::load(*f.store, app::SearchDirs{}));
  f.mount();
  EXPECT_EQ(f.dom.prop("#model-setup-model", "value"), "env-model");
  EXPECT_EQ(f.dom.prop("#model-setup-api-key", "value"), "sk-env");
  f.dom.input("#model-setup-base-url", "https://typed/v1");
  f.dom.click("#model-setup-save");
  EXPECT_EQ(f.dom.text("#model-setup-notice"), "✅ Đã lưu cài đặt thành công.");
  const std::string text = read_text(f.file());
  EXPECT_NE(text.find(R"("base_url": "https://typed/v1")"), std::string::npos);
  EXPECT_NE(text.find(R"("model": "file-model")"), std::string::npos);
  EXPECT_EQ(text.find("env-model"), std::string::npos);
  EXPECT_EQ(text.find("sk-env"), std::string::npos);
  EXPECT_EQ(f.store->key, "sk-stored");
  EXPECT_EQ(f.settings.peek().model, "env-model") << "still in use";
}

}  // namespace
