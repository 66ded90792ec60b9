#pragma once
// Why an operation on a book's runs was refused or failed.

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

// The error of the book library's run and mapping operations; displayed as its text alone.
enum class BookStoreError : std::uint8_t { NoReadyPreview, MappingStale, RunActive, RunIdExists, PersistenceFailed };

inline constexpr std::array<std::string_view, 5> kBookStoreErrorTexts{
    "book has no ready preview",
    "book mapping is not confirmed or is stale",
    "a run is already active for this book",
    "run id already exists",
    "book run persistence failed",
};

constexpr std::string_view text(BookStoreError e) { return kBookStoreErrorTexts[static_cast<std::size_t>(e)]; }

// The error of preparing a book-pack request: the store's refusal, displayed with the same text.
struct BookError {
  BookStoreError store;

  constexpr BookError(BookStoreError e) : store(e) {}  // NOLINT: the conversion is the point
  constexpr std::string_view text() const { return app::text(store); }
  bool operator==(const BookError&) const = default;
};

}  // namespace app
