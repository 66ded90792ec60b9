#pragma once
// The titled white card around each of the composer's sections. Its id is what the composer's sheet selects on
// (section[id="scope"] and the like).

#include <string>

#include "ui/component.hpp"

namespace app {

struct SectionProps {
  std::string id;
  std::string title;
  ui::Children children;

  bool operator==(const SectionProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
