/*
 * Turns pack manifests and curricula into JSON text and back by describing each struct to the
 * engine's JSON codec as a table of keys and members. The read and write functions are thin calls
 * that let the codec walk those tables, nested items, nodes and edges included. The tables must
 * stand before these calls, because a template specialization has to be declared before its first
 * use. Two helpers prepare text for the records: a lesson file name made valid UTF-8, and a time
 * whose text sorts in time order.
 */
#include "app/pack_store/pack_records.hpp"

#include <algorithm>

#include "engine/json_codec.hpp"

namespace engine::json {

namespace {
// Shared by all five records. Skipping unknown keys lets a manifest with additional keys load, but
// those keys are not kept: they are gone once the manifest is saved again.
constexpr RecordPolicy kLenient{UnknownKeys::Skip, AbsentOptional::WriteNull};
}  // namespace

// The table's order is the order of keys in the file, and the quoted names are the file format. A
// member can be renamed freely, a quoted name cannot without losing old files.
template <>
struct Record<app::PackManifestItem> {
  using R = app::PackManifestItem;
  static constexpr std::string_view name = "PackManifestItem";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("order", &R::order),
                                            required("topic_slug", &R::topic_slug),
                                            required("title", &R::title),
                                            required("source_text", &R::source_text),
                                            required("source_unit_ids", &R::source_unit_ids),
                                            required("status", &R::status),
                                            optional_field("error_message", &R::error_message),
                                            optional_field("lesson_id", &R::lesson_id),
                                            optional_field("lesson_path", &R::lesson_path)};
};

// The items are read and written through the item table above. All keys here are required, the
// schema version included, but its value is not compared with anything.
template <>
struct Record<app::PackManifest> {
  using R = app::PackManifest;
  static constexpr std::string_view name = "PackManifest";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("schema_version", &R::schema_version),
                                            required("pack_id", &R::pack_id),
                                            required("pack_slug", &R::pack_slug),
                                            required("source_filename", &R::source_filename),
                                            required("difficulty", &R::difficulty),
                                            required("target_language", &R::target_language),
                                            required("created_at", &R::created_at),
                                            required("updated_at", &R::updated_at),
                                            required("items", &R::items)};
};

template <>
struct Record<app::PackCurriculumNode> {
  using R = app::PackCurriculumNode;
  static constexpr std::string_view name = "PackCurriculumNode";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields =
      std::tuple{required("id", &R::id), required("title", &R::title), required("difficulty", &R::difficulty),
                 required("path", &R::path), required("order", &R::order)};
};

template <>
struct Record<app::PackCurriculumEdge> {
  using R = app::PackCurriculumEdge;
  static constexpr std::string_view name = "PackCurriculumEdge";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields =
      std::tuple{required("from_id", &R::from_id), required("to_id", &R::to_id), required("type", &R::type)};
};

// Only the writing direction is used for the curriculum and its nodes and edges; the manifest
// stays the source they are derived from.
template <>
struct Record<app::PackCurriculum> {
  using R = app::PackCurriculum;
  static constexpr std::string_view name = "PackCurriculum";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("schema_version", &R::schema_version),
                                            required("pack_id", &R::pack_id),
                                            required("source_filename", &R::source_filename),
                                            required("created_at", &R::created_at),
                                            required("nodes", &R::nodes),
                                            required("edges", &R::edges)};
};

}  // namespace engine::json

namespace app {

// Checks the form only. Status, difficulty and pack id are taken as whatever text is there, so
// callers must test them, as is_unfinished does with the pack id.
std::expected<PackManifest, engine::json::Error> read_pack_manifest(std::string_view text) {
  return engine::json::from_text<PackManifest>(text);
}

std::string write_pack_manifest(const PackManifest& manifest, engine::json::Style style) {
  return engine::json::to_text(manifest, style);
}

std::string write_pack_curriculum(const PackCurriculum& curriculum, engine::json::Style style) {
  return engine::json::to_text(curriculum, style);
}

// Copies the name sequence by sequence, since file names on disk can hold arbitrary bytes while
// JSON text must be valid UTF-8. A changed name no longer matches the file on disk, so it cannot
// be used to open it.
std::string lesson_path_text(const std::filesystem::path& lesson_file) {
  const std::string name = lesson_file.filename().native();
  std::string out;
  out.reserve(name.size());
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const auto* end = p + name.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      out += static_cast<char>(*p++);
      continue;
    }
    // The length of the sequence and the range its second byte must lie in (which rules out overlong forms,
    // surrogates and code points above U+10FFFF).
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 80 to C1 and F5 to FF match no branch and leave the length at 0, which marks them
    // as unable to start a sequence.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    // Counts the bytes that fit so far, the lead byte included. The loop also stops at the end of
    // the name, so a sequence cut short is treated as invalid without reading past it.
    int good = 1;
    if (len) {
      for (; good < len && p + good < end; ++good) {
        unsigned char b = p[good];
        if (good == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
      }
    }
    // For example, E2 82 41 stops with two good bytes: one replacement is written, both are
    // skipped and 41 is read next as "A". ED A0 80 fails at its second byte, so each of its three
    // bytes gets its own replacement.
    if (len && good == len) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    // The step is at least one byte, so the loop always ends, and the byte that broke a sequence
    // is looked at again as a possible start.
    p += len && good == len ? len : std::max(good, 1);
  }
  return out;
}

// The numeric offset matters for sorting: "+" comes before "." and the digits, so a time without a
// fraction sorts before the same second with one. A "Z" would sort after them.
std::string manifest_time(UtcTime time) { return format_rfc3339(time, UtcSuffix::Offset); }

}  // namespace app
