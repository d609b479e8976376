#pragma once
// The deferred context: one recording (begin, end, submit), executed later in
// submission order by the device's job thread; copies and read-backs deliver
// through futures completed on that thread.
//
// A begun recording holds a recording slot until its job has executed; a
// recording that is dropped unsubmitted (or fails while being set up) gives
// its slot back when destroyed.
// Thread rules: one thread at a time per context.
#include <memory>

#include "backend/device/device_context.h"
#include "backend/device/draw_recorder.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

class DeviceDX11;
class DeferredJobs;

class DeferredContextImpl : public IDeviceContext<1> {
public:
  explicit DeferredContextImpl(DeviceDX11& device);
  ~DeferredContextImpl() override;

  // internal::DeferredCtx
  std::int32_t state() override { return state_; }
  void begin() override;
  void end() override;
  // Refused with excpt::InvalidFlowError when the recording was not ended.
  std::future<void> submit() override;
  void submit_with_callback(const std::function<void()>& callback) override;

  // Valid between begin and submit.
  void set_pipeline_source(PipelineSource source);
  // The recording's native deferred context; null outside a recording.
  platform::ID3D11DeviceContext* native_context() const;

  // IDeviceContext<1>
  std::future<ImageList> read_image_view(const ImageView& view) override;
  std::future<bool> copy_image_view(const ImageView& source, const ImageView& destination) override;
  ImageList read_sub_texture(const ImageView& view, Offset3 offset, std::uint32_t width, std::uint32_t height,
                             std::uint32_t count) override;
  void update_cube_texture(const std::shared_ptr<Texture>& texture, const std::vector<utils::Image>& faces) override;
  void update_texture(const std::shared_ptr<Texture>& texture, const utils::Image& image) override;
  void set_uniform(std::any value) override;
  void active_texture(std::uint32_t slot, const std::shared_ptr<Texture>& texture) override;
  void bind_sampler(std::uint32_t slot, const std::shared_ptr<Sampler>& sampler) override;
  void bind_descriptor_set(std::int32_t base_slot, const std::shared_ptr<IDescriptorSet>& set) override;
  void draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first_index, std::uint32_t count) override;
  void draw_mesh(const std::uint32_t& mesh) override;
  std::optional<std::uint32_t> try_draw_mesh(const std::uint32_t& mesh) override;
  void set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  void custom_task(const std::function<void()>&) override {}
  void update_attribute(const std::uint32_t& mesh, std::any data, std::uint32_t kind, std::uint32_t component_size,
                        std::uint32_t element_size, std::uint32_t location) override;
  void update_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                      std::uint32_t element_size) override;
  void read_attribute(const std::uint32_t& mesh, std::any destination, std::uint32_t kind, std::uint32_t component_size,
                      std::uint32_t element_size, std::uint32_t location) override;
  void read_indices(const std::uint32_t& mesh, std::any destination, std::uint32_t component_size,
                    std::uint32_t element_size) override;

  // The draw recorder of the current recording (for inspection).
  const DrawRecorder& recorder() const;

private:
  DeferredJobs& jobs() const;
  void post(std::function<void()> after);
  void record_buffer_update(platform::ID3D11Buffer* buffer, const void* data, std::uint32_t bytes);

  DeviceDX11& device_;
  std::int32_t state_ = 3;
  std::shared_ptr<DeferredJobs> jobs_;
  bool begun_ = false;
  bool ended_ = false;
  bool submitted_ = false;
};

} // namespace ostrel::backend
