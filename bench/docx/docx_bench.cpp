// DOCX to text of a generated 200-page document, side by side with `pandoc -t markdown` on the same file, and the
// peak memory of reading a small document that carries large images.
// Prints "figure ..." and "ratio ..." lines; the ratio is pandoc's time over ours (above 1: we are faster).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ingest/docx_text.hpp"
#include "app/ingest/zip_package.hpp"
#include "docx_fixture.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 200;

const char* kWords[] = {"lesson", "energy", "plant", "light", "water", "cell", "growth", "sun", "leaf", "root",
                        "sugar", "oxygen", "carbon", "reaction", "process", "green", "chlorophyll", "student",
                        "teacher", "example", "question", "answer", "thực", "vật", "ánh", "sáng"};

std::string words(unsigned& seed, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (i > 0) s += ' ';
    s += kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)];
  }
  return s;
}

std::string run(const std::string& text, const char* props = "") {
  return std::string("<w:r><w:rPr>") + props + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// About one printed page: a heading, five paragraphs of mixed runs, a list, and every fifth page a table.
std::string page(int n, unsigned& seed) {
  std::string x = "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(n % 3 + 1) +
                  "\"/></w:pPr>" + run("Section " + std::to_string(n) + " " + words(seed, 3)) + "</w:p>";
  for (int p = 0; p < 5; ++p) {
    x += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:jc w:val=\"left\"/></w:pPr>";
    x += run(words(seed, 30) + " ") + run(words(seed, 3), "<w:b/>") + run(" " + words(seed, 25) + " ") +
         run(words(seed, 2), "<w:i/>") + run(" " + words(seed, 20) + ".");
    x += "</w:p>";
  }
  for (int i = 0; i < 4; ++i) {
    x += "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>"
         "</w:numPr></w:pPr>" + run(words(seed, 8)) + "</w:p>";
  }
  if (n % 5 == 0) {
    x += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
         "<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
    for (int r = 0; r < 4; ++r) {
      x += "<w:tr>";
      for (int c = 0; c < 3; ++c) x += "<w:tc><w:p>" + run(words(seed, 2)) + "</w:p></w:tc>";
      x += "</w:tr>";
    }
    x += "</w:tbl>";
  }
  return x;
}

std::vector<std::byte> make_document() {
  unsigned seed = 7;
  std::string body;
  for (int n = 1; n <= kPages; ++n) body += page(n, seed);
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  std::vector<app::ZipEntry> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/word/numbering.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
       "Target=\"numbering.xml\"/></Relationships>"},
      {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + ns +
                                "><w:body>" + body + "</w:body></w:document>"},
      {"word/numbering.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering " + ns +
           "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
           "w:val=\"bullet\"/><w:lvlText w:val=\"\u2022\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
           "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>"},
  };
  auto bytes = app::write_zip(entries, app::ZipMethod::Deflate);
  if (!bytes) {
    std::fprintf(stderr, "docx_bench: cannot build the document: %s\n", bytes.error().c_str());
    std::exit(1);
  }
  return *bytes;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Wall time of one pandoc run in milliseconds, or a negative value when pandoc cannot be run.
double time_pandoc(const fs::path& docx) {
  std::vector<std::string> args = {"pandoc", "-f", "docx", "-t", "markdown", "-o", "/dev/null", docx.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pandoc", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Three pages of text with 300 MiB of images that deflate to about a megabyte. Measured first, while the process
// is still small: its peak memory then bounds what reading the package cost.
int measure_images() {
  unsigned seed = 11;
  std::string body;
  for (int n = 1; n <= 3; ++n) body += page(n, seed);
  const auto package = app::testing::raw_zip(
      {app::testing::stored_entry("word/document.xml", app::testing::document_xml(body)),
       app::testing::zeros_entry("word/media/image1.png", 150ull << 20),
       app::testing::zeros_entry("word/media/image2.png", 150ull << 20)});
  auto text = app::ingest_docx(package);
  const double peak = peak_rss_mb();
  if (!text || text->find("**") == std::string::npos) {
    std::fprintf(stderr, "docx_bench: the image package lost its text or its emphasis\n");
    return 1;
  }
  std::printf("figure docx_images_package_bytes %zu bytes\n", package.size());
  std::printf("figure docx_images_body_bytes %zu bytes\n", app::testing::document_xml(body).size());
  std::printf("figure docx_images_process_peak_memory %.1f MB\n", peak);
  return 0;
}

}  // namespace

int main() {
  if (int failed = measure_images()) return failed;
  const std::vector<std::byte> docx = make_document();
  const fs::path file = fs::temp_directory_path() / ("docx-bench-" + std::to_string(::getpid()) + ".docx");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(docx.data()),
                                              static_cast<std::streamsize>(docx.size()));

  std::vector<double> ours;
  std::size_t text_size = 0;
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    std::ifstream in(file, std::ios::binary);  // read from disk each time, as pandoc does
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto text = app::ingest_docx(std::as_bytes(std::span(bytes)));
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!text) {
      std::fprintf(stderr, "docx_bench: %s\n", text.error().text().c_str());
      return 1;
    }
    text_size = text->size();
  }
  const double ours_ms = median(ours);
  std::printf("figure docx_package_bytes %zu bytes\n", docx.size());
  std::printf("figure docx_text_bytes %zu bytes\n", text_size);
  std::printf("figure docx_to_text_200_pages %.2f ms\n", ours_ms);

  std::vector<double> peer;
  for (int i = 0; i < 3; ++i) {
    const double ms = time_pandoc(file);
    if (ms < 0) break;
    peer.push_back(ms);
  }
  fs::remove(file);
  if (peer.empty()) {
    std::fprintf(stderr, "docx_bench: pandoc could not be run; no ratio\n");
    return 0;
  }
  const double pandoc_ms = median(peer);
  std::printf("figure pandoc_markdown_200_pages %.2f ms\n", pandoc_ms);
  std::printf("ratio docx_to_text_vs_pandoc %.1f\n", pandoc_ms / ours_ms);
  return 0;
}
