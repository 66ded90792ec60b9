#include "app/pdf_renderer/pdfium.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/utf8.hpp"
#include "jpeg_writer.hpp"
#include "render_bands.hpp"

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
// Bitmaps up to this size reuse a kept buffer (an A3 page at 150 dpi is about 17 MB); none may exceed the larger
// bound (about 130 megapixels).
constexpr std::size_t kReusedBitmapBytes = 64u << 20;
// How many such buffers are kept between renders: one for each render that may run at once in practice.
constexpr std::size_t kKeptBitmapBuffers = 2;
constexpr std::size_t kMaxBitmapBytes = 512u << 20;
// The longest side a baseline JPEG file can hold.
constexpr std::int32_t kMaxJpegSide = 65500;
// A page is rendered in this many bands (each at least kMinBandRows high) while the finished ones are encoded.
constexpr int kBands = 8;
constexpr int kMinBandRows = 64;
// Encoding takes longer than rendering; a render alone encodes its image as this many strips at once.
constexpr int kEncodeStrips = 4;
// PDFium's bitmap format number for rows of blue, green, red and an unused byte.
constexpr int kBitmapBgrx = 3;

// Bitmap buffers kept between renders for whichever thread renders next. The worker pool hands each job to any
// of its threads and ends the idle ones, so a buffer kept per thread was often new to the render that took it,
// which then paid the page faults of a fresh 9 MB buffer (several milliseconds) on top of the render.
class BitmapBuffers {
 public:
  std::vector<unsigned char> take() {
    std::lock_guard guard(lock_);
    if (kept_.empty()) return {};
    std::vector<unsigned char> buffer = std::move(kept_.back());
    kept_.pop_back();
    return buffer;
  }
  void give(std::vector<unsigned char> buffer) {
    std::lock_guard guard(lock_);
    if (kept_.size() < kKeptBitmapBuffers) kept_.push_back(std::move(buffer));
  }

 private:
  std::mutex lock_;
  std::vector<std::vector<unsigned char>> kept_;
};
BitmapBuffers& bitmap_buffers() {
  // Never destroyed: a render left running at exit may still give its buffer back.
  static auto* buffers = new BitmapBuffers;
  return *buffers;
}

// A buffer of the pool while a render uses it, given back on every path out (one of an unusually large page is
// freed instead).
struct RenderBuffer {
  std::vector<unsigned char> bytes;
  bool kept = false;
  ~RenderBuffer() {
    if (kept) bitmap_buffers().give(std::move(bytes));
  }
};

// Every call into the engine, once bound, holds this lock.
std::mutex& engine_lock() {
  static std::mutex lock;
  return lock;
}
std::atomic<const PdfiumApi*> g_binding{nullptr};

std::atomic<int> g_solo_bands{kBands};
std::atomic<int> g_documents_opened{0};
std::atomic<int> g_renders_begun{0};

// Page renders under way in this process.
std::atomic<int>& active_renders() {
  static std::atomic<int> count{0};
  return count;
}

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

// Fails with the system's text when `pdf` cannot be opened for reading; `identity`, when given, receives the
// file's status as opened.
std::expected<void, IngestError> check_readable(const std::filesystem::path& pdf, struct stat* identity = nullptr) {
  const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return std::unexpected(error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"));
  }
  if (identity != nullptr && ::fstat(fd, identity) != 0) *identity = {};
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

// The document pages were last rendered from stays open, so that the pages of one book, rendered one after the
// other, do not parse the whole file again each time. It is known by its path and by the file's device, inode,
// size and change time: a file written anew or replaced is opened afresh. A document another render still uses
// when a different one is opened is closed by the last of its users. Only touched under the engine lock.
struct KeptDocument {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec changed {};
  Handle handle = nullptr;
  int users = 0;
  bool stale = false;
  bool same_file(const std::string& p, const struct stat& st) const {
    return path == p && device == st.st_dev && inode == st.st_ino && size == st.st_size &&
           changed.tv_sec == st.st_mtim.tv_sec && changed.tv_nsec == st.st_mtim.tv_nsec;
  }
};
std::vector<std::unique_ptr<KeptDocument>>& kept_documents() {
  // Never destroyed: a render left running at exit may still reach it.
  static auto* documents = new std::vector<std::unique_ptr<KeptDocument>>;
  return *documents;
}

// The open document of `pdf` as `identity` describes it, opened now unless it is kept open already; every other
// kept document is closed, or left to its last user to close. Call with the engine lock held.
std::expected<KeptDocument*, IngestError> acquire_document(const PdfiumApi* api, const std::filesystem::path& pdf,
                                                           const struct stat& identity) {
  auto& documents = kept_documents();
  KeptDocument* found = nullptr;
  for (const auto& kept : documents) {
    if (!kept->stale && kept->same_file(pdf.native(), identity)) found = kept.get();
  }
  if (found == nullptr) {
    auto handle = open_document(api, pdf);
    if (!handle) return std::unexpected(std::move(handle.error()));
    g_documents_opened.fetch_add(1);
    auto kept = std::make_unique<KeptDocument>();
    kept->path = pdf.native();
    kept->device = identity.st_dev;
    kept->inode = identity.st_ino;
    kept->size = identity.st_size;
    kept->changed = identity.st_mtim;
    kept->handle = *handle;
    found = kept.get();
    documents.push_back(std::move(kept));
  }
  ++found->users;
  std::erase_if(documents, [&](const std::unique_ptr<KeptDocument>& kept) {
    if (kept.get() == found) return false;
    kept->stale = true;
    if (kept->users > 0) return false;
    api->close_document(kept->handle);
    return true;
  });
  return found;
}

// Ends one use of a kept document; a stale one is closed by its last user. Call with the engine lock held.
void release_document(const PdfiumApi* api, KeptDocument* document) {
  if (--document->users > 0 || !document->stale) return;
  api->close_document(document->handle);
  std::erase_if(kept_documents(), [&](const std::unique_ptr<KeptDocument>& kept) { return kept.get() == document; });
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
    engine::utf8::append(out, cp);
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

void detail::set_solo_render_bands(int bands) { g_solo_bands.store(std::max(bands, 1)); }
int detail::documents_opened_for_pages() { return g_documents_opened.load(); }
int detail::page_renders_begun() { return g_renders_begun.load(); }

PixelSize page_pixel_size(PageSize points) { return {to_pixels(points.width), to_pixels(points.height)}; }

PixelSize page_render_size(PageSize points) {
  const PixelSize full = page_pixel_size(points);
  if (full.width <= 0 || full.height <= 0) return full;
  const double width = full.width, height = full.height;
  if (width * height * 4 <= static_cast<double>(kMaxBitmapBytes) && full.width <= kMaxJpegSide &&
      full.height <= kMaxJpegSide) {
    return full;
  }
  // Too large to draw at 150 dpi: the same proportions, as large as the kept buffers and a JPEG allow.
  const double scale = std::min({std::sqrt(static_cast<double>(kReusedBitmapBytes) / 4 / (width * height)),
                                 kMaxJpegSide / width, kMaxJpegSide / height});
  return {std::max<std::int32_t>(1, static_cast<std::int32_t>(width * scale)),
          std::max<std::int32_t>(1, static_cast<std::int32_t>(height * scale))};
}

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
  struct stat identity {};
  if (auto ok = check_readable(pdf, &identity); !ok) return std::unexpected(std::move(ok.error()));
  RenderBuffer buffer;
  unsigned char* pixels = nullptr;
  PixelSize size;
  // The document and page stay in use across the bands below; the page is closed and the document released under
  // the lock on every path.
  KeptDocument* doc = nullptr;
  Handle page = nullptr;
  auto close = [&] {
    std::lock_guard guard(engine_lock());
    if (page != nullptr) api_->close_page(page);
    if (doc != nullptr) release_document(api_, doc);
  };
  {
    std::lock_guard guard(engine_lock());
    auto acquired = acquire_document(api_, pdf, identity);
    if (!acquired) return std::unexpected(std::move(acquired.error()));
    struct Use {
      const PdfiumApi* api;
      KeptDocument* document;
      ~Use() {
        if (document != nullptr) release_document(api, document);
      }
    } opened{api_, *acquired};
    const int count = std::max(api_->get_page_count(opened.document->handle), 0);
    if (page_number == 0 || page_number > static_cast<std::uint32_t>(count)) {
      return std::unexpected(error("Page " + std::to_string(page_number) + " out of bounds (total pages: " +
                                   std::to_string(count) + ")"));
    }
    Page loaded{api_, api_->load_page(opened.document->handle, static_cast<int>(page_number - 1))};
    if (loaded.handle == nullptr) return std::unexpected(error(engine_error_text(api_->get_last_error())));
    size = page_render_size({api_->get_page_width_f(loaded.handle), api_->get_page_height_f(loaded.handle)});
    if (size.width <= 0 || size.height <= 0) {
      return std::unexpected(error("PDFium: page " + std::to_string(page_number) + " has no area to render"));
    }
    // Pixels go into a buffer kept between renders, since a fresh 9 MB allocation per page costs its page faults
    // every time; an unusually large page gets a buffer of its own, freed after it.
    const std::size_t need = static_cast<std::size_t>(size.width) * 4 * static_cast<std::size_t>(size.height);
    if (need <= kReusedBitmapBytes) {
      buffer.bytes = bitmap_buffers().take();
      buffer.kept = true;
    }
    try {
      if (buffer.bytes.size() < need) buffer.bytes.resize(need);
    } catch (const std::bad_alloc&) {
      return std::unexpected(error("PDFium: cannot create a " + std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + " bitmap"));
    }
    pixels = buffer.bytes.data();
    doc = std::exchange(opened.document, nullptr);
    page = std::exchange(loaded.handle, nullptr);
  }

  // A render of its own is done in horizontal bands while other threads already encode the finished rows in
  // strips, so the JPEG costs little more than the last band on top of the rendering. While other renders run,
  // the engine (which takes one thread at a time) is the bottleneck and every band would add to its work: the
  // page is then rendered whole and encoded on this thread, in parallel with the others' engine time.
  struct ActiveRender {
    ActiveRender() : alone(active_renders().fetch_add(1) == 0) {}
    ~ActiveRender() { active_renders().fetch_sub(1); }
    const bool alone;
  } active;
  const int stride = size.width * 4;
  detail::RowGate gate;
  bool saved = false;
  std::thread encoder;
  const int solo_bands = g_solo_bands.load();
  if (active.alone && solo_bands > 1) {
    try {
      encoder = std::thread([&] {
        saved = detail::write_jpeg_file(jpeg, pixels, size.width, size.height, stride, 75, &gate, kEncodeStrips);
      });
    } catch (const std::system_error&) {
      // No thread to spare: render everything first and encode on this thread.
    }
  }
  const int bands = encoder.joinable() ? solo_bands : 1;
  const int band = std::max(kMinBandRows, (size.height + bands - 1) / bands);
  bool rendered = true;
  for (int top = 0; top < size.height && rendered; top += band) {
    const int rows = std::min(band, size.height - top);
    std::lock_guard guard(engine_lock());
    unsigned char* first_row = pixels + static_cast<std::size_t>(top) * stride;
    Handle bitmap = api_->bitmap_create_ex(size.width, rows, kBitmapBgrx, first_row, stride);
    if (bitmap == nullptr) {
      rendered = false;
      break;
    }
    // A new bitmap holds no defined colour; pages without a background would come out black.
    api_->bitmap_fill_rect(bitmap, 0, 0, size.width, rows, 0xFFFFFFFFul);
    // The whole page, shifted up so that this band's rows land in the bitmap; the engine clips the rest.
    api_->render_page_bitmap(bitmap, page, 0, -top, size.width, size.height, 0, 0);
    api_->bitmap_destroy(bitmap);
    gate.publish(top + rows);
  }
  if (!rendered) gate.abandon();
  if (encoder.joinable()) {
    encoder.join();
  } else if (rendered) {
    saved = detail::write_jpeg_file(jpeg, pixels, size.width, size.height, stride, 75);
  }
  close();
  if (!rendered) {
    return std::unexpected(error("PDFium: cannot create a " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " bitmap"));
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

namespace {

using RenderResult = std::shared_future<std::expected<std::filesystem::path, IngestError>>;

// The page images being rendered now, by path, with the result their waiters share; and the folders closed to
// renders (close_page_image_folder).
struct RendersInFlight {
  std::mutex lock;
  std::map<std::string, RenderResult> renders;
  std::vector<std::filesystem::path> closed;
};
RendersInFlight& renders_in_flight() {
  // Never destroyed: a render left running at exit may still reach it.
  static auto* renders = new RendersInFlight;
  return *renders;
}

// Whether `path` names `folder` or lies inside it, by their names alone (both are made from the storage root).
bool lies_in(const std::filesystem::path& folder, const std::filesystem::path& path) {
  const std::filesystem::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// A regular file (not a link) that begins with the JPEG start marker and ends with the end marker. Opened
// without blocking, so that a FIFO in the image's place is passed over (and rendered over) instead of holding
// the worker for good.
bool is_complete_jpeg(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char head[2] = {0, 0}, tail[2] = {0, 0};
  struct stat st {};
  const off_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
  bool ok = size >= 4 && ::pread(fd, head, 2, 0) == 2 && ::pread(fd, tail, 2, size - 2) == 2;
  ::close(fd);
  return ok && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

}  // namespace

std::expected<std::filesystem::path, IngestError> render_pdf_page(const std::filesystem::path& storage_root,
                                                                  const std::filesystem::path& cache_dir,
                                                                  const std::filesystem::path& pdf,
                                                                  std::uint32_t page) {
  std::filesystem::path image = cache_dir / ("page_" + std::to_string(page) + ".jpg");
  // Images are renamed into place whole, but a crash before the data reached the disk can leave an empty or cut
  // file; only a complete JPEG is served again, anything else is rendered anew over it.
  if (is_complete_jpeg(image)) return image;

  // A render of the same image already under way (the page rendered ahead, then asked for) is waited for and its
  // result shared, instead of rendering the page a second time beside it.
  RenderResult shared;
  std::promise<std::expected<std::filesystem::path, IngestError>> promise;
  {
    std::lock_guard lock(renders_in_flight().lock);
    // Checked with the registration, so that a folder closed after it waits for this render instead.
    for (const std::filesystem::path& closed : renders_in_flight().closed) {
      if (lies_in(closed, image)) return std::unexpected(error("page images of " + closed.string() + " were removed"));
    }
    auto& renders = renders_in_flight().renders;
    if (auto found = renders.find(image.native()); found != renders.end()) {
      shared = found->second;
    } else {
      renders.emplace(image.native(), promise.get_future().share());
    }
  }
  if (shared.valid()) return shared.get();

  // Taken out of the registry on every path, so that a later call renders again rather than wait for nothing.
  struct Registered {
    const std::filesystem::path& image;
    ~Registered() {
      std::lock_guard lock(renders_in_flight().lock);
      renders_in_flight().renders.erase(image.native());
    }
  } registered{image};
  std::expected<std::filesystem::path, IngestError> result;
  try {
    result = [&]() -> std::expected<std::filesystem::path, IngestError> {
      // The folder is made only by a registered render: a closed folder, once deleted, is not made again.
      std::error_code ec;
      std::filesystem::create_directories(cache_dir, ec);
      if (ec) return std::unexpected(error(ec.message() + " (os error " + std::to_string(ec.value()) + ")"));
      // It may have been finished by a render that ended between the check above and the registration.
      if (is_complete_jpeg(image)) return image;
      g_renders_begun.fetch_add(1);
      auto pdfium = bind_pdfium(storage_root);
      if (!pdfium) return std::unexpected(std::move(pdfium.error()));
      if (auto rendered = pdfium->render_page_jpeg(pdf, page, image); !rendered) {
        return std::unexpected(std::move(rendered.error()));
      }
      return image;
    }();
  } catch (...) {
    promise.set_exception(std::current_exception());
    throw;
  }
  promise.set_value(result);
  return result;
}

bool close_page_image_folder(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  std::vector<RenderResult> under_way;
  {
    std::lock_guard lock(renders_in_flight().lock);
    renders_in_flight().closed.push_back(folder);
    for (const auto& [image, result] : renders_in_flight().renders) {
      if (lies_in(folder, image)) under_way.push_back(result);
    }
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  bool ended = true;
  for (const RenderResult& result : under_way) {
    if (result.wait_until(until) != std::future_status::ready) ended = false;
  }
  return ended;
}

std::expected<std::string, IngestError> pdf_document_text(const std::filesystem::path& storage_root,
                                                          std::span<const std::byte> pdf) {
  auto pdfium = bind_pdfium(storage_root);
  if (!pdfium) return std::unexpected(std::move(pdfium.error()));
  return pdfium->document_text(pdf);
}

}  // namespace app
