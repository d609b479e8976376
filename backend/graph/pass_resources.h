#pragma once
// One render-graph pass as the graph stores it, and the view of its input
// textures that its execute callable receives. Used by the thread that
// executes the graph; no lock.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/pass_base/pass_target_binder.h"
#include "backend/pass_base/render_graph_records.h"

namespace ostrel::backend {

class DeviceDX11;
class DeferredContextImpl;
class GraphicsPipeline;
class GraphTextureRegistry;
class Texture;

// The input textures of one running pass.
class RenderPassResource {
public:
  virtual ~RenderPassResource() = default;
  // The textures of `resource` that are inputs of this pass, as (name, texture); others are logged and left out.
  virtual std::vector<std::pair<std::string, std::shared_ptr<Texture>>>
  get_textures(const RenderGraphResource& resource) = 0;
};

class RenderPassWrap {
public:
  using Exec = std::function<void(const PassData&, RenderPassResource&, DeferredContextImpl&)>;

  RenderPassWrap(DeviceDX11* device, GraphTextureRegistry* registry) : device(device), registry(registry) {}

  // Records the pass on `context` (new, not begun) and submits it. On a failure the
  // context is released here, so its recording slot goes back, and the failure is rethrown.
  std::future<void> execute(std::shared_ptr<DeferredContextImpl>& context);

  DeviceDX11* device;
  GraphTextureRegistry* registry;
  std::uint32_t number = 0;
  PassRenderState state{};
  PassData data;
  std::shared_ptr<GraphicsPipeline> pipeline;
  Exec exec;

private:
  std::future<void> record(DeferredContextImpl& context);
};

// The graph's passes by name.
using PassTable = std::map<std::string, RenderPassWrap>;

} // namespace ostrel::backend
