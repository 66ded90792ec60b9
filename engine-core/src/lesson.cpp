// Field tables of the lesson records and the entry points compiled once for every source.
#include "engine/lesson.hpp"

namespace engine::json {

using engine::Block;

template <>
struct Record<Version> {
  static constexpr std::string_view name = "Version";
  static constexpr auto fields = std::tuple{required("major", &Version::major), required("minor", &Version::minor)};
};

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

template <>
struct TaggedUnion<Block> {
  static constexpr std::string_view tag = "type";
  static constexpr std::string_view expecting = "internally tagged enum Block";
  static constexpr std::array<std::string_view, 11> tags{
      "text",          "multiple_choice", "numeric_input",  "math_display",  "math_input", "flashcard",
      "fill_in_blank", "drag_order",      "slider_explore", "reveal_ladder", "match_pairs"};
};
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

std::string_view Block::tag() const { return json::TaggedUnion<Block>::tags[index()]; }

const std::string& Block::id() const {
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

std::string Lesson::serialize(json::Style style) const { return json::to_text(*this, style); }

std::string write_steps(const std::vector<Step>& steps, json::Style style) { return json::to_text(steps, style); }
std::string write_signals(const std::map<std::string, Signal>& signals, json::Style style) {
  return json::to_text(signals, style);
}
std::string write_version(const Version& version, json::Style style) { return json::to_text(version, style); }

}  // namespace engine
