/*
 * Moves a camera object step by step in a chosen way. Buttons and text commands set the movement
 * type through push_move_type(), and the tick functions, called once per frame, carry it out
 * through apply_movement(), which changes the object's transform. tick_slow() goes on until the
 * type is Stop, at the speed set in the tab; tick_timed() ends by itself when the duration is over
 * and does not use that speed.
 */
#include "app/widgets/slow_motion_block.h"

#include <array>
#include <utility>

#include <imgui.h>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "app/ui/ui_constants.h"
#include "engine/engine_clock.h"
#include "engine/frame_time.h"
#include "engine/game_object.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"

namespace ostrel::kelvo::cam_wid {
namespace {

using Type = SlowMotionBlock::MovementType;

// Entries must stand in the order of the enum's values, because movement_name() uses the value as
// an index. The texts serve as button labels and as the commands that parse_movement() accepts.
constexpr std::array<std::pair<Type, const char*>, 13> movement_texts{{
    {Type::Front, "Front"},
    {Type::Back, "Back"},
    {Type::Right, "Right"},
    {Type::Left, "Left"},
    {Type::Up, "Up"},
    {Type::Down, "Down"},
    {Type::LFront, "L Front"},
    {Type::LBack, "L Back"},
    {Type::RFront, "R Front"},
    {Type::RBack, "R Back"},
    {Type::Clockwise, "Clockwise"},
    {Type::AntiClockwise, "Anti-clock wise"},
    {Type::Stop, "Stop"},
}};

const glm::vec3 camera_direction{0.0F, 0.0F, 1.0F};
const glm::vec3 camera_up{0.0F, 1.0F, 0.0F};

// A movement button of the tab: pushes its type when pressed.
void move_button(SlowMotionBlock& block, Type type, const ImVec2& size) {
  if (ImGui::Button(movement_name(type), size)) {
    block.push_move_type(type);
  }
}

} // namespace

// The match is exact, case and spaces included: "L Front" is found, "LFront" is not.
std::optional<Type> parse_movement(std::string_view text) {
  for (const auto& [type, name] : movement_texts) {
    if (text == name) {
      return type;
    }
  }
  return std::nullopt;
}

// Leaves three colours on ImGui's style stack; the caller has to pop all three.
void push_red_button_colours() {
  ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(ImColor::HSV(0.0F, 0.6F, 0.6F)));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(ImColor::HSV(0.0F, 0.7F, 0.7F)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(ImColor::HSV(0.0F, 0.8F, 0.8F)));
}

// The index is not checked, so a new movement type needs its entry in the table.
const char* movement_name(Type type) { return movement_texts[static_cast<std::size_t>(type)].second; }

// start_ns_ copies last_tick_ns_, which works only while last_tick_ns_ is declared first: members
// are initialised in the order of declaration, not of this list.
SlowMotionBlock::SlowMotionBlock(std::shared_ptr<engine::IGameObject> camera)
    : camera_(std::move(camera)), last_tick_ns_(engine::clock_now_ns()), start_ns_(last_tick_ns_) {}

std::vector<std::string> SlowMotionBlock::move_names() { return {"Front", "Back", "Left", "Right", "Up", "Down"}; }

// Another order than the table's, but the same spellings; a name that differed would be ignored
// when it came back as a command.
std::vector<std::string> SlowMotionBlock::slow_names() {
  return {"Stop",    "Front",  "Back",   "Left",      "Right",          "Up", "Down", "L Front",
          "R Front", "L Back", "R Back", "Clockwise", "Anti-clock wise"};
}

glm::vec3 SlowMotionBlock::forward_of(const glm::vec3& rotate) {
  const glm::mat4 m = math::mat4_from_quat(math::quat_from_euler(rotate));
  return glm::vec3(m * glm::vec4(camera_direction, 1.0F));
}

// With the camera facing (0, 0, 1), the cross product with (0, 1, 0) gives (-1, 0, 0), so right is
// towards negative x.
glm::vec3 SlowMotionBlock::right_of(const glm::vec3& rotate) { return glm::cross(forward_of(rotate), camera_up); }

// During a timed step a new type replaces the running one but does not restart the clock: with a
// duration of 1000 ms, a type pushed 600 ms in gets the remaining 400 ms. The stored action
// captures this block, so a copied or moved block would still act on the old one.
void SlowMotionBlock::push_move_type(Type type) {
  move_type_ = type;
  if (active_) {
    return;
  }
  // The timed step covers one scene unit per second of engine frame time, whatever it is handed.
  action_ = [this](float) { apply_movement(static_cast<float>(engine::frame_delta_ms() / 1000.0)); };
  active_ = true;
  last_tick_ns_ = engine::clock_now_ns();
  start_ns_ = last_tick_ns_;
}

void SlowMotionBlock::tick_slow(const std::optional<std::string>& command) {
  if (command) {
    // Unknown text is ignored and the current movement carries on.
    if (auto type = parse_movement(*command)) {
      push_move_type(*type);
    }
  }
  if (move_type_ != Type::Stop) {
    // Scaled by the frame's time: speed 3 over a 16 ms frame moves 3 * 0.016 = 0.048.
    apply_movement(speed_ * static_cast<float>(engine::frame_delta_ms() / 1000.0));
  }
}

void SlowMotionBlock::tick_timed(const std::optional<std::string>& command) {
  if (command) {
    if (auto type = parse_movement(*command)) {
      push_move_type(*type);
    }
  }
  if (move_type_ == Type::Stop || !active_) {
    return;
  }
  const std::int64_t now = engine::clock_now_ns();
  action_(static_cast<float>(static_cast<double>(now - last_tick_ns_) / 1e9));
  last_tick_ns_ = now;
  // Checked after the movement, so the tick that reaches the end still moves the camera. The
  // duration is turned into nanoseconds to match the clock: 500 ms are 500,000,000 ns.
  if (now >= start_ns_ + duration_ms_ * 1'000'000) {
    active_ = false;
  }
}

void SlowMotionBlock::apply_movement(float d) {
  // Every camera the editor makes has a transform; one without has nothing to move.
  auto* transform = camera_ ? camera_->find_component<engine::TranslationComponent>() : nullptr;
  if (transform == nullptr) {
    return;
  }
  glm::vec3& translate = transform->translate;
  glm::vec3& rotate = transform->rotate;
  // Worked out afresh at each step, so a turn takes effect on the next one.
  const glm::vec3 forward = forward_of(rotate);
  const glm::vec3 right = glm::cross(forward, camera_up);
  switch (move_type_) {
  case Type::Front:
    translate += d * forward;
    break;
  case Type::Back:
    translate -= d * forward;
    break;
  case Type::Right:
    translate += d * right;
    break;
  case Type::Left:
    translate -= d * right;
    break;
  // Up and down change y alone, however the camera is tilted.
  case Type::Up:
    translate.y += d;
    break;
  case Type::Down:
    translate.y -= d;
    break;
  // A diagonal applies both full steps: with a level camera and d = 1 it covers about 1.41.
  case Type::LFront:
    translate += d * forward;
    translate -= d * right;
    break;
  case Type::LBack:
    translate -= d * forward;
    translate -= d * right;
    break;
  case Type::RFront:
    translate += d * forward;
    translate += d * right;
    break;
  case Type::RBack:
    translate -= d * forward;
    translate += d * right;
    break;
  case Type::Clockwise:
    // Turning is scaled down from the travel distance: d = 1 changes the angle by 0.05.
    rotate.y -= d / 20.0F;
    break;
  case Type::AntiClockwise:
    rotate.y += d / 20.0F;
    break;
  case Type::Stop:
    break;
  }
}

void SlowMotionBlock::draw() {
  ImGui::Spacing();
  // The value before the edit, handed to finite_edit() beside the edited one.
  const float speed = speed_;
  ui::finite_edit(ImGui::InputFloat("Speed", &speed_, 0.2F, 0.2F, "%.3f"), {&speed_, 1}, {&speed, 1});
  // An ID scope of its own keeps this button apart from another one labelled "Stop" in the same
  // window.
  ImGui::PushID(1);
  push_red_button_colours();
  if (ImGui::Button("Stop", ui::button_size_60)) {
    // Set directly, since push_move_type() would also start a timed step when none is running.
    move_type_ = Type::Stop;
  }
  ImGui::PopStyleColor(3);
  ImGui::PopID();
  ImGui::Spacing();
  ImGui::Spacing();
  // The buttons from here on only choose the type; the camera moves at the next tick.
  move_button(*this, Type::Front, ui::button_size_60);
  ImGui::SameLine();
  move_button(*this, Type::Back, ui::button_size_60);
  ImGui::Spacing();
  ImGui::Spacing();
  move_button(*this, Type::Left, ui::button_size_60);
  ImGui::SameLine();
  move_button(*this, Type::Right, ui::button_size_60);
  ImGui::Dummy(ui::button_size_60);
  move_button(*this, Type::Up, ui::button_size_60);
  ImGui::Spacing();
  ImGui::Spacing();
  move_button(*this, Type::Down, ui::button_size_60);
  ImGui::Dummy(ui::button_size_60);
  move_button(*this, Type::LFront, ui::button_size_80);
  ImGui::SameLine();
  move_button(*this, Type::RFront, ui::button_size_80);
  ImGui::Spacing();
  ImGui::Spacing();
  move_button(*this, Type::LBack, ui::button_size_80);
  ImGui::SameLine();
  move_button(*this, Type::RBack, ui::button_size_80);
  ImGui::Dummy(ui::button_size_60);
  move_button(*this, Type::Clockwise, ui::button_size_80);
  ImGui::SameLine();
  move_button(*this, Type::AntiClockwise, ui::button_size_130);
}

} // namespace ostrel::kelvo::cam_wid
