// The start-up's command line and window configuration.

#include <gtest/gtest.h>

#include <fstream>

#include "app/main/start.hpp"
#include "testing/env.hpp"

namespace {

// The first argument is the program's name and is not checked; the parser judges what follows it.
TEST(Start, CommandLineTakesOnlyAutomation) {
  struct Row {
    std::vector<const char*> args;
    bool ok;
    bool automation;
  };
  // Repeating the flag is harmless, but one unknown argument fails the whole command line even
  // after a valid flag.
  const Row rows[] = {
      {{"morvek"}, true, false},
      {{"morvek", "--automation"}, true, true},
      {{"morvek", "--automation", "--automation"}, true, true},
      {{"morvek", "lesson.json"}, false, false},
      {{"morvek", "--automation", "-x"}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.size());
    // These vectors have no closing null pointer as a real argv has, so the parser must go by the
    // count.
    auto got = app::parse_command_line(static_cast<int>(row.args.size()), row.args.data());
    ASSERT_EQ(got.has_value(), row.ok);
    if (got) {
      EXPECT_EQ(got->automation, row.automation);
    } else {
      // In both failing rows the unknown argument stands last, which is why back() names the one
      // the message must quote. A new row has to keep to that.
      EXPECT_EQ(got.error(), "unknown argument '" + std::string(row.args.back()) + "' (the only one is --automation)");
    }
  }
}

// The KaTeX files are laid out next to the program first, so the handler can be called for real
// and not merely looked up.
TEST(Start, WindowIsTheProgramsWithTheKatexSchemeAndHead) {
  testing_support::TempDir program;
  std::filesystem::create_directories(program.path() / "assets/katex");
  std::ofstream(program.path() / "assets/katex/katex.min.css") << ".katex{}";
  std::ofstream(program.path() / "assets/katex/katex.min.js") << "";
  const auto opts = app::morvek_window_options(program.path(), true);
  EXPECT_EQ(opts.title, "ZELK Morvek");
  EXPECT_EQ(opts.width, 1280);
  EXPECT_EQ(opts.height, 800);
  EXPECT_TRUE(opts.maximized);
  EXPECT_TRUE(opts.automation);
  // An ASSERT, because the lines below index into the list. The order is fixed too: KaTeX first,
  // page images second.
  ASSERT_EQ(opts.schemes.size(), 2u);
  EXPECT_EQ(opts.schemes[0].name, "zelkkatex");
  // The search includes the double quotes, so the address must stand in the head as a complete
  // quoted value.
  EXPECT_NE(opts.head.find("\"zelkkatex://localhost/katex/katex.min.css\""), std::string::npos);
  EXPECT_NE(opts.head.find("\"zelkkatex://localhost/katex/katex.min.js\""), std::string::npos);
  // The handler answers from the folder next to the program.
  const auto r = opts.schemes[0].handler({.uri = "zelkkatex://localhost/katex/katex.min.css",
                                          .path = "/katex/katex.min.css", .method = "GET"});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, ".katex{}");
}

}  // namespace

TEST(Start, PageImageSchemeServesThePageCacheOffTheUiThread) {
  testing_support::TempDir root;
  // Set before the options are built, so that the page cache is looked for in the temporary
  // folder.
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  const std::string book = "0190a8a0-0000-7000-8000-0000000000b1";
  std::filesystem::create_directories(root.path() / "cache/pdf_thumbnails" / book / "rev-1");
  // The bytes FF D8 are how a JPEG begins, and the rest is plain text. The "j" also ends the hex
  // escape, since it is no hex digit.
  std::ofstream(root.path() / "cache/pdf_thumbnails" / book / "rev-1/page_2.jpg") << "\xFF\xD8jpeg";
  const auto opts = app::morvek_window_options(root.path(), false);
  ASSERT_EQ(opts.schemes.size(), 2u);
  const auto& scheme = opts.schemes[1];
  EXPECT_EQ(scheme.name, "zelkpage");
  EXPECT_TRUE(scheme.on_worker);
  // Builds the address and the path from one string, so the two cannot disagree.
  auto get = [&](const std::string& path) {
    return scheme.handler({.uri = "zelkpage://localhost" + path, .path = path, .method = "GET"});
  };
  const auto ok = get("/" + book + "/rev-1/page_2.jpg");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "\xFF\xD8jpeg");
  // Exactly one header: unlike the KaTeX answers, page images carry no cross-origin header.
  ASSERT_EQ(ok.headers.size(), 1u);
  EXPECT_EQ(ok.headers[0], (std::pair<std::string, std::string>{"Content-Type", "image/jpeg"}));
  // The revision folder exists and only page 3 is absent, so this 404 is about the file itself.
  const auto missing = get("/" + book + "/rev-1/page_3.jpg");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.empty());
}
