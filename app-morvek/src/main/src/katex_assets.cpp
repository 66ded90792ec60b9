/*
 * Turns a request path from the page into a file's bytes and headers. The scheme handler finds the
 * asset folder, then serve_katex_asset has the path reduced to relative components, joins the two
 * and reads the file. A path that fails the reduction is never joined, which keeps the result
 * lexically below the folder. The one state kept between requests is the flag that limits the
 * missing-assets warning.
 */
#include "app/main/katex_assets.hpp"

#include <array>
#include <atomic>
#include <cstdio>

#include "app/common/io.hpp"

namespace app {

namespace {

bool is_file(const std::filesystem::path& p) {
  // The error_code overload makes a missing or unreadable path count as "not a file" instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

void warn_missing_once(const std::filesystem::path& program_dir, const std::array<std::filesystem::path, 3>& tried) {
  static std::atomic<bool> warned{false};
  // The exchange reads and sets the flag in one step, so of two threads arriving together just one
  // prints.
  if (warned.exchange(true)) return;
  std::string looked;
  for (const auto& p : tried) {
    if (!looked.empty()) looked += ", ";
    looked += p.string();
  }
  std::fprintf(stderr, "warning: KaTeX assets not found near %s; math will render as raw LaTeX. Looked in: %s\n",
               program_dir.c_str(), looked.c_str());
}

}  // namespace

std::filesystem::path katex_assets_dir(const std::filesystem::path& program_dir) {
  const std::array<std::filesystem::path, 3> candidates{
      program_dir / "assets/katex",
      program_dir / "../../engine-components/assets/katex",
      program_dir / "../../../engine-components/assets/katex",
  };
  for (const auto& c : candidates) {
    // A folder holding one of the two files is passed over, and the earliest complete candidate
    // wins.
    if (is_file(c / "katex.min.css") && is_file(c / "katex.min.js")) return c;
  }
  warn_missing_once(program_dir, candidates);
  return candidates[0];
}

std::optional<std::filesystem::path> katex_asset_path(std::string_view request_path) {
  std::string_view rest = request_path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  // One prefix goes, not each: "/katex/katex/x.js" becomes "katex/x.js".
  if (rest.starts_with("katex/")) rest.remove_prefix(6);
  // A separator left at the start is a root ("/katex//x", "/katex/\x").
  if (rest.empty() || rest.front() == '/' || rest.front() == '\\') return std::nullopt;

  std::filesystem::path out;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, cut);
    // Without a further separator the rest becomes empty and ends the loop. For "fonts//a.woff2"
    // the parts are "fonts", an empty one that is skipped, and "a.woff2".
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty()) continue;
    // A colon anywhere could name a drive or a stream on another system; no KaTeX file has one.
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    if (part == ".") {
      // No component has been kept yet, so "./a.css" is refused while "fonts/./a.woff2" gives
      // "fonts/a.woff2".
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    out /= std::filesystem::path(std::string(part));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string_view katex_content_type(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // The last dot decides: "katex.min.css" gives "css". The returned views point at literals, so
  // they outlive the local name.
  const std::size_t dot = name.rfind('.');
  const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  if (ext == "css") return "text/css";
  if (ext == "ttf") return "font/ttf";
  if (ext == "woff") return "font/woff";
  if (ext == "woff2") return "font/woff2";
  if (ext == "js") return "application/javascript";
  return "application/octet-stream";
}

ui::webkit::SchemeResponse serve_katex_asset(const std::filesystem::path& folder, std::string_view request_path) {
  std::string_view path = request_path.empty() ? std::string_view("/") : request_path;
  auto relative = katex_asset_path(path);
  // The type follows the requested name even when the request is refused.
  std::string_view rest = path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  const std::size_t last = rest.find_last_of("/\\");
  const std::string_view type =
      katex_content_type(std::string(last == std::string_view::npos ? rest : rest.substr(last + 1)));

  ui::webkit::SchemeResponse r;
  r.headers = {{"Content-Type", std::string(type)}, {"Access-Control-Allow-Origin", "*"}};
  if (relative) {
    // A failed read falls through to the same 404 as a refused path.
    if (auto bytes = read_file(folder / *relative)) {
      r.status = 200;
      r.body = std::move(*bytes);
      return r;
    }
  }
  r.status = 404;
  return r;
}

ui::webkit::SchemeHandler katex_scheme_handler(std::filesystem::path program_dir) {
  // The closure owns its copy of the folder, because it is called after this function has
  // returned.
  return [program_dir = std::move(program_dir)](const ui::webkit::SchemeRequest& request) {
    return serve_katex_asset(katex_assets_dir(program_dir), request.path);
  };
}

}  // namespace app
