#pragma once
// Whether a row of the library list may be published, and what its publish button says about it.

#include "app/library_scan/library_scan.hpp"

namespace app {

struct PublishGate {
  bool open = false;
  const char* title = nullptr;  // the button's tooltip: what it does, or what publishing still needs
};

// The row's publish button is open when the remote configuration loads, the lesson's release verifies
// (`released`, what the scan found in the "releases" folder beside the file) and its generation is ready. A closed
// button names what is missing: a Ready lesson or the configuration, or, with both there, the approved release.
// The configuration is read afresh at every call.
PublishGate publish_gate(const LibraryRow& row, bool released);

}  // namespace app
