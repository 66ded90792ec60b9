#pragma once
// UTF-8 text helpers shared by the commands, beside those of engine/utf8.hpp. Every text handed to them is valid
// UTF-8: input files are checked when they are read, and strings out of the JSON reader are always well formed.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/utf8.hpp"

namespace learn {

// The number of code points in `text`.
std::size_t char_count(std::string_view text);

// The first `n` code points of `text` (all of it when it is shorter); never cuts inside a character.
std::string_view first_chars(std::string_view text, std::size_t n);

// The number of maximal runs of non-white-space characters.
using engine::utf8::word_count;

// `text` with its control characters other than tab, C1 controls included, written as escapes ("\n", "\r",
// "\u001b", "\u009b"), so that a message quoting the input stays one line and cannot steer the terminal.
std::string one_line(std::string_view text);

// Full Unicode lower-casing, independent of any language (final sigma included).
std::string to_lower(std::string_view text);

}  // namespace learn
