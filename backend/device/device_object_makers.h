#pragma once
// Makers of the objects the device hands out but the layers above it define
// (the render graph, the standalone pass system). Each of those layers
// installs its maker from a static initialiser of its own library; the
// library's target links every user with that file kept (-u on its anchor).
//
// Thread rules: makers are installed before main; reads may come from any
// thread afterwards. A missing maker is null.
#include <memory>

namespace ostrel::backend {

class DeviceDX11;
class IRenderGraph;
class IRenderPassSystem;

using RenderGraphMaker = std::shared_ptr<IRenderGraph> (*)(DeviceDX11& device);
using RenderPassSystemMaker = std::shared_ptr<IRenderPassSystem> (*)(DeviceDX11& device);

// Later installs replace earlier ones.
void install_render_graph_maker(RenderGraphMaker maker);
void install_render_pass_system_maker(RenderPassSystemMaker maker);
RenderGraphMaker render_graph_maker();
RenderPassSystemMaker render_pass_system_maker();

} // namespace ostrel::backend
