// The source intake headless: dropped and chosen files of each kind become the source text with its name, and
// several files, unknown kinds, unreadable or too large files and failing conversions give their lines while the
// earlier source stays; typing and "🗑️ Xóa tệp" reset the name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/views/sections/source_intake.hpp"
#include "docx_fixture.hpp"
#include "engine/utf8.hpp"
#include "docx_xml.hpp"
#include "live_props.hpp"
#include "pdf_fixture.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::LiveFixture;

constexpr const char* kEarlier = "Văn bản cũ";
constexpr const char* kLoadedNotice =
    "File loaded — source is kept for generation. Use “Clear file” to paste text instead.";

struct Intake {
  testing_support::TempDir dir;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", dir.path().string()},
                                 {"ZELK_PDFIUM_LIBRARY", std::string(ZELK_TEST_PDFIUM)}};
  LiveFixture fx;
  std::shared_ptr<std::vector<app::DaemonRequest>> requests = std::make_shared<std::vector<app::DaemonRequest>>();
  ui::TestDom dom;

  // Over the test's own dialogs, when given (before the mount: the section's handlers keep the dialogs they were
  // drawn with).
  explicit Intake(ui::Dialogs* dialogs = nullptr) {
    if (dialogs) dom.runtime().set_platform(*dialogs, dom.clipboard());
    dom.runtime().spawn(testing_support::collect(fx.channel, requests));
    dom.mount(fx.props());
    dom.input("#live-source-text", kEarlier);
  }
  ui::DroppedFile file(const std::string& name, const std::string& content) const {
    const fs::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return {path, name, content.size()};
  }
  // The source text and its name as the generate button sends them.
  std::pair<std::string, std::string> sent() {
    dom.click("#live-generate");
    if (requests->empty()) return {};
    const auto& request = std::get<app::GeneratePack>(requests->back());
    return {request.source_material, request.source_filename};
  }
};

// The source the form holds, seen as the author sees it: the field, or the strip while a file is loaded.
struct Seen {
  std::string field;
  std::string strip;
  std::string notice;
};

Seen seen(const ui::TestDom& dom) {
  return {dom.prop("#live-source-text", "value").value_or(""), dom.text("#live-source-strip span"),
          dom.text("#live-source-notice")};
}

// The line under the source field while a read runs and after one failed.
TEST(SourceIntake, Markup) {
  struct Row {
    const char* golden;
    app::SourceIntake intake;
  };
  const Row rows[] = {
      {ZELK_GOLDEN_DIR "/source_intake_reading.html", {1, "chuong-2.pdf", std::nullopt}},
      {ZELK_GOLDEN_DIR "/source_intake_failed.html",
       {2, "", app::SourceIntake::Failure{"hong.docx", "Failed to parse DOCX: not a zip", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    const app::LiveForm form = app::LiveForm::create();
    form.intake.set(row.intake);
    ui::TestDom dom;
    dom.mount(app::SourceIntakeNoticeProps{form});
    EXPECT_GOLDEN(dom.html(), row.golden);
  }
}

TEST(SourceIntake, DroppedFilesOfEachKind) {
  using app::testing::docx_package;
  using app::testing::p;
  using app::testing::r;
  const auto docx = docx_package(p({r("Quang hợp ở thực vật")}) + p({r("Lá cây hấp thụ ánh sáng")}));
  struct Row {
    const char* name;
    std::string file_name;
    std::string content;
    std::string text;  // the source text it becomes
  };
  const Row rows[] = {
      {"markdown", "notes.md", "one  two\nthree", "one  two\nthree"},
      {"plain text, upper-case extension", "GHI-CHU.TXT", "Phân số", "Phân số"},
      {"no extension is read as text", "README", "đọc tôi", "đọc tôi"},
      {"docx", "bai-hoc.docx", std::string(reinterpret_cast<const char*>(docx.data()), docx.size()),
       "Quang hợp ở thực vật\n\nLá cây hấp thụ ánh sáng\n\n"},
      {"pdf", "sach.pdf", app::testing::make_pdf({{612, 792, "Photosynthesis basics"}}), "Photosynthesis basics\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Intake in;
    in.dom.drop("#live-source-text", {in.file(row.file_name, row.content)});
    EXPECT_EQ(in.fx.log.peek(), app::EventLog{"[ingest] Dropped file: " + row.file_name});
    // The text itself goes to the request; the field shows the loaded notice and the strip counts the words.
    const Seen s = seen(in.dom);
    EXPECT_EQ(s.field, kLoadedNotice);
    EXPECT_TRUE(in.dom.attr("#live-source-text", "readonly").has_value());
    EXPECT_EQ(s.strip, "📄 " + row.file_name + " · " + std::to_string(engine::utf8::word_count(row.text)) + " words");
    EXPECT_EQ(s.notice, "");
    EXPECT_EQ(in.sent(), std::pair(row.text, row.file_name));
    in.dom.click("#live-clear-file");
    EXPECT_EQ(seen(in.dom).field, "");
    EXPECT_FALSE(in.dom.exists("#live-source-strip"));
    EXPECT_TRUE(in.dom.errors().empty());
  }
}

TEST(SourceIntake, FailuresKeepTheEarlierSource) {
  struct Row {
    const char* name;
    std::function<ui::DroppedFile(const Intake&)> file;
    std::string line;
  };
  const Row rows[] = {
      {"unknown kind", [](const Intake& in) { return in.file("bang.xlsx", "PK"); },
       "[ingest] Error reading file: Unsupported file type '.xlsx' (supported: txt, md, pdf, docx)"},
      {"text that is not UTF-8", [](const Intake& in) { return in.file("cu.txt", "ab\xFF"); },
       "[ingest] Error reading file: Failed to decode text file as UTF-8"},
      {"a docx that is no package", [](const Intake& in) { return in.file("hong.docx", "not a zip"); },
       "[ingest] Error reading file: Failed to parse DOCX: "},
      {"a pdf that is no pdf", [](const Intake& in) { return in.file("hong.pdf", "%PDF-1.4 broken"); },
       "[ingest] Error reading file: Failed to extract PDF: "},
      {"a file gone before it was read",
       [](const Intake& in) { return ui::DroppedFile{in.dir.path() / "mat.md", "mat.md", 10}; },
       "[ingest] Error reading dropped file: No such file or directory"},
      {"a folder", [](const Intake& in) {
         fs::create_directory(in.dir.path() / "thu-muc.md");
         return ui::DroppedFile{in.dir.path() / "thu-muc.md", "thu-muc.md", 0};
       },
       "[ingest] Error reading dropped file: Is a directory"},
      {"larger than 50 MB", [](const Intake& in) {
         const fs::path path = in.dir.path() / "lon.txt";
         std::ofstream(path).close();
         fs::resize_file(path, app::kSourceFileLimit + 1);  // sparse: costs no disk
         return ui::DroppedFile{path, "lon.txt", app::kSourceFileLimit + 1};
       },
       "[ingest] Error reading dropped file: file is larger than 50 MB (50.0 MB)"},
      // A FIFO with no writer would hold the read (and the worker, and the exit) for good; a device never ends.
      {"a FIFO", [](const Intake& in) {
         const fs::path path = in.dir.path() / "ong.md";
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return ui::DroppedFile{path, "ong.md", 0};
       },
       "[ingest] Error reading dropped file: not a regular file (a device, pipe or socket)"},
      {"a link to /dev/zero, whose size says 0", [](const Intake& in) {
         const fs::path path = in.dir.path() / "khong.txt";
         fs::create_symlink("/dev/zero", path);
         return ui::DroppedFile{path, "khong.txt", 0};
       },
       "[ingest] Error reading dropped file: not a regular file (a device, pipe or socket)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Intake in;
    const ui::DroppedFile file = row.file(in);
    in.dom.drop("#live-source-text", {file});
    ASSERT_EQ(in.fx.log.peek().size(), 1u);
    const std::string line = in.fx.log.peek()[0];
    EXPECT_TRUE(line.starts_with(row.line)) << line;
    const Seen s = seen(in.dom);
    EXPECT_EQ(s.field, kEarlier);
    EXPECT_FALSE(in.dom.exists("#live-source-strip"));
    // The failure is shown under the field, until the source changes.
    EXPECT_EQ(s.notice, "❌ Không đọc được tệp " + file.name + ": " + line.substr(line.find(": ") + 2));
    EXPECT_EQ(in.sent(), std::pair(std::string(kEarlier), std::string(app::kPastedSourceName)));
    in.dom.input("#live-source-text", "Văn bản mới");
    EXPECT_FALSE(in.dom.exists("#live-source-notice"));
  }
}

TEST(SourceIntake, OnlyTheFirstOfSeveralFilesIsRead) {
  Intake in;
  in.dom.drop("#live-source-text", {in.file("mot.md", "một"), in.file("hai.md", "hai"), in.file("ba.md", "ba")});
  EXPECT_EQ(in.fx.log.peek(), app::EventLog{"[ingest] Dropped file: mot.md"});
  EXPECT_EQ(seen(in.dom).strip, "📄 mot.md · 1 words");
  // A drop without files changes nothing.
  in.dom.drop("#live-source-text", {});
  EXPECT_EQ(in.fx.log.peek().size(), 1u);
}

// The line under the field is drawn while the worker reads (its batch comes before the worker's result) and goes
// once the text is in.
TEST(SourceIntake, AReadUnderWayIsShownUnderTheField) {
  Intake in;
  const ui::DroppedFile file = in.file("chuong-2.md", "Chương hai");
  in.dom.take_batches();
  in.dom.drop("#live-source-text", {file});
  std::vector<std::string> texts;
  for (const ui::EditBatch& batch : in.dom.batches()) {
    for (const ui::Edit& e : batch) {
      if (e.op == ui::Op::CreateText || e.op == ui::Op::SetText) texts.push_back(e.value);
    }
  }
  auto holding = [&](std::string_view part) {
    return std::ranges::find_if(texts, [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  const auto reading = holding("⏳ Đang đọc tệp chuong-2.md…");
  const auto logged = holding("[ingest] Dropped file: chuong-2.md");
  EXPECT_NE(reading, texts.end());
  EXPECT_LT(reading, logged);
  EXPECT_FALSE(in.dom.exists("#live-source-notice"));
  EXPECT_EQ(seen(in.dom).strip, "📄 chuong-2.md · 2 words");
}

// A read that ends after its source was changed (typed over, cleared, a template loaded, another book selected)
// is dropped: it neither overwrites what stands now nor logs the file into the other context.
TEST(SourceIntake, AReadWhoseSourceChangedMeanwhileIsDropped) {
  auto another_book = [](Intake& in) {
    app::BookSession book;
    book.id = *app::Uuid::parse("0190f5a4-1111-7000-8000-000000000002");
    book.title = "Sách B";
    in.fx.book.set(book);
    in.dom.flush();
  };
  struct Row {
    const char* name;
    std::function<void(Intake&)> change;
    std::string field;  // what the field shows afterwards
  };
  const Row rows[] = {
      {"typed over", [](Intake& in) { in.dom.input("#live-source-text", "Gõ tay"); }, "Gõ tay"},
      {"template loaded", [](Intake& in) { in.dom.change("#live-template-select", "cs-recursion"); }, ""},
      {"another book selected", another_book, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Intake in;
    const ui::DroppedFile file = in.file("lon.pdf.md", "một hai ba");
    in.dom.scheduler().hold_worker_jobs(true);
    in.dom.drop("#live-source-text", {file});
    EXPECT_EQ(seen(in.dom).notice, "⏳ Đang đọc tệp lon.pdf.md…");
    row.change(in);
    const std::string text_before = in.sent().first;
    const app::EventLog log_before = in.fx.log.peek();
    in.dom.scheduler().hold_worker_jobs(false);
    in.dom.flush();
    EXPECT_EQ(in.fx.log.peek(), log_before);
    EXPECT_FALSE(in.dom.exists("#live-source-strip"));
    EXPECT_FALSE(in.dom.exists("#live-source-notice"));
    if (row.field.empty()) {
      EXPECT_NE(seen(in.dom).field, "một hai ba");
    } else {
      EXPECT_EQ(seen(in.dom).field, row.field);
    }
    EXPECT_EQ(in.sent().first, text_before);
  }
  // "🗑️ Xóa tệp" on a loaded file while another one is read: the strip goes and stays gone.
  Intake in;
  in.dom.drop("#live-source-text", {in.file("dau.md", "đầu tiên")});
  in.dom.scheduler().hold_worker_jobs(true);
  in.dom.drop("#live-source-text", {in.file("sau.md", "thứ hai")});
  in.dom.click("#live-clear-file");
  in.dom.scheduler().hold_worker_jobs(false);
  in.dom.flush();
  EXPECT_EQ(seen(in.dom).field, "");
  EXPECT_FALSE(in.dom.exists("#live-source-strip"));
  EXPECT_EQ(in.fx.log.peek(), app::EventLog{"[ingest] Dropped file: dau.md"});
}

// Any bytes make a file name here, but the name goes into JSON (the request, the pack manifest) and the page: its
// invalid bytes are replaced, one U+FFFD each, as the planning request does with paths.
TEST(SourceIntake, ANameThatIsNotUtf8IsMadeValid) {
  Intake in;
  in.dom.drop("#live-source-text", {in.file("bad-\xff\xfe.md", "một hai")});
  const std::string valid = "bad-\xEF\xBF\xBD\xEF\xBF\xBD.md";
  EXPECT_EQ(in.fx.log.peek(), app::EventLog{"[ingest] Dropped file: " + valid});
  EXPECT_EQ(seen(in.dom).strip, "📄 " + valid + " · 2 words");
  EXPECT_EQ(in.sent(), std::pair(std::string("một hai"), valid));
  ASSERT_FALSE(in.requests->empty());
  const std::string line = app::request_line(in.requests->back());
  EXPECT_TRUE(engine::utf8::is_valid(line)) << line;
}

TEST(SourceIntake, LoadedFileShownOnlyForRealText) {
  struct Row {
    const char* name;
    std::string file_name;
    std::string content;
  };
  const Row rows[] = {{"an empty file", "trong.md", ""}, {"a file named like pasted text", "pasted-text.txt", "x y"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Intake in;
    in.dom.drop("#live-source-text", {in.file(row.file_name, row.content)});
    EXPECT_FALSE(in.dom.exists("#live-source-strip"));
    EXPECT_FALSE(in.dom.attr("#live-source-text", "readonly").has_value());
    EXPECT_EQ(seen(in.dom).field, row.content);
  }
}

TEST(SourceIntake, TheChosenFileIsReadLikeADroppedOne) {
  Intake in;
  const ui::DroppedFile file = in.file("chuong-1.md", "Chương một nói về phân số");
  in.dom.dialogs().files.push_back(file.path);
  in.dom.click("#live-pick-file");
  ASSERT_EQ(in.dom.dialogs().file_requests.size(), 1u);
  const ui::OpenFileOptions& asked = in.dom.dialogs().file_requests[0];
  EXPECT_EQ(asked.title, "Chọn tệp tài liệu nguồn");
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].name, "Tài liệu (*.txt, *.md, *.pdf, *.docx)");
  EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"txt", "md", "pdf", "docx"}));
  EXPECT_EQ(asked.filters[1].name, "Tất cả tệp (*.*)");
  EXPECT_EQ(asked.filters[1].extensions, std::vector<std::string>{"*"});
  EXPECT_EQ(in.fx.log.peek(), app::EventLog{"[ingest] Chosen file: chuong-1.md"});
  EXPECT_EQ(seen(in.dom).strip, "📄 chuong-1.md · 6 words");

  // Cancelling the dialog changes nothing and logs nothing; a chosen file that cannot be read says so.
  in.dom.click("#live-pick-file");
  EXPECT_EQ(in.fx.log.peek().size(), 1u);
  in.dom.dialogs().files.push_back(in.dir.path() / "khong-co.md");
  in.dom.click("#live-pick-file");
  EXPECT_EQ(in.fx.log.peek().back(), "[ingest] Error reading chosen file: No such file or directory");
  EXPECT_EQ(seen(in.dom).strip, "📄 chuong-1.md · 6 words");
}

// The second click of a double click comes before the dialog shows: it opens no second dialog, which would stay
// open after the first one's pick and replace it. Once the dialog is answered, even cancelled, a click opens one
// again.
TEST(SourceIntake, ADoubleClickOpensOneDialog) {
  ui::HeldDialogs dialogs;
  Intake in(&dialogs);
  const ui::DroppedFile file = in.file("chuong-1.md", "Chương một nói về phân số");
  in.dom.click("#live-pick-file");
  in.dom.click("#live-pick-file");
  ASSERT_EQ(dialogs.pending.size(), 1u);
  dialogs.pending[0](file.path);
  in.dom.flush();
  EXPECT_EQ(in.fx.log.peek(), app::EventLog{"[ingest] Chosen file: chuong-1.md"});
  EXPECT_EQ(seen(in.dom).strip, "📄 chuong-1.md · 6 words");

  in.dom.click("#live-pick-file");
  ASSERT_EQ(dialogs.pending.size(), 2u);
  dialogs.pending[1](std::nullopt);
  in.dom.flush();
  in.dom.click("#live-pick-file");
  EXPECT_EQ(dialogs.pending.size(), 3u);
  EXPECT_EQ(seen(in.dom).strip, "📄 chuong-1.md · 6 words");
}

TEST(SourceIntake, ExtensionOfAName) {
  const std::pair<const char*, const char*> rows[] = {
      {"notes.md", "md"}, {"bai.hoc.PDF", "PDF"}, {"README", ""}, {".profile", ""}, {"..md", "md"}, {"cuoi.", ""}};
  for (const auto& [name, ext] : rows) EXPECT_EQ(app::source_extension(name), ext) << name;
}

}  // namespace
