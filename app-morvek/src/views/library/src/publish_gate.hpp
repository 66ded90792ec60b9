#pragma once
// Whether a row of the library list may be published.

#include "app/library_scan/library_scan.hpp"

namespace app {

// True when the "releases" folder beside the row's file holds a release record of the row's lesson that
// verifies and carries exactly the lesson the file holds now (by content hash). Every failure answers false.
bool lesson_release_verified(const LibraryRow& row);

// The row's publish button is open when the remote configuration loads, the lesson's release verifies and its
// generation is ready. Evaluated afresh at every call.
bool publish_gate_open(const LibraryRow& row);

}  // namespace app
