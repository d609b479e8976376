/*
 * Records draws, uploads and read-backs on a native deferred context and posts them to the device
 * as one job. begin takes a slot and creates the job state, recording calls reach it through
 * jobs(), end closes it into a command list, and either submit moves it into the posted job. The
 * flags begun_, ended_ and submitted_ make a repeated or premature step throw. Mesh buffers that
 * need another size are created while recording, whereas uploaded contents take effect when the
 * command list is executed.
 */
#include "backend/device/deferred_context_impl.h"

#include <future>

#include <fmt/format.h>

#include "backend/device/async_texture.h"
#include "backend/device/deferred_jobs.h"
#include "backend/device/descriptor_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/point_types.h"

namespace ostrel::backend {

using namespace platform;

DeferredContextImpl::DeferredContextImpl(DeviceDX11& device) : device_(device) {}

// An unsubmitted recording goes with the context, and its slot with it.
DeferredContextImpl::~DeferredContextImpl() = default;

// Gate for the recording calls: jobs_ is empty before begin and again after a submit has moved it
// away, and in both cases the call throws instead of touching a null pointer.
DeferredJobs& DeferredContextImpl::jobs() const {
  if (!jobs_) {
    log_throw<excpt::InvalidFlowError>("Deferred Ctx Not Recording");
  }
  return *jobs_;
}

void DeferredContextImpl::begin() {
  // Nothing below clears begun_, so a second call ends here before the state is looked at.
  if (begun_) {
    log_throw<excpt::InvalidConfigError>("Def Context Begin Already Called");
  }
  begun_ = true;
  // Recording may start from states 1 and 3. The methods here set 0 while recording, 2 once the
  // command list exists and 1 after submit.
  if (state_ != 1 && state_ != 3) {
    log_throw<excpt::InvalidFlowError>("Deferred Ctx Current State is not Ready");
  }
  state_ = 0;
  // The slot is owned by the job state from here: a failure below gives it back.
  jobs_ = std::make_shared<DeferredJobs>(device_, device_.acquire_deferred_slot());
}

void DeferredContextImpl::end() {
  if (ended_) {
    log_throw<excpt::InvalidConfigError>("Def Context End Check");
  }
  if (!begun_) {
    log_throw<excpt::InvalidConfigError>("Def Context End Check 2");
  }
  ended_ = true;
  com_ptr<ID3D11CommandList> list;
  // FALSE tells Direct3D 11 not to restore the context's state, so the native context returns to
  // defaults and the next recording on it does not inherit bindings from this one.
  if (FAILED(jobs().native_context->FinishCommandList(FALSE, list.put()))) {
    log_throw<excpt::ResourceAllocationError>("Cmd List not created");
  }
  jobs_->command_list = std::move(list);
  state_ = 2;
}

// The future becomes ready when the job has run. An exception from execute is carried through it
// to whoever calls get, rather than escaping into the device's job runner.
std::future<void> DeferredContextImpl::submit() {
  if (submitted_) {
    log_throw<excpt::InvalidConfigError>("Def Context Submit Check 1");
  }
  if (!begun_) {
    log_throw<excpt::InvalidConfigError>("Def Context Submit Check 2");
  }
  // A recording without a command list has nothing to execute.
  if (!ended_ || !jobs_) {
    log_throw<excpt::InvalidFlowError>("Def Context Submit Check 2");
  }
  submitted_ = true;
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  // Moving leaves jobs_ empty, so later recording calls throw and native_context gives null. The
  // job now holds the recording and keeps it alive even if this context is destroyed first.
  std::shared_ptr<DeferredJobs> jobs = std::move(jobs_);
  device_.post_job([jobs, promise]() mutable {
    try {
      jobs->execute();
    } catch (...) {
      // The job state goes first here too, so a submitter woken by the error finds the slot
      // already returned.
      jobs.reset();
      promise->set_exception(std::current_exception());
      return;
    }
    // Destroying the job state gives the slot back before the submitter wakes.
    jobs.reset();
    promise->set_value();
  });
  state_ = 1;
  return future;
}

// Same checks and hand-over as submit, but without a future: the callback runs inside the job
// after the slot is back. If execute throws, the callback is not called and the exception passes
// on to whatever runs the job.
void DeferredContextImpl::submit_with_callback(const std::function<void()>& callback) {
  if (submitted_) {
    log_throw<excpt::InvalidConfigError>("Def Context Submit Callback Check 1");
  }
  if (!begun_) {
    log_throw<excpt::InvalidConfigError>("Def Context Submit Callback Check 2");
  }
  if (!ended_ || !jobs_) {
    log_throw<excpt::InvalidFlowError>("Def Context Submit Callback Check 2");
  }
  submitted_ = true;
  std::shared_ptr<DeferredJobs> jobs = std::move(jobs_);
  device_.post_job([jobs, callback]() mutable {
    try {
      jobs->execute();
    } catch (...) {
      jobs.reset();
      throw;
    }
    jobs.reset();
    callback();
  });
}

void DeferredContextImpl::set_pipeline_source(PipelineSource source) { jobs().pipeline_source = std::move(source); }

// Gives null when nothing is being recorded, where jobs() would throw, so callers have to test the
// result.
ID3D11DeviceContext* DeferredContextImpl::native_context() const {
  return jobs_ ? jobs_->native_context.get() : nullptr;
}

const DrawRecorder& DeferredContextImpl::recorder() const { return jobs().recorder; }

void DeferredContextImpl::post(std::function<void()> after) { jobs().post_jobs.push_back(std::move(after)); }

// Records the copy now and returns a future whose work starts when it is asked for. Take the
// images after submit: `executed` is fulfilled by a closure stored with the recording, so a get
// before that on the recording thread would wait for itself. If the recording is dropped unrun,
// the promise goes with it and get throws a broken-promise error.
std::future<ImageList> DeferredContextImpl::read_image_view(const ImageView& view) {
  const std::uint32_t id = view.texture->id;
  device_.textures.native(id);
  auto read =
      std::make_shared<AsyncTextureRead>(device_.group, device_.textures, id, view.level, jobs().tank, device_.staging);
  read->prepare();
  read->run(jobs().native_context.get());
  auto executed = std::make_shared<std::promise<void>>();
  post([executed] { executed->set_value(); });
  // The map waits for the GPU to have run the copy. Done by whoever takes the images, not by the job: there it
  // held every later job and the device mutex until the GPU had run all the work queued before the read.
  return std::async(std::launch::deferred, [read, executed = executed->get_future().share()] {
    executed.get();
    ImageList list;
    for (utils::Image& image : read->complete()) {
      list.push_back(std::make_unique<utils::Image>(std::move(image)));
    }
    return list;
  });
}

std::future<bool> DeferredContextImpl::copy_image_view(const ImageView& source, const ImageView& destination) {
  const com_ptr<ID3D11Texture2D> src = device_.textures.native(source.texture->id);
  const com_ptr<ID3D11Texture2D> dst = device_.textures.native(destination.texture->id);
  vector_at(destination.texture->views, 0);
  // The level serves directly as the subresource index, which selects array slice 0. The null box
  // copies that whole level to the destination's origin.
  jobs().native_context->CopySubresourceRegion(dst.get(), destination.level, 0, 0, 0, src.get(), source.level, nullptr);
  auto promise = std::make_shared<std::promise<bool>>();
  post([promise] { promise->set_value(true); });
  return promise->get_future();
}

ImageList DeferredContextImpl::read_sub_texture(const ImageView&, Offset3, std::uint32_t, std::uint32_t,
                                                std::uint32_t) {
  throw std::runtime_error("Not Yet implemented");
}

void DeferredContextImpl::update_texture(const std::shared_ptr<Texture>& texture, const utils::Image& image) {
  if (!texture) {
    log_throw<excpt::InvalidConfigError>("Texture Empty");
  }
  // Cubes and other arrays are refused because a single image covers just one slice;
  // update_cube_texture takes the six-face case.
  if (device_.textures.native(texture->id)->desc().ArraySize != 1) {
    log_throw<excpt::InvalidConfigError>(fmt::format("Texture {} not Single 2D Texture", texture->id));
  }
  // The updater is a local, so it is given the recording's tank and post_jobs, which outlive this
  // call.
  AsyncTextureUpdater updater(device_.group, device_.textures, texture->id, jobs().tank, {&image}, device_.staging,
                              jobs().post_jobs);
  updater.prepare();
  updater.run(jobs().native_context.get());
}

void DeferredContextImpl::update_cube_texture(const std::shared_ptr<Texture>& texture,
                                              const std::vector<utils::Image>& faces) {
  if (!texture) {
    log_throw<excpt::InvalidConfigError>("Texture Empty");
  }
  // Both the texture and the caller's list must have six entries, one image per face.
  if (device_.textures.native(texture->id)->desc().ArraySize != 6 || faces.size() != 6) {
    log_throw<excpt::InvalidConfigError>(fmt::format("Texture {} not CubeMap 2D Texture", texture->id));
  }
  std::vector<const utils::Image*> pointers;
  for (const utils::Image& face : faces) {
    // The pointers refer to the caller's images, which are not copied here, so `faces` must stay
    // alive during the call.
    pointers.push_back(&face);
  }
  AsyncTextureUpdater updater(device_.group, device_.textures, texture->id, jobs().tank, std::move(pointers),
                              device_.staging, jobs().post_jobs);
  updater.prepare();
  updater.run(jobs().native_context.get());
}

void DeferredContextImpl::set_uniform(std::any) { log_throw<excpt::InvalidFlowError>("Uniforms not handled in Dx11"); }

void DeferredContextImpl::active_texture(std::uint32_t, const std::shared_ptr<Texture>&) {
  // Logs and returns without binding anything, so a caller sees no exception.
  get_device_logger()->error("Active Texture Deferred Context Obselete, Use DescriptorSets");
}

void DeferredContextImpl::bind_sampler(std::uint32_t, const std::shared_ptr<Sampler>&) {
  get_device_logger()->error("Bind Sampler Deferred Context Obselete, Use DescriptorSets");
}

void DeferredContextImpl::bind_descriptor_set(std::int32_t base_slot, const std::shared_ptr<IDescriptorSet>& set) {
  auto* impl = dynamic_cast<DescriptorImpl*>(set.get());
  // dynamic_cast of a null pointer gives null, so an empty set ends in this same error as a set
  // from another backend.
  if (!impl) {
    log_throw<excpt::InvalidConfigError>("Descriptor Set Not Dx11 Derived");
  }
  impl->set_base_slot(base_slot);
  impl->apply(jobs().native_context.get());
}

void DeferredContextImpl::draw_mesh_range(const std::uint32_t& mesh, std::uint32_t first_index, std::uint32_t count) {
  // The registry entry holds the mesh weakly. If its owner has released it, the draw is skipped
  // without an error; otherwise `handle` keeps it alive while the draw is recorded.
  if (std::shared_ptr<Mesh> handle = device_.meshes.entry(mesh).mesh.lock()) {
    jobs().recorder.draw_mesh_range(handle, first_index, count);
  }
}

void DeferredContextImpl::draw_mesh(const std::uint32_t& mesh) {
  if (std::shared_ptr<Mesh> handle = device_.meshes.entry(mesh).mesh.lock()) {
    jobs().recorder.draw_mesh(handle);
  }
}

std::optional<std::uint32_t> DeferredContextImpl::try_draw_mesh(const std::uint32_t& mesh) {
  if (std::shared_ptr<Mesh> handle = device_.meshes.entry(mesh).mesh.lock()) {
    return jobs().recorder.try_draw_mesh(handle);
  }
  // A released mesh gives an empty result here, so the caller can tell that nothing was drawn.
  return std::nullopt;
}

// Turns a size into edges: x = 10 with width 100 gives right = 110. The call replaces all scissor
// rects set before, including those from the pipeline, so it belongs after the pipeline is
// applied.
void DeferredContextImpl::set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const D3D11_RECT rect{x, y, x + width, y + height};
  jobs().native_context->RSSetScissorRects(1, &rect);
}

// For a buffer the box counts bytes from left to right, while height and depth must be 1. Direct3D
// 11 copies the data during the call, so `data` may be freed once this returns.
void DeferredContextImpl::record_buffer_update(ID3D11Buffer* buffer, const void* data, std::uint32_t bytes) {
  const D3D11_BOX box{0, 0, 0, bytes, 1, 1};
  jobs().native_context->UpdateSubresource(buffer, 0, &box, data, bytes, 1);
}

void DeferredContextImpl::update_attribute(const std::uint32_t& mesh, std::any data, std::uint32_t kind,
                                           std::uint32_t component_size, std::uint32_t element_size,
                                           std::uint32_t location) {
  const MeshEntry entry = device_.meshes.entry(mesh);
  // The number of components follows from the sizes: 12-byte elements of 4-byte components give n
  // = 3. A component size of 0 gives n = 0 instead of a division by zero.
  const std::uint32_t n = component_size ? element_size / component_size : 0;
  const bool handled = visit_point_type(kind, n, [&](auto zero) {
    using V = std::vector<decltype(zero)>;
    // The any must hold exactly a vector of the point type chosen by `kind` and `n`; another type
    // makes any_cast throw std::bad_any_cast.
    const V& points = std::any_cast<const V&>(data);
    const auto bytes = static_cast<std::uint32_t>(points.size() * sizeof(zero));
    com_ptr<ID3D11Buffer> buffer;
    auto it = entry.vertex_buffers.find(location);
    // A buffer of the right size is reused. Any other size, or a missing buffer, makes the mesh
    // manager set a new one immediately, during recording, and its contents follow with the
    // command list.
    if (it != entry.vertex_buffers.end() && it->second.buffer->desc().ByteWidth == bytes) {
      buffer = it->second.buffer;
    } else {
      buffer = device_.meshes.set_vertex_buffer(mesh, location, bytes, sizeof(zero), n);
    }
    record_buffer_update(buffer.get(), points.data(), bytes);
  });
  if (!handled) {
    throw excpt::InvalidConfigError("Point Type not handled");
  }
}

void DeferredContextImpl::update_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                                         std::uint32_t element_size) {
  const MeshEntry entry = device_.meshes.entry(mesh);
  const std::uint32_t n = component_size ? element_size / component_size : 0;
  // The kind is fixed to 1 for indices, so `n` alone picks the type: 12-byte elements of 4-byte
  // indices give n = 3, one triangle per element.
  const bool handled = visit_point_type(1, n, [&](auto zero) {
    using V = std::vector<decltype(zero)>;
    const V& indices = std::any_cast<const V&>(data);
    const auto bytes = static_cast<std::uint32_t>(indices.size() * sizeof(zero));
    com_ptr<ID3D11Buffer> buffer = entry.index_buffer;
    if (!buffer || buffer->desc().ByteWidth != bytes) {
      buffer = device_.meshes.set_index_buffer(mesh, bytes, sizeof(zero), n);
    }
    record_buffer_update(buffer.get(), indices.data(), bytes);
  });
  if (!handled) {
    throw excpt::InvalidConfigError("Point Type not handled");
  }
}

void DeferredContextImpl::read_attribute(const std::uint32_t&, std::any, std::uint32_t, std::uint32_t, std::uint32_t,
                                         std::uint32_t) {
  throw std::runtime_error("Not Implemented Yet");
}

void DeferredContextImpl::read_indices(const std::uint32_t&, std::any, std::uint32_t, std::uint32_t) {
  throw std::runtime_error("Not Implemented Yet");
}

} // namespace ostrel::backend
