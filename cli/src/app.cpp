#include "learn/app.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/json.hpp"
#include "engine/lesson.hpp"
#include "learn/adapt.hpp"
#include "learn/convert.hpp"
#include "learn/input.hpp"
#include "learn/launch.hpp"
#include "learn/lint.hpp"
#include "learn/text.hpp"

namespace learn {

namespace json = engine::json;

namespace {

constexpr std::string_view kUsage = "Usage: learn <validate|adapt|render|lint|convert|generate|cascade> <file>";
constexpr std::string_view kAdaptUsage = "Usage: learn adapt [--check|--diff] <file>";
constexpr std::string_view kUvInstallDocs = "https://docs.astral.sh/uv/getting-started/installation/";

// Characters of a block's preview in `render`.
constexpr std::size_t kPreviewChars = 80;

// One write per line, so that lines on the unbuffered standard error never interleave with another writer's.
void write_line(std::FILE* stream, std::string text) {
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
}
// Every line goes through one_line, whatever it quotes (a title, an id, a key path, a reader's message, a path
// as typed), so that it stays one line and cannot steer the terminal.
void out(std::string_view line) { write_line(stdout, one_line(line)); }
// Standard output is buffered when it is not a terminal; what it holds goes first, so that both streams sent to
// one place (2>&1) keep the order in which their lines were made.
void err(std::string_view line) {
  std::fflush(stdout);
  write_line(stderr, one_line(line));
}
// A lesson written by the lesson writer: its texts are already escaped as JSON strings, and its line breaks are
// its layout.
void out_document(std::string json) { write_line(stdout, std::move(json)); }

using Args = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;  // one or more lines
  int (*handler)(const Args&);
};

// Reads the input path of `validate`, `render`, `lint` and `adapt`; prints the failure itself.
std::optional<std::string> read_or_report(const std::string& path) {
  auto text = read_input_file(path);
  if (!text) {
    err("error reading " + path + ": " + text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

// The pretty form of `lesson`, or nothing after reporting the writer's refusal. Lessons read from JSON and those
// the converter builds hold only finite numbers, so the writer refuses none of them.
std::optional<std::string> pretty_or_report(const engine::Lesson& lesson) {
  auto written = lesson.serialize(json::Style::Pretty);
  if (written) return std::move(*written);
  err("serialization error: " + written.error().text());
  return std::nullopt;
}

int cmd_validate(const Args& args) {
  auto text = read_or_report(args[2]);
  if (!text) return 1;
  if (auto ok = engine::validate_lesson(*text); !ok) {
    err(ok.error());
    return 1;
  }
  out("OK");
  return 0;
}

// The first of the keys below whose value is a string that is not blank, cut to kPreviewChars characters.
std::string_view block_preview(const json::Value& block) {
  for (std::string_view key : {"prompt", "content", "front", "template", "latex"}) {
    const json::Value* v = block.find(key);
    const std::string* s = v ? v->as_string() : nullptr;
    if (s && !engine::is_blank(*s)) return first_chars(*s, kPreviewChars);
  }
  return {};
}

int cmd_render(const Args& args) {
  auto text = read_or_report(args[2]);
  if (!text) return 1;
  auto lesson = engine::Lesson::deserialize(*text);
  if (!lesson) {
    err("parse error: " + lesson.error().text());
    return 1;
  }
  out("Lesson: " + lesson->title);
  out("Domain: " + lesson->domain);
  out("Steps: " + std::to_string(lesson->steps.size()));
  out("");
  for (const engine::Step& step : lesson->steps) {
    out("  Step: " + step.title.value_or("untitled") + " (" + step.id + ")");
    for (const engine::Block& block : step.blocks) {
      json::Value generic = json::to_value(block);
      const json::Value* type = generic.find("type");
      const json::Value* id = generic.find("id");
      std::string line = "    [";
      line += type && type->is_string() ? *type->as_string() : "unknown";
      line += "] ";
      line += id && id->is_string() ? *id->as_string() : "?";
      line += ' ';
      line += block_preview(generic);
      out(line);
    }
  }
  return 0;
}

int cmd_lint(const Args& args) {
  const std::string& path = args[2];
  if (path.ends_with(".txt"))
    out("HINT: " + path + " looks like a plain-text file. Consider using `learn convert " + path + "` first.");
  auto text = read_or_report(path);
  if (!text) return 1;
  LintReport report = lint_lesson(*text);
  for (const std::string& finding : report.findings) out(finding);
  if (report.failed) return 1;
  if (report.findings.empty()) out("LINT OK");
  return 0;
}

int cmd_adapt(const Args& args) {
  bool check = false;
  bool diff = false;
  std::optional<std::string> path;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--diff") {
      diff = true;
    } else if (args[i] == "--check") {
      check = true;
    } else if (path) {
      err(kAdaptUsage);
      return 1;
    } else {
      path = args[i];
    }
  }
  if (!path) {
    err(kAdaptUsage);
    return 1;
  }

  auto text = read_or_report(*path);
  if (!text) return 1;
  auto authored = json::parse(*text);
  if (!authored) {
    err("parse error: " + authored.error().text());
    return 1;
  }
  auto lesson = adapt_lesson(*authored);
  if (!lesson) {
    err(locate_adapt_error(lesson.error(), *text));
    return 1;
  }
  auto written = pretty_or_report(*lesson);
  if (!written) return 1;
  std::string& canonical = *written;

  if (diff) {
    for (const std::string& line : diff_report(*path, *text, *authored)) err(line);
    return 0;
  }
  if (check) {
    if (normalize_line_endings(canonical) == normalize_line_endings(*text)) {
      out("ADAPT OK: " + *path + " is already canonical");
      return 0;
    }
    err("ADAPT NEEDED: " + *path + " differs from its canonical form");
    err("run `learn adapt --diff " + *path + "` to see what changes");
    return 1;
  }
  out_document(std::move(canonical));
  return 0;
}

int cmd_convert(const Args& args) {
  auto text = read_input_file(args[2]);
  if (!text) {
    err("read error: " + text.error());
    return 1;
  }
  auto lesson = convert_markdown(*text);
  if (!lesson) {
    err(lesson.error());
    return 1;
  }
  auto written = pretty_or_report(*lesson);
  if (!written) return 1;
  out_document(std::move(*written));
  return 0;
}

int launch(const Args& args, const std::string& module, std::string_view failure) {
  std::fflush(stdout);
  std::fflush(stderr);
  auto code = run_uv(generator_argv(module, Args(args.begin() + 2, args.end())));
  if (!code) {
    err(std::string(failure) + std::strerror(code.error()));
    err(std::string("Ensure uv is installed: ") + std::string(kUvInstallDocs));
    return 1;
  }
  return *code;
}

int cmd_generate(const Args& args) { return launch(args, "pipeline.cli", "Failed to invoke ravelforge: "); }
int cmd_cascade(const Args& args) { return launch(args, "pipeline.cascade", "Failed to invoke cascade: "); }

constexpr Command kCommands[] = {
    {"validate", "Usage: learn validate <file>", cmd_validate},
    {"adapt", kAdaptUsage, cmd_adapt},
    {"render", "Usage: learn render <file>", cmd_render},
    {"lint", "Usage: learn lint <file>", cmd_lint},
    {"convert", "Usage: learn convert <file>", cmd_convert},
    {"generate", "Usage: learn generate <topic> [--difficulty beginner|intermediate|advanced] [--out <file>]",
     cmd_generate},
    {"cascade",
     "Usage: learn cascade <file> [--difficulty beginner|intermediate|advanced]\n"
     "       learn cascade --batch <dir> [--difficulty beginner|intermediate|advanced]",
     cmd_cascade},
};

}  // namespace

int run(const Args& args) {
  if (args.size() < 2) {
    err(kUsage);
    return 1;
  }
  for (const Command& command : kCommands) {
    if (args[1] != command.name) continue;
    if (args.size() == 2) {
      for (std::string_view rest = command.usage;;) {
        const std::size_t nl = rest.find('\n');
        err(rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
      return 1;
    }
    return command.handler(args);
  }
  err(kUsage);
  return 1;
}

}  // namespace learn
