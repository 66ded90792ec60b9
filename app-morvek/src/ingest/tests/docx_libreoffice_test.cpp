// End to end: a DOCX written by LibreOffice from a flat ODF fixture, read back as text.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/ingest/docx_text.hpp"

// POSIX leaves it to the program to declare this variable. run() copies the environment from it,
// so the child keeps PATH and the rest.
extern char** environ;

namespace app {
namespace {

namespace fs = std::filesystem;

// The table stands before "Last paragraph." here but after it in the expected text, because tables
// are written after the paragraphs. The first list names no list style and reads back as bullets.
// List style N numbers its first level and puts a bullet on its second. The cell "C|D" is there
// for the escaping of bars.
constexpr const char* kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph"/>
  <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph"/>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <text:list-style style:name="N">
   <text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>
   <text:list-level-style-bullet text:level="2" text:bullet-char="-"/>
  </text:list-style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:h text:style-name="Heading_20_1" text:outline-level="1">Chapter One</text:h>
  <text:p>Plain and <text:span text:style-name="B">bold</text:span> and <text:span text:style-name="I">italic</text:span>.</text:p>
  <text:h text:style-name="Heading_20_2" text:outline-level="2">Section</text:h>
  <text:list><text:list-item><text:p>First item</text:p></text:list-item><text:list-item><text:p>Second item</text:p></text:list-item></text:list>
  <text:list text:style-name="N"><text:list-item><text:p>Step one</text:p></text:list-item><text:list-item><text:p>Step two</text:p><text:list><text:list-item><text:p>Detail</text:p></text:list-item></text:list></text:list-item><text:list-item><text:p>Step three</text:p></text:list-item></text:list>
  <table:table table:name="T"><table:table-column table:number-columns-repeated="2"/>
   <table:table-row><table:table-cell><text:p>A</text:p></table:table-cell><table:table-cell><text:p>B</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell><text:p>C|D</text:p></table:table-cell><table:table-cell><text:p>Tiếng Việt</text:p></table:table-cell></table:table-row>
  </table:table>
  <text:p>Last paragraph.</text:p>
 </office:text></office:body>
</office:document>
)";

// Runs a program with an argument vector (no shell) and HOME set to `home`; false when it fails or outlives
// `limit`, in which case it is killed.
bool run(const std::vector<std::string>& args, const fs::path& home, std::chrono::seconds limit) {
  // env_store owns the characters that envp points to. It has to be complete before the first
  // data() call below, since growing the vector would move its strings and leave the pointers
  // dangling.
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    // The inherited HOME is dropped so that the child sees a single entry. With two, it would
    // depend on the lookup which one counts.
    if (std::string_view(*e).starts_with("HOME=")) continue;
    env_store.emplace_back(*e);
  }
  env_store.push_back("HOME=" + home.string());
  std::vector<char*> envp, argv;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The spawn call wants writable char pointers and args is const, so the pointers are taken from
  // a copy that lives until the function returns.
  std::vector<std::string> arg_store = args;
  for (auto& s : arg_store) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH and returns an error number directly, with 0 for
  // success. args must hold at least the program name, as argv[0] is used here.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // With WNOHANG the call returns 0 while the child still runs, its pid once it has ended, and
    // -1 on an error.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A child ended by a signal also counts as failed, since WIFEXITED is false for it.
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    // The second waitpid blocks until the killed child is reaped, so that no zombie process is
    // left behind.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(DocxLibreOffice, RealDocumentReadsAsText) {
  // The process id keeps test processes running at the same time apart. The remove_all below
  // clears what an earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("docx-lo-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before soffice opens it.
  std::ofstream(dir / "lesson.fodt") << kFixture;
  // A profile of its own keeps this run from being handed to a LibreOffice that is already open
  // under the user's profile. The part after "docx:" names the export filter. A machine without
  // soffice fails the test here.
  ASSERT_TRUE(run({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                   "--convert-to", "docx:MS Word 2007 XML", "--outdir", (dir / "out").string(),
                   (dir / "lesson.fodt").string()},
                  dir, std::chrono::seconds(120)))
      << "LibreOffice could not convert the fixture";
  std::ifstream in(dir / "out" / "lesson.docx", std::ios::binary);
  // The whole file is in memory before the directory goes. A missing output file gives an empty
  // string, which the assertion below catches.
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove_all(dir);
  ASSERT_FALSE(bytes.empty());

  auto text = ingest_docx(std::as_bytes(std::span(bytes)));
  ASSERT_TRUE(text) << text.error().text();
  // List lines end in one line feed and paragraphs in two, so "Last paragraph." follows "3. Step
  // three" directly. The nested bullet does not disturb the outer count, which goes on from 2 to
  // 3.
  EXPECT_EQ(*text,
            "# Chapter One\n\n"
            "Plain and **bold** and *italic*.\n\n"
            "## Section\n\n"
            "\u2022 First item\n"
            "\u2022 Second item\n"
            "1. Step one\n"
            "2. Step two\n"
            "  \u2022 Detail\n"
            "3. Step three\n"
            "Last paragraph.\n\n"
            "| A | B |\n"
            "| --- | --- |\n"
            "| C\\|D | Ti\u1ebfng Vi\u1ec7t |\n"
            "\n");
}

}  // namespace
}  // namespace app
