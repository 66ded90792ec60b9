#pragma once

#include <memory>
#include <string>

namespace app {

// The error of book ingest: an owned message with an optional cause beneath it (an I/O or text-decoding failure
// written as an IngestError of its own, or another ingest step's error). text() is the outermost message alone;
// callers put it after their own prefix.
struct IngestError {
  std::string message;
  std::shared_ptr<const IngestError> cause;

  [[nodiscard]] const std::string& text() const { return message; }

  // An error whose message is `message` and whose cause is `inner`.
  [[nodiscard]] static IngestError wrap(std::string message, IngestError inner);
};

}  // namespace app
