/*
 * Exercises the pack store on real temporary folders: where a pack lives, how its manifest is
 * saved, loaded and recovered after a restart, and how a curriculum is derived from it. The
 * helpers item and manifest build small records, which tests mostly put in place with
 * save_pack_manifest and then find again through find_unfinished_pack or
 * persist_hydrated_manifest. Write failures are forced with FileSizeLimit, and log lines are
 * collected with a Capture. Folder contents are compared as sorted name lists, which also exposes
 * leftover files.
 */
#include "app/pack_store/pack_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "storage/log.hpp"
#include "testing/env.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

const fs::path kGolden = fs::path(ZELK_PACK_GOLDEN_DIR);

// While alive, no file can grow past 256 bytes (writes fail with EFBIG), which fails every record write
// whatever the user's rights.
class FileSizeLimit {
 public:
  // SIGXFSZ has to be ignored before the limit drops, because its default action ends the process;
  // ignored, the oversized write returns an error instead.
  FileSizeLimit() {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Starting from a copy keeps the hard limit as it was. Only the soft limit is lowered, so the
    // destructor can raise it again without special rights.
    rlimit small = old_;
    small.rlim_cur = 256;  // below any manifest, above one line of captured standard error
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // Undone in reverse order: were the signal handler restored first, a write in between could
  // still hit the small limit and end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// Slug and title follow from the order, so item(2, "saved") is "t2" with the title "Bài 2". The
// unit list stays empty and error_message unset; tests that need an error set it afterwards.
PackManifestItem item(std::uint32_t order, std::string status, std::optional<std::string> lesson_id = std::nullopt,
                      std::optional<std::string> lesson_path = std::nullopt) {
  PackManifestItem i;
  i.order = order;
  i.topic_slug = "t" + std::to_string(order);
  i.title = "Bài " + std::to_string(order);
  i.source_text = "x";
  i.status = std::move(status);
  i.lesson_id = std::move(lesson_id);
  i.lesson_path = std::move(lesson_path);
  return i;
}

// The times are plain text and are not checked here, which lets tests pass short values such as
// "1" and "2" where just their order matters. created_at is fixed, so a test can tell it from
// updated_at.
PackManifest manifest(std::string pack_id, std::string updated_at, std::vector<PackManifestItem> items) {
  PackManifest m;
  m.pack_id = std::move(pack_id);
  m.pack_slug = "slug";
  m.source_filename = "source.md";
  m.difficulty = "beginner";
  m.target_language = "Vietnamese";
  m.created_at = "2026-12-21T10:00:00+00:00";
  m.updated_at = std::move(updated_at);
  m.items = std::move(items);
  return m;
}

// Sorted because a directory listing comes in no specified order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An id that is not "pack-" followed by at least one ASCII letter, digit, dot, underscore or
// hyphen maps to the shared folder "_invalid". "pack-.." passes because it is one ordinary folder
// name, not a step to the parent, while a slash would split the id into several parts.
TEST(PackStore, PackDir) {
  struct Row {
    const char* name;
    std::string id;
    const char* folder;
  } rows[] = {
      {"letters digits and marks", "pack-Ab9.x_y-z", "pack-Ab9.x_y-z"},
      {"uuid", "pack-0190a1b2-0000-7000-8000-000000000001", "pack-0190a1b2-0000-7000-8000-000000000001"},
      {"prefix alone", "pack-", "_invalid"},
      {"capital prefix", "Pack-a", "_invalid"},
      {"letter outside ASCII", "pack-đ", "_invalid"},
      {"slash", "pack-a/../b", "_invalid"},
      {"dot dot only", "pack-..", "pack-.."},
      {"blank", "pack- a", "_invalid"},
      {"empty", "", "_invalid"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(pack_dir("/data", r.id), fs::path("/data/packs") / r.folder);
  }
}

TEST(PackStore, LoadErrors) {
  TempDir root;
  struct Row {
    const char* name;
    std::optional<std::string> content;
    // A prefix is enough, since the text for a missing file goes on with details that vary by
    // machine, such as the temporary path.
    std::string expected_prefix;
  } rows[] = {
      {"missing file", std::nullopt, "io error: cannot open "},
      {"not UTF-8", std::string("{\"a\":\"\xff\"}"), "io error: stream did not contain valid UTF-8"},
      {"empty object", std::string("{}"), "manifest is corrupt: missing field `schema_version` at line 1 column 2"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets its own folder, p0, p1 and p2, so no row sees the file of the one before.
    fs::path folder = root / ("p" + std::to_string(n++));
    fs::create_directories(folder);
    if (r.content) write_text(folder / "pack_manifest.json", *r.content);
    auto m = load_pack_manifest(folder);
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().text().starts_with(r.expected_prefix)) << m.error().text();
    if (r.content) {
      EXPECT_EQ(read_text(folder / "pack_manifest.json"), *r.content) << "the file is not changed";
    }
  }
}

TEST(PackStore, SaveCreatesFoldersAndLeavesNoTemporaryFile) {
  TempDir root;
  fs::path folder = pack_dir(root.path(), "pack-a");
  PackManifest m = manifest("pack-a", "2026-12-21T10:00:00+00:00", {item(1, "pending")});
  // The folder does not exist yet, and neither does its parent "packs", so the save has to create
  // both.
  ASSERT_TRUE(save_pack_manifest(folder, m));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"pack_manifest.json"});
  EXPECT_EQ(load_pack_manifest(folder).value(), m);
  EXPECT_EQ(read_text(folder / "pack_manifest.json"), write_pack_manifest(m));
  EXPECT_NE(read_text(folder / "pack_manifest.json").back(), '\n');

  // A write that fails: the error comes back, the old file stays whole and nothing is left behind.
  const std::string before = read_text(folder / "pack_manifest.json");
  PackManifest changed = m;
  changed.updated_at = "2026-12-21T11:00:00+00:00";
  {
    // The limit covers the save alone. It applies to the whole process, so test output redirected
    // to a file could fail as well if it lasted longer.
    FileSizeLimit limit;
    EXPECT_FALSE(save_pack_manifest(folder, changed));
  }
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"pack_manifest.json"});
  EXPECT_EQ(read_text(folder / "pack_manifest.json"), before);
}

// Saving over a manifest that cannot be parsed must not destroy it: the old content is moved to an
// ".unreadable-" name and logged, and then the new manifest takes its place.
TEST(PackStore, SaveKeepsAnUnreadableManifestAside) {
  TempDir root;
  fs::path folder = root / "packs" / "_invalid";
  write_text(folder / "pack_manifest.json", "{ not json");
  storage::log::Capture capture;
  PackManifest m = manifest("pack-?", "2026-12-21T10:00:00+00:00", {});
  ASSERT_TRUE(save_pack_manifest(folder, m));
  auto names = names_in(folder);
  ASSERT_EQ(names.size(), 2u);
  // The plain name is a prefix of the moved one and therefore sorts first, which lets the test
  // address both by index.
  EXPECT_EQ(names[0], "pack_manifest.json");
  EXPECT_TRUE(names[1].starts_with("pack_manifest.json.unreadable-")) << names[1];
  EXPECT_EQ(read_text(folder / names[1]), "{ not json");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].target, "app_morvek::pack_store");
  EXPECT_NE(capture.lines()[0].message.find("manifest is corrupt"), std::string::npos);

  // A readable manifest is simply replaced, with no line.
  capture.clear();
  ASSERT_TRUE(save_pack_manifest(folder, m));
  // Still two files: the manifest just replaced and the one set aside earlier.
  EXPECT_EQ(names_in(folder).size(), 2u);
  EXPECT_TRUE(capture.lines().empty());

  // The manifest this process wrote last is not read again before it is replaced, but one that somebody changed
  // since (here in place, keeping its inode) is.
  {
    // Opening for both reading and writing does not truncate, so just the first seven bytes change
    // and the file keeps its size as well as its inode. A check on those two alone would miss the
    // edit. The temporary stream closes at the end of this statement, before the next save looks
    // at the file.
    std::ofstream(folder / "pack_manifest.json", std::ios::binary | std::ios::in | std::ios::out) << "garbage";
  }
  ASSERT_TRUE(save_pack_manifest(folder, m));
  // The current manifest and two set aside. Both moves may fall in the same second, in which case
  // the second name ends in "-2".
  EXPECT_EQ(names_in(folder).size(), 3u);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].message.find("manifest is corrupt"), std::string::npos);
}

// Names that look fine can still lead elsewhere through a symbolic link, so the checks have to
// consider the file system as well as the text of an id or lesson path.
TEST(PackStore, FoldersAndLessonFilesStayInsideTheRoot) {
  TempDir root, outside;
  fs::create_directories(root / "packs" / "pack-a");
  fs::create_directory_symlink(outside.path(), root / "packs" / "pack-away");
  fs::create_directory_symlink(outside.path(), root / "packs" / "pack-a" / "away");
  EXPECT_EQ(checked_pack_dir(root.path(), "pack-a"), root / "packs" / "pack-a");
  // A folder that does not exist yet is accepted, otherwise a new pack could never be given a
  // place.
  EXPECT_EQ(checked_pack_dir(root.path(), "pack-new"), root / "packs" / "pack-new");
  // The id itself is well formed; the link behind it is what gets it refused.
  EXPECT_EQ(checked_pack_dir(root.path(), "pack-away"), std::nullopt);

  const fs::path folder = root / "packs" / "pack-a";
  struct Row {
    const char* name;
    std::optional<std::string> lesson_path;
    bool found;
  } rows[] = {
      {"a file name", "bai-1-l1.json", true},
      {"no lesson path", std::nullopt, false},
      {"a parent part", "../pack-b/l1.json", false},
      {"a folder part", "sub/l1.json", false},
      {"the parent itself", "..", false},
      {"an absolute path", "/etc/passwd", false},
      {"through a link out of the folder", "away", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The accepted file was never created, so a result means that the path is acceptable, not that
    // the lesson exists. "away" is a plain name too, but as a link to another folder it is
    // refused.
    auto file = pack_lesson_file(folder, item(1, "saved", "l1", r.lesson_path));
    EXPECT_EQ(file.has_value(), r.found);
    if (file) {
      EXPECT_EQ(*file, folder / *r.lesson_path);
    }
  }

  // A "packs" folder that is itself a link out of the root holds no pack the store would write into.
  TempDir linked;
  ASSERT_TRUE(save_pack_manifest(outside / "pack-b", manifest("pack-b", "1", {item(1, "pending")})));
  fs::create_directory_symlink(outside.path(), linked / "packs");
  EXPECT_FALSE(find_unfinished_pack(linked.path()));
  EXPECT_FALSE(persist_hydrated_manifest(linked.path()));
  // Still "pending", which shows that the recovery did not write through the link; otherwise the
  // item would now be "failed".
  EXPECT_EQ(load_pack_manifest(outside / "pack-b")->items[0].status, "pending");
}

// A leftover is removed when its name is ".tmp" plus six characters and it is old enough.
// ".tmpnote" is an hour old but has four characters after the prefix, and ".tmpFresh1" has six but
// was written just now, so both stay.
TEST(PackStore, StaleTemporaryFilesOfInterruptedSavesAreRemovedAtStartUp) {
  TempDir root;
  const fs::path folder = root / "packs" / "pack-a";
  // Written as a killed program left it, before this process touched the folder.
  write_text(folder / "pack_manifest.json", write_pack_manifest(manifest("pack-a", "1", {item(1, "pending")})));
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".tmpAb12Cd", ".tmpZZZZZZ", ".tmpnote"}) {
    write_text(folder / name, "half a manifest");
    fs::last_write_time(folder / name, old);
  }
  write_text(folder / ".tmpFresh1", "a save in progress");
  storage::log::Capture capture;
  // The search for an unfinished pack is also what triggers the removal, so the folder must be
  // listed after this call.
  EXPECT_TRUE(find_unfinished_pack(root.path()));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".tmpFresh1", ".tmpnote", "pack_manifest.json"}));
  // Two lines for the two files removed; those that were kept are not mentioned.
  EXPECT_EQ(capture.lines().size(), 2u);
}

// A pack counts as unfinished when at least one item has a status other than "saved", even an
// unknown one such as "x". Among several, the greatest updated_at wins by text comparison:
// "10:00:01+00:00" beats "10:00:00.500+00:00" at the last digit of the seconds, and "2026-" beats
// its own prefix "2026".
TEST(PackStore, FindUnfinishedPack) {
  struct Folder {
    std::string name;
    std::optional<PackManifest> manifest;  // nothing: a folder without manifest
  };
  struct Row {
    const char* name;
    std::vector<Folder> folders;
    std::optional<std::string> found;  // folder name
  } rows[] = {
      {"no packs folder", {}, std::nullopt},
      {"no items", {{"pack-a", manifest("pack-a", "1", {})}}, std::nullopt},
      {"all saved", {{"pack-a", manifest("pack-a", "1", {item(1, "saved"), item(2, "saved")})}}, std::nullopt},
      {"one failed, rest saved", {{"pack-a", manifest("pack-a", "1", {item(1, "saved"), item(2, "failed")})}}, "pack-a"},
      {"invalid id never found", {{"pack-a", manifest("Pack-a", "9", {item(1, "pending")})}}, std::nullopt},
      {"folder name plays no part",
       {{"_invalid", manifest("pack-a", "1", {item(1, "pending")})},
        {"other", manifest("pack-b", "2", {item(1, "running")})}},
       "other"},
      {"newest updated_at wins",
       {{"pack-a", manifest("pack-a", "2026-12-21T10:00:01+00:00", {item(1, "pending")})},
        {"pack-b", manifest("pack-b", "2026-12-21T10:00:00.500+00:00", {item(1, "pending")})}},
       "pack-a"},
      {"prefix is smaller", {{"pack-a", manifest("pack-a", "2026", {item(1, "x")})},
                             {"pack-b", manifest("pack-b", "2026-", {item(1, "x")})}}, "pack-b"},
      {"unreadable and manifest-less folders passed over",
       {{"pack-a", std::nullopt}, {"pack-b", manifest("pack-b", "1", {item(1, "pending")})}}, "pack-b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir root;
    for (const auto& f : r.folders) {
      // Created here even for a row entry without a manifest, since the save that would otherwise
      // create the folder is then left out.
      fs::create_directories(root / "packs" / f.name);
      if (f.manifest) {
        ASSERT_TRUE(save_pack_manifest(root / "packs" / f.name, *f.manifest));
      }
    }
    // The row is recognised by the start of its name, so renaming it would silently drop this
    // step. The text is written directly because the store cannot save a broken manifest.
    if (std::string(r.name).starts_with("unreadable")) write_text(root / "packs" / "pack-a" / "pack_manifest.json", "[");
    auto found = find_unfinished_pack(root.path());
    // Asserted rather than expected, because the comparison below dereferences both values.
    ASSERT_EQ(found.has_value(), r.found.has_value());
    if (found) {
      EXPECT_EQ(found->folder, root / "packs" / *r.found);
    }
  }
}

// Equal "updated_at" texts: the folder listed later wins, whatever order the file system lists them in.
TEST(PackStore, TieGoesToTheFolderListedLater) {
  TempDir root;
  for (const char* id : {"pack-a", "pack-b", "pack-c"})
    ASSERT_TRUE(save_pack_manifest(root / "packs" / id, manifest(id, "same", {item(1, "pending")})));
  fs::path last;
  // The expected folder comes from a listing of the same, unchanged directory. Assuming "pack-c"
  // would tie the test to file systems that happen to list by name.
  for (const auto& e : fs::directory_iterator(root / "packs")) last = e.path();
  EXPECT_EQ(find_unfinished_pack(root.path())->folder, last);
}

// The target is a complete unfinished pack that would be found if it stood here as a real folder,
// so the link is the sole reason for the empty result.
TEST(PackStore, LinkToAPackFolderIsNotAPack) {
  TempDir root, elsewhere;
  ASSERT_TRUE(save_pack_manifest(elsewhere / "pack-a", manifest("pack-a", "1", {item(1, "pending")})));
  fs::create_directories(root / "packs");
  fs::create_directory_symlink(elsewhere / "pack-a", root / "packs" / "pack-a");
  EXPECT_FALSE(find_unfinished_pack(root.path()));
}

// After a restart no work is running any more, so items that are neither "saved" nor "failed"
// become "failed" with kInterruptedMessage. An item that had already failed keeps its own message.
TEST(PackStore, RestartRecovery) {
  TempDir root;
  // Deliberately not the folder that the id "pack-a" maps to, so that a save going by the id would
  // show up as a second folder.
  fs::path folder = root / "packs" / "renamed";
  PackManifest m = manifest("pack-a", "2026-12-21T10:00:00+00:00",
                            {item(1, "saved", "l1", "a.json"), item(2, "pending"), item(3, "running"), item(4, "queued"),
                             item(5, "failed")});
  // A stale message on a pending item, which the recovery has to overwrite.
  m.items[1].error_message = "old";
  m.items[4].error_message = "daemon lost";
  ASSERT_TRUE(save_pack_manifest(folder, m));

  auto recovered = persist_hydrated_manifest(root.path());
  ASSERT_TRUE(recovered);
  std::vector<std::pair<std::string, std::optional<std::string>>> got;
  for (const auto& i : recovered->items) got.emplace_back(i.status, i.error_message);
  const std::optional<std::string> interrupted = std::string(kInterruptedMessage);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                     {"saved", std::nullopt},
                     {"failed", interrupted},
                     {"failed", interrupted},
                     {"failed", interrupted},
                     {"failed", std::string("daemon lost")}}));
  // Recovery leaves the time alone. Packs are chosen by the newest updated_at, so a new time here
  // would make an interrupted pack look more recent than it is.
  EXPECT_EQ(recovered->updated_at, m.updated_at);
  // Saved into the folder it was found in, not the one its id names.
  EXPECT_EQ(load_pack_manifest(folder).value(), *recovered);
  EXPECT_FALSE(fs::exists(pack_dir(root.path(), "pack-a")));

  // Nothing left to mark: given back without writing the file.
  auto before = fs::last_write_time(folder / "pack_manifest.json");
  // Set back by an hour so that a rewrite would show even where file times are coarse. The failed
  // items keep the pack unfinished, so the second call does find it again.
  fs::last_write_time(folder / "pack_manifest.json", before - std::chrono::hours(1));
  auto again = persist_hydrated_manifest(root.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *recovered);
  EXPECT_EQ(fs::last_write_time(folder / "pack_manifest.json"), before - std::chrono::hours(1));
}

// When the marked manifest cannot be saved, the caller gets nothing and one line goes to standard
// error, while the file keeps its old state for a later start.
TEST(PackStore, RestartRecoveryThatCannotSave) {
  TempDir root;
  fs::path folder = root / "packs" / "pack-a";
  ASSERT_TRUE(save_pack_manifest(folder, manifest("pack-a", "1", {item(1, "pending")})));
  // The capture goes through a temporary file, which the size limit applies to as well, so the
  // message has to fit within 256 bytes.
  testing::internal::CaptureStderr();
  std::optional<PackManifest> recovered;
  {
    FileSizeLimit limit;
    recovered = persist_hydrated_manifest(root.path());
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recovered);
  EXPECT_TRUE(err.starts_with("Failed to persist hydrated pack manifest: cannot write ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line";
  EXPECT_EQ(load_pack_manifest(folder)->items[0].status, "pending");
}

// Difficulty words are matched without regard to case but are not trimmed: "ADVANCED" gives 0.8,
// while " beginner" with its blank falls to the middle value 0.5, as does an empty text.
TEST(PackStore, CurriculumDerivation) {
  struct Row {
    const char* name;
    std::string difficulty;
    double number;
  } rows[] = {{"beginner", "beginner", 0.3},   {"capital B", "Beginner", 0.3},  {"advanced in capitals", "ADVANCED", 0.8},
              {"leading blank", " beginner", 0.5}, {"intermediate", "intermediate", 0.5}, {"empty", "", 0.5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PackManifest m = manifest("pack-a", "u", {item(1, "saved", "l1", "a.json")});
    m.difficulty = r.difficulty;
    EXPECT_EQ(derive_curriculum(m).nodes.at(0).difficulty, r.number);
  }

  // Orders 3, 1, 2 come out 1, 2, 3; a saved item without a path gets no node and its neighbours are joined.
  PackManifest m = manifest("pack-a", "2026-12-21T11:00:00+00:00",
                            {item(3, "saved", "l3", "c.json"), item(1, "saved", "l1", "a.json"), item(4, "saved", "l4"),
                             item(2, "saved", "l2", "b.json"), item(5, "failed", "l5", "e.json"), item(1, "saved", "l1b", "a2.json")});
  // Order 1 occurs twice, and "l1" stays ahead of "l1b" as in the manifest, so the sort must be
  // stable. "l5" has a path but is dropped because it failed. The four nodes left form one chain
  // of three edges.
  PackCurriculum c = derive_curriculum(m);
  std::vector<std::string> nodes, edges;
  for (const auto& n : c.nodes) nodes.push_back(n.id);
  for (const auto& e : c.edges) edges.push_back(e.from_id + ">" + e.to_id);
  EXPECT_EQ(nodes, (std::vector<std::string>{"l1", "l1b", "l2", "l3"}));
  EXPECT_EQ(edges, (std::vector<std::string>{"l1>l1b", "l1b>l2", "l2>l3"}));
  // The two times of this manifest differ by an hour, so taking updated_at by mistake would fail
  // here.
  EXPECT_EQ(c.created_at, m.created_at);

  TempDir root;
  fs::path folder = root / "packs" / "pack-a";
  // The folder has not been created before, so this call has to make it.
  ASSERT_TRUE(write_curriculum_json(folder, m));
  std::string text = read_text(folder / "curriculum.json");
  if (std::getenv("ZELK_UPDATE_GOLDEN")) write_text(kGolden / "curriculum.json", text);
  EXPECT_EQ(text, read_text(kGolden / "curriculum.json"));

  struct Shape {
    const char* name;
    std::vector<PackManifestItem> items;
    std::string compact;
  } shapes[] = {
      {"no saved lesson", {item(1, "pending")},
       R"({"schema_version":"1.0","pack_id":"pack-a","source_filename":"source.md","created_at":"2026-12-21T10:00:00+00:00","nodes":[],"edges":[]})"},
      {"one saved lesson", {item(7, "saved", "l7", "g.json")},
       R"({"schema_version":"1.0","pack_id":"pack-a","source_filename":"source.md","created_at":"2026-12-21T10:00:00+00:00",)"
       R"("nodes":[{"id":"l7","title":"Bài 7","difficulty":0.3,"path":"g.json","order":7}],"edges":[]})"},
  };
  // These shapes pin the ends of the chain: no node and a single node both give an empty edge
  // list, and the order 7 is kept rather than renumbered from 1.
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(write_pack_curriculum(derive_curriculum(manifest("pack-a", "u", s.items)), engine::json::Style::Compact),
              s.compact);
  }
}

}  // namespace
}  // namespace app
