// What assistive technology would be told about the frame's widgets. Nothing is
// published to the desktop on this platform; the tree is recorded per frame so tests
// (and a future bridge) can find widgets by role and label, and an injected
// ev::AccessAction activates a widget as a click would.
#pragma once

#include "ui/geom.h"
#include "ui/id.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class AccessRole : uint8_t { Button, Label, Link, TextField, Window, MenuItem, Separator, Tooltip };

struct AccessNode {
    Id id;
    AccessRole role = AccessRole::Label;
    std::string label;
    Rect rect;
    bool clickable = false;  // answers the Click action
};

class AccessTree {
  public:
    void clear() { nodes_.clear(); }
    void add(AccessNode node) { nodes_.push_back(std::move(node)); }
    const std::vector<AccessNode>& nodes() const { return nodes_; }
    // The first node with this role and label, in frame order.
    std::optional<AccessNode> find(AccessRole role, std::string_view label) const {
        for (const AccessNode& n : nodes_)
            if (n.role == role && n.label == label) return n;
        return std::nullopt;
    }

  private:
    std::vector<AccessNode> nodes_;
};

}  // namespace ui
