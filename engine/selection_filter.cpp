/*
 * For each image given to process, points the overlay at it, lets the overlay draw, registers the
 * pick answer for the camera and forwards a click as a pick request. The answer comes back later
 * through picked, which changes the selection drawn in later frames. The state lives in a shared
 * Impl; callbacks and gizmo mode are kept there and copied into the overlay's gizmo by init and by
 * their setters.
 */
#include "engine/selection_filter.h"

#include "backend/pass_base/screen.h"
#include "engine/game_object.h"
#include "engine/logger.h"
#include "engine/render_system.h"
#include "engine/selection_overlay.h"

namespace ostrel::engine {

class SelectionFilter::Impl {
public:
  explicit Impl(RenderSystem& system) : render_system(&system) {}

  void select_object(const std::shared_ptr<IGameObject>& object) {
    if (overlay) {
      overlay->select(object);
    }
    if (object) {
      get_logger()->info("Select Object for {}", object->name());
    } else {
      get_logger()->info("Unselect Object");
    }
  }

  // Unlike a direct select_object, a pick also reaches the outside callback. A miss arrives as an
  // empty object and clears the selection.
  void picked(const std::shared_ptr<IGameObject>& object) {
    select_object(object);
    if (select_callback) {
      select_callback(object);
    }
  }

  std::unique_ptr<backend::IFilterCommon> common;
  std::unique_ptr<SelectionOverlay> overlay;
  RenderSystem* render_system;
  SelectionCallbacks callbacks;
  SelectCallback select_callback;
  std::uint32_t registered_camera = 0;
  bool registered = false;
  // Kept here as well, so that a mode or callbacks set before `init` reach the gizmo.
  std::int32_t gizmo_mode = AxisGizmo::translate_mode;
};

SelectionFilter::SelectionFilter(RenderSystem& render_system) : impl_(std::make_shared<Impl>(render_system)) {}

SelectionFilter::~SelectionFilter() = default;

void SelectionFilter::init(std::unique_ptr<backend::IFilterCommon>&& common) {
  impl_->common = std::move(common);
  auto overlay = std::make_unique<SelectionOverlay>(impl_->common->get_device());
  overlay->gizmo().callbacks = impl_->callbacks;
  overlay->gizmo().mode = impl_->gizmo_mode;
  impl_->overlay = std::move(overlay);
}

backend::Filter::PassTarget SelectionFilter::process(const backend::Camera& camera, const backend::Screen& screen,
                                                     const PassTarget& input) {
  Impl& impl = *impl_;
  if (!impl.overlay || input.color.empty()) {
    return input;
  }
  impl.overlay->set_pipe_targets(input.color.front(), input.depth);
  const utils::ImgSize size{static_cast<std::uint32_t>(screen.width), static_cast<std::uint32_t>(screen.height)};
  const std::shared_ptr<backend::Texture> drawn = impl.overlay->frame(camera, size);

  // Only the latest camera id is remembered: going from camera 3 to 5 and back to 3 registers
  // three times. Doing this before the request below means that the answer has a receiver.
  if (!impl.registered || impl.registered_camera != camera.id) {
    std::weak_ptr<Impl> weak = impl_;
    impl.render_system->set_select_callback(camera, [weak](const std::shared_ptr<IGameObject>& object) {
      if (const auto alive = weak.lock()) {
        alive->picked(object);
      }
    });
    impl.registered_camera = camera.id;
    impl.registered = true;
    get_logger()->info("Select Object Callback Set for Camera {}", camera.id);
  }

  if (impl.callbacks.mouse_point && impl.callbacks.clicked) {
    const std::array<unsigned, 2> point = impl.callbacks.mouse_point();
    if (impl.callbacks.clicked()) {
      impl.render_system->select_mouse_pt(camera, size, {static_cast<float>(point[0]), static_cast<float>(point[1])});
    }
  }
  // Tested last because frame draws nothing without a selection, and the registration and the
  // click above are what make a first selection possible.
  if (!drawn) {
    return input;
  }
  // The copy keeps the depth and any further colour targets; only the first colour is swapped.
  PassTarget shown = input;
  shown.color.front() = drawn;
  return shown;
}

void SelectionFilter::select_object(const std::shared_ptr<IGameObject>& object) { impl_->select_object(object); }

void SelectionFilter::set_select_callback(SelectCallback callback) { impl_->select_callback = std::move(callback); }

void SelectionFilter::set_selection_callbacks(const SelectionCallbacks& callbacks) {
  impl_->callbacks = callbacks;
  if (impl_->overlay) {
    impl_->overlay->gizmo().callbacks = callbacks;
  }
}

void SelectionFilter::set_gizmo_mode(const std::int32_t& mode) {
  impl_->gizmo_mode = mode;
  if (impl_->overlay) {
    impl_->overlay->gizmo().mode = mode;
  }
}

std::int32_t SelectionFilter::get_gizmo_mode() const {
  // The gizmo's own mode wins once it exists, since it can be changed through overlay() without
  // passing set_gizmo_mode.
  return impl_->overlay ? impl_->overlay->gizmo().mode : impl_->gizmo_mode;
}

SelectionOverlay* SelectionFilter::overlay() { return impl_->overlay.get(); }

} // namespace ostrel::engine
