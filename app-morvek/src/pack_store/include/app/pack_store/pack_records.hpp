#pragma once
// The records of a lesson pack folder: "pack_manifest.json" (read and written) and "curriculum.json" (written).
// Keys are written in declaration order, absent optional values as null, pretty with two-space indentation and
// no final line break; on reading, undeclared keys are skipped.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/time.hpp"
#include "engine/json.hpp"

namespace app {

struct PackManifestItem {
  std::uint32_t order = 0;  // the daemon's "pack_order"
  std::string topic_slug;
  std::string title;
  std::string source_text;
  std::vector<std::string> source_unit_ids;
  std::string status;  // free text: "pending", "running", "saved", "failed" or what the daemon reports
  std::optional<std::string> error_message;
  std::optional<std::string> lesson_id;
  std::optional<std::string> lesson_path;  // the lesson file's name, without folder
  bool operator==(const PackManifestItem&) const = default;
};

struct PackManifest {
  std::string schema_version = "1.0";
  std::string pack_id;
  std::string pack_slug;
  std::string source_filename;
  std::string difficulty;
  std::string target_language;
  std::string created_at;  // RFC 3339 in UTC with "+00:00" (manifest_time); compared as text
  std::string updated_at;
  std::vector<PackManifestItem> items;
  bool operator==(const PackManifest&) const = default;
};

struct PackCurriculumNode {
  std::string id;
  std::string title;
  double difficulty = 0.5;
  std::string path;
  std::uint32_t order = 0;
  bool operator==(const PackCurriculumNode&) const = default;
};

struct PackCurriculumEdge {
  std::string from_id;
  std::string to_id;
  std::string type = "prerequisite";
  bool operator==(const PackCurriculumEdge&) const = default;
};

struct PackCurriculum {
  std::string schema_version = "1.0";
  std::string pack_id;
  std::string source_filename;
  std::string created_at;
  std::vector<PackCurriculumNode> nodes;
  std::vector<PackCurriculumEdge> edges;
  bool operator==(const PackCurriculum&) const = default;
};

// Reads the text of "pack_manifest.json": the manifest or the reader's error (with line and column).
[[nodiscard]] std::expected<PackManifest, engine::json::Error> read_pack_manifest(std::string_view text);
std::string write_pack_manifest(const PackManifest& manifest,
                                engine::json::Style style = engine::json::Style::Pretty);
std::string write_pack_curriculum(const PackCurriculum& curriculum,
                                  engine::json::Style style = engine::json::Style::Pretty);

// The text a manifest item (or a run's item record) keeps for a saved lesson file: its file name alone, with
// every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal invalid part).
std::string lesson_path_text(const std::filesystem::path& lesson_file);

// A manifest time: RFC 3339 in UTC, seconds always, a fraction of 3, 6 or 9 digits only when not zero, and
// "+00:00" as the offset; texts of this form sort by time byte by byte.
std::string manifest_time(UtcTime time);
inline std::string manifest_time_now() { return manifest_time(now_utc()); }

}  // namespace app
