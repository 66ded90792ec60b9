#pragma once
// Stand-ins for LibreOffice and fc-match: small shell scripts written by the tests, started like the real
// programs. Each conversion run appends "<first argument> <HOME>" to the file `log`.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/book/preview/preview_conversion.hpp"
#include "testing/env.hpp"

namespace app::testing {

namespace fs = std::filesystem;

// What the stand-in does with a conversion request; `pdf` is copied to where LibreOffice writes its output.
inline std::string produce_pdf(const fs::path& pdf) {
  return "name=$(basename \"$input\"); cp '" + pdf.string() + "' \"$outdir/${name%.*}.pdf\"";
}

inline fs::path write_script(const fs::path& path, std::string_view body) {
  testing_support::write_text(path, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// A LibreOffice stand-in in `dir`: "--version" prints `version`, a conversion runs `conversion` with $input and
// $outdir set from its arguments.
inline fs::path stand_in_libreoffice(const fs::path& dir, std::string_view conversion,
                                     std::string_view version = "LibreOffice 0.0 stand-in") {
  const fs::path log = dir / "log";
  return write_script(dir / "libreoffice",
                      "if [ \"$1\" = --version ]; then echo '" + std::string(version) + "'; exit 0; fi\n"
                      "echo \"$1 $HOME\" >> '" + log.string() + "'\n"
                      "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && outdir=\"$2\"; shift; done\n"
                      "input=\"$1\"\n" + std::string(conversion));
}

inline ConverterOptions stand_in_options(const fs::path& dir, std::string_view conversion,
                                         std::string_view version = "LibreOffice 0.0 stand-in") {
  ConverterOptions options;
  options.libreoffice = stand_in_libreoffice(dir, conversion, version).string();
  options.fc_match = write_script(dir / "fc-match", "printf 'Noto Sans'").string();
  return options;
}

}  // namespace app::testing
