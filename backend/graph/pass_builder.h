#pragma once
// What a pass's set-up callable declares through: the target it creates, the
// resources it reads and the targets it writes. Every declaration becomes a
// usage record per graph resource, which compilation turns into ordering
// edges and texture lifetimes. Used by the thread that builds the graph; no lock.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/device/resource_handles.h"
#include "backend/graph/pass_resources.h"
#include "backend/pass_base/render_graph_records.h"
#include "base/image.h"

namespace ostrel::backend {

class GraphTextureRegistry;

// A new render target: `color_count` colour attachments and at most one depth attachment, all of `size`.
struct AttachmentDesc {
  utils::ImgSize size;
  utils::pixel::Format color_format;
  std::uint32_t color_count = 0;
  texture::sample_bits color_samples = texture::sample_bits::one;
  utils::pixel::Format depth_format;
  std::uint32_t depth_count = 0;
  texture::sample_bits depth_samples = texture::sample_bits::one;
  texture::target_type target_type = texture::target_type::texture_2D;
};

// One access of a resource; `sequence` grows with declaration order among the accesses of that resource.
struct PassAccess {
  std::uint32_t sequence = 0;
  std::string pass;
};

struct ResourceUsage {
  std::uint32_t resource = 0;
  std::optional<std::string> creator;
  std::vector<PassAccess> readers;
  std::vector<PassAccess> writers;
};

// Declarations are valid only inside a set-up callable of the graph's add_pass.
class IPassBuilder {
public:
  virtual ~IPassBuilder() = default;
  // A new target of freshly entered textures, named "{pass}_c_{i}" and "{pass}_d_0".
  virtual RenderGraphTarget& add_attachments(const AttachmentDesc& desc, const PassRenderState& state) = 0;
  // Reads every input; the result is a new resource holding all their tokens.
  virtual RenderGraphResource read(const std::vector<RenderGraphResource>& inputs) = 0;
  virtual RenderGraphResource read(std::span<const RenderGraphResource> inputs) = 0;
  virtual RenderGraphResource read(const RenderGraphResource& resource) = 0;
  // Declares that the current pass renders into `target` with `state`.
  virtual RenderGraphTarget write(const RenderGraphTarget& target, const PassRenderState& state) = 0;
};

class PassBuilder : public IPassBuilder {
public:
  PassBuilder(TargetTable* targets, PassTable* passes, GraphTextureRegistry* registry)
      : targets_(targets), passes_(passes), registry_(registry) {}

  // Throws std::invalid_argument for an unsuitable pixel type and
  // excpt::InvalidConfigError for more than one depth attachment (both logged).
  RenderGraphTarget& add_attachments(const AttachmentDesc& desc, const PassRenderState& state) override;
  RenderGraphResource read(const std::vector<RenderGraphResource>& inputs) override;
  RenderGraphResource read(std::span<const RenderGraphResource> inputs) override;
  RenderGraphResource read(const RenderGraphResource& resource) override;
  RenderGraphTarget write(const RenderGraphTarget& target, const PassRenderState& state) override;

  void set_current_pass(std::string name) { current_pass_ = std::move(name); }
  void clear_current_pass() { current_pass_.reset(); }
  const std::optional<std::string>& current_pass() const { return current_pass_; }
  const std::vector<ResourceUsage>& usages() const { return usages_; }
  // Forgets the current pass and every usage record.
  void reset();

private:
  const std::string& pass_name() const;
  void store_state(const PassRenderState& state);
  void record_access(std::uint32_t resource, bool write);

  TargetTable* targets_;
  PassTable* passes_;
  GraphTextureRegistry* registry_;
  std::optional<std::string> current_pass_;
  std::vector<ResourceUsage> usages_;
};

} // namespace ostrel::backend
