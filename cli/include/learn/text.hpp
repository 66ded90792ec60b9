#pragma once
// UTF-8 text helpers shared by the commands. Every text handed to them is valid UTF-8: input files are checked
// when they are read, and strings out of the JSON reader are always well formed.

#include <cstddef>
#include <string>
#include <string_view>

namespace learn {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes the code point that starts at text[i] and moves i past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the white space at its end, or at both ends.
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// The number of code points in `text`.
std::size_t char_count(std::string_view text);

// The first `n` code points of `text` (all of it when it is shorter); never cuts inside a character.
std::string_view first_chars(std::string_view text, std::size_t n);

// The number of maximal runs of non-white-space characters.
std::size_t word_count(std::string_view text);

// `text` with its control characters other than tab written as escapes ("\n", "\r", "\u001b"), so that a
// message quoting the input stays one line and cannot steer the terminal.
std::string one_line(std::string_view text);

// Full Unicode lower-casing, independent of any language (final sigma included).
std::string to_lower(std::string_view text);

}  // namespace learn
