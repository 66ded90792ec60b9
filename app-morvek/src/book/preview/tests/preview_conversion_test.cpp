#include "app/book/preview/preview_conversion.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "testing/env.hpp"
#include "pdf_fixture.hpp"
#include "stand_in.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// The document's fixed head (page layout, paragraph style, font), pinned byte for byte in a file.
const std::string kHead = read_text(fs::path(ZELK_PREVIEW_GOLDEN_DIR) / "txt_profile_head.fodt");
constexpr std::string_view kTail = "</office:text></office:body></office:document>";

// Adds no escaping, so a row with markup characters has to spell out the entities it expects.
std::string p(std::string_view content) {
  return "<text:p text:style-name=\"P\">" + std::string(content) + "</text:p>";
}
std::string s(int n) { return "<text:s text:c=\"" + std::to_string(n) + "\"/>"; }

TEST(TxtProfileDocument, LinesTabsSpacesAndEscapes) {
  struct Row {
    const char* name;
    std::string text;
    std::string body;
  };
  // Tab stops lie every four columns, and a tab becomes the spaces up to the next one. After "a"
  // that is 3; after "abcd", already on a stop, it is a full 4. In "a\tb\tc" the first tab ends at
  // column 4, "b" makes 5, and the second tab adds 3 to reach 8. Typed spaces become one element
  // each, while a tab becomes a single element with a count. The length 6 is given explicitly
  // because the text contains a NUL, which would otherwise end it.
  const Row rows[] = {
      {"tab after one character", "a\tb", p("a" + s(3) + "b")},
      {"leading tab", "\tx", p(s(4) + "x")},
      {"tab after four and after five characters", "abcd\t|\nabcde\t|",
       p("abcd" + s(4) + "|") + p("abcde" + s(3) + "|")},
      {"columns run on after a tab", "a\tb\tc", p("a" + s(3) + "b" + s(3) + "c")},
      {"columns count characters, not bytes", "\xC3\xA9\t|", p("\xC3\xA9" + s(3) + "|")},
      {"three spaces", "   ", p(s(1) + s(1) + s(1))},
      {"CRLF, CR and LF line ends", "x\r\ny\rz", p("x") + p("y") + p("z")},
      {"empty text", "", p("")},
      {"ends in a line feed", "x\n", p("x") + p("")},
      {"markup characters", "&<>\"'\xE1\xBB\x87", p("&amp;&lt;&gt;&quot;'\xE1\xBB\x87")},
      {"a form feed between pages is left out", "one\n\ftwo", p("one") + p("two")},
      {"other control characters are left out, a tab still counts its column", std::string("a\0\x0B\x1F\tb", 6),
       p("a" + s(3) + "b")},
      {"the two noncharacters XML refuses are left out, U+FFFD is kept",
       "x\xEF\xBF\xBEy\xEF\xBF\xBFz\xEF\xBF\xBD", p("xyz\xEF\xBF\xBD")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Comparing the whole document also catches changes to the fixed head, which would alter the
    // layout of every TXT preview.
    EXPECT_EQ(txt_profile_document(row.text), std::string(kHead) + row.body + std::string(kTail));
  }
}

TEST(ProfileFont, OnlyTheExactFamilyCounts) {
  // The output is a comma-separated list of family names; spaces and line ends around a name do
  // not matter, but case and extra words do. "Noto Sans Display" is a different family, so a
  // prefix match would be wrong.
  const std::pair<const char*, bool> rows[] = {
      {"Noto Sans", true},
      {"  Noto Sans\n", true},
      {"Noto Sans,Noto Sans Regular, Noto", true},
      {"DejaVu Sans, Noto Sans ", true},
      {"Noto Sans Display", false},
      {"noto sans", false},
      {"", false},
      {"Noto Sans\xFF", false},
  };
  for (const auto& [output, present] : rows) {
    SCOPED_TRACE(output);
    EXPECT_EQ(reports_profile_font(output), present);
  }
}

TEST(FileUrl, KeepsSafeBytesAndEscapesTheRest) {
  // Escaping works on bytes, with upper-case hex digits: the one letter "\xE1\xBB\x87" turns into
  // three escapes. The slash stays as the separator, while a colon is escaped.
  const std::pair<const char*, const char*> rows[] = {
      {"/tmp/.tmpAb9_x-~", "file:///tmp/.tmpAb9_x-~"},
      {"/a b", "file:///a%20b"},
      {"/a\\b:c", "file:///a%5Cb%3Ac"},
      {"/Vi\xE1\xBB\x87t", "file:///Vi%E1%BB%87t"},
  };
  for (const auto& [path, url] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(file_url(path), url);
  }
}

TEST(LibreOfficeCommand, ProfileUrlOfTheCanonicalFolder) {
  TempDir dir;
  fs::create_directories(dir / "my profile");
  // The extra "." must not appear in the URL, as the folder is resolved to its canonical path
  // first. That resolution needs an existing folder, hence the error for "absent" below.
  auto command = libreoffice_command(dir.path() / "." / "my profile");
  ASSERT_TRUE(command) << command.error().text();
  EXPECT_EQ(command->program, "libreoffice");
  ASSERT_EQ(command->args.size(), 1u);
  EXPECT_EQ(command->args[0],
            "-env:UserInstallation=" + file_url(fs::canonical(dir.path()).string()) + "/my%20profile");

  auto missing = libreoffice_command(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(BuildPreviewPdf, PdfIsCopiedUnlessAnIdenticalPreviewIsThere) {
  TempDir dir;
  const std::string pdf = testing::make_pdf({{}, {}});
  write_text(dir / "source.pdf", pdf);
  ASSERT_TRUE(build_preview_pdf(BookFormat::Pdf, dir / "source.pdf", dir.path()));
  EXPECT_EQ(read_text(dir / "preview.pdf"), pdf);

  // Replacing the file through a temporary one and a rename would give it a new inode, so an equal
  // inode number shows that it was left in place.
  struct stat before {};
  ::stat((dir / "preview.pdf").c_str(), &before);
  ASSERT_TRUE(build_preview_pdf(BookFormat::Pdf, dir / "source.pdf", dir.path()));
  struct stat after {};
  ::stat((dir / "preview.pdf").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "an identical preview was written again";

  // An existing preview is kept only if its contents match the source; this one must be
  // overwritten.
  write_text(dir / "preview.pdf", "stale");
  ASSERT_TRUE(build_preview_pdf(BookFormat::Pdf, dir / "source.pdf", dir.path()));
  EXPECT_EQ(read_text(dir / "preview.pdf"), pdf);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
  }
}

// The profile folders that the stand-in's runs were given, from its log.
std::vector<std::string> logged_profiles(const fs::path& log) {
  // Returns whole lines. A line of "log" holds the profile URL, a space and the home folder, which
  // the callers split themselves; the same function also reads the "temps" list, which has one
  // path per line.
  std::vector<std::string> out;
  std::istringstream lines(read_text(log));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

TEST(BuildPreviewPdf, ConverterFailures) {
  struct Row {
    const char* name;
    BookFormat format;
    std::string conversion;
    std::string error;
  };
  // On a failed exit the converter's stderr follows the prefix unchanged, including its line feed,
  // except that bytes which are not UTF-8, such as \377, become U+FFFD. A success without a PDF
  // has a fixed message for DOCX, whereas TXT reports stderr there too. The 400 ms in two of the
  // messages is the limit set in the loop below.
  const Row rows[] = {
      {"DOCX exits with failure", BookFormat::Docx, "echo 'cannot open document' >&2; exit 3",
       "LibreOffice DOCX conversion failed: cannot open document\n"},
      {"DOCX stderr is decoded leniently", BookFormat::Docx, "printf 'bad \\377 byte' >&2; exit 1",
       "LibreOffice DOCX conversion failed: bad \xEF\xBF\xBD byte"},
      {"DOCX succeeds without a PDF", BookFormat::Docx, "exit 0",
       "LibreOffice reported success but produced no PDF preview"},
      {"DOCX runs past the time limit", BookFormat::Docx, "sleep 30",
       "LibreOffice DOCX conversion failed: LibreOffice did not finish within 400 ms and was stopped"},
      {"TXT exits with failure", BookFormat::Txt, "echo 'no filter' >&2; exit 1",
       "LibreOffice TXT conversion failed: no filter\n"},
      {"TXT succeeds without a PDF", BookFormat::Txt, "echo 'quiet' >&2; exit 0",
       "LibreOffice TXT conversion failed: quiet\n"},
      {"TXT runs past the time limit", BookFormat::Txt, "sleep 30",
       "LibreOffice TXT conversion failed: LibreOffice did not finish within 400 ms and was stopped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Each run first leaves a temporary file behind, as a converter that is stopped or fails may do.
    ConverterOptions options =
        testing::stand_in_options(dir.path(), "mktemp >> \"$(dirname \"$0\")/temps\"; " + row.conversion);
    options.time_limit = 400ms;
    fs::create_directories(dir / "stage");
    const fs::path source = dir / "stage" / (row.format == BookFormat::Txt ? "source.txt" : "source.docx");
    write_text(source, "text");

    // The sleeping rows would take 30 s if the limit had no effect; 10 s leaves ample room for a
    // slow machine.
    const auto start = std::chrono::steady_clock::now();
    auto built = build_preview_pdf(row.format, source, dir / "stage", options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text(), row.error);
    EXPECT_FALSE(fs::exists(dir / "stage" / "preview.pdf"));
    // The intermediate document of a TXT conversion must go after a failure as well, since it lies
    // in the folder that an import would keep.
    EXPECT_FALSE(fs::exists(dir / "stage" / "txt-input.fodt"));
    const auto profiles = logged_profiles(dir / "log");
    ASSERT_EQ(profiles.size(), 1u);
    // Spaces inside the URL are written as %20, so the first space in the line is the separator.
    const std::string profile_dir = profiles[0].substr(profiles[0].find(' ') + 1);
    EXPECT_FALSE(fs::exists(profile_dir)) << "private profile left behind";
    const auto temps = logged_profiles(dir / "temps");
    ASSERT_EQ(temps.size(), 1u);
    // mktemp put its file below the private profile, so removing that folder also clears what a
    // stopped converter could not clean up itself.
    EXPECT_TRUE(temps[0].starts_with(profile_dir + "/")) << temps[0];
    EXPECT_FALSE(fs::exists(temps[0])) << "temporary file left behind";
  }
}

TEST(BuildPreviewPdf, ChecksBeforeAnyConversion) {
  struct Row {
    const char* name;
    BookFormat format;
    std::string version_script;  // replaces the stand-in when not empty
    std::string fc_match_output;
    std::string source;
    std::string error;
  };
  // The rows follow the checks in turn: converter present, version call successful, font reported,
  // text valid. In "caf\xE9" the last byte opens a three-byte UTF-8 sequence that never continues.
  const Row rows[] = {
      {"LibreOffice missing", BookFormat::Docx, "-", "Noto Sans", "x",
       "LibreOffice is unavailable; install the approved host converter (no automatic download): No such file or "
       "directory (os error 2)"},
      {"version check fails", BookFormat::Txt, "exit 1", "Noto Sans", "x",
       "LibreOffice preflight failed; host converter is unavailable"},
      {"font not reported", BookFormat::Txt, "", "Noto Sans Display", "x",
       "TXT preview requires host font 'Noto Sans' (profile txt-profile-v1); install it and retry"},
      {"text not UTF-8", BookFormat::Txt, "", "Noto Sans", "caf\xE9",
       "TXT must be valid UTF-8 (profile txt-profile-v1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ConverterOptions options = testing::stand_in_options(dir.path(), "exit 0");
    if (row.version_script == "-") options.libreoffice = (dir / "absent").string();
    else if (!row.version_script.empty()) testing::write_script(options.libreoffice, row.version_script);
    testing::write_script(options.fc_match, "printf '" + row.fc_match_output + "'");
    // The DOCX row uses the same file name, because its check fails before the source matters.
    write_text(dir / "source.txt", row.source);
    auto built = build_preview_pdf(row.format, dir / "source.txt", dir.path(), options);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text(), row.error);
    EXPECT_FALSE(fs::exists(dir / "log")) << "a conversion ran";
  }

  TempDir dir;
  ConverterOptions options = testing::stand_in_options(dir.path(), "exit 0");
  // An fc-match that cannot be started gives the same message as one that does not report the
  // font.
  options.fc_match = (dir / "absent").string();
  EXPECT_EQ(check_profile_font(options).error().text(),
            "TXT preview requires host font 'Noto Sans' (profile txt-profile-v1); install it and retry");
}

TEST(BuildPreviewPdf, EveryConversionHasAPrivateProfileAsItsHome) {
  TempDir dir;
  write_text(dir / "made.pdf", testing::make_pdf({{}}));
  const ConverterOptions options =
      testing::stand_in_options(dir.path(), "sleep 0.3; " + testing::produce_pdf(dir / "made.pdf"));
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector does not move while they hold a reference to it.
  // Each thread writes only its own element, which makes a lock unnecessary.
  std::vector<std::string> errors(4);
  for (int i = 0; i < 4; ++i) {
    const fs::path stage = dir / ("stage" + std::to_string(i));
    fs::create_directories(stage);
    write_text(stage / "source.txt", "line " + std::to_string(i));
    // `stage` and `i` are captured by value because both change or end with the loop round while
    // the thread still needs them.
    threads.emplace_back([&, stage, i] {
      auto built = build_preview_pdf(BookFormat::Txt, stage / "source.txt", stage, options);
      if (!built) errors[static_cast<std::size_t>(i)] = built.error().text();
    });
  }
  // All threads must be done before the errors and the log are read below.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(errors[static_cast<std::size_t>(i)], "");
    EXPECT_TRUE(fs::is_regular_file(dir / ("stage" + std::to_string(i)) / "preview.pdf"));
    EXPECT_FALSE(fs::exists(dir / ("stage" + std::to_string(i)) / "txt-input.fodt"));
  }
  const auto runs = logged_profiles(dir / "log");
  ASSERT_EQ(runs.size(), 4u);
  std::set<std::string> profiles;
  // The log's order depends on which conversion got there first, so the lines are checked on their
  // own and not matched to a stage number.
  for (const std::string& run : runs) {
    const std::string url = run.substr(0, run.find(' '));
    const std::string home = run.substr(run.find(' ') + 1);
    // The profile URL and the home folder must name the same place, so that whatever the converter
    // writes to either goes away with it.
    EXPECT_EQ(url, "-env:UserInstallation=" + file_url(home));
    EXPECT_FALSE(fs::exists(home));
    profiles.insert(home);
  }
  EXPECT_EQ(profiles.size(), 4u) << "two conversions shared a profile";
}

}  // namespace
}  // namespace app
