#pragma once
// The page-image scheme: how the web view loads the images of the page cache. A page image is a few hundred
// kilobytes, which as base64 text in an edit batch would cost the web view far more than fetching the file, so
// the book column names each image by a URL of this scheme and the window serves it from the cache.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kPageImageScheme = "zelkpage";

// The URL of an image of the page cache (<cache>/<book id>/<preview revision>/page_<n>.jpg):
// "zelkpage://localhost/<book id>/<preview revision>/page_<n>.jpg", each part percent-encoded.
std::string page_image_url(const std::filesystem::path& image);

// The bytes of the page image that the path of a page_image_url names ("/<book id>/<revision>/page_<n>.jpg"),
// read from the page cache under the storage root. Nothing when the path names no such image, when a part is
// no plain name or the folder leads out of the storage root through a link, or when the file is no regular file
// or cannot be read. Callable from any thread.
std::optional<std::string> read_page_image(std::string_view url_path);

}  // namespace app
