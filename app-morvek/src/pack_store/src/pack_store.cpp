/*
 * Keeps lesson packs on disk and finds the one to resume after a restart. Recovery scans the pack
 * folders, picks the newest unfinished manifest, marks its interrupted items failed and saves it
 * back through the same path as any other save. Before replacing a manifest, a save checks whether
 * the file there is readable, unless a process-wide table of file stamps shows that this process
 * wrote it. The curriculum is derived from the manifest each time and is not read back.
 */
#include "app/pack_store/pack_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "app/common/paths.hpp"
#include "app/pack_store/unreadable_file.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "app_morvek::pack_store";

// Plain ASCII ranges, so the locale has no say. A slash is not among them, which keeps an id to a
// single folder name.
bool is_pack_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Ignores ASCII case, so "Advanced" gives 0.8. Any other text, an empty one included, gives the
// middle value 0.5.
double difficulty_number(std::string_view difficulty) {
  std::string lower(difficulty);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lower == "beginner") return 0.3;
  if (lower == "advanced") return 0.8;
  return 0.5;
}

// What identifies one version of a file on disk: a replacement through a rename gets a new inode, a change in
// place a new size or modification time.
struct FileStamp {
  // An inode number is unique only within its device, so both are needed.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Uses lstat, so a link is not followed: a link or a folder in the manifest's place has no stamp
// and never counts as our own file.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The cast comes before the multiplication so that it runs in 64 bits: 1,700,000,000 seconds
  // become 1.7e18, well below the limit of about 9.2e18.
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The manifests this process wrote last, by path. A manifest file that is still the one written here needs no
// reading before it is replaced: it is a manifest.
class OwnManifests {
 public:
  // The stamp is taken before locking, so a slow disk does not hold up other threads. A file that
  // has vanished gives false even when its path is remembered.
  bool is_own(const fs::path& path) {
    auto stamp = stamp_of(path);
    std::lock_guard lock(mutex_);
    auto it = stamps_.find(path.native());
    return stamp && it != stamps_.end() && it->second == *stamp;
  }
  // Call it right after a successful write. If the file cannot be stamped, the old entry is
  // dropped, so the next save reads the file again.
  void remember(const fs::path& path) {
    auto stamp = stamp_of(path);
    std::lock_guard lock(mutex_);
    if (stamp) stamps_[path.native()] = *stamp;
    else stamps_.erase(path.native());
  }

 private:
  std::mutex mutex_;
  std::map<std::string, FileStamp> stamps_;
};

// One table for the process, created on first use. It starts empty after a restart, so the first
// save over an existing manifest reads it.
OwnManifests& own_manifests() {
  static OwnManifests own;
  return own;
}

// A failed item also makes a pack unfinished, so such a pack is found again at the next start. A
// pack without items is not.
bool is_unfinished(const PackManifest& m) {
  return is_valid_pack_id(m.pack_id) && !m.items.empty() &&
         std::any_of(m.items.begin(), m.items.end(), [](const PackManifestItem& i) { return i.status != "saved"; });
}

}  // namespace

std::string PackStoreError::text() const {
  return (kind == Kind::Io ? "io error: " : "manifest is corrupt: ") + detail;
}

bool is_valid_pack_id(std::string_view pack_id) {
  if (!pack_id.starts_with("pack-") || pack_id.size() == 5) return false;
  return std::all_of(pack_id.begin() + 5, pack_id.end(), is_pack_id_char);
}

// "_invalid" has no "pack-" prefix, so it can never be the folder of a valid id.
fs::path pack_dir(const fs::path& root, std::string_view pack_id) {
  return root / "packs" / (is_valid_pack_id(pack_id) ? fs::path(pack_id) : fs::path("_invalid"));
}

std::optional<fs::path> checked_pack_dir(const fs::path& root, std::string_view pack_id) {
  return path_inside_root(root, pack_dir(root, pack_id));
}

std::optional<fs::path> pack_lesson_file(const fs::path& folder, const PackManifestItem& item) {
  if (!item.lesson_path) return std::nullopt;
  const fs::path name(*item.lesson_path);
  // The parent test refuses "a/b.json" and "/b.json". The names "." and ".." have no parent part
  // and would pass it, so they are named here.
  if (name.empty() || name.has_parent_path() || name == "." || name == "..") return std::nullopt;
  return path_inside_root(folder, name);
}

std::expected<PackManifest, PackStoreError> load_pack_manifest(const fs::path& folder) {
  auto bytes = read_file(folder / kPackManifestFile);
  if (!bytes) return std::unexpected(PackStoreError{PackStoreError::Kind::Io, bytes.error().text()});
  // Checked before parsing, so bad bytes are reported as an I/O error and not as a corrupt
  // manifest.
  if (!engine::utf8::is_valid(*bytes))
    return std::unexpected(PackStoreError{PackStoreError::Kind::Io, "stream did not contain valid UTF-8"});
  auto manifest = read_pack_manifest(*bytes);
  if (!manifest) return std::unexpected(PackStoreError{PackStoreError::Kind::Corrupt, manifest.error().text()});
  // The reader's error type differs from this function's, so the value is moved out and wrapped
  // anew.
  return std::move(*manifest);
}

std::expected<void, IoError> save_pack_manifest(const fs::path& folder, const PackManifest& manifest) {
  const fs::path target = folder / kPackManifestFile;
  remove_stale_temp_files_once(folder);
  std::error_code ec;
  // Only a file that someone else put there can be unreadable; the one this process wrote last is a manifest.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !own_manifests().is_own(target)) {
    if (auto existing = load_pack_manifest(folder); !existing)
      move_aside_unreadable(target, existing.error().text(), kLogTarget);
  }
  auto written = write_file_atomic(target, write_pack_manifest(manifest), AtomicWriteOptions{.create_parents = true});
  // Remembered only after success. After a failed write the old stamp stays and still fits if the
  // old file is untouched.
  if (written) own_manifests().remember(target);
  return written;
}

std::optional<FoundPack> find_unfinished_pack(const fs::path& root) {
  std::error_code ec;
  if (!path_inside_root(root, "packs")) return std::nullopt;
  fs::directory_iterator it(root / "packs", ec);
  if (ec) return std::nullopt;
  std::optional<FoundPack> best;
  // A listing error part way ends the loop, and the best pack found so far is still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A link to a folder is not a pack folder.
    std::error_code type_ec;
    // is_directory follows links, so a link to a folder passes it and needs the second test.
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    remove_stale_temp_files_once(it->path());
    auto manifest = load_pack_manifest(it->path());
    if (!manifest || !is_unfinished(*manifest)) continue;
    // `>=`: of equal times the folder listed later wins.
    if (!best || manifest->updated_at >= best->manifest.updated_at)
      best = FoundPack{it->path(), std::move(*manifest)};
  }
  return best;
}

// Statuses "saved", "running", "pending" become "saved", "failed", "failed". An unknown status
// counts as interrupted too, while an item already failed keeps its own message. A second call
// changes nothing and returns false.
bool hydrate_pack_manifest(PackManifest& manifest) {
  bool changed = false;
  for (PackManifestItem& item : manifest.items) {
    if (item.status == "failed" || item.status == "saved") continue;
    item.status = "failed";
    item.error_message = std::string(kInterruptedMessage);
    changed = true;
  }
  return changed;
}

std::optional<PackManifest> persist_hydrated_manifest(const fs::path& root) {
  auto found = find_unfinished_pack(root);
  if (!found) return std::nullopt;
  // A pack whose open items had all failed before is returned without being written again.
  if (hydrate_pack_manifest(found->manifest)) {
    if (auto saved = save_pack_manifest(found->folder, found->manifest); !saved) {
      std::fprintf(stderr, "Failed to persist hydrated pack manifest: %s\n", saved.error().text().c_str());
      return std::nullopt;
    }
  }
  return std::move(found->manifest);
}

PackCurriculum derive_curriculum(const PackManifest& manifest) {
  // These pointers lead into the caller's manifest, which must stay unchanged while they are in
  // use.
  std::vector<const PackManifestItem*> saved;
  for (const PackManifestItem& item : manifest.items)
    if (item.status == "saved" && item.lesson_id && item.lesson_path) saved.push_back(&item);
  std::stable_sort(saved.begin(), saved.end(),
                   [](const PackManifestItem* a, const PackManifestItem* b) { return a->order < b->order; });
  PackCurriculum c;
  c.pack_id = manifest.pack_id;
  c.source_filename = manifest.source_filename;
  c.created_at = manifest.created_at;
  const double difficulty = difficulty_number(manifest.difficulty);
  for (const PackManifestItem* item : saved) {
    c.nodes.push_back({*item->lesson_id, item->title, difficulty, *item->lesson_path, item->order});
    // Each node is linked to the one before it in sorted order, so n nodes give n - 1 edges. If
    // items 1 and 3 are saved and 2 failed, the single edge runs from 1 to 3.
    if (c.nodes.size() > 1) c.edges.push_back({c.nodes[c.nodes.size() - 2].id, c.nodes.back().id, "prerequisite"});
  }
  return c;
}

// With nothing saved yet, the file is still written, with empty lists. An older curriculum is
// replaced without being read, as it can be derived again.
std::expected<void, IoError> write_curriculum_json(const fs::path& folder, const PackManifest& manifest) {
  remove_stale_temp_files_once(folder);
  return write_file_atomic(folder / kPackCurriculumFile, write_pack_curriculum(derive_curriculum(manifest)),
                           AtomicWriteOptions{.create_parents = true});
}

}  // namespace app
