#include "backend/device/device_object_makers.h"

#include <atomic>

namespace ostrel::backend {

namespace {

// Constant-initialised, so installers running in other libraries' static
// initialisers never see them unconstructed.
constinit std::atomic<RenderGraphMaker> graph_maker{nullptr};
constinit std::atomic<RenderPassSystemMaker> pass_system_maker{nullptr};

} // namespace

void install_render_graph_maker(RenderGraphMaker maker) { graph_maker.store(maker); }
void install_render_pass_system_maker(RenderPassSystemMaker maker) { pass_system_maker.store(maker); }
RenderGraphMaker render_graph_maker() { return graph_maker.load(); }
RenderPassSystemMaker render_pass_system_maker() { return pass_system_maker.load(); }

} // namespace ostrel::backend
