/*
 * Keeps cameras, lights, screens and pipes in step with the objects that render them. Creation
 * stores the record first and then builds the render object on the stored copy; erasing checks the
 * id, drops the render object and only then the record. Lights have no render object: they are
 * handed to the camera containers instead. Draw input goes into frame_commands, which the frame
 * stages consume.
 */
#include "backend/graph/render_system_impl.h"

#include <algorithm>
#include <string>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/resource_descs.h"
#include "backend/graph/cam_render_container.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/graph/pipeline_resources.h"
#include "backend/graph/screen_renderer.h"

namespace ostrel::backend {

namespace {

// Runs in the constructor's initialiser list, so a device error here means no render system comes
// into being.
std::shared_ptr<Sampler> make_default_sampler(Device& device) {
  SamplerDesc desc;
  desc.mag_filter = 0;
  desc.min_filter = 0;
  desc.mip_filter = 0;
  desc.address_u = 0;
  desc.address_v = 0;
  desc.address_w = 0;
  desc.min_lod = 0.0f;
  desc.max_lod = 0.25f;
  desc.mip_lod_bias = 0.0f;
  return device.create_immediate_context()->create_sampler(desc);
}

// Removes the first element that `matches`; an element not found removes nothing.
template <class Vec, class Pred> void remove_first(Vec& items, Pred matches) {
  // The rest keep their order, which is the order the frame stages visit them in.
  auto found = std::find_if(items.begin(), items.end(), matches);
  if (found != items.end()) {
    items.erase(found);
  }
}

} // namespace

RenderSystemImpl::RenderSystemImpl(Device& device_, const std::shared_ptr<PipelineResources>& pipelines,
                                   const std::shared_ptr<ShaderResources>& shaders)
    : device(device_), pipeline_resources(pipelines), shader_resources(shaders),
      pipeline_getter([store = pipelines](std::string_view name, const utils::ImgSize& size) {
        // The getter holds its own share of the store, so the store lives at least as long as the
        // getter.
        return store->get_pipeline(name, size);
      }),
      frame_commands(make_default_sampler(device_)) {}

// Members die in reverse order of declaration: screen renderers, pipe passes and camera containers
// go before the records they point into. Reordering the fields would break that.
RenderSystemImpl::~RenderSystemImpl() = default;

ObjCreateResult<Camera> RenderSystemImpl::create_camera() {
  const ObjCreateResult<Camera> created = cameras.create();
  cameras.add(created.id, created.object);
  get_logger()->info("Camera Created with ID {}", created.id);
  // The container must refer to the record in the map, whose address holds until erase_camera.
  Camera& stored = map_at(cameras.records, created.id);

  auto container = std::make_shared<CamRenderContainer>(stored, device, &pipeline_getter);
  // Together with create_light this gives every camera all lights whatever the order: lights 1 and
  // 2 reach a new camera here, and light 3, made later, is added to it there.
  for (const SyncRef<Light>& light : light_refs) {
    container->add_light(*light.record);
  }
  camera_containers.push_back(std::move(container));
  get_logger()->info("Camera {} Add", created.id);
  return {created.id, stored};
}

ObjCreateResult<Light> RenderSystemImpl::create_light() {
  const ObjCreateResult<Light> created = lights.create();
  lights.add(created.id, created.object);
  get_logger()->info("Light Created with ID {}", created.id);
  Light& stored = map_at(lights.records, created.id);

  light_refs.emplace_back(stored);
  for (const auto& container : camera_containers) {
    container->add_light(stored);
  }
  return {created.id, stored};
}

ObjCreateResult<Screen> RenderSystemImpl::create_screen() { return add_screen(std::make_unique<screen::ImplRef>()); }

ObjCreateResult<Screen> RenderSystemImpl::create_screen(std::string_view title) {
  return add_screen(std::make_unique<screen::ImplRef>(std::string(title)));
}

ObjCreateResult<Screen> RenderSystemImpl::create_screen(std::string_view title, const utils::Image& icon) {
  return add_screen(std::make_unique<screen::ImplRef>(std::string(title), icon));
}

// The record and the renderer hold a plain pointer to the implementation. Moving the unique_ptr
// into screen_impls does not move the object, so that pointer stays valid until erase_screen.
ObjCreateResult<Screen> RenderSystemImpl::add_screen(std::unique_ptr<screen::ImplRef> impl) {
  screen::ImplRef* const impl_ptr = impl.get();
  const ObjCreateResult<Screen> created = screens.create([impl_ptr](std::uint32_t id) {
    Screen record;
    record.id = id;
    record.impl = impl_ptr;
    return record;
  });
  screens.add(created.id, created.object);
  screen_impls.try_emplace(created.id, std::move(impl));
  get_logger()->info("Screen Created with ID {}", created.id);
  Screen& stored = map_at(screens.records, created.id);

  auto renderer = std::make_shared<ScreenRenderer>(stored, impl_ptr, device);
  renderer->set_poll_events(true);
  screen_renderers.push_back({&stored, std::move(renderer)});
  get_logger()->info("Screen {} Add", created.id);
  return {created.id, stored};
}

ObjCreateResult<TransformPipe> RenderSystemImpl::create_pipe() {
  auto data = std::make_unique<transform_pipe::DataRef>(device, pipeline_resources, shader_resources);
  transform_pipe::DataRef* const data_ptr = data.get();
  const ObjCreateResult<TransformPipe> created = pipes.create([data_ptr](std::uint32_t id) {
    TransformPipe record;
    record.id = id;
    record.data = data_ptr;
    return record;
  });
  pipes.add(created.id, created.object);
  pipe_data.try_emplace(created.id, std::move(data));
  TransformPipe& stored = map_at(pipes.records, created.id);

  // Built last, since the pass reads the stored record, whose data pointer is by now owned by
  // pipe_data.
  pipe_passes.push_back({&stored, std::make_shared<PipeFilterPass>(device, stored)});
  get_logger()->info("Pipe Filter Render {} Add", created.id);
  return {created.id, stored};
}

void RenderSystemImpl::erase_camera(const std::uint32_t& id_ref) {
  // By value: the reference may point into the record that is erased below.
  const std::uint32_t id = id_ref;
  // Called only for its exception: an unknown id must throw before anything is removed.
  map_at(cameras.records, id);
  remove_first(camera_containers, [id](const auto& container) { return container->camera.record->id == id; });
  cameras.erase(id);
  // Drops the mark guarded keeps to log a failure once; no later frame runs this id, so nothing
  // else would remove it.
  failing_.erase({Stage::camera, id});
  get_logger()->info("Cam Erased {}", id);
}

void RenderSystemImpl::erase_light(const std::uint32_t& id_ref) {
  // By value: the reference may point into the record that is erased below.
  const std::uint32_t id = id_ref;
  Light& stored = map_at(lights.records, id);
  // Nothing may read the record once it is gone: the cameras and the light list let go first.
  for (const auto& container : camera_containers) {
    container->remove_light(id);
  }
  // Matches by address, which works only while the record is still stored.
  std::erase_if(light_refs, [&stored](const SyncRef<Light>& ref) { return ref.record == &stored; });
  // Lights run no guarded stage, so failing_ has no entry to drop.
  lights.erase(id);
}

void RenderSystemImpl::erase_screen(const std::uint32_t& id_ref) {
  // By value: the reference may point into the record that is erased below.
  const std::uint32_t id = id_ref;
  map_at(screens.records, id);
  // The predicate reads the id through the record, so this must come before screens.erase. Pipes
  // still bound to the screen stay; process_pipes finds no screen for them and skips them.
  remove_first(screen_renderers, [id](const ScreenEntry& entry) { return entry.screen->id == id; });
  screens.erase(id);
  // The renderer that used the implementation is gone, with its copies finished.
  screen_impls.erase(id);
  failing_.erase({Stage::screen, id});
  get_logger()->info("Screen Erased {}", id);
}

void RenderSystemImpl::erase_pipe(const std::uint32_t& id_ref) {
  // By value: the reference may point into the record that is erased below.
  const std::uint32_t id = id_ref;
  map_at(pipes.records, id);
  // A camera left without pipes is drawn again even if this one ignored its picture, because
  // picture_unseen is true only for cameras that have a pipe.
  remove_first(pipe_passes, [id](const PipeEntry& entry) { return entry.pipe->id == id; });
  pipes.erase(id);
  // The pass is gone with its copies finished, so the filters it ran can go with the data.
  pipe_data.erase(id);
  failing_.erase({Stage::pipe, id});
  get_logger()->info("Pipe Erased {}", id);
}

// The first call copies the whole box; later ones replace only the texture and its number in
// place, so a pointer returned earlier stays valid. Cameras read the texture anew in each
// submit_render.
EnvBox* RenderSystemImpl::set_env_box(const EnvBox& box) {
  if (env_box) {
    env_box->texture = box.texture;
    env_box->texture_number = box.texture_number;
  } else {
    env_box.emplace(box);
  }
  get_logger()->info("Env Box with Texture {} Add", env_box->texture_number);
  return &*env_box;
}

// This and the three calls below fill the list that build_cameras merges. submit_render clears it
// even when a stage fails, so the input has to be pushed again for every frame.
void RenderSystemImpl::push_material(const Material& material) { frame_commands.push_material(material); }

void RenderSystemImpl::push_mesh(const std::shared_ptr<MeshWrapper>& mesh) { frame_commands.add_mesh(mesh); }

void RenderSystemImpl::push_instance(const Instance& instance) { frame_commands.add_instance(instance); }

void RenderSystemImpl::set_skeleton(const Skeleton& skeleton) { frame_commands.set_skeleton(skeleton); }

} // namespace ostrel::backend
