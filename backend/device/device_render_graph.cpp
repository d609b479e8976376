/*
 * Gives each caller a new render graph of its own, built on this device.
 */
#include "backend/device/device_dx11.h"
#include "backend/graph/render_graph.h"

namespace ostrel::backend {

std::shared_ptr<IRenderGraph> DeviceDX11::create_render_graph() { return std::make_shared<RenderGraph>(*this); }

} // namespace ostrel::backend
