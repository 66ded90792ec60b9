#include "pdf_renderer/pdfium.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>

#include "jpeg_writer.hpp"

namespace app {

namespace detail {

// The entry points we use, declared here from PDFium's C API (handles are opaque pointers).
struct PdfiumApi {
  using Handle = void*;
  void* library = nullptr;
  void (*init_library)() = nullptr;
  Handle (*load_document)(const char* path, const char* password) = nullptr;
  Handle (*load_mem_document64)(const void* data, std::size_t size, const char* password) = nullptr;
  void (*close_document)(Handle document) = nullptr;
  int (*get_page_count)(Handle document) = nullptr;
  unsigned long (*get_last_error)() = nullptr;
  Handle (*load_page)(Handle document, int index) = nullptr;
  void (*close_page)(Handle page) = nullptr;
  float (*get_page_width_f)(Handle page) = nullptr;
  float (*get_page_height_f)(Handle page) = nullptr;
  Handle (*bitmap_create_ex)(int width, int height, int format, void* first_scan, int stride) = nullptr;
  void (*bitmap_fill_rect)(Handle bitmap, int left, int top, int width, int height, unsigned long color) = nullptr;
  void* (*bitmap_get_buffer)(Handle bitmap) = nullptr;
  int (*bitmap_get_stride)(Handle bitmap) = nullptr;
  void (*bitmap_destroy)(Handle bitmap) = nullptr;
  void (*render_page_bitmap)(Handle bitmap, Handle page, int start_x, int start_y, int size_x, int size_y,
                             int rotate, int flags) = nullptr;
  Handle (*text_load_page)(Handle page) = nullptr;
  void (*text_close_page)(Handle text_page) = nullptr;
  int (*text_count_chars)(Handle text_page) = nullptr;
  int (*text_get_text)(Handle text_page, int start, int count, unsigned short* result) = nullptr;
};

}  // namespace detail

namespace {

using detail::PdfiumApi;
using Handle = PdfiumApi::Handle;

constexpr const char* kLibraryName = "libpdfium.so";
// Bitmaps up to this size reuse one buffer per thread (an A3 page at 150 dpi is about 17 MB); none may exceed
// the larger bound (about 130 megapixels).
constexpr std::size_t kReusedBitmapBytes = 64u << 20;
constexpr std::size_t kMaxBitmapBytes = 512u << 20;
// PDFium's bitmap format number for rows of blue, green, red and an unused byte.
constexpr int kBitmapBgrx = 3;

// Every call into the engine, once bound, holds this lock.
std::mutex& engine_lock() {
  static std::mutex lock;
  return lock;
}
std::atomic<const PdfiumApi*> g_binding{nullptr};

IngestError error(std::string message) { return IngestError{std::move(message), nullptr}; }

std::string engine_error_text(unsigned long code) {
  switch (code) {
    case 1: return "PDFium: unknown error";
    case 2: return "PDFium: file not found or could not be opened";
    case 3: return "PDFium: file not in PDF format or corrupted";
    case 4: return "PDFium: password required or incorrect password";
    case 5: return "PDFium: unsupported security scheme";
    case 6: return "PDFium: page not found or content error";
    default: return "PDFium: error " + std::to_string(code);
  }
}

template <typename Fn>
bool bind_symbol(void* library, const char* name, Fn& slot, std::string& failure) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    const char* text = dlerror();
    failure = text != nullptr ? text : std::string("undefined symbol: ") + name;
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

// Loads the library and binds its entry points; the error is the loader's text.
std::expected<PdfiumApi*, std::string> load_library(const char* file) {
  dlerror();
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    return std::unexpected(std::string(text != nullptr ? text : "unknown loader error"));
  }
  auto api = std::make_unique<PdfiumApi>();
  api->library = library;
  std::string failure;
  const bool ok = bind_symbol(library, "FPDF_InitLibrary", api->init_library, failure) &&
                  bind_symbol(library, "FPDF_LoadDocument", api->load_document, failure) &&
                  bind_symbol(library, "FPDF_LoadMemDocument64", api->load_mem_document64, failure) &&
                  bind_symbol(library, "FPDF_CloseDocument", api->close_document, failure) &&
                  bind_symbol(library, "FPDF_GetPageCount", api->get_page_count, failure) &&
                  bind_symbol(library, "FPDF_GetLastError", api->get_last_error, failure) &&
                  bind_symbol(library, "FPDF_LoadPage", api->load_page, failure) &&
                  bind_symbol(library, "FPDF_ClosePage", api->close_page, failure) &&
                  bind_symbol(library, "FPDF_GetPageWidthF", api->get_page_width_f, failure) &&
                  bind_symbol(library, "FPDF_GetPageHeightF", api->get_page_height_f, failure) &&
                  bind_symbol(library, "FPDFBitmap_CreateEx", api->bitmap_create_ex, failure) &&
                  bind_symbol(library, "FPDFBitmap_FillRect", api->bitmap_fill_rect, failure) &&
                  bind_symbol(library, "FPDFBitmap_GetBuffer", api->bitmap_get_buffer, failure) &&
                  bind_symbol(library, "FPDFBitmap_GetStride", api->bitmap_get_stride, failure) &&
                  bind_symbol(library, "FPDFBitmap_Destroy", api->bitmap_destroy, failure) &&
                  bind_symbol(library, "FPDF_RenderPageBitmap", api->render_page_bitmap, failure) &&
                  bind_symbol(library, "FPDFText_LoadPage", api->text_load_page, failure) &&
                  bind_symbol(library, "FPDFText_ClosePage", api->text_close_page, failure) &&
                  bind_symbol(library, "FPDFText_CountChars", api->text_count_chars, failure) &&
                  bind_symbol(library, "FPDFText_GetText", api->text_get_text, failure);
  if (!ok) {
    dlclose(library);
    return std::unexpected(std::move(failure));
  }
  return api.release();
}

// Installs `api` unless another thread got there first; returns the binding in force.
const PdfiumApi* install(PdfiumApi* api) {
  std::lock_guard guard(engine_lock());
  if (const PdfiumApi* existing = g_binding.load()) {
    dlclose(api->library);
    delete api;
    return existing;
  }
  api->init_library();  // once per process, before any other call
  g_binding.store(api);
  return api;
}

bool is_existing_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// Fails with the system's text when `pdf` cannot be opened for reading.
std::expected<void, IngestError> check_readable(const std::filesystem::path& pdf) {
  const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return std::unexpected(error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"));
  }
  ::close(fd);
  return {};
}

// An open document and page, closed on every path out. Used only while the engine lock is held.
struct Document {
  const PdfiumApi* api;
  Handle handle;
  ~Document() {
    if (handle != nullptr) api->close_document(handle);
  }
};
struct Page {
  const PdfiumApi* api;
  Handle handle;
  ~Page() {
    if (handle != nullptr) api->close_page(handle);
  }
};

std::expected<Handle, IngestError> open_document(const PdfiumApi* api, const std::filesystem::path& pdf) {
  Handle doc = api->load_document(pdf.c_str(), nullptr);
  if (doc == nullptr) return std::unexpected(error(engine_error_text(api->get_last_error())));
  return doc;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 from the engine to UTF-8; "\r\n" line ends become "\n", lone surrogates U+FFFD.
void append_utf16(std::string& out, const unsigned short* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp == '\r' && i + 1 < count && units[i + 1] == '\n') continue;
    append_utf8(out, cp);
  }
}

std::int32_t to_pixels(float points) {
  const float scale = 150.0f / 72.0f;
  const float v = points * scale;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

PixelSize page_pixel_size(PageSize points) { return {to_pixels(points.width), to_pixels(points.height)}; }

std::vector<std::filesystem::path> pdfium_candidates(const std::filesystem::path& storage_root) {
  std::vector<std::filesystem::path> out;
  if (const char* env = std::getenv("ZELK_PDFIUM_LIBRARY")) out.emplace_back(env);
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) out.push_back(exe.parent_path() / kLibraryName);
  if (!storage_root.empty()) out.push_back(storage_root / "lib" / kLibraryName);
  return out;
}

std::expected<Pdfium, IngestError> bind_pdfium(const std::filesystem::path& storage_root) {
  if (const PdfiumApi* api = g_binding.load()) return Pdfium(api);
  for (const std::filesystem::path& candidate : pdfium_candidates(storage_root)) {
    if (!is_existing_file(candidate)) continue;
    auto loaded = load_library(candidate.c_str());
    if (!loaded) {
      return std::unexpected(error("Cannot load Pdfium at " + candidate.string() + ": " + loaded.error()));
    }
    return Pdfium(install(*loaded));
  }
  auto loaded = load_library(kLibraryName);
  if (!loaded) {
    if (const PdfiumApi* api = g_binding.load()) return Pdfium(api);
    return std::unexpected(
        error("Pdfium is unavailable. Set ZELK_PDFIUM_LIBRARY to the native library file. Loader error: " +
              loaded.error()));
  }
  return Pdfium(install(*loaded));
}

std::expected<std::uint32_t, IngestError> Pdfium::page_count(const std::filesystem::path& pdf) const {
  if (auto ok = check_readable(pdf); !ok) return std::unexpected(std::move(ok.error()));
  std::lock_guard guard(engine_lock());
  auto handle = open_document(api_, pdf);
  if (!handle) return std::unexpected(std::move(handle.error()));
  Document doc{api_, *handle};
  const int count = api_->get_page_count(doc.handle);
  return static_cast<std::uint32_t>(std::max(count, 0));
}

std::expected<std::vector<PageSize>, IngestError> Pdfium::page_sizes(const std::filesystem::path& pdf) const {
  if (auto ok = check_readable(pdf); !ok) return std::unexpected(std::move(ok.error()));
  std::lock_guard guard(engine_lock());
  auto handle = open_document(api_, pdf);
  if (!handle) return std::unexpected(std::move(handle.error()));
  Document doc{api_, *handle};
  std::vector<PageSize> sizes;
  const int count = api_->get_page_count(doc.handle);
  for (int i = 0; i < count; ++i) {
    Page page{api_, api_->load_page(doc.handle, i)};
    if (page.handle == nullptr) return std::unexpected(error(engine_error_text(api_->get_last_error())));
    sizes.push_back({api_->get_page_width_f(page.handle), api_->get_page_height_f(page.handle)});
  }
  return sizes;
}

std::expected<std::string, IngestError> Pdfium::document_text(std::span<const std::byte> pdf) const {
  std::lock_guard guard(engine_lock());
  Document doc{api_, api_->load_mem_document64(pdf.data(), pdf.size(), nullptr)};
  if (doc.handle == nullptr) return std::unexpected(error(engine_error_text(api_->get_last_error())));
  std::string text;
  std::vector<unsigned short> units;
  const int count = api_->get_page_count(doc.handle);
  for (int i = 0; i < count; ++i) {
    Page page{api_, api_->load_page(doc.handle, i)};
    if (page.handle == nullptr) return std::unexpected(error(engine_error_text(api_->get_last_error())));
    Handle text_page = api_->text_load_page(page.handle);
    if (text_page == nullptr) return std::unexpected(error("PDFium: cannot read the text of page " +
                                                           std::to_string(i + 1)));
    const int chars = api_->text_count_chars(text_page);
    if (chars > 0) {
      units.assign(static_cast<std::size_t>(chars) + 1, 0);
      const int written = api_->text_get_text(text_page, 0, chars, units.data());
      // The count includes the terminating NUL.
      if (written > 1) append_utf16(text, units.data(), static_cast<std::size_t>(written - 1));
    }
    api_->text_close_page(text_page);
    text += '\n';
  }
  return text;
}

std::expected<void, IngestError> Pdfium::render_page_jpeg(const std::filesystem::path& pdf, std::uint32_t page_number,
                                                          const std::filesystem::path& jpeg) const {
  if (auto ok = check_readable(pdf); !ok) return std::unexpected(std::move(ok.error()));
  Handle bitmap = nullptr;
  std::vector<unsigned char> oversized;
  PixelSize size;
  int stride = 0;
  {
    std::lock_guard guard(engine_lock());
    auto handle = open_document(api_, pdf);
    if (!handle) return std::unexpected(std::move(handle.error()));
    Document doc{api_, *handle};
    const int count = std::max(api_->get_page_count(doc.handle), 0);
    if (page_number == 0 || page_number > static_cast<std::uint32_t>(count)) {
      return std::unexpected(error("Page " + std::to_string(page_number) + " out of bounds (total pages: " +
                                   std::to_string(count) + ")"));
    }
    Page page{api_, api_->load_page(doc.handle, static_cast<int>(page_number - 1))};
    if (page.handle == nullptr) return std::unexpected(error(engine_error_text(api_->get_last_error())));
    size = page_pixel_size({api_->get_page_width_f(page.handle), api_->get_page_height_f(page.handle)});
    if (size.width <= 0 || size.height <= 0) {
      return std::unexpected(error("PDFium: page " + std::to_string(page_number) + " has no area to render"));
    }
    // Pixels go into a buffer this thread keeps between renders, since a fresh 9 MB allocation per page costs
    // its page faults every time; an unusually large page gets a buffer of its own, freed after it.
    const std::size_t need = static_cast<std::size_t>(size.width) * 4 * static_cast<std::size_t>(size.height);
    if (need > kMaxBitmapBytes) {
      return std::unexpected(error("PDFium: page " + std::to_string(page_number) + " is too large to render (" +
                                   std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels)"));
    }
    thread_local std::vector<unsigned char> reused;
    std::vector<unsigned char>& pixels = need <= kReusedBitmapBytes ? reused : oversized;
    try {
      if (pixels.size() < need) pixels.resize(need);
      bitmap = api_->bitmap_create_ex(size.width, size.height, kBitmapBgrx, pixels.data(), size.width * 4);
    } catch (const std::bad_alloc&) {
      bitmap = nullptr;
    }
    if (bitmap == nullptr) {
      return std::unexpected(error("PDFium: cannot create a " + std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + " bitmap"));
    }
    // A new bitmap holds no defined colour; pages without a background would come out black.
    api_->bitmap_fill_rect(bitmap, 0, 0, size.width, size.height, 0xFFFFFFFFul);
    api_->render_page_bitmap(bitmap, page.handle, 0, 0, size.width, size.height, 0, 0);
    stride = api_->bitmap_get_stride(bitmap);
  }
  // The bitmap is ours alone now: encode it outside the lock so other threads can use the engine meanwhile.
  const auto* pixels = static_cast<const unsigned char*>(api_->bitmap_get_buffer(bitmap));
  const bool saved = pixels != nullptr && stride > 0 &&
                     detail::write_jpeg_file(jpeg, pixels, size.width, size.height, stride, 75);
  {
    std::lock_guard guard(engine_lock());
    api_->bitmap_destroy(bitmap);
  }
  if (!saved) return std::unexpected(error("Failed to save image"));
  return {};
}

std::expected<std::uint32_t, IngestError> pdf_page_count(const std::filesystem::path& storage_root,
                                                         const std::filesystem::path& pdf) {
  auto pdfium = bind_pdfium(storage_root);
  if (!pdfium) return std::unexpected(std::move(pdfium.error()));
  return pdfium->page_count(pdf);
}

std::expected<std::uint32_t, IngestError> preview_page_count(const std::filesystem::path& storage_root,
                                                             const std::filesystem::path& pdf) {
  auto count = pdf_page_count(storage_root, pdf);
  if (!count) {
    std::string text = "PDF preview page-count failed (native Pdfium is required): " + count.error().text();
    return std::unexpected(IngestError::wrap(std::move(text), std::move(count.error())));
  }
  return count;
}

std::expected<std::filesystem::path, IngestError> render_pdf_page(const std::filesystem::path& storage_root,
                                                                  const std::filesystem::path& cache_dir,
                                                                  const std::filesystem::path& pdf,
                                                                  std::uint32_t page) {
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) return std::unexpected(error(ec.message() + " (os error " + std::to_string(ec.value()) + ")"));
  std::filesystem::path image = cache_dir / ("page_" + std::to_string(page) + ".jpg");
  if (std::filesystem::exists(std::filesystem::symlink_status(image, ec))) return image;

  auto pdfium = bind_pdfium(storage_root);
  if (!pdfium) return std::unexpected(std::move(pdfium.error()));
  if (auto rendered = pdfium->render_page_jpeg(pdf, page, image); !rendered) {
    return std::unexpected(std::move(rendered.error()));
  }
  return image;
}

std::expected<std::string, IngestError> pdf_document_text(const std::filesystem::path& storage_root,
                                                          std::span<const std::byte> pdf) {
  auto pdfium = bind_pdfium(storage_root);
  if (!pdfium) return std::unexpected(std::move(pdfium.error()));
  return pdfium->document_text(pdf);
}

}  // namespace app
