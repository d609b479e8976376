/*
 * Records one graph pass on a deferred context and submits it, turning the pass's tokens into
 * textures through the registry. The order is fixed: begin, pipeline source, target binding, the
 * pass's own callable, end, submit. The callable receives its inputs through an object filled just
 * before it runs, which hands out textures only for tokens listed in the pass's input.
 */
#include "backend/graph/pass_resources.h"

#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/graph/graph_texture_registry.h"

namespace ostrel::backend {

namespace {

class RenderPassResourceI : public RenderPassResource {
public:
  struct Entry {
    std::shared_ptr<Texture> texture;
    std::uint32_t id = 0;
    std::string name;
  };

  // Looks every input token up once. A null texture still gets an entry, so get_textures leaves it
  // out silently instead of logging its token as absent.
  RenderPassResourceI(const GraphTextureRegistry& registry, const RenderGraphResource& input) {
    entries_.reserve(input.tokens.size());
    for (const ResourceToken& token : input.tokens) {
      entries_.push_back({registry.get_texture(token), token.id, token.name});
    }
  }

  std::vector<std::pair<std::string, std::shared_ptr<Texture>>>
  get_textures(const RenderGraphResource& resource) override {
    std::vector<std::pair<std::string, std::shared_ptr<Texture>>> result;
    for (const ResourceToken& token : resource.tokens) {
      // Matching goes by id alone, and the name returned is the one from the pass's input: with
      // input (7, "a"), asking for (7, "b") yields "a". Since tokens can be left out, positions in
      // the result need not line up with those in the request.
      const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == token.id; });
      if (it == entries_.end()) {
        get_device_logger()->error("Token id {} {} not present ", token.id, token.name);
      } else if (it->texture) {
        result.emplace_back(it->name, it->texture);
      }
    }
    return result;
  }

private:
  std::vector<Entry> entries_;
};

} // namespace

std::future<void> RenderPassWrap::execute(std::shared_ptr<DeferredContextImpl>& context) {
  try {
    return record(*context);
  } catch (...) {
    // A begun recording holds a device slot until the context goes; dropping
    // it here keeps later passes from waiting for that slot forever.
    context.reset();
    throw;
  }
}

std::future<void> RenderPassWrap::record(DeferredContextImpl& context) {
  context.begin();
  // The lambda keeps `this` and reads the member when called, so this object must stay in place
  // while the context can still call it.
  context.set_pipeline_source([this] { return pipeline; });
  // Without a pipeline no target is bound and the callable is not run, yet the empty recording is
  // still ended and submitted, so the caller gets a future either way.
  if (!pipeline) {
    get_device_logger()->warn("Render Pass with Empty G Pipeline Called");
    context.end();
    return context.submit();
  }
  const auto native = platform::com_ptr<platform::ID3D11DeviceContext>::copy(context.native_context());
  std::vector<std::shared_ptr<Texture>> colours;
  colours.reserve(data.target.colours.size());
  for (const ResourceToken& token : data.target.colours) {
    colours.push_back(registry->get_texture(token));
  }
  const std::shared_ptr<Texture> depth = data.target.depth ? registry->get_texture(*data.target.depth) : nullptr;
  PassTargetBinder(*device, pipeline, state).bind_targets(native, colours, depth);

  RenderPassResourceI resources(*registry, data.input);
  if (exec) {
    get_device_logger()->debug("Executing {} Pass", number);
    exec(data, resources, context);
  }
  context.end();
  return context.submit();
}

} // namespace ostrel::backend
