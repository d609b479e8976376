/*
 * Runs GPU passes in an order worked out from the textures they share. The builder and the
 * assembler work on one registry and one target table, so what add_pass declares is what compile
 * orders. execute records the passes in that order and keeps their futures, whose failures surface
 * when they are joined. The calls therefore go targets and passes, compile, execute, then wait or
 * reset.
 */
#include "backend/graph/render_graph.h"

#include <stdexcept>

#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/swap_chain_dx11.h"

namespace ostrel::backend {

namespace {

// True when the device's record of `texture` carries `flag` among its bind flags.
bool has_bind_flag(DeviceDX11& device, const Texture& texture, std::uint32_t flag) {
  // A texture without a native record counts as lacking the flag, so add_target refuses it.
  const auto native = device.textures.native(texture.id);
  return native && (native->desc().BindFlags & flag) != 0;
}

} // namespace

// The builder and the assembler are given addresses of members declared before them, so the graph
// must stay where it was built.
RenderGraph::RenderGraph(DeviceDX11& device)
    : device_(&device), pool_(device.textures), registry_(device.textures), builder_(&targets_, &passes_, &registry_),
      assembler_(device_, &pool_, &registry_, &targets_) {}

RenderGraph::~RenderGraph() {
  // Pending passes still read their entries; a failure cannot leave a destructor.
  if (const std::exception_ptr failure = submissions_.join()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      get_device_logger()->error("Render graph pass failed: {}", e.what());
    } catch (...) {
      get_device_logger()->error("Render graph pass failed");
    }
  }
}

ResourceDesc RenderGraph::resource_desc(const std::uint32_t& id) {
  const utils::ImageMetaData& meta = map_at(registry_.entries(), id).desc.meta;
  return {meta.format, meta.size};
}

PassData RenderGraph::add_pass(std::string_view name, const Setup& setup, const Execute& execute,
                               const std::shared_ptr<GraphicsPipeline>& pipeline) {
  const std::string key(name);
  // A repeated name finds its old entry, and setup works on the data already there: one name
  // declared twice is one pass whose data went through both setups.
  RenderPassWrap& pass = passes_.try_emplace(key, device_, &registry_).first->second;
  builder_.set_current_pass(key);
  setup(builder_, pass.data);
  builder_.clear_current_pass();
  pass.pipeline = pipeline;
  // An empty callable is stored as null; a wrapper around it would look callable and throw
  // std::bad_function_call when run.
  if (execute) {
    pass.exec = [execute](const PassData& data, RenderPassResource& resources, DeferredContextImpl& context) {
      execute(data, resources, context);
    };
  } else {
    pass.exec = nullptr;
  }
  return pass.data;
}

RenderGraphTarget& RenderGraph::add_swap_chain_target(SwapChainDX11& swap_chain) {
  RenderGraphTarget& target = targets_.create_entry();
  target.colours.push_back(registry_.import_texture(swap_chain.get_back_buffer()));
  target.depth = registry_.import_texture(swap_chain.get_depth_texture());
  return target;
}

// Tokens take the colours in their given order, then the depth: two colours and a depth give
// three. An engaged depth must hold a texture, as it is dereferenced at once; std::nullopt means
// none.
RenderGraphTarget& RenderGraph::add_target(const std::vector<std::shared_ptr<Texture>>& colours,
                                           std::optional<std::shared_ptr<Texture>> depth) {
  RenderGraphTarget& target = targets_.create_entry();
  for (const auto& colour : colours) {
    if (!has_bind_flag(*device_, *colour, platform::D3D11_BIND_RENDER_TARGET)) {
      get_device_logger()->error("DX 11 Col Texture {} not Render Target", colour->id);
      throw std::runtime_error("Dx 11 Col Texture not render Target");
    }
    const ResourceToken token = registry_.import_texture(colour);
    target.tokens.push_back(token);
    target.colours.push_back(token);
  }
  if (depth) {
    if (!has_bind_flag(*device_, **depth, platform::D3D11_BIND_DEPTH_STENCIL)) {
      get_device_logger()->error("DX 11 Dep Texture {} not Depth Stencil Texture", (*depth)->id);
      throw std::runtime_error("Dx 11 Dep Texture not Depth Stencil Texture");
    }
    const ResourceToken token = registry_.import_texture(*depth);
    target.tokens.push_back(token);
    target.depth = token;
  }
  return target;
}

RenderGraphTarget& RenderGraph::add_target(const std::shared_ptr<Texture>& colour) {
  return add_target(std::vector<std::shared_ptr<Texture>>{colour}, std::nullopt);
}

void RenderGraph::compile() {
  assembler_.compile(builder_, passes_);
  assembler_.allocate_transients();
}

// reset empties the pass table without touching the assembler's order, so compile must run again
// before the next execute; map_at throws for a name the table lacks.
void RenderGraph::execute() {
  for (const std::string& name : assembler_.order()) {
    auto context = std::make_shared<DeferredContextImpl>(*device_);
    RenderPassWrap& pass = map_at(passes_, name);
    submissions_.add(pass.execute(context));
  }
}

// Goes on after a failure so that no pass is left unjoined: if the second and third of three fail,
// the second's exception is returned and the third's dropped.
std::exception_ptr PassSubmissions::join() {
  std::exception_ptr first;
  for (std::future<void>& submission : futures_) {
    if (!submission.valid()) {
      continue;
    }
    try {
      submission.get();
    } catch (...) {
      if (!first) {
        first = std::current_exception();
      }
    }
  }
  futures_.clear();
  return first;
}

void RenderGraph::wait() {
  if (const std::exception_ptr failure = submissions_.join()) {
    std::rethrow_exception(failure);
  }
}

// Joins first because running passes still read what is cleared here, and rethrows last so that a
// failed pass still leaves the graph emptied.
void RenderGraph::reset() {
  const std::exception_ptr failure = submissions_.join();
  registry_.reset();
  passes_.clear();
  builder_.reset();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

} // namespace ostrel::backend
