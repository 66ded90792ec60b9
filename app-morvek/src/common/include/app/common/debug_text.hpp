#pragma once
// Texts shown in the debug form of a record, as the views print states ("Errored { message: \"…\" }").

#include <string>
#include <string_view>

namespace app {

// `text` in double quotes with double quotes, backslashes and control characters escaped (\", \\, \n, \r, \t,
// \0, and \u{hex} for the other C0 and C1 controls).
std::string debug_quoted(std::string_view text);

}  // namespace app
