/*
 * Nests one error inside another, keeping the cause as shared immutable data.
 */
#include "app/ingest/ingest_error.hpp"

namespace app {

IngestError IngestError::wrap(std::string message, IngestError inner) {
  return IngestError{std::move(message), std::make_shared<const IngestError>(std::move(inner))};
}

}  // namespace app
