#pragma once
// The records a render graph names its textures, inputs and targets by.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::backend {

// The handle of one graph texture: its id in the graph's texture registry and its name.
struct ResourceToken {
  std::uint32_t id = 0;
  std::string name;
};

// What a pass samples: the textures it stands for and its target-table id (0 when never registered).
class RenderGraphResource {
public:
  RenderGraphResource() = default;
  RenderGraphResource(const RenderGraphResource&) = default;
  RenderGraphResource(RenderGraphResource&&) = default;
  RenderGraphResource& operator=(const RenderGraphResource&) = default;
  RenderGraphResource& operator=(RenderGraphResource&&) = default;
  virtual ~RenderGraphResource() = default;

  std::vector<ResourceToken> tokens;
  std::uint32_t id = 0;
};

// What a pass draws into: colour textures in render-target slot order and an optional depth-stencil texture.
class RenderGraphTarget : public RenderGraphResource {
public:
  std::vector<ResourceToken> colours;
  std::optional<ResourceToken> depth;
};

// A pass's declared input and target.
struct PassData {
  RenderGraphResource input;
  RenderGraphTarget target;
};

// The graph's targets by id. Entries stay until the graph goes, so references to them remain valid.
struct TargetTable {
  std::map<std::uint32_t, RenderGraphTarget> targets;
  std::uint32_t counter = 0;
  std::vector<std::function<void(RenderGraphTarget&)>> listeners;

  // Makes a new default entry under the next id; listeners see it before its id is set.
  RenderGraphTarget& create_entry() {
    const std::uint32_t new_id = ++counter;
    RenderGraphTarget& entry = targets[new_id];
    for (const auto& listener : listeners) {
      listener(entry);
    }
    entry.id = new_id;
    return entry;
  }
};

} // namespace ostrel::backend
