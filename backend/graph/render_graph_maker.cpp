#include "backend/device/device_dx11.h"
#include "backend/device/device_object_makers.h"
#include "backend/graph/render_graph.h"

namespace ostrel::backend {

namespace {

std::shared_ptr<IRenderGraph> make_render_graph(DeviceDX11& device) { return std::make_shared<RenderGraph>(device); }

const bool installed = (install_render_graph_maker(&make_render_graph), true);

} // namespace

} // namespace ostrel::backend

// What the graph's users are linked with -u on: it keeps this file, and so
// the installation above, in every program that links the graph.
extern "C" bool kelvo_render_graph_maker() { return ostrel::backend::installed; }
