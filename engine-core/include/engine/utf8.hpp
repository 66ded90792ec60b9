#pragma once
// UTF-8 helpers shared by every library: encoding a code point, checking and decoding text, and Unicode white
// space. The decoding and white-space helpers expect well-formed text (check outside input with is_valid first).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine::utf8 {

// Appends the UTF-8 form of `cp` (at most U+10FFFF) to `out`.
void append(std::string& out, char32_t cp);

// The byte offset of the first ill-formed sequence in `text` (overlong forms, surrogates, code points above
// U+10FFFF and cut-off sequences included), or nullopt when all of `text` is well formed.
[[nodiscard]] std::optional<std::size_t> first_invalid(std::string_view text);

// True when `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid(std::string_view text);
// The same for a text that lies in a larger buffer which may be read up to `readable_end` (not included): the last
// partial block is then loaded in place rather than copied out, which counts for the many short texts of a JSON
// reader. The bytes after `text` are read but not judged.
[[nodiscard]] bool is_valid_within(std::string_view text, const char* readable_end);

// `text` with every byte that does not begin a well-formed sequence replaced by U+FFFD, one for each such byte.
[[nodiscard]] std::string replace_invalid(std::string_view text);

// Decodes the code point that starts at text[i] of well-formed text and moves i past it.
char32_t decode(std::string_view text, std::size_t& i);

// The Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// `text` without the white space at its end, or at both ends.
[[nodiscard]] std::string_view trim_end(std::string_view text);
[[nodiscard]] std::string_view trim(std::string_view text);

// The number of words of `text`: maximal runs of characters that are not white space.
[[nodiscard]] std::size_t word_count(std::string_view text);

}  // namespace engine::utf8
