// The KaTeX scheme: which request paths name a file in the asset folder, what the answers carry, and how the
// asset folder is found.

#include <gtest/gtest.h>

#include <fstream>

#include "app/main/katex_assets.hpp"
#include "testing/env.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Parent folders come first because an ofstream does not create them. The stream is a temporary,
// so the file is flushed and closed when the statement ends and the code under test can read it at
// once. An existing file is cut to the new text, which the later tests use to change an answer.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The result is a relative path with forward slashes, or nothing when the request is refused.
// Nothing is created on disk here: the decision depends on the text alone.
TEST(KatexAssetPath, PathTable) {
  struct Row {
    const char* path;
    std::optional<std::string> expected;
  };
  // Backslashes count as slashes, so "fonts\..\..\x" is refused just like its forward form. Empty
  // and "." parts are dropped inside a path ("a/./b.css" gives "a/b.css") but refused right after
  // the prefix ("/katex//x", "/katex/./b.css"). A colon is refused in the first part and in a
  // later one.
  const Row rows[] = {
      {"/katex/katex.min.css", "katex.min.css"},
      {"/katex.min.css", "katex.min.css"},
      {"//katex/katex.min.js", "katex.min.js"},
      {"/katex/fonts/KaTeX_Main-Regular.woff2", "fonts/KaTeX_Main-Regular.woff2"},
      {"/katex/katex/katex.min.js", "katex/katex.min.js"},  // the prefix goes once
      {"/katex/fonts\\KaTeX_Main-Regular.woff2", "fonts/KaTeX_Main-Regular.woff2"},
      {"/katex/fonts//x.ttf", "fonts/x.ttf"},
      {"/katex/a/./b.css", "a/b.css"},
      {"/KATEX/x.css", "KATEX/x.css"},  // the prefix is exact
      {"/katex/./b.css", std::nullopt},
      {"/katex/../notes.txt", std::nullopt},
      {"/katex/fonts/../../x", std::nullopt},
      {"/katex/fonts\\..\\..\\x", std::nullopt},
      {"/katex/C:/x", std::nullopt},
      {"/katex/a/c:x", std::nullopt},
      {"/katex/\\x", std::nullopt},
      {"/katex//x", std::nullopt},
      {"/katex/\\\\server\\share\\x", std::nullopt},
      {"/katex/", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/katex//", std::nullopt},
      {"/katex/%2e%2e/x", "%2e%2e/x"},  // not decoded: a plain name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto got = app::katex_asset_path(row.path);
    // This has to be an ASSERT: it leaves the test when only one side has a value, so the
    // dereference of row.expected below never meets an empty optional.
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << (got ? got->string() : "refused");
    if (got) {
      EXPECT_EQ(got->string(), *row.expected);
    }
  }
}

// The type follows the last extension, compared with case: "a.css.map" counts as ".map" and
// "a.CSS" is unknown, and both fall back to the octet-stream type, as does a name without an
// extension.
TEST(KatexAssetPath, ContentTypes) {
  struct Row {
    const char* name;
    const char* type;
  };
  const Row rows[] = {{"a.css", "text/css"},       {"a.ttf", "font/ttf"},
                      {"a.woff", "font/woff"},     {"a.woff2", "font/woff2"},
                      {"katex.min.js", "application/javascript"},
                      {"a.CSS", "application/octet-stream"},
                      {"a", "application/octet-stream"},
                      {"a.txt", "application/octet-stream"},
                      {"a.css.map", "application/octet-stream"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::katex_content_type(row.name), row.type);
  }
}

// Covers the whole answer for found, empty, missing and refused paths against a real folder.
TEST(KatexAssets, ServesFilesOfTheFolderOnlyWithTheCorsHeader) {
  TempDir tmp;
  const fs::path folder = tmp.path() / "assets" / "katex";
  write_text(folder / "katex.min.css", ".katex{}");
  // The explicit length 4 keeps the zero byte and what follows it; built from the bare literal,
  // the string would end after "w". The matching row checks that the body is not cut at that byte.
  write_text(folder / "fonts" / "KaTeX_Main-Regular.woff2", std::string("w\0f2", 4));
  write_text(folder / "empty.js", "");
  // This file exists one level above the served folder, so the 404 for "../notes.txt" comes from
  // refusing the path and not from a missing file.
  write_text(tmp.path() / "assets" / "notes.txt", "secret");
  // A folder with a servable name: existing is not enough, the path must lead to a file.
  fs::create_directories(folder / "dir.css");
  struct Row {
    const char* path;
    int status;
    const char* type;
    std::string body;
  };
  // A refused path answers 404 with the octet-stream type, while an accepted path without a file
  // answers 404 with the type of its extension. An empty file is still a 200, so an empty body
  // alone does not mean failure.
  const Row rows[] = {
      {"/katex/katex.min.css", 200, "text/css", ".katex{}"},
      {"/katex.min.css", 200, "text/css", ".katex{}"},
      {"/katex/fonts/KaTeX_Main-Regular.woff2", 200, "font/woff2", std::string("w\0f2", 4)},
      {"/katex/empty.js", 200, "application/javascript", ""},
      {"/katex/../notes.txt", 404, "application/octet-stream", ""},
      {"/katex/..\\notes.txt", 404, "application/octet-stream", ""},
      {"/katex/missing.css", 404, "text/css", ""},
      {"/katex/dir.css", 404, "text/css", ""},
      {"/katex/", 404, "application/octet-stream", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const auto r = app::serve_katex_asset(folder, row.path);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.body, row.body);
    // The whole list is compared, so order matters and an extra header fails the test. The 404
    // rows need the same two headers.
    const std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", row.type},
                                                                   {"Access-Control-Allow-Origin", "*"}};
    EXPECT_EQ(r.headers, headers);
  }
}

TEST(KatexAssets, FolderIsTheFirstCandidateHoldingBothFilesAndTheWarningComesOnce) {
  TempDir tmp;
  // Deep enough that every candidate stays inside the temporary folder.
  const fs::path program = tmp.path() / "checkout" / "build" / "app-morvek";
  // The program folder must exist, since the second and third candidates climb out of it with ".."
  // and the system resolves those parts through real folders.
  fs::create_directories(program);
  // The candidates stay unnormalized because the function's result and its warning are compared
  // with exactly this spelling. The second one leads to checkout/engine-components, the third to
  // engine-components directly in the temporary folder.
  const fs::path first = program / "assets/katex";
  const fs::path second = program / "../../engine-components/assets/katex";
  const fs::path third = program / "../../../engine-components/assets/katex";

  // Both calls run under one capture and the expected text holds a single warning, so the second
  // call must stay silent. With no candidate complete, the first one is returned.
  testing::internal::CaptureStderr();
  EXPECT_EQ(app::katex_assets_dir(program), first);
  EXPECT_EQ(app::katex_assets_dir(program), first);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "warning: KaTeX assets not found near " + program.string() +
                     "; math will render as raw LaTeX. Looked in: " + first.string() + ", " + second.string() +
                     ", " + third.string() + "\n");

  write_text(third / "katex.min.css", "");
  write_text(third / "katex.min.js", "");
  // The folders are filled from the last candidate to the first, so each new result shows that an
  // earlier complete candidate beats a later one.
  EXPECT_EQ(app::katex_assets_dir(program), third);
  write_text(second / "katex.min.css", "");
  write_text(second / "katex.min.js", "");
  write_text(first / "katex.min.css", "");  // the script is missing here
  fs::create_directories(first / "katex.min.js");  // and a folder of its name does not count
  EXPECT_EQ(app::katex_assets_dir(program), second);

  // The handler looks again at every request.
  auto handler = app::katex_scheme_handler(program);
  write_text(second / "katex.min.css", "second");
  EXPECT_EQ(handler({.uri = "zelkkatex://localhost/katex/katex.min.css", .path = "/katex/katex.min.css", .method = "GET"})
                .body,
            "second");
  // The empty folder has to go before a file of the same name can be written. After that the first
  // candidate is complete, and the handler made earlier must switch to it.
  fs::remove(first / "katex.min.js");
  write_text(first / "katex.min.js", "");
  write_text(first / "katex.min.css", "first");
  EXPECT_EQ(handler({.uri = "", .path = "/katex/katex.min.css", .method = "GET"}).body, "first");
}

}  // namespace
