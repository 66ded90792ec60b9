/*
 * Runs the atomic writer, the sweep of its abandoned temporary files, the two file readers and the
 * lookup of the program's folder against the real file system. The tests that write files each get
 * a TempDir of their own, so names_in can list the whole folder and expose a temporary file that a
 * write left behind. The write tests follow one path: content given as a string or by a producer
 * goes into a temporary file, which is then renamed over the target. Failures are provoked before,
 * during and after the writing, and the old content must survive them. The reader tests cover file
 * kinds as well as content, since opening a FIFO or a device could block or never end.
 */
#include "app/common/io.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <optional>

#include "testing/aged_files.hpp"
#include "testing/blocking_files.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;

// Directory iteration has no defined order, so the names are sorted to compare equal to a literal
// list. Names that start with a dot are listed too, which is what makes a leftover ".tmp" file
// visible.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicWrite, CreatesAndReplacesWithoutLeavingTemporaryFiles) {
  TempDir dir;
  fs::path target = dir / "a.json";
  ASSERT_TRUE(app::write_file_atomic(target, "first"));
  // The target exists by now, so this call covers replacement where the one before covered
  // creation.
  ASSERT_TRUE(app::write_file_atomic(target, "second, longer"));
  EXPECT_EQ(read_text(target), "second, longer");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicWrite, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  {
    SCOPED_TRACE("missing folder is not created");
    // Without create_parents the missing parent stays missing, and the write stops before a
    // temporary file exists, because that file is made in the target's own folder.
    auto r = app::write_file_atomic(dir / "missing" / "a.json", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
    EXPECT_NE(r.error().text().find("cannot create a temporary file in"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "missing"));
  }
  {
    SCOPED_TRACE("rename over a non-empty folder fails and cleans up");
    write_text(dir / "busy" / "inner", "keep");
    // A file cannot be renamed over a folder, so this fails at the last step, when the temporary
    // file is already written and has to be removed again.
    auto r = app::write_file_atomic(dir / "busy", "x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("cannot replace"), std::string::npos);
    EXPECT_EQ(read_text(dir / "busy" / "inner"), "keep");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy"});
  }
}

// The content handed over in pieces: the file holds them in order; a producer that fails leaves the old file and
// no temporary file, and its error is the one returned.
TEST(AtomicWrite, ContentInPieces) {
  TempDir dir;
  const fs::path target = dir / "a.json";
  ASSERT_TRUE(app::write_file_atomic(target, "old"));
  // Builds a producer that hands over the given parts one by one. The returned lambda holds its
  // own copy of the parts, because the parameter is gone by the time the writer calls it.
  const auto pieces = [](std::vector<std::string> parts) {
    return [parts](const app::ByteSink& write) -> std::expected<void, app::IoError> {
      for (const std::string& part : parts) write(part);
      return {};
    };
  };
  // The empty piece in the middle adds nothing and must not end the content early: the result is 1
  // + 100000 + 1 bytes.
  ASSERT_TRUE(app::write_file_atomic(target, pieces({"{", "", std::string(100000, 'x'), "}"})));
  EXPECT_EQ(read_text(target), "{" + std::string(100000, 'x') + "}");
  // A producer that never calls the sink still succeeds, and the old content is replaced by an
  // empty file.
  ASSERT_TRUE(app::write_file_atomic(target, pieces({})));
  EXPECT_EQ(read_text(target), "");

  ASSERT_TRUE(app::write_file_atomic(target, "old"));
  auto r = app::write_file_atomic(target, [](const app::ByteSink& write) -> std::expected<void, app::IoError> {
    // Handing over a piece first means that the error arrives with content already accepted, so
    // the writer has something to throw away.
    write("half");
    return std::unexpected(app::IoError{std::make_error_code(std::errc::invalid_argument), "no more"});
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no more");
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.json"});
}

// Content of many pieces goes through a helper thread that copies each one or takes its string: the file holds
// them in order though the producer writes into its buffer (its own, or the one left in its place) as soon as the
// sink returns, also when pieces outnumber the ones that may wait, some are empty, and a file of megabytes (one a
// rename frees after it) is replaced.
TEST(AtomicWrite, ManyPiecesFromOneReusedBuffer) {
  TempDir dir;
  const fs::path target = dir / "a.json";
  ASSERT_TRUE(app::write_file_atomic(target, std::string(3 << 20, 'o')));
  // How a piece reaches the sink: write(buffer) leaves the string with the producer,
  // write.take(buffer) gives it up, and Both takes the odd-numbered pieces and copies the even
  // ones.
  enum class Handed { Copied, Taken, Both };
  struct Case {
    std::size_t pieces;
    std::size_t size;
    Handed handed = Handed::Copied;
  };
  for (const Case& c : {Case{1, 10}, Case{2, 1}, Case{3, 0}, Case{5, 4096}, Case{40, 100000}, Case{300, 7},
                        Case{1, 10, Handed::Taken}, Case{3, 0, Handed::Taken}, Case{40, 100000, Handed::Taken},
                        Case{300, 7, Handed::Taken}, Case{40, 100000, Handed::Both}, Case{300, 7, Handed::Both}}) {
    SCOPED_TRACE(std::to_string(c.pieces) + " pieces of " + std::to_string(c.size) + ", handed over " +
                 std::to_string(static_cast<int>(c.handed)));
    std::string expected;
    auto r = app::write_file_atomic(target, [&](const app::ByteSink& write) -> std::expected<void, app::IoError> {
      std::string buffer;
      for (std::size_t i = 0; i < c.pieces; ++i) {
        // Length and letter change from piece to piece, so a lost, repeated or swapped piece shows
        // in the result. With size 7 the lengths run 7, 8, 9, 0, 8, 9, 7; with size 0 and three
        // pieces the file is "bcc".
        buffer.assign(i % 7 == 3 ? 0 : c.size + i % 3, static_cast<char>('a' + i % 26));
        // Recorded before the hand-over, because after take the buffer may hold a different
        // string.
        expected += buffer;
        if (c.handed == Handed::Taken || (c.handed == Handed::Both && i % 2 == 1)) write.take(buffer);
        else write(buffer);
        buffer.assign(buffer.size(), '#');  // what a helper still reading these bytes would write
      }
      return {};
    });
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(read_text(target), expected);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.json"});
  }
}

// A write that fails on the helper thread fails the whole write with its errno: the target keeps its content,
// no temporary file stays, and no piece after it is written.
TEST(AtomicWrite, AFailedWriteOfALaterPieceFailsTheWhole) {
  TempDir dir;
  const fs::path target = dir / "a.json";
  ASSERT_TRUE(app::write_file_atomic(target, "old"));
  // Files of this process may not grow past 1 MiB: the write that would fails with EFBIG.
  struct rlimit saved {};
  // The old limits are kept to be restored below. Only the soft limit is lowered, since a process
  // without privileges could not raise a lowered hard limit again.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns
  // EFBIG instead.
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::size_t handed = 0;
  auto r = app::write_file_atomic(target, [&](const app::ByteSink& write) -> std::expected<void, app::IoError> {
    // 64 pieces of 64 KiB make 4 MiB, while 16 of them already fill the 1 MiB limit, so the
    // failure comes with many pieces still to be handed over.
    const std::string piece(64 << 10, 'x');
    for (int i = 0; i < 64; ++i, ++handed) write(piece);
    return {};
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and signal handling belong to the whole process, so both are back in place before an
  // ASSERT on the result can leave the test.
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::errc::file_too_large);
  EXPECT_NE(r.error().text().find("cannot write"), std::string::npos);
  // The sink returns nothing to the producer, so the producer runs to its end and the failure
  // shows only in the result of the whole write.
  EXPECT_EQ(handed, 64u);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.json"});
}

TEST(AtomicWrite, CreatesParentsWhenAskedAndAppliesTheMode) {
  TempDir dir;
  fs::path target = dir / "x" / "y" / "settings.json";
  ASSERT_TRUE(app::write_file_atomic(target, "{}", {.create_parents = true, .mode = 0600}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, InsideAFolderFlushBatchEachFileIsReplacedAtOnce) {
  TempDir dir;
  {
    app::FolderFlushBatch batch;
    ASSERT_TRUE(app::write_file_atomic(dir / "a.json", "one"));
    {
      // A batch may be opened inside another one. Ending the inner batch while the outer one is
      // still open must not disturb either file.
      app::FolderFlushBatch inner;
      ASSERT_TRUE(app::write_file_atomic(dir / "b.json", "two"));
    }
    // Only the folder's flush waits for the batch: a reader sees the new files already.
    EXPECT_EQ(read_text(dir / "a.json"), "one");
    EXPECT_EQ(read_text(dir / "b.json"), "two");
  }
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.json", "b.json"}));
}

TEST(StaleTemporaryFiles, OnlyOldRegularFilesOfTheAtomicWritersNameAreRemoved) {
  TempDir dir;
  // In each row the first flag says whether the file is planted with an old time, the second
  // whether the sweep should remove it. A name qualifies with ".tmp" and exactly six letters or
  // digits after it.
  const testing_support::AgedFile rows[] = {
      {"old temporary file", ".tmpAbC123", true, true},
      {"another old one", ".tmp000000", true, true},
      {"fresh: a save may be writing it", ".tmpXyZ789", false, false},
      {"five characters", ".tmpAbC12", true, false},
      {"seven characters", ".tmpAbC1234", true, false},
      {"not a letter or digit", ".tmpAb-123", true, false},
      {"other prefix", "x.tmpAbC123", true, false},
      {"no dot", "tmpAbC1234", true, false},
      {"a record file", "library.json", true, false},
  };
  testing_support::plant_aged_files(dir.path(), rows);
  // This name fits the pattern and the time is set back below, so only its being a folder can save
  // it.
  fs::create_directory(dir / ".tmpFOLDER");
  fs::last_write_time(dir / ".tmpFOLDER", testing_support::old_file_time());
  // The link points at an old regular file, so a sweep that followed links would take it for a
  // stale one.
  fs::create_symlink(dir / "library.json", dir / ".tmpLINKED");
  // Two is the number of rows marked for removal; the folder and the link must not be counted.
  EXPECT_EQ(app::remove_stale_temp_files(dir.path(), std::chrono::minutes(1)), 2u);
  testing_support::expect_swept(dir.path(), rows);
  EXPECT_TRUE(fs::is_directory(dir / ".tmpFOLDER"));
  EXPECT_TRUE(fs::is_symlink(dir / ".tmpLINKED"));
  // A folder that does not exist counts as having nothing to remove, not as an error.
  EXPECT_EQ(app::remove_stale_temp_files(dir / "missing"), 0u);
}

TEST(ReadFile, ContentAndMissingFile) {
  TempDir dir;
  // The length is given because the text contains a NUL, at which a plain literal would be cut to
  // "a".
  write_text(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(*app::read_file(dir / "f"), std::string("a\0b", 3));
  auto missing = app::read_file(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.error().text(), "cannot open " + (dir / "nope").string() + ": No such file or directory");
}

// Files from outside are read only when they are regular and within the cap, and a FIFO never blocks the read.
TEST(ReadFile, RegularFilesOnlyWithinTheCap) {
  TempDir dir;
  write_text(dir / "small", "12345");
  write_text(dir / "big", std::string(6, 'x'));
  fs::create_symlink(dir / "small", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The cap used below is 5 and is inclusive: "small" has exactly 5 bytes, "big" has 6. The
  // endless /dev/zero is expected to fail with invalid_argument and not file_too_large, so its
  // kind must be found out before its size matters. Accepted rows leave the code at its default,
  // which is not looked at.
  const struct {
    const char* name;
    fs::path path;
    std::optional<std::string> content;  // nullopt: refused
    std::errc code{};
  } rows[] = {
      {"within the cap", dir / "small", "12345"},
      {"a link to a regular file", dir / "link", "12345"},
      {"over the cap", dir / "big", std::nullopt, std::errc::file_too_large},
      {"a FIFO without a writer", dir / "fifo", std::nullopt, std::errc::invalid_argument},
      {"a character device", "/dev/zero", std::nullopt, std::errc::invalid_argument},
      {"a folder", dir.path(), std::nullopt, std::errc::invalid_argument},
      {"missing", dir / "nope", std::nullopt, std::errc::no_such_file_or_directory},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto read = app::read_regular_file(r.path, 5);
    // Not fatal, so the remaining rows still run; when the two sides disagree, neither branch
    // below touches a value or error that is not there.
    EXPECT_EQ(read.has_value(), r.content.has_value());
    if (read && r.content) {
      EXPECT_EQ(*read, *r.content);
    } else if (!read && !r.content) {
      EXPECT_EQ(read.error().code, r.code) << read.error().text();
    }
  }
  EXPECT_EQ(app::read_regular_file(dir / "fifo", 5).error().text(),
            "cannot read " + (dir / "fifo").string() + ": not a regular file");

}

TEST(ReadFile, OnlyARegularFileIsRead) {
  TempDir dir;
  write_text(dir / "record.json", "{}");
  ASSERT_TRUE(testing_support::make_fifo(dir / "fifo"));
  fs::create_directory(dir / "folder");
  // Reading /dev/null yields zero bytes without an error, so a reader that did not check the kind
  // would report an empty record.
  fs::create_symlink("/dev/null", dir / "null-link");
  // Links are judged by what they lead to: this one is refused like the FIFO itself, while
  // record-link reads like the record.
  fs::create_symlink(dir / "fifo", dir / "fifo-link");
  fs::create_symlink(dir / "record.json", dir / "record-link");
  struct Row {
    const char* name;
    std::string file;
    bool read;
  } rows[] = {
      {"a regular file", "record.json", true},
      {"a link to a regular file", "record-link", true},
      {"a FIFO nobody writes to", "fifo", false},
      {"a link to that FIFO", "fifo-link", false},
      {"a link to a device", "null-link", false},
      {"a folder", "folder", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::expected<std::string, app::IoError> got;
    EXPECT_TRUE(testing_support::returns_within([&] { got = app::read_file(dir / r.file); }, {dir / "fifo"}));
    if (r.read) {
      // Comparing the expected with a string is true only when it holds a value and that value is
      // equal, so no separate check for success is needed.
      EXPECT_EQ(got, std::string("{}"));
      continue;
    }
    ASSERT_FALSE(got) << "a device or pipe is not an empty record";
    EXPECT_EQ(got.error().code, std::errc::invalid_argument);
    EXPECT_EQ(got.error().text(), "cannot open " + (dir / r.file).string() + ": not a regular file");
  }
}

TEST(ProgramDir, IsTheFolderOfThisTestProgram) {
  auto dir = app::program_dir();
  ASSERT_TRUE(dir);
  // Relies on the test program being built under this name; renaming the program means changing it
  // here too.
  EXPECT_TRUE(fs::exists(*dir / "app_common_test"));
}

}  // namespace
