#pragma once
// The pack store: one folder per lesson pack under <data folder>/packs, holding "pack_manifest.json",
// "curriculum.json" and the pack's lesson files. Stateless; every call reads or writes whole files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/common/io.hpp"
#include "app/pack_store/pack_records.hpp"

namespace app {

inline constexpr std::string_view kPackManifestFile = "pack_manifest.json";
inline constexpr std::string_view kPackCurriculumFile = "curriculum.json";
inline constexpr std::string_view kInterruptedMessage = "Interrupted before completion";

// The error of loading a manifest: `Io` (missing, unreadable or not UTF-8) or `Corrupt` (not a valid manifest).
struct PackStoreError {
  enum class Kind : std::uint8_t { Io, Corrupt };
  Kind kind = Kind::Io;
  std::string detail;  // the I/O error's text, or the reader's message with line and column

  // "io error: {}" or "manifest is corrupt: {}".
  std::string text() const;
  bool operator==(const PackStoreError&) const = default;
};

// "pack-" followed by at least one ASCII letter, digit, '-', '.' or '_', and nothing else.
bool is_valid_pack_id(std::string_view pack_id);

// root/packs/<pack id> for a valid id, root/packs/_invalid otherwise. Touches nothing.
std::filesystem::path pack_dir(const std::filesystem::path& root, std::string_view pack_id);

// pack_dir(root, pack_id) when it lies inside `root` with links resolved (a "packs" folder or a pack folder that
// is a link out of the data folder gives nothing). Every pack folder the program writes into comes from here.
std::optional<std::filesystem::path> checked_pack_dir(const std::filesystem::path& root, std::string_view pack_id);

// The saved lesson file of a manifest item: folder/lesson_path when the item names a plain file name that stays
// inside the pack folder; nothing otherwise (no lesson path, a path with folders or "..", a link out of it).
std::optional<std::filesystem::path> pack_lesson_file(const std::filesystem::path& folder,
                                                      const PackManifestItem& item);

// Reads folder/pack_manifest.json whole. The file is not changed.
[[nodiscard]] std::expected<PackManifest, PackStoreError> load_pack_manifest(const std::filesystem::path& folder);

// Writes folder/pack_manifest.json atomically, creating the folder with its parents. The manifest is written as
// given ("updated_at" is the caller's). An existing file there that cannot be read as a manifest is first moved
// aside to "pack_manifest.json.unreadable-<UTC time>" with an error line, so that it is never overwritten.
[[nodiscard]] std::expected<void, IoError> save_pack_manifest(const std::filesystem::path& folder,
                                                              const PackManifest& manifest);

struct FoundPack {
  std::filesystem::path folder;
  PackManifest manifest;
};

// The unfinished pack (valid id, at least one item, some item not "saved") with the greatest "updated_at" text
// among the folders directly under root/packs (links to folders, and every folder when "packs" is a link out of
// the root, are passed over); on a tie the one listed later. Folders and manifests that cannot be read are passed
// over silently. Stale temporary files of interrupted saves are removed from each folder listed.
std::optional<FoundPack> find_unfinished_pack(const std::filesystem::path& root);

// Marks every item that is neither "failed" nor "saved" as failed with "Interrupted before completion".
// "updated_at" is left alone. Returns whether any item changed.
bool hydrate_pack_manifest(PackManifest& manifest);

// Restart recovery: the newest unfinished pack with its interrupted items marked failed and, when that changed
// anything, saved back into the folder it was found in. A failed save prints "Failed to persist hydrated pack
// manifest: {}" to standard error and gives nothing.
std::optional<PackManifest> persist_hydrated_manifest(const std::filesystem::path& root);

// The pack's curriculum: its saved items that have a lesson id and path, by order (stable), chained by
// "prerequisite" edges; every node carries the pack's difficulty number (beginner 0.3, advanced 0.8, else 0.5).
PackCurriculum derive_curriculum(const PackManifest& manifest);

// Writes derive_curriculum(manifest) to folder/curriculum.json atomically, creating the folder if needed.
[[nodiscard]] std::expected<void, IoError> write_curriculum_json(const std::filesystem::path& folder,
                                                                 const PackManifest& manifest);

}  // namespace app
