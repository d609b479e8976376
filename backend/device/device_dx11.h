#pragma once
// The Direct3D 11 device: native device group, resource registries, the job
// executor that runs recorded command lists, and the deferred-recording slots.
// Contexts, swap chains and descriptor sets of this layer use its members
// directly.
//
// Locks: `group.mutex` guards every use of `group.context` (immediate work,
// command-list execution, present, resize); each registry has its own lock;
// `slots` has its own. Never take the device mutex while holding a registry lock.
#include <memory>
#include <mutex>
#include <thread>

#include "backend/device/deferred_slots.h"
#include "backend/device/device.h"
#include "backend/device/device_removed_query.h"
#include "backend/device/frame_fences.h"
#include "backend/device/graphics_pipeline_manager.h"
#include "backend/device/job_executor.h"
#include "backend/device/mesh_manager.h"
#include "backend/device/sampler_manager.h"
#include "backend/device/shader_manager.h"
#include "backend/device/staging_pool.h"
#include "backend/device/texture_manager.h"
#include "platform/gpu/d3d11_device_context.h"
#include "platform/gpu/dxgi_factory.h"

namespace ostrel::backend {

// The native device, the mutex of its immediate context, and the context.
// While it lives, check_hr asks this device for its removal reason.
struct DevGroup {
  // `flags` as the platform's device creation takes them (D3D11_CREATE_DEVICE_DEBUG).
  explicit DevGroup(platform::IDXGIAdapter* adapter, platform::UINT flags = 0);
  ~DevGroup();
  DevGroup(const DevGroup&) = delete;
  DevGroup& operator=(const DevGroup&) = delete;

  platform::com_ptr<platform::ID3D11Device> device;
  std::mutex mutex;
  platform::com_ptr<platform::ID3D11DeviceContext> context;

private:
  DeviceRemovedQuery removed_query_;
};

class DeviceDX11 : public Device {
public:
  // Sizes the recording slots from `hardware_threads`.
  explicit DeviceDX11(unsigned hardware_threads = std::thread::hardware_concurrency(),
                      const DeviceOptions& options = {});
  explicit DeviceDX11(const DeviceOptions& options) : DeviceDX11(std::thread::hardware_concurrency(), options) {}
  ~DeviceDX11() override;

  bool jobs_pending() override;
  std::shared_ptr<IDeviceContext<0>> create_immediate_context() override;
  std::shared_ptr<IDeviceContext<1>> create_deferred_context() override;
  std::shared_ptr<IRenderGraph> create_render_graph() override;
  std::shared_ptr<IRenderPassSystem> create_render_pass_system() override;
  std::uint32_t api_minor_version() override { return 1; }
  ApiInfo api_info() override { return {11, "Direct X"}; }
  std::shared_ptr<ISwapChain> create_swap_chain(ISurfaceContext* surface) override;
  std::uint64_t end_frame() override;
  void wait_frame(std::uint64_t frame) override;
  std::uint64_t completed_frame() override;
  bool debug_enabled() override { return static_cast<bool>(info_queue); }
  std::uint64_t debug_messages() override;

  // Blocks while every slot is taken; the token gives the slot back.
  DeferredSlot acquire_deferred_slot() { return DeferredSlot(slots); }
  void release_deferred_slot() { slots.release(); }
  // Hands `job` to the one job thread; returns at once.
  void post_job(JobExecutor::Job job) { executor->post(std::move(job)); }
  platform::ID3D11Device* native_device() const { return group.device.get(); }

  platform::com_ptr<platform::IDXGIFactory> factory;
  platform::com_ptr<platform::IDXGIAdapter> adapter;
  DevGroup group;
  MeshManager meshes;
  TextureManager textures;
  SamplerManager samplers;
  ShaderManager shaders;
  GraphicsPipelineManager pipelines;
  StagingPool staging; // reused staging textures of immediate transfers
  DeferredSlots slots;
  platform::com_ptr<platform::ID3D11InfoQueue> info_queue; // with the debug flag only
  FrameFences frames;
  std::unique_ptr<JobExecutor> executor;
};

} // namespace ostrel::backend
