#pragma once
// The KaTeX files (style sheet, script, fonts) served to the page on the `zelkkatex` scheme from the asset folder
// next to the program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui-webkit/host.hpp"

namespace app {

// The scheme's name, and the base of its URLs in the page (the web view serves a custom scheme under its own
// name; the host part is not looked at).
inline constexpr std::string_view kKatexScheme = "zelkkatex";
inline constexpr std::string_view kKatexBaseUrl = "zelkkatex://localhost";

// The first of program_dir/"assets/katex", program_dir/"../../engine-components/assets/katex" and
// program_dir/"../../../engine-components/assets/katex" (joined as written) that holds both katex.min.css and
// katex.min.js as files. When none does, the first one; the warning that math will show as raw LaTeX is then
// written to standard error, once per process.
std::filesystem::path katex_assets_dir(const std::filesystem::path& program_dir);

// The asset path a request path names, as components to join onto the asset folder: leading "/" removed, then
// one "katex/" prefix; "/" and "\" both separate and repeated separators count once; inner "." components are
// skipped. Nothing for an empty path, a root (a separator right after the prefix), a drive or other prefix (any
// ":"), a leading "." or any "..".
std::optional<std::filesystem::path> katex_asset_path(std::string_view request_path);

// The Content-Type for a file name by the text after its last "." (exact case): css, ttf, woff, woff2 and js have
// their own; anything else is "application/octet-stream".
std::string_view katex_content_type(const std::filesystem::path& file);

// The answer for `request_path` from `folder`: 200 with the file's bytes, or 404 with an empty body when the path
// is refused (the file system is not touched) or the file cannot be read. Both carry Content-Type (by the
// requested name, also on a 404) and "Access-Control-Allow-Origin: *".
ui::webkit::SchemeResponse serve_katex_asset(const std::filesystem::path& folder, std::string_view request_path);

// The scheme handler: serve_katex_asset from katex_assets_dir(program_dir), looked up afresh for each request.
ui::webkit::SchemeHandler katex_scheme_handler(std::filesystem::path program_dir);

}  // namespace app
