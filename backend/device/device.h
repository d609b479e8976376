#pragma once
// The device: root of the GPU device layer. Everything else of the layer is
// made through it. A process has the main device and, while the external
// presentation window exists, a second independent one.
//
// Thread rules: the device is created and destroyed on one thread; its
// factory operations may be called from any thread.
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel::backend {

template <int N> class IDeviceContext;
class ISurfaceContext;
class ISwapChain;
class IRenderGraph;
class IRenderPassSystem;

// How a device is made.
struct DeviceOptions {
  // The platform's debug layer (Vulkan validation here) checks every call;
  // its messages are counted by debug_messages(). Slow; for tests and tools.
  bool debug = false;
};

struct ApiInfo {
  std::int32_t version = 0;
  std::string name;
};

class Device {
public:
  virtual ~Device() = default;
  // True for the whole life of the device (its job executor runs).
  virtual bool jobs_pending() = 0;
  // A new immediate context over this device.
  virtual std::shared_ptr<IDeviceContext<0>> create_immediate_context() = 0;
  // A new deferred context, not begun; it takes a recording slot at begin.
  virtual std::shared_ptr<IDeviceContext<1>> create_deferred_context() = 0;
  // A new render graph over this device.
  virtual std::shared_ptr<IRenderGraph> create_render_graph() = 0;
  // Makes standalone passes, each recorded on its own deferred context.
  virtual std::shared_ptr<IRenderPassSystem> create_render_pass_system() = 0;
  virtual std::uint32_t api_minor_version() = 0;
  virtual ApiInfo api_info() = 0;
  // A swap chain for a window surface of this layer; empty (and logged) for
  // any other ISurfaceContext implementation.
  virtual std::shared_ptr<ISwapChain> create_swap_chain(ISurfaceContext* surface) = 0;

  // Frames of GPU work. end_frame marks everything submitted before it (passes and copies
  // still waiting for the job thread included) as one frame and gives its number, from 1;
  // wait_frame blocks until the GPU has finished that frame and all before it (0, an
  // unknown number and a lost device return at once); completed_frame is the newest
  // finished one. A device without a GPU queue has no frames: 0, and nothing to wait for.
  virtual std::uint64_t end_frame() { return 0; }
  virtual void wait_frame(std::uint64_t frame) { static_cast<void>(frame); }
  virtual std::uint64_t completed_frame() { return 0; }
  // Whether the debug layer runs, and the messages it reported since the device was made.
  virtual bool debug_enabled() { return false; }
  virtual std::uint64_t debug_messages() { return 0; }
};

// A device on the preferred adapter. Failures: excpt::ResourceAllocationError
// or excpt::InvalidConfigError, logged first.
std::unique_ptr<Device> create_device(const DeviceOptions& options = {});

} // namespace ostrel::backend
