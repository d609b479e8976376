#pragma once
// The render graph: targets and passes declared against graph resources,
// ordered by the textures they share, recorded each on a deferred context of
// its own and run on the device's job pool.
//
// Thread rules: no lock; its owner uses it from one thread at a time. The GPU
// work of the passes runs on the device's job thread and is joined by wait,
// reset and the destructor.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/device/device_context.h"
#include "backend/device/transient_texture_pool.h"
#include "backend/graph/graph_texture_registry.h"
#include "backend/graph/pass_assembler.h"
#include "backend/graph/pass_builder.h"
#include "backend/graph/pass_resources.h"
#include "backend/pass_base/render_graph_records.h"
#include "base/image.h"

namespace ostrel::backend {

class DeviceDX11;
class GraphicsPipeline;
class SwapChainDX11;
class Texture;

// Pixel format and size of one graph texture.
struct ResourceDesc {
  utils::pixel::Format format;
  utils::ImgSize size;
};

// The futures of every pass submitted since the last join.
class PassSubmissions {
public:
  void add(std::future<void> submission) { futures_.push_back(std::move(submission)); }
  // Waits for all of them, in submission order, and forgets them; the first failure, if any.
  std::exception_ptr join();
  std::size_t size() const { return futures_.size(); }

private:
  std::vector<std::future<void>> futures_;
};

class IRenderGraph {
public:
  using Setup = std::function<void(IPassBuilder&, PassData&)>;
  using Execute = std::function<void(const PassData&, RenderPassResource&, IDeviceContext<1>&)>;

  virtual ~IRenderGraph() = default;
  // std::out_of_range "invalid map<K, T> key" for an id the graph does not hold.
  virtual ResourceDesc resource_desc(const std::uint32_t& id) = 0;
  // Runs `setup` now, declaring the pass's accesses; `execute` records the pass at execution.
  // A name already present reuses its entry and replaces its pipeline and execute callable.
  virtual PassData add_pass(std::string_view name, const Setup& setup, const Execute& execute,
                            const std::shared_ptr<GraphicsPipeline>& pipeline) = 0;
  // The swap chain's back buffer as colour and its depth texture; neither is a pass input.
  virtual RenderGraphTarget& add_swap_chain_target(SwapChainDX11& swap_chain) = 0;
  // Existing textures as a target; colours need the render-target binding, depth the depth-stencil one.
  virtual RenderGraphTarget& add_target(const std::vector<std::shared_ptr<Texture>>& colours,
                                        std::optional<std::shared_ptr<Texture>> depth) = 0;
  virtual RenderGraphTarget& add_target(const std::shared_ptr<Texture>& colour) = 0;
  // Execution order and pooled textures for the intermediate ones.
  virtual void compile() = 0;
  // Records and submits every pass in the compiled order.
  virtual void execute() = 0;
  // Joins everything submitted, clears the passes and textures, then rethrows the first failure.
  virtual void reset() = 0;
  // Joins every submitted pass; rethrows the first failure among them.
  virtual void wait() = 0;
};

class RenderGraph : public IRenderGraph {
public:
  explicit RenderGraph(DeviceDX11& device);
  ~RenderGraph() override;
  RenderGraph(const RenderGraph&) = delete;
  RenderGraph& operator=(const RenderGraph&) = delete;

  ResourceDesc resource_desc(const std::uint32_t& id) override;
  PassData add_pass(std::string_view name, const Setup& setup, const Execute& execute,
                    const std::shared_ptr<GraphicsPipeline>& pipeline) override;
  RenderGraphTarget& add_swap_chain_target(SwapChainDX11& swap_chain) override;
  RenderGraphTarget& add_target(const std::vector<std::shared_ptr<Texture>>& colours,
                                std::optional<std::shared_ptr<Texture>> depth) override;
  RenderGraphTarget& add_target(const std::shared_ptr<Texture>& colour) override;
  void compile() override;
  void execute() override;
  void reset() override;
  void wait() override;

  const TargetTable& target_table() const { return targets_; }
  const GraphTextureRegistry& registry() const { return registry_; }
  const PassTable& passes() const { return passes_; }
  const PassBuilder& builder() const { return builder_; }
  const PassAssembler& assembler() const { return assembler_; }
  PassSubmissions& submissions() { return submissions_; }

private:
  TargetTable targets_;
  DeviceDX11* device_;
  TransientTexturePool pool_;
  GraphTextureRegistry registry_;
  PassTable passes_;
  PassBuilder builder_;
  PassAssembler assembler_;
  PassSubmissions submissions_;
};

} // namespace ostrel::backend
