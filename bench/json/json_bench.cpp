// Lesson JSON throughput on a generated corpus of lessons with every block kind, side by side with RapidJSON's
// DOM parse and nlohmann::json::parse of the same bytes. Prints "figure <name> <value> <unit>" and
// "ratio <name> <value>" (ours / peer, above 1 = we are faster); everything else goes to standard error.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "engine/lesson.hpp"

namespace {

using engine::Block;
using engine::Lesson;

// Makes random lessons from one seeded engine. Its two counters live as long as the object, so ids
// stay distinct and block kinds keep rotating from one lesson to the next. Adding, removing or
// reordering a draw shifts the values that follow it, and so changes the corpus.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1, since the distribution includes both ends. n must be at least 1: at 0 the
  // upper bound would wrap to the largest size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  double number() { return std::uniform_real_distribution<double>(-1000, 1000)(rng_); }

  // Picks between lo and hi words, both included, so words(6, 14) adds 0 to 8 to 6. The list holds
  // quotes, a backslash, a newline, a tab and multi-byte letters, which makes writers escape and
  // readers unescape. hi must not be below lo.
  std::string words(std::size_t lo, std::size_t hi) {
    static const char* kWords[] = {"phân",  "số",     "tử",       "mẫu",   "bằng", "cộng",  "fraction", "equal",
                                   "sum",   "của",    "numerator", "rule", "hãy",  "chọn",  "đáp án",  "\"quoted\"",
                                   "x^2",   "\\frac", "line\nbreak", "tab\there", "100%", "a/b",   "Ω",        "→"};
    std::size_t n = lo + below(hi - lo + 1);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += kWords[below(std::size(kWords))];
    }
    return out;
  }
  // The number is shared by the prefixes, so two ids from one Gen differ even when their prefixes
  // are the same.
  std::string id(std::string_view prefix) { return std::string(prefix) + "-" + std::to_string(next_++); }

  // Kinds 0 to 9 have their own case and anything else gives match pairs, so callers rotate over
  // 11 values. The optional explanation is drawn before the switch, and uses up random numbers
  // even for kinds that do not store it. Braced initializers run left to right, which fixes the
  // order of the draws inside them.
  Block block(std::size_t kind) {
    engine::Version v{1, static_cast<std::uint32_t>(below(3))};
    std::optional<std::string> expl;
    if (below(2)) expl = words(5, 15);
    switch (kind) {
      case 0: return engine::TextBlock{id("text"), v, words(15, 40)};
      case 1: {
        engine::MultipleChoiceBlock b{id("mc"), v, words(6, 14), {}, "", expl};
        for (std::size_t i = 0, n = 2 + below(3); i < n; ++i) b.choices.push_back({id("c"), words(2, 6)});
        // Must come after the loop: the answer is the id of one of the 2 to 4 choices just added.
        b.correct_id = b.choices[below(b.choices.size())].id;
        return b;
      }
      case 2: {
        engine::NumericInputBlock b{id("num"), v, words(6, 14), number(), std::nullopt, std::nullopt, "answers.n", expl};
        // Ranges from 0 to 0.99 in steps of 0.01; about half of the blocks get no tolerance at
        // all.
        if (below(2)) b.tolerance = 0.01 * static_cast<double>(below(100));
        if (below(2)) b.units = "cm";
        return b;
      }
      case 3: return engine::MathDisplayBlock{id("md"), v, "\\frac{a}{b} + \\sqrt{x^2 + 1} = " + std::to_string(below(100))};
      case 4: {
        engine::MathInputBlock b{id("mi"), v, words(6, 14), "x^2 + 2x + 1", {}, "answers.m", expl};
        b.grading.method = below(2) ? engine::GradingMethod::Numeric : engine::GradingMethod::Symbolic;
        // Set for numeric grading only; symbolic grading keeps the default.
        if (b.grading.method == engine::GradingMethod::Numeric) b.grading.tolerance = 0.001;
        return b;
      }
      case 5: return engine::FlashcardBlock{id("fc"), v, words(3, 8), words(6, 14)};
      case 6: {
        // The two ___ gaps pair with the two answers below, so change their numbers together.
        engine::FillInBlankBlock b{id("fb"), v, words(8, 16) + " ___ " + words(3, 8) + " ___", {}, expl};
        b.answers = {words(1, 2), words(1, 2)};
        return b;
      }
      case 7: {
        engine::DragOrderBlock b{id("do"), v, words(6, 12), {}, {}, expl};
        for (std::size_t i = 0, n = 3 + below(3); i < n; ++i) {
          b.items.push_back({id("it"), words(2, 5)});
          // Takes the id from the item just stored, so the correct order is the order in which the
          // items are listed.
          b.correct_order.push_back(b.items.back().id);
        }
        return b;
      }
      case 8: {
        double lo = static_cast<double>(below(10));
        // The last two values stay inside the bounds for any lo: with lo = 3 the bounds are 3 and
        // 13 and the values 5 and 7.
        return engine::SliderExploreBlock{id("sl"), v, words(6, 12), lo, lo + 10, 0.5, {lo + 2, lo + 4}};
      }
      case 9: {
        engine::RevealLadderBlock b{id("rl"), v, words(6, 12), {}};
        // Rungs are numbered from 1, and there are 2 to 4 of them.
        for (std::uint32_t i = 1, n = 2 + static_cast<std::uint32_t>(below(3)); i <= n; ++i) b.rungs.push_back({i, words(5, 12)});
        return b;
      }
      default: {
        engine::MatchPairsBlock b{id("mp"), v, words(6, 12), {}, expl};
        for (std::size_t i = 0, n = 3 + below(3); i < n; ++i) b.pairs.push_back({words(1, 3), words(1, 3)});
        return b;
      }
    }
  }

  // Builds 2 or 3 steps of 2 or 3 blocks, so 4 to 9 rotating blocks a lesson. One lesson therefore
  // cannot show all 11 kinds; the corpus covers them because the rotation carries over.
  Lesson lesson() {
    Lesson l;
    l.id = id("lesson");
    l.schema_version = {3, 0};
    l.title = words(3, 7);
    l.domain = "math";
    if (below(2)) l.language = "vi";
    l.objective_id = id("obj");
    l.estimated_seconds = static_cast<std::uint32_t>(60 + below(900));
    for (std::size_t s = 0, n = 2 + below(2); s < n; ++s) {
      engine::Step step;
      step.id = id("step");
      if (below(2)) step.title = words(2, 5);
      if (below(2)) step.advance_on = static_cast<engine::AdvanceOn>(below(3));
      // If the first lesson has two steps of two blocks, it uses kinds 0 to 3 and the next lesson
      // starts at 4.
      for (std::size_t b = 0, m = 2 + below(2); b < m; ++b) step.blocks.push_back(block(kind_++ % 11));
      if (below(3) == 0) {
        engine::Concept c;
        c.id = id("concept");
        c.name = words(2, 4);
        // Reads c.id, so the id has to be set first. The blocks made for a concept ask for a fixed
        // kind and do not advance the rotation.
        c.rule_explanation = {id("rule"), c.id, words(8, 14), {words(3, 6), words(3, 6)}, std::nullopt};
        if (below(2)) c.rule_explanation.block_form = block(0);
        c.rotation_pool.push_back({id("rot"), c.id, block(1), engine::DifficultyVariant::Intermediate, "word problem"});
        step.concept_ = c;
      }
      l.steps.push_back(std::move(step));
    }
    l.signals["score"] = {engine::SignalType::Number, engine::json::Value(0)};
    l.signals["answers"] = {engine::SignalType::Object, engine::json::Value(engine::json::Object{})};
    engine::json::Object meta;
    meta["generator"] = engine::json::Value("bench");
    // This is the id counter at that moment, not the seed of the random engine, so it grows from
    // lesson to lesson.
    meta["seed"] = engine::json::Value(static_cast<std::uint64_t>(next_));
    // A plain fraction and a negative number with an exponent, so that number reading and writing
    // meet both forms.
    meta["weights"] = engine::json::Value(engine::json::Array{engine::json::Value(0.25), engine::json::Value(-1.5e-7)});
    l.metadata = engine::json::Value(std::move(meta));
    return l;
  }

 private:
  std::mt19937 rng_;
  std::size_t next_ = 0;
  std::size_t kind_ = 0;
};

// Seconds per pass over the corpus for each workload: the fastest of many passes, taken in turns so that every
// workload sees the same machine load.
std::vector<double> best_seconds(const std::vector<std::function<void()>>& passes, int rounds = 60) {
  // Starts far above any real pass time, so the first timed round replaces it.
  std::vector<double> best(passes.size(), 1e300);
  for (const auto& pass : passes) pass();  // warm up
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
      auto start = std::chrono::steady_clock::now();
      passes[i]();
      // Keeps the minimum because other load on the machine can only add time to a pass.
      best[i] = std::min(best[i], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  return best;
}

std::size_t sink = 0;  // keeps results observable

}  // namespace

// Generates and validates the corpus before any timing, then either runs one named workload
// without printing figures, or times the six in turns and prints throughputs and ratios.
int main(int argc, char** argv) {
  constexpr std::size_t kLessons = 1000;
  Gen gen(20261221);
  std::vector<Lesson> lessons;
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < kLessons; ++i) {
    lessons.push_back(gen.lesson());
    texts.push_back(lessons.back().serialize(engine::json::Style::Pretty).value());  // as lesson files hold them
    bytes += texts.back().size();
  }
  for (const std::string& t : texts) {
    // The read passes dereference their results without a check, so an invalid lesson has to end
    // the program here.
    auto ok = engine::validate_lesson(t);
    if (!ok) {
      std::fprintf(stderr, "generated lesson fails validation: %s\n", ok.error().c_str());
      return 1;
    }
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  std::fprintf(stderr, "corpus: %zu lessons, %.2f MB (pretty form)\n", kLessons, mb);

  auto read = [&] {
    for (const std::string& t : texts) sink += Lesson::deserialize(t)->steps.size();
  };
  // Reading a lesson that must also be valid, as the preview and `learn adapt` do: one call gives both.
  auto read_validate = [&] {
    for (const std::string& t : texts) sink += engine::read_valid_lesson(t)->steps.size();
  };
  // Sizes are taken outside the timed passes. Each write speed is divided by the bytes of its own
  // style, as compact output is smaller than the pretty corpus.
  std::size_t compact_bytes = 0, pretty_bytes = 0;
  for (const Lesson& l : lessons) {
    compact_bytes += l.serialize()->size();
    pretty_bytes += l.serialize(engine::json::Style::Pretty)->size();
  }
  // Shared by both write passes and cleared for each lesson. The string keeps its capacity in
  // practice, so after the warm-up the passes time the writing and hardly any allocation.
  std::string out;
  auto write_compact = [&] {
    for (const Lesson& l : lessons) {
      out.clear();
      engine::json::to_text_into(out, l, engine::json::Style::Compact);
      sink += out.size();
    }
  };
  auto write_pretty = [&] {
    for (const Lesson& l : lessons) {
      out.clear();
      engine::json::to_text_into(out, l, engine::json::Style::Pretty);
      sink += out.size();
    }
  };
  // A new Document per text puts building and freeing the DOM inside the measured time. A parse
  // error adds 0, because MemberCount may only be called on an object.
  auto rapid = [&] {
    for (const std::string& t : texts) {
      rapidjson::Document d;
      d.Parse(t.data(), t.size());
      sink += d.HasParseError() ? 0 : d.MemberCount();
    }
  };
  auto nlohmann_parse = [&] {
    for (const std::string& t : texts) sink += nlohmann::json::parse(t).size();
  };

  // `json_bench <workload> [passes]` runs one workload only, for profiling.
  if (argc > 1) {
    const std::vector<std::pair<std::string_view, std::function<void()>>> named{
        {"read", read}, {"read_validate", read_validate}, {"write_compact", write_compact},
        {"write_pretty", write_pretty}, {"rapidjson", rapid}, {"nlohmann", nlohmann_parse}};
    // Without a count 20 passes run; atoi turns text that is not a number into 0, which runs none.
    int passes = argc > 2 ? std::atoi(argv[2]) : 20;
    for (const auto& [name, pass] : named)
      if (name == argv[1])
        for (int i = 0; i < passes; ++i) pass();
    return 0;
  }
  // The results keep the order of this list, and the t[0] to t[5] below depend on it.
  const std::vector<double> t =
      best_seconds({read, read_validate, write_compact, write_pretty, rapid, nlohmann_parse});
  // Megabytes over seconds per pass: 5 MB in 0.01 s is 500 MB/s.
  const double ours = mb / t[0];
  const double ours_validate = mb / t[1];
  const double compact = static_cast<double>(compact_bytes) / 1e6 / t[2];
  const double pretty = static_cast<double>(pretty_bytes) / 1e6 / t[3];
  const double rj = mb / t[4];
  const double nl = mb / t[5];

  std::printf("figure json_corpus_lessons %zu lessons\n", kLessons);
  std::printf("figure json_corpus_size %.2f MB\n", mb);
  std::printf("figure json_lesson_read %.1f MB/s\n", ours);
  std::printf("figure json_lesson_read_validate %.1f MB/s\n", ours_validate);
  std::printf("figure json_lesson_write_compact %.1f MB/s\n", compact);
  std::printf("figure json_lesson_write_pretty %.1f MB/s\n", pretty);
  std::printf("figure json_rapidjson_dom_parse %.1f MB/s\n", rj);
  std::printf("figure json_nlohmann_parse %.1f MB/s\n", nl);
  std::printf("ratio json_lesson_read_vs_rapidjson_dom %.2f\n", ours / rj);
  std::printf("ratio json_lesson_read_vs_nlohmann %.2f\n", ours / nl);
  std::printf("ratio json_lesson_read_validate_vs_rapidjson_dom %.2f\n", ours_validate / rj);
  // Both times cover the same texts, so they compare directly: 10 ms for reading and 12 ms with
  // validation give 20 %.
  std::printf("figure json_lesson_validation_overhead %.1f %%\n", (t[1] / t[0] - 1) * 100);
  // Printing the sum makes the results of the passes count as used, so the compiler cannot drop
  // the work.
  std::fprintf(stderr, "(checksum %zu)\n", sink);
  return 0;
}
