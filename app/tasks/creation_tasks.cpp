/*
 * Carries out additions to the scene: primitives, lights and empty objects at the root, pop-ups
 * for a skybox or an import, and a media player on a given object. Primitives and lights share
 * add_at_root, which is told the SceneBuilder method to run. Pop-ups go through queue_task_popup,
 * which needs a living base. add_player_to_object swaps the object's player; when the new one has
 * video and the object has a material component, its texture goes on the first material, which is
 * separated from other objects beforehand.
 */
#include "app/tasks/creation_tasks.h"

#include "app/ui/popup.h"
#include "base/logger.h"
#include "app/workspace/model/app_backend.h"
#include "backend/graph/material_properties.h"
#include "engine/material_component.h"
#include "engine/video_player_component.h"

namespace ostrel::kelvo {
namespace {

auto log() { return utils::get_logger(); }

using Make = std::shared_ptr<engine::IGameObject> (SceneBuilder::*)();

// The null parent puts the object at the root. Its name is read after the adding, so the log shows
// the one it has by then.
void add_at_root(AppBackend& backend, Make make, fmt::format_string<const std::string&> message) {
  // Unary * binds tighter than .*, so `make` is called on the builder itself.
  auto object = (*backend.make_scene_builder().*make)();
  backend.get_scene_model().get_scene().add_obj_and_notify(object, nullptr);
  log()->info(message, object->name());
}

// Whether another object of the scene wears `material` too.
bool worn_by_another(const engine::Scene& scene, const engine::IGameObject& object,
                     const std::shared_ptr<backend::Material>& material) {
  // The callback cannot end the walk, so once this is true it returns early for the remaining
  // objects.
  bool shared = false;
  scene.for_each_pre_order([&](const std::shared_ptr<engine::IGameObject>& other) {
    if (shared || other.get() == &object) {
      return;
    }
    if (const auto component = other->get_component<engine::MaterialComponent>()) {
      for (const auto& worn : std::as_const(*component).materials()) {
        // An expired entry locks to null and would equal a null `material`; the caller rules that
        // out by testing its material first.
        shared = shared || worn.lock() == material;
      }
    }
  });
  return shared;
}

// The object's first material, made its own first when others wear it too (the primitives share one): a copy
// under the library's next free form of its name, so that the video shows on this object only.
std::shared_ptr<backend::Material> own_first_material(AppBackend& backend, const engine::IGameObject& object,
                                                      engine::MaterialComponent& component) {
  const auto& materials = std::as_const(component).materials();
  std::shared_ptr<backend::Material> first = materials.empty() ? nullptr : materials.front().lock();
  // Null when the list is empty or its first material has expired. If cubes A and B wear one
  // material, a video on A gives A a copy; a second video on A finds that copy worn by nobody else
  // and keeps it.
  if (!first || !worn_by_another(backend.get_scene_model().get_scene(), object, first)) {
    return first;
  }
  std::shared_ptr<backend::Material> copy =
      backend.get_material_provider().manager().create_material(first->type, first->name).lock();
  if (!copy) {
    // With no copy to be had, the video goes on the shared material and shows on its other wearers
    // too.
    return first;
  }
  for (const auto& property : first->properties) {
    // The list holds pointers, so copying them alone would let a texture set on the copy reach the
    // original.
    copy->properties.push_back(property->clone());
  }
  component.materials().front() = copy;
  log()->info("Material {} copied to {} for Obj {}", first->name, copy->name, object.name());
  return copy;
}

// The video's texture on the object's first material, made and registered when the player has none yet.
void show_video_on_material(AppBackend& backend, const engine::IGameObject& object,
                            engine::VideoPlayerComponent& component, engine::MaterialComponent& material) {
  backend::IVideoPlayer* renderer_player = component.get_video_player();
  std::shared_ptr<backend::Texture> texture = renderer_player->get_texture();
  // A texture the player already has is used again and not added to the store a second time. If
  // allocation fails, the material stays as it was.
  if (!texture) {
    texture = renderer_player->allocate_texture();
    if (!texture) {
      return;
    }
    renderer_player->set_texture(texture);
    renderer_player->set_texture_update(true);
    backend.get_assets_manager().get_texture_store().add_texture(texture);
  }
  if (auto first = own_first_material(backend, object, material)) {
    backend::material::set_ambient_texture(first->properties, texture);
    backend::material::set_diffuse_texture(first->properties, texture);
    backend::material::set_specular_texture(first->properties, texture);
  }
}

} // namespace

// Holding the locked base keeps it alive from the making to the push. A base that is gone, or a
// null pop-up, drops the request silently.
void queue_task_popup(const std::weak_ptr<IContextBase>& ui_base,
                      const std::function<std::unique_ptr<IPopUp>(IContextBase&)>& make) {
  if (auto base = ui_base.lock()) {
    if (auto popup = make(*base)) {
      base->popup_context().push(std::move(popup));
    }
  }
}

// Empty when the base is already gone, so a caller has to test the function before calling it.
std::function<void(const std::string&)> task_error_report(const std::weak_ptr<IContextBase>& ui_base) {
  if (auto base = ui_base.lock()) {
    return std_popups::error_relay(base->popup_context());
  }
  return {};
}

void CreationTasks::add_cube() { add_at_root(*backend_, &SceneBuilder::add_cube, "Cube {} Add"); }
void CreationTasks::add_sphere() { add_at_root(*backend_, &SceneBuilder::add_sphere, "Sphere {} Add"); }
void CreationTasks::add_cone() { add_at_root(*backend_, &SceneBuilder::add_cone, "Cone {} Add"); }
void CreationTasks::add_plane() { add_at_root(*backend_, &SceneBuilder::add_plane, "Plane {} Add"); }
void CreationTasks::add_direction_light() { add_at_root(*backend_, &SceneBuilder::add_dir_light, "Dir Light {} Add"); }
void CreationTasks::add_spot_light() { add_at_root(*backend_, &SceneBuilder::add_spot_light, "Spot Light {} Add"); }

void CreationTasks::add_game_object() {
  engine::Scene& scene = backend_->get_scene_model().get_scene();
  auto object = scene.create_obj_named("GameObj");
  scene.add_obj_and_notify(object, nullptr);
  log()->info("Game Obj {} Add", object->name());
}

void CreationTasks::open_skybox_popup() {
  queue_task_popup(ui_base_, [](IContextBase& base) -> std::unique_ptr<IPopUp> {
    // An unset maker gives null, which queue_task_popup ignores.
    const auto& make = base.task_popups().skybox;
    return make ? make() : nullptr;
  });
}

void CreationTasks::open_import_3d_popup() {
  log()->debug("Import 3D Object Implmentation Pending");
  queue_task_popup(ui_base_, [](IContextBase& base) -> std::unique_ptr<IPopUp> {
    const auto& make = base.task_popups().import_3d;
    return make ? make() : nullptr;
  });
}

// Gives the object a player or replaces the one it has; `object` must not be null. The component's
// state carries over only from an earlier player: with a player and state 2, the 2 is read before
// the swap and set again after it, while a component without a player ends at 0.
std::shared_ptr<engine::VideoPlayerComponent>
CreationTasks::add_player_to_object(const std::shared_ptr<engine::IGameObject>& object,
                                    std::shared_ptr<media::IMediaSource> source, bool play) {
  assets::IPlayerStore& players = backend_->get_assets_manager().get_player_store();
  std::int32_t play_state = 0;
  if (auto component = object->get_component<engine::VideoPlayerComponent>()) {
    if (auto old_player = component->get_media_player()) {
      play_state = component->get_state();
      // Detached before the store removes it, so the component does not hold on to a removed
      // player.
      component->set_media_player(nullptr);
      players.remove_player(old_player);
    }
  } else {
    object->add_component(std::make_shared<engine::VideoPlayerComponent>());
  }

  auto player = players.add_player(object->name(), std::move(source), play);
  if (play && player) {
    player->play();
  }
  // Looked up again because the component may have been added just above. It takes the player even
  // when that is null, so a failed add leaves a component without one.
  auto component = object->get_component<engine::VideoPlayerComponent>();
  component->set_media_player(player);
  component->set_state(play_state);

  if (player && player->video_source_count() > 0) {
    log()->info("Video Player Add on Obj {}", object->name());
    if (auto material = object->get_component<engine::MaterialComponent>()) {
      show_video_on_material(*backend_, *object, *component, *material);
    }
  } else {
    log()->info("Audio Player Add");
  }
  return component;
}

} // namespace ostrel::kelvo
