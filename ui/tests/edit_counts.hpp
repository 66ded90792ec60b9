#pragma once
// The diff tests' tally of edit batches: element creations, inserts, removes, clears and text rewrites.

#include <vector>

#include "ui/edit.hpp"

namespace ui_test {

struct Counts {
  int creates = 0, inserts = 0, removes = 0, clears = 0, texts = 0;
};

inline Counts count(const std::vector<ui::EditBatch>& batches) {
  Counts c;
  for (const auto& b : batches) {
    for (const auto& e : b) {
      c.creates += e.op == ui::Op::CreateElement;
      c.inserts += e.op == ui::Op::Insert;
      c.removes += e.op == ui::Op::Remove;
      c.clears += e.op == ui::Op::Clear;
      c.texts += e.op == ui::Op::SetText;
    }
  }
  return c;
}

}  // namespace ui_test
