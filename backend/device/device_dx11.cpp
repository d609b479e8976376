/*
 * Builds the Direct3D 11 device and forwards the Device calls to its members. Construction runs
 * from factory to adapter to native device, then to the registries, slots, frame fences and
 * executor that depend on it; a failure on the way throws, so a constructed device has its native
 * device and context. Contexts get the whole device, while a swap chain gets just the parts it
 * needs. Render graphs and pass systems come through maker functions installed by other libraries.
 */
#include "backend/device/device_dx11.h"

#include "backend/device/adapter_choice.h"
#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_object_makers.h"
#include "backend/device/excpt.h"
#include "backend/device/hresult_error.h"
#include "backend/device/immediate_context_impl.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "backend/device/surface_context.h"
#include "backend/device/swap_chain_dx11.h"

namespace ostrel::backend {

using namespace platform;

namespace {

com_ptr<IDXGIFactory> make_factory() {
  com_ptr<IDXGIFactory> factory;
  if (CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())) != S_OK) {
    log_throw<excpt::ResourceAllocationError>("Cannot Create DXGI Factory");
  }
  return factory;
}

// Wraps the slot calculation so that both numbers can be logged from within the constructor's
// initialiser list.
std::uint64_t logged_slot_count(unsigned hardware_threads) {
  get_device_logger()->info("HW Concurrency {}", hardware_threads);
  const std::uint64_t slots = deferred_slot_count(hardware_threads);
  get_device_logger()->info("Max Def Context {}", slots);
  return slots;
}

} // namespace

DevGroup::DevGroup(IDXGIAdapter* adapter, UINT flags) {
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL reached{};
  // An explicit adapter requires D3D_DRIVER_TYPE_UNKNOWN; naming a hardware driver type as well
  // makes the call fail with E_INVALIDARG. The levels are tried in array order, so an adapter
  // without 11_0 still gives a device at 10_1 or 10_0.
  const HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, levels, 3, D3D11_SDK_VERSION,
                                       device.put(), &reached, context.put());
  if (hr == E_INVALIDARG) {
    get_device_logger()->error("Invalid Args during Device Creation");
    log_throw<excpt::InvalidConfigError>("Invalid Args during Device Creation");
  }
  // Typically means the debug flag was passed on a machine without the SDK layers, so asking for
  // debug there ends in this exception, not in a device without the layer.
  if (hr == DXGI_ERROR_SDK_COMPONENT_MISSING) {
    get_device_logger()->error("Error SDK Component Missing");
    log_throw<excpt::ResourceAllocationError>("Error SDK Component Missing");
  }
  if (hr != S_OK) {
    log_throw<excpt::ResourceAllocationError>("Failed to Create D3D11 Device");
  }
  // The query is withdrawn in the destructor, before the device goes, so a
  // later check never asks a destroyed device.
  ID3D11Device* native = device.get();
  removed_query_ = DeviceRemovedQuery([native] { return native->GetDeviceRemovedReason(); });
}

DevGroup::~DevGroup() { removed_query_.reset(); }

// The executor is built last, so no job can run before the registries, slots and fences it may use
// exist.
DeviceDX11::DeviceDX11(unsigned hardware_threads, const DeviceOptions& options)
    : factory(make_factory()), adapter(choose_adapter(factory.get())),
      group(adapter.get(), options.debug ? D3D11_CREATE_DEVICE_DEBUG : 0), meshes(group.device.get()),
      textures(group.device.get()), samplers(group.device.get()), shaders(group.device.get()),
      pipelines(shaders, group.device.get()), staging(group.device.get()), slots(logged_slot_count(hardware_threads)),
      frames(*this), executor(std::make_unique<JobExecutor>()) {
  if (options.debug) {
    // Without this interface the device still works: info_queue stays null, debug_enabled()
    // returns false and debug_messages() returns 0, even though the option was set.
    if (group.device->QueryInterface(IID_ID3D11InfoQueue, reinterpret_cast<void**>(info_queue.put())) == S_OK) {
      get_device_logger()->info("Debug Layer On");
    } else {
      get_device_logger()->warn("Debug Layer Not Available");
    }
  }
}

DeviceDX11::~DeviceDX11() {
  // Gives S_OK while the device is operational, so a removal is logged here even if no earlier
  // call noticed it.
  const HRESULT reason = group.device->GetDeviceRemovedReason();
  if (reason != S_OK) {
    get_device_logger()->error("HR Error {}", format_message(reason));
  }
  // Queued jobs still give slots back, so the executor drains before the slots go.
  executor.reset();
}

bool DeviceDX11::jobs_pending() { return executor && executor->running(); }

std::shared_ptr<IDeviceContext<0>> DeviceDX11::create_immediate_context() {
  return std::make_shared<ImmediateContextImpl>(*this);
}

std::shared_ptr<IDeviceContext<1>> DeviceDX11::create_deferred_context() {
  return std::make_shared<DeferredContextImpl>(*this);
}

std::shared_ptr<ISwapChain> DeviceDX11::create_swap_chain(ISurfaceContext* surface) {
  // The cast also gives null for a null surface, which therefore takes the same logged,
  // empty-result path.
  auto* native_surface = dynamic_cast<SurfaceContext*>(surface);
  if (!native_surface) {
    get_device_logger()->error("Surface Context Not Dx11 Derived");
    return {};
  }
  return std::make_shared<SwapChainDX11>(factory.get(), group, native_surface, textures, *executor);
}

std::uint64_t DeviceDX11::end_frame() { return frames.mark(); }

void DeviceDX11::wait_frame(std::uint64_t frame) { frames.wait(frame); }

std::uint64_t DeviceDX11::completed_frame() { return frames.completed(); }

std::uint64_t DeviceDX11::debug_messages() { return info_queue ? info_queue->GetNumStoredMessages() : 0; }

// Both objects come from libraries above this one; a program that links
// without them gets a clear failure instead of an empty object.
std::shared_ptr<IRenderGraph> DeviceDX11::create_render_graph() {
  // Read once into a local, so the null test and the call use the same pointer even if another
  // maker is installed in between.
  const RenderGraphMaker maker = render_graph_maker();
  if (maker == nullptr) {
    log_throw<excpt::InvalidConfigError>("No render graph linked into this program");
  }
  return maker(*this);
}

std::shared_ptr<IRenderPassSystem> DeviceDX11::create_render_pass_system() {
  const RenderPassSystemMaker maker = render_pass_system_maker();
  if (maker == nullptr) {
    log_throw<excpt::InvalidConfigError>("No render pass system linked into this program");
  }
  return maker(*this);
}

// Picks the options-only constructor, which takes the thread count from hardware_concurrency();
// that may be 0 when the platform cannot tell.
std::unique_ptr<Device> create_device(const DeviceOptions& options) { return std::make_unique<DeviceDX11>(options); }

} // namespace ostrel::backend
