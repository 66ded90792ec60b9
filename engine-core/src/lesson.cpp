// Field tables of the lesson records and the entry points compiled once for every source.
#include "engine/lesson.hpp"

namespace engine::json {

// Routes JSON reading and writing of lessons and blocks to shared templates: the three reader
// overloads of a type forward to one routine, a record for Lesson and a tagged union for Block.
// Lesson's own functions wrap the json helpers and hand failures back through std::expected, while
// Block's accessors work on whichever alternative the variant holds.
bool Codec<Lesson>::read(detail::TextReader& s, Lesson& out) { return detail::read_record(s, out); }
bool Codec<Lesson>::read(detail::ContentReader& s, Lesson& out) { return detail::read_record(s, out); }
bool Codec<Lesson>::read(detail::ValueReader& s, Lesson& out) { return detail::read_record(s, out); }
void Codec<Lesson>::write(Writer& w, const Lesson& v) { detail::write_record(w, v); }

bool Codec<Block>::read(detail::TextReader& s, Block& out) { return detail::read_tagged_union(s, out); }
bool Codec<Block>::read(detail::ContentReader& s, Block& out) { return detail::read_tagged_union(s, out); }
bool Codec<Block>::read(detail::ValueReader& s, Block& out) { return detail::read_tagged_union(s, out); }
void Codec<Block>::write(Writer& w, const Block& v) { detail::write_tagged_union(w, v); }

}  // namespace engine::json

namespace engine {

// The tags are looked up by variant index, so their order must match the order of the
// alternatives.
std::string_view Block::tag() const { return json::TaggedUnion<Block>::tags[index()]; }

const std::string& Block::id() const {
  // The explicit return type keeps this a reference into the block; a deduced one would copy the
  // string and leave the caller a dangling reference.
  return std::visit([](const auto& b) -> const std::string& { return b.id; }, static_cast<const BlockVariant&>(*this));
}

const Version& Block::version() const {
  return std::visit([](const auto& b) -> const Version& { return b.version; },
                    static_cast<const BlockVariant&>(*this));
}

std::expected<Lesson, json::Error> Lesson::deserialize(std::string_view text) { return json::from_text<Lesson>(text); }

std::expected<Lesson, json::Error> Lesson::from_value(const json::Value& value) {
  return json::from_value<Lesson>(value);
}

std::expected<std::string, json::WriteError> Lesson::serialize(json::Style style) const {
  return json::to_checked_text(*this, style);
}

}  // namespace engine
