/*
 * Holds a lesson as a tree of plain value structs: a Lesson owns steps, a Step owns blocks and
 * perhaps a Concept, and a Concept owns a rule explanation and a pool of rotations that carry
 * blocks of their own. The specializations in engine::json pair each record's members with JSON
 * keys, so the data types stay free of parsing code. A caller starts from text or a generic value,
 * gets either a Lesson or an error, and can turn the Lesson back into text. The variant's
 * alternatives, BlockKind and the tag table are three parallel lists that must keep one order, and
 * each enum must match its name list in the same way.
 */
#pragma once
// The lesson document: its records, their strict JSON form and the lesson validator.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/json.hpp"
#include "engine/json_codec.hpp"

namespace engine {

// {major, minor}: a lesson's schema_version and every block's version. No rule is attached to the numbers.
struct Version {
  // Both parts start at zero, so a Version nobody has filled in is 0.0.
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  // Equality is exact on both parts: 1.0 and 1.1 are different versions, with no notion of
  // compatibility. Like the other defaulted comparisons in this header, it takes in a newly added
  // member by itself, whereas the member's JSON field needs its own entry in the field table.
  bool operator==(const Version&) const = default;
};

// ---------------------------------------------------------------------------------------------------------------
// Blocks

struct TextBlock {
  std::string id;
  Version version;
  std::string content;
  bool operator==(const TextBlock&) const = default;
};

struct Choice {
  std::string id;
  std::string text;
  bool operator==(const Choice&) const = default;
};

struct MultipleChoiceBlock {
  std::string id;
  Version version;
  std::string prompt;
  std::vector<Choice> choices;
  // Holds an id string rather than an index into choices, so reordering the choices does not
  // change what it refers to. Renaming a choice's id does, and both places must then change
  // together.
  std::string correct_id;
  std::optional<std::string> explanation;
  bool operator==(const MultipleChoiceBlock&) const = default;
};

struct NumericInputBlock {
  std::string id;
  Version version;
  std::string prompt;
  double expected = 0;
  // An empty optional and a tolerance of 0.0 are distinct states and compare unequal, so test
  // has_value() before reading the number.
  std::optional<double> tolerance;
  std::optional<std::string> units;
  std::string bind;
  std::optional<std::string> explanation;
  // The doubles are compared exactly, without using tolerance: blocks expecting 0.5 and 0.5000001
  // differ. A NaN is unequal to itself, so a block holding one does not even equal its own copy.
  bool operator==(const NumericInputBlock&) const = default;
};

struct MathDisplayBlock {
  std::string id;
  Version version;
  std::string latex;
  bool operator==(const MathDisplayBlock&) const = default;
};

// Enum<GradingMethod> lists the JSON names in this same order: Symbolic is 0 and names[0] is
// "symbolic", Numeric is 1 and names[1] is "numeric". Add or move an enumerator in both places at
// once.
enum class GradingMethod : std::uint8_t { Symbolic, Numeric };

struct Grading {
  // This initial value serves code that builds a Grading in C++. In the field table the method is
  // a required key, so JSON text has to state it.
  GradingMethod method = GradingMethod::Symbolic;
  std::optional<double> tolerance;
  bool operator==(const Grading&) const = default;
};

struct MathInputBlock {
  std::string id;
  Version version;
  std::string prompt;
  // A string here, while NumericInputBlock's member of the same name is a double. Code handling
  // both kinds cannot treat the two alike, and the finite-number rule of serialize() has no
  // bearing on this one.
  std::string expected;
  Grading grading;
  std::string bind;
  std::optional<std::string> explanation;
  bool operator==(const MathInputBlock&) const = default;
};

struct FlashcardBlock {
  std::string id;
  Version version;
  std::string front;
  std::string back;
  bool operator==(const FlashcardBlock&) const = default;
};

struct FillInBlankBlock {
  std::string id;
  Version version;
  // The underscore is there because `template` is a reserved word in C++.
  std::string template_;  // JSON key "template"
  std::vector<std::string> answers;
  std::optional<std::string> explanation;
  bool operator==(const FillInBlankBlock&) const = default;
};

struct DragItem {
  std::string id;
  std::string text;
  bool operator==(const DragItem&) const = default;
};

struct DragOrderBlock {
  std::string id;
  Version version;
  std::string prompt;
  std::vector<DragItem> items;
  // A list of strings kept apart from items, so the sequence of items and this sequence vary
  // independently. Comparison of both vectors is order-sensitive: two blocks with the same items
  // in a different order are unequal.
  std::vector<std::string> correct_order;
  std::optional<std::string> explanation;
  bool operator==(const DragOrderBlock&) const = default;
};

struct SliderExploreBlock {
  std::string id;
  Version version;
  std::string prompt;
  double min = 0;
  double max = 0;
  double step = 0;
  // The array type fixes the length at two, and the empty braces set both ends to 0.0 instead of
  // leaving them indeterminate.
  std::array<double, 2> target_range{};  // low end, high end
  bool operator==(const SliderExploreBlock&) const = default;
};

struct Rung {
  // Stored as data, separate from the rung's position in the vector. Moving a rung within rungs
  // leaves its level as it was.
  std::uint32_t level = 0;
  std::string text;
  bool operator==(const Rung&) const = default;
};

struct RevealLadderBlock {
  std::string id;
  Version version;
  std::string prompt;
  std::vector<Rung> rungs;
  bool operator==(const RevealLadderBlock&) const = default;
};

struct Pair {
  std::string left;
  std::string right;
  bool operator==(const Pair&) const = default;
};

struct MatchPairsBlock {
  std::string id;
  Version version;
  std::string prompt;
  // A vector, not a map, so the order of pairs is kept and two pairs may share the same left text.
  std::vector<Pair> pairs;
  std::optional<std::string> explanation;
  bool operator==(const MatchPairsBlock&) const = default;
};

using BlockVariant = std::variant<TextBlock, MultipleChoiceBlock, NumericInputBlock, MathDisplayBlock, MathInputBlock,
                                  FlashcardBlock, FillInBlankBlock, DragOrderBlock, SliderExploreBlock,
                                  RevealLadderBlock, MatchPairsBlock>;

// The kinds in declaration order; a Block's index() is its kind.
enum class BlockKind : std::uint8_t {
  // Numbering starts at 0 and follows BlockVariant: DragOrderBlock is alternative 7 and DragOrder
  // is 7, up to MatchPairs at 10. Inserting a kind in the middle shifts all later ones, so the
  // variant, this enum and TaggedUnion<Block>::tags must change at the same position.
  Text,
  MultipleChoice,
  NumericInput,
  MathDisplay,
  MathInput,
  Flashcard,
  FillInBlank,
  DragOrder,
  SliderExplore,
  RevealLadder,
  MatchPairs,
};

// One block: exactly one of the eleven records, tagged in JSON by its "type" key.
struct Block : BlockVariant {
  using BlockVariant::BlockVariant;
  // A default-built Block holds an empty TextBlock and so has kind Text. Records with a plain
  // Block member, such as Rotation, can therefore be default-built first and filled in afterwards.
  Block() : BlockVariant(TextBlock{}) {}

  // The cast is right only while the enumerators match the variant's order. If an exception during
  // a change of alternative leaves the variant valueless, index() is variant_npos, which narrows
  // to 255 and matches no enumerator.
  BlockKind kind() const { return static_cast<BlockKind>(index()); }
  // The JSON tag of this block's kind ("text", "multiple_choice", ...).
  std::string_view tag() const;
  // The id and version every record begins with.
  const std::string& id() const;
  // Returned by reference, as id() is: do not keep the reference after the block is destroyed or
  // assigned a record of another kind. Copy the value if it must outlive that.
  const Version& version() const;
};

// ---------------------------------------------------------------------------------------------------------------
// Concepts

enum class DifficultyVariant : std::uint8_t { Beginner, Intermediate, Advanced };

struct RuleExplanation {
  std::string id;
  std::string concept_id;
  std::string rule_statement;
  std::vector<std::string> pattern_examples;
  // A Block contains no Concept and no other Block, so holding one here by value cannot make the
  // types recursive and the depth of the tree stays bounded.
  std::optional<Block> block_form;
  bool operator==(const RuleExplanation&) const = default;
};

struct Rotation {
  std::string id;
  std::string concept_id;
  // Held by value and not optional, so a rotation has a question block in every state. One that
  // was never filled in shows up as an empty text block.
  Block question_block;
  DifficultyVariant difficulty_variant = DifficultyVariant::Beginner;
  std::string surface_form;
  bool operator==(const Rotation&) const = default;
};

struct Concept {
  std::string id;
  std::string name;
  RuleExplanation rule_explanation;
  std::vector<Rotation> rotation_pool;
  // Eight bits wide, so the range is 0 to 255. A Concept built in C++ starts at 1, and this is the
  // one member in the header whose table entry is `defaulted` rather than `required` or
  // `optional_field`.
  std::uint8_t mastery_threshold = 1;
  bool operator==(const Concept&) const = default;
};

// ---------------------------------------------------------------------------------------------------------------
// Lesson

enum class AdvanceOn : std::uint8_t { Submit, Auto, Manual };
// The four names in Enum<SignalType> follow this order, from Number at 0 to Object at 3. There is
// no enumerator for null or for arrays, although a signal's init can hold such values.
enum class SignalType : std::uint8_t { Number, String, Boolean, Object };

// A named lesson variable; `init` may be any JSON value, null included.
struct Signal {
  // Separate from the value in init: the struct itself does not tie the two, so assigning one
  // leaves the other unchanged.
  SignalType type = SignalType::Number;
  json::Value init;
  bool operator==(const Signal&) const = default;
};

struct Step {
  std::string id;
  std::optional<std::string> title;
  std::vector<Block> blocks;
  std::optional<AdvanceOn> advance_on;
  // The underscore is needed because `concept` is a keyword since C++20.
  std::optional<Concept> concept_;  // JSON key "concept"
  bool operator==(const Step&) const = default;
};

struct Lesson {
  std::string id;
  Version schema_version;
  std::string title;
  std::string domain;
  std::optional<std::string> language;
  std::string objective_id;
  // Unsigned and 32 bits wide, so a negative duration has no representation here. Subtracting a
  // larger number from it wraps around instead of going below zero.
  std::uint32_t estimated_seconds = 0;
  std::vector<Step> steps;
  // The map keeps each name once and iterates in ascending byte order, whatever the order of
  // insertion. Adding "b" then "a" gives the same map as "a" then "b", so two such lessons compare
  // equal and their signals are visited in the same sequence.
  std::map<std::string, Signal> signals;
  // The type can tell no metadata at all (empty optional) from metadata holding a JSON null (a
  // Value is present). Check the optional before looking at the value.
  std::optional<json::Value> metadata;

  // Reads a lesson strictly from JSON text; the error's text carries the " at line L column C" suffix.
  [[nodiscard]] static std::expected<Lesson, json::Error> deserialize(std::string_view text);
  // Reads a lesson from a generic value (no positions; keys in ascending order).
  [[nodiscard]] static std::expected<Lesson, json::Error> from_value(const json::Value& value);
  // Writes the lesson; the compact form is the one content hashes are taken over. Refuses a lesson whose required
  // number (a numeric block's expected value, a slider's bounds, step or target range) is not finite, which would
  // be written as null and no longer read; the error names that number's field.
  [[nodiscard]] std::expected<std::string, json::WriteError> serialize(json::Style style = json::Style::Compact) const;

  // A deep comparison through steps, blocks, concepts and signals, so its cost grows with the
  // lesson. The order of steps and blocks counts.
  bool operator==(const Lesson&) const = default;
};

// Checks that a lesson text is fit to be played. On failure the one text begins with "validation error: ".
[[nodiscard]] std::expected<void, std::string> validate_lesson(std::string_view text);
// The same check, handing back the lesson it read: the lesson when validate_lesson would succeed, else its text.
// For a caller that validates and then needs the lesson, this is one read instead of two.
[[nodiscard]] std::expected<Lesson, std::string> read_valid_lesson(std::string_view text);

// True when the text is empty after trimming Unicode white space (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_blank(std::string_view text);

}  // namespace engine

// ---------------------------------------------------------------------------------------------------------------
// JSON forms. Lesson and Block read and write through functions compiled once in the library; every other
// record through its field table below (json::to_text(step), json::from_text<Version>(text), ...).

namespace engine::json {

// The reader's type picks the overload, and each read fills `out` and reports through its bool. As
// an explicit specialization it must be declared before anything instantiates Codec<Lesson>, so
// code that reads or writes lessons has to include this header first.
template <>
struct Codec<Lesson> {
  static bool read(detail::TextReader& s, Lesson& out);
  static bool read(detail::ContentReader& s, Lesson& out);
  static bool read(detail::ValueReader& s, Lesson& out);
  static void write(Writer& w, const Lesson& v);
};

// Blocks occur in steps, rule explanations and rotations, and all of them share this one codec.
// Block needs a specialization in its own name because it derives from std::variant, and a
// template specialized for the variant type would not match the derived type.
template <>
struct Codec<Block> {
  static bool read(detail::TextReader& s, Block& out);
  static bool read(detail::ContentReader& s, Block& out);
  static bool read(detail::ValueReader& s, Block& out);
  static void write(Writer& w, const Block& v);
};

// Position in the array stands for the enumerator's value. The size is written by hand: too many
// strings fail to compile, but too few do compile and leave an empty name at the end, so update
// the size and the strings together.
template <>
struct Enum<GradingMethod> {
  static constexpr std::array<std::string_view, 2> names{"symbolic", "numeric"};
};
template <>
struct Enum<DifficultyVariant> {
  static constexpr std::array<std::string_view, 3> names{"beginner", "intermediate", "advanced"};
};
template <>
struct Enum<AdvanceOn> {
  static constexpr std::array<std::string_view, 3> names{"submit", "auto", "manual"};
};
template <>
struct Enum<SignalType> {
  static constexpr std::array<std::string_view, 4> names{"number", "string", "boolean", "object"};
};

// Field tables: declaration order is the order of writing, of the array form and of the names in messages.

template <>
struct Record<Version> {
  static constexpr std::string_view name = "Version";
  // Each entry ties a JSON key to a member pointer. Version{1, 2} corresponds to
  // {"major":1,"minor":2} as an object and to [1,2] in the array form, so swapping the two entries
  // would change the meaning of existing arrays.
  static constexpr auto fields = std::tuple{required("major", &Version::major), required("minor", &Version::minor)};
};

// The "type" key is not listed in this or any other block table. It belongs to TaggedUnion<Block>,
// which is why a TextBlock by itself has three fields while a text block inside a lesson carries a
// fourth key.
template <>
struct Record<TextBlock> {
  static constexpr std::string_view name = "TextBlock";
  static constexpr auto fields = std::tuple{required("id", &TextBlock::id), required("version", &TextBlock::version),
                                            required("content", &TextBlock::content)};
};

template <>
struct Record<Choice> {
  static constexpr std::string_view name = "Choice";
  static constexpr auto fields = std::tuple{required("id", &Choice::id), required("text", &Choice::text)};
};

template <>
struct Record<MultipleChoiceBlock> {
  using B = MultipleChoiceBlock;
  static constexpr std::string_view name = "MultipleChoiceBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id),           required("version", &B::version),
                 required("prompt", &B::prompt),   required("choices", &B::choices),
                 required("correct_id", &B::correct_id), optional_field("explanation", &B::explanation)};
};

// Optional entries take up positions too: bind is the seventh field, after tolerance and units.
// Adding a field before it would move it in the array form.
template <>
struct Record<NumericInputBlock> {
  using B = NumericInputBlock;
  static constexpr std::string_view name = "NumericInputBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id),
                 required("version", &B::version),
                 required("prompt", &B::prompt),
                 required("expected", &B::expected),
                 optional_field("tolerance", &B::tolerance),
                 optional_field("units", &B::units),
                 required("bind", &B::bind),
                 optional_field("explanation", &B::explanation)};
};

template <>
struct Record<MathDisplayBlock> {
  using B = MathDisplayBlock;
  static constexpr std::string_view name = "MathDisplayBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id), required("version", &B::version), required("latex", &B::latex)};
};

// The table makes tolerance optional whichever method is given, so {"method":"numeric"} has all
// the keys that are required here.
template <>
struct Record<Grading> {
  static constexpr std::string_view name = "Grading";
  static constexpr auto fields =
      std::tuple{required("method", &Grading::method), optional_field("tolerance", &Grading::tolerance)};
};

template <>
struct Record<MathInputBlock> {
  using B = MathInputBlock;
  static constexpr std::string_view name = "MathInputBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id),           required("version", &B::version),
                 required("prompt", &B::prompt),   required("expected", &B::expected),
                 required("grading", &B::grading), required("bind", &B::bind),
                 optional_field("explanation", &B::explanation)};
};

template <>
struct Record<FlashcardBlock> {
  using B = FlashcardBlock;
  static constexpr std::string_view name = "FlashcardBlock";
  static constexpr auto fields = std::tuple{required("id", &B::id), required("version", &B::version),
                                            required("front", &B::front), required("back", &B::back)};
};

template <>
struct Record<FillInBlankBlock> {
  using B = FillInBlankBlock;
  static constexpr std::string_view name = "FillInBlankBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id), required("version", &B::version), required("template", &B::template_),
                 required("answers", &B::answers), optional_field("explanation", &B::explanation)};
};

// Has the same keys as Choice but is a type of its own, so messages can name the record that was
// actually being read.
template <>
struct Record<DragItem> {
  static constexpr std::string_view name = "DragItem";
  static constexpr auto fields = std::tuple{required("id", &DragItem::id), required("text", &DragItem::text)};
};

template <>
struct Record<DragOrderBlock> {
  using B = DragOrderBlock;
  static constexpr std::string_view name = "DragOrderBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id),         required("version", &B::version),
                 required("prompt", &B::prompt), required("items", &B::items),
                 required("correct_order", &B::correct_order), optional_field("explanation", &B::explanation)};
};

// No field is optional, so a slider must state its bounds, step and target range in full, for
// example "min":0, "max":10, "step":1 and a target_range of 4 and 6.
template <>
struct Record<SliderExploreBlock> {
  using B = SliderExploreBlock;
  static constexpr std::string_view name = "SliderExploreBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id),     required("version", &B::version), required("prompt", &B::prompt),
                 required("min", &B::min),   required("max", &B::max),         required("step", &B::step),
                 required("target_range", &B::target_range)};
};

template <>
struct Record<Rung> {
  static constexpr std::string_view name = "Rung";
  static constexpr auto fields = std::tuple{required("level", &Rung::level), required("text", &Rung::text)};
};

template <>
struct Record<RevealLadderBlock> {
  using B = RevealLadderBlock;
  static constexpr std::string_view name = "RevealLadderBlock";
  static constexpr auto fields = std::tuple{required("id", &B::id), required("version", &B::version),
                                            required("prompt", &B::prompt), required("rungs", &B::rungs)};
};

template <>
struct Record<Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields = std::tuple{required("left", &Pair::left), required("right", &Pair::right)};
};

template <>
struct Record<MatchPairsBlock> {
  using B = MatchPairsBlock;
  static constexpr std::string_view name = "MatchPairsBlock";
  static constexpr auto fields =
      std::tuple{required("id", &B::id), required("version", &B::version), required("prompt", &B::prompt),
                 required("pairs", &B::pairs), optional_field("explanation", &B::explanation)};
};

// A tag's position is the variant index of its record: tags[7] is "drag_order" and alternative 7
// is DragOrderBlock. Swapping two strings still compiles but attaches each tag to the other's
// record.
template <>
struct TaggedUnion<Block> {
  static constexpr std::string_view tag = "type";
  static constexpr std::string_view expecting = "internally tagged enum Block";
  static constexpr std::array<std::string_view, 11> tags{
      "text",          "multiple_choice", "numeric_input",  "math_display",  "math_input", "flashcard",
      "fill_in_blank", "drag_order",      "slider_explore", "reveal_ladder", "match_pairs"};
};
// Stops the build when an alternative is added to the variant without enlarging the tag array. It
// compares the two counts and nothing else, so the order of the tags and the enumerators of
// BlockKind have to be checked by hand.
static_assert(TaggedUnion<Block>::tags.size() == std::variant_size_v<BlockVariant>);

template <>
struct Record<RuleExplanation> {
  using R = RuleExplanation;
  static constexpr std::string_view name = "RuleExplanation";
  static constexpr auto fields =
      std::tuple{required("id", &R::id), required("concept_id", &R::concept_id),
                 required("rule_statement", &R::rule_statement), required("pattern_examples", &R::pattern_examples),
                 optional_field("block_form", &R::block_form)};
};

template <>
struct Record<Rotation> {
  using R = Rotation;
  static constexpr std::string_view name = "Rotation";
  static constexpr auto fields =
      std::tuple{required("id", &R::id), required("concept_id", &R::concept_id),
                 required("question_block", &R::question_block),
                 required("difficulty_variant", &R::difficulty_variant), required("surface_form", &R::surface_form)};
};

template <>
struct Record<Concept> {
  using C = Concept;
  static constexpr std::string_view name = "Concept";
  static constexpr auto fields =
      std::tuple{required("id", &C::id), required("name", &C::name), required("rule_explanation", &C::rule_explanation),
                 required("rotation_pool", &C::rotation_pool), defaulted("mastery_threshold", &C::mastery_threshold)};
};

// init is required even though null is an accepted value: a signal that starts as null has to say
// "init":null rather than leave the key out.
template <>
struct Record<Signal> {
  static constexpr std::string_view name = "Signal";
  static constexpr auto fields = std::tuple{required("type", &Signal::type), required("init", &Signal::init)};
};

template <>
struct Record<Step> {
  static constexpr std::string_view name = "Step";
  static constexpr auto fields =
      std::tuple{required("id", &Step::id), optional_field("title", &Step::title), required("blocks", &Step::blocks),
                 optional_field("advance_on", &Step::advance_on), optional_field("concept", &Step::concept_)};
};

// The order of these entries decides the bytes of the compact form, and content hashes are taken
// over that form. Moving or renaming an entry therefore changes the hash of lessons whose content
// is the same.
template <>
struct Record<Lesson> {
  using L = Lesson;
  static constexpr std::string_view name = "Lesson";
  static constexpr auto fields =
      std::tuple{required("id", &L::id),
                 required("schema_version", &L::schema_version),
                 required("title", &L::title),
                 required("domain", &L::domain),
                 optional_field("language", &L::language),
                 required("objective_id", &L::objective_id),
                 required("estimated_seconds", &L::estimated_seconds),
                 required("steps", &L::steps),
                 required("signals", &L::signals),
                 optional_field("metadata", &L::metadata)};
};

}  // namespace engine::json
