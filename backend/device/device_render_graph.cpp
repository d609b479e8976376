#include "backend/device/device_dx11.h"

#include <stdexcept>

namespace ostrel::backend {

std::shared_ptr<IRenderGraph> DeviceDX11::create_render_graph() {
  throw std::logic_error("render graph not available");
}

} // namespace ostrel::backend
