#pragma once
// Percent-encoding of text for one part of a URL (a path segment, a query value).

#include <string>
#include <string_view>

namespace app {

// `text` with every byte other than the unreserved characters of RFC 3986 (A-Z, a-z, 0-9, "-", ".", "_", "~")
// written as "%XX" in upper-case hex, so that the result stands for one path segment or query value whatever
// `text` holds ("a b/c" gives "a%20b%2Fc"). Bytes of UTF-8 sequences are escaped one by one.
std::string percent_encoded(std::string_view text);

}  // namespace app
