#include "publish_gate.hpp"

#include <variant>

#include "app/appwrite/config.hpp"

namespace app {

bool publish_gate_open(const LibraryRow& row, bool released) {
  const bool ready = std::holds_alternative<GenerationReady>(row.generation_state);
  const bool configured = static_cast<bool>(appwrite::load_remote_config());
  return ready && configured && released;
}

}  // namespace app
