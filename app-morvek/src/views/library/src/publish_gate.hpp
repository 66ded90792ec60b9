#pragma once
// Whether a row of the library list may be published.

#include "app/library_scan/library_scan.hpp"

namespace app {

// The row's publish button is open when the remote configuration loads, the lesson's release verifies
// (`released`, what the scan found in the "releases" folder beside the file) and its generation is ready. The
// configuration is read afresh at every call.
bool publish_gate_open(const LibraryRow& row, bool released);

}  // namespace app
