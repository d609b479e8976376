/*
 * Shows the rendered texture of one screen and turns the mouse and keys over it into picks, gizmo
 * modes and camera flight. The first frame that has a scene settles which screen and camera are
 * used; each frame then measures its time, draws the picture, reports the pointer as a screen
 * pixel and steers. Both objects are held weakly, so once one is gone its drawing or steering
 * simply stops.
 */
#include "app/widgets/screen_display.h"

#include <imgui.h>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/widgets/scene_collect.h"
#include "backend/device/input_codes.h"
#include "backend/device/resource_handles.h"
#include "base/logger.h"
#include "engine/engine_clock.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"

namespace ostrel::kelvo {
namespace {

using input::Key_code;

bool key_down(Key_code key) { return ImGui::IsKeyDown(static_cast<int>(key)); }
// Repeat is on: a key held down counts as pressed again at ImGui's repeat rate.
bool key_pressed(Key_code key) { return ImGui::IsKeyPressed(static_cast<int>(key), true); }

// (0, 0, 1) turned by the camera's Euler angles.
glm::vec3 front_of(const glm::vec3& euler) {
  // Turns v by the quaternion without building a matrix, which holds for unit quaternions only. A
  // half turn about y has w = 0 and u = (0, 1, 0): the inner cross product is (1, 0, 0), the outer
  // one (0, 0, -1), and v + 2 * (0, 0, -1) gives (0, 0, -1).
  const glm::quat q = math::quat_from_euler(euler);
  const glm::vec3 v(0.0F, 0.0F, 1.0F);
  const glm::vec3 u(q.x, q.y, q.z);
  return v + 2.0F * (q.w * glm::cross(u, v) + glm::cross(u, glm::cross(u, v)));
}

} // namespace

DisplayImage fit_image(float region_width, float region_height, float screen_width, float screen_height) {
  // Written as a negated test so that NaN is turned away along with zero and negative sizes,
  // before anything is divided.
  if (!(region_width > 0 && region_height > 0 && screen_width > 0 && screen_height > 0)) {
    return {};
  }
  const float screen_aspect = screen_width / screen_height;
  const float region_aspect = region_width / region_height;
  // A screen wider in shape than the region fills its width. A 1600 x 800 screen in an 800 x 800
  // region has aspect 2 against 1, so the height is 400 and the image starts at y = 200. Otherwise
  // the height is filled and the spare width is split left and right.
  if (screen_aspect > region_aspect) {
    const float height = region_width / screen_aspect;
    return {0.0F, (region_height - height) / 2.0F, region_width, height};
  }
  const float width = screen_aspect * region_height;
  return {(region_width - width) / 2.0F, 0.0F, width, region_height};
}

std::optional<std::array<unsigned, 2>> pick_target(float dx, float dy, const DisplayImage& image, float screen_width,
                                                   float screen_height) {
  // Only inside the image: a point right of or below it would name a pixel beyond the screen.
  if (!(dx >= 0 && dy >= 0 && dx < image.width && dy < image.height)) {
    return std::nullopt;
  }
  // Scales from image to screen size and drops the fraction: 150 across an image 400 wide, on a
  // screen 1600 wide, is pixel 600.
  return std::array<unsigned, 2>{static_cast<unsigned>(static_cast<std::int32_t>(dx * screen_width / image.width)),
                                 static_cast<unsigned>(static_cast<std::int32_t>(dy * screen_height / image.height))};
}

// The clock starts here, so the first frame's time is counted from construction.
ScreenDisplay::ScreenDisplay(std::string_view name) : WidgetInterface(name), last_frame_ns_(engine::clock_now_ns()) {}

void ScreenDisplay::run_widgets() {
  const std::int64_t now = engine::clock_now_ns();
  // Divided as a double and narrowed afterwards: 16,000,000 ns become 0.016 s.
  frame_seconds_ = static_cast<float>(static_cast<double>(now - last_frame_ns_) / 1e9);
  last_frame_ns_ = now;
  engine::Scene* scene = tasks_ ? tasks_->get_scene() : nullptr;
  // Tried each frame until there is a scene, then settled for good, even if no suitable screen was
  // found.
  if (!initialised_ && scene != nullptr) {
    choose_screen_and_camera(*scene);
  }
  // The keys are the display's only while it is the window under the pointer or focused and no pop-up is open
  // (a modal one's keys are its own even with no field active); keys a text field takes are typing.
  const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  const bool focused =
      !ImGui::GetIO().WantTextInput && !popup_open && (ImGui::IsWindowFocused() || ImGui::IsWindowHovered());
  if (auto screen_object = screen_object_.lock()) {
    draw_screen(*screen_object, focused);
  }
  if (focused) {
    steer_camera();
  }
}

void ScreenDisplay::choose_screen_and_camera(engine::Scene& scene) {
  // The loop does not stop at a match, so the last screen of type 0 in walk order is the one kept.
  for (const auto& object : collect_screen_objects(scene)) {
    if (object->get_component<engine::ScreenComponent>()->get_type() == 0) {
      screen_object_ = object;
      utils::get_logger()->info("Selecting {} for Screen Display", object->name());
    }
  }
  // The keys steer the camera filming the screen shown, and only that camera takes the display's working size.
  auto camera = find_pipe_camera(scene, screen_object_.lock());
  if (camera) {
    camera->get_component<engine::CameraComponent>()->set_dimension(2400, 1800);
  }
  camera_object_ = camera;
  initialised_ = true;
}

void ScreenDisplay::draw_screen(engine::IGameObject& screen_object, bool focused) {
  const auto screen = screen_object.get_component<engine::ScreenComponent>();
  if (!screen) {
    return;
  }
  const ImVec2 region_min = ImGui::GetWindowContentRegionMin();
  const ImVec2 region_max = ImGui::GetWindowContentRegionMax();
  const float region_w = region_max.x - region_min.x;
  const float region_h = region_max.y - region_min.y;
  const auto texture = screen->get_texture();
  const auto texture_id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture ? texture->id : 0));
  // The picture is an item of its own, so that pressing and dragging on it (picking, the gizmo) never moves
  // the window the way a drag on a window's empty background does.
  auto draw = [&](float w, float h) {
    // ImGui asserts on an invisible button with a zero side, which a collapsed region or an empty
    // image would give.
    if (!(w > 0 && h > 0)) {
      return;
    }
    ImGui::InvisibleButton("##screen", ImVec2(w, h));
    // Without a texture the button still takes up the space; only the picture is left out.
    if (texture) {
      ImGui::GetWindowDrawList()->AddImage(texture_id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
  };
  // The stretched picture returns before any task is called, so buttons, gizmo keys and pick
  // positions are passed on only while the aspect ratio is kept.
  if (!keep_aspect_ratio_) {
    draw(region_w, region_h);
    return;
  }
  const auto [sw, sh] = screen->get_size();
  if (tasks_) {
    // Sent whether or not the display is focused, so a button released elsewhere does not stay
    // down for the tasks.
    tasks_->set_pick_button(ImGui::IsMouseDown(ImGuiMouseButton_Right));
    tasks_->set_drag_button(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    if (focused) {
      if (key_pressed(Key_code::T)) {
        // The else-if chain makes one step per press; separate tests would see the mode just set
        // and run on to the next one.
        if (tasks_->is_gizmo_translate()) {
          tasks_->set_gizmo_rotate();
          utils::get_logger()->info("Enable Rotate");
        } else if (tasks_->is_gizmo_rotate()) {
          tasks_->set_gizmo_scale();
          utils::get_logger()->info("Enable Scale");
        } else if (tasks_->is_gizmo_scale()) {
          tasks_->set_gizmo_translate();
          utils::get_logger()->info("Enable Move");
        }
      }
      if (key_pressed(Key_code::U)) {
        tasks_->select(nullptr);
      }
    }
  }
  const DisplayImage image = fit_image(region_w, region_h, sw, sh);
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + image.x, ImGui::GetCursorPosY() + image.y));
  // Taken before drawing, because the item moves ImGui's cursor on. Mouse and corner are both in
  // screen coordinates, so their difference is the offset within the image.
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  draw(image.width, image.height);
  const ImVec2 mouse = ImGui::GetMousePos();
  // With the pointer outside the image no new position is sent.
  if (auto target = pick_target(mouse.x - corner.x, mouse.y - corner.y, image, sw, sh); target && tasks_) {
    tasks_->set_pick_position(*target);
  }
}

void ScreenDisplay::steer_camera() {
  auto camera = camera_object_.lock();
  if (!camera) {
    return;
  }
  auto* transform = camera->find_component<engine::TranslationComponent>();
  if (transform == nullptr) {
    return;
  }
  // Speeds are per second, so flight does not depend on the frame rate: 0.016 s at speed 3 moves
  // 0.048, and at turning speed 0.5 turns by 0.008.
  const float d = frame_seconds_ * move_speed_;
  const float dr = frame_seconds_ * turn_speed_;
  // Points to the camera's left: (0, 1, 0) x (0, 0, 1) = (1, 0, 0), which is why A adds it and D
  // subtracts it.
  const glm::vec3 side = glm::cross(up_, front_);
  if (key_down(Key_code::W)) {
    transform->translate += d * front_;
  }
  if (key_down(Key_code::S)) {
    transform->translate -= d * front_;
  }
  if (key_down(Key_code::A)) {
    transform->translate += d * side;
  }
  if (key_down(Key_code::D)) {
    transform->translate -= d * side;
  }
  // up_ stays fixed however the camera is turned, so Q and E move along y.
  if (key_down(Key_code::Q)) {
    transform->translate += d * up_;
  }
  if (key_down(Key_code::E)) {
    transform->translate -= d * up_;
  }
  // The axis indexes the rotation vector: Up and Down turn about x, Left and Right about y.
  // Opposite keys held together cancel out.
  const struct {
    Key_code key;
    int axis;
    float sign;
  } turns[] = {
      {Key_code::Up, 0, 1.0F}, {Key_code::Down, 0, -1.0F}, {Key_code::Left, 1, 1.0F}, {Key_code::Right, 1, -1.0F}};
  for (const auto& turn : turns) {
    if (key_down(turn.key)) {
      transform->rotate[turn.axis] += turn.sign * dr;
      // Rebuilt after each turn, since the movement keys of the next frame go by it.
      front_ = front_of(transform->rotate);
    }
  }
}

} // namespace ostrel::kelvo
