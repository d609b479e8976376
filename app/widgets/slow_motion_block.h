#pragma once
// Camera moves without a target, relative to where the camera looks: continuous slow motion at `speed` until
// "Stop" (the "Slow Motion" tab and the remote's "slow_" commands), or a timed move of 1.5 s at one scene unit
// per second (the remote's "move_" commands). The widget owns one block for each use.
//
// Thread rules: user-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

namespace ostrel::engine {
class IGameObject;
} // namespace ostrel::engine

namespace ostrel::kelvo::cam_wid {

class SlowMotionBlock {
public:
  enum class MovementType : std::uint8_t {
    Front = 0,
    Back = 1,
    Right = 2,
    Left = 3,
    Up = 4,
    Down = 5,
    LFront = 6,
    LBack = 7,
    RFront = 8,
    RBack = 9,
    Clockwise = 10,
    AntiClockwise = 11,
    Stop = 12,
  };

  explicit SlowMotionBlock(std::shared_ptr<engine::IGameObject> camera);

  // Sets the type; starts a timed move unless one is running (a running one keeps its start).
  void push_move_type(MovementType type);
  // One frame of continuous motion; a recognised command first changes the type.
  void tick_slow(const std::optional<std::string>& command = std::nullopt);
  // One frame of a timed move; a recognised command first changes the type.
  void tick_timed(const std::optional<std::string>& command = std::nullopt);
  // The "Slow Motion" tab body.
  void draw();

  static std::vector<std::string> move_names();
  static std::vector<std::string> slow_names();

  MovementType move_type() const { return move_type_; }
  bool active() const { return active_; }
  float speed() const { return speed_; }
  void set_speed(float speed) { speed_ = speed; }

  // The camera's forward (its (0, 0, 1) turned by `rotate`) and right (forward x up) axes.
  static glm::vec3 forward_of(const glm::vec3& rotate);
  static glm::vec3 right_of(const glm::vec3& rotate);

private:
  void apply_movement(float distance);

  std::shared_ptr<engine::IGameObject> camera_;
  MovementType move_type_ = MovementType::Stop;
  float speed_ = 0.1F;
  std::int64_t duration_ms_ = 1500;
  std::int64_t last_tick_ns_;
  std::int64_t start_ns_;
  bool active_ = false;
  std::function<void(float)> action_;
};

// The movement named exactly by `text` (case, blanks and hyphen included).
std::optional<SlowMotionBlock::MovementType> parse_movement(std::string_view text);
// The red of the "Stop" and "Disconnect Mobile Remote" buttons: three colours pushed, for PopStyleColor(3).
void push_red_button_colours();

// The text of a movement.
const char* movement_name(SlowMotionBlock::MovementType type);

} // namespace ostrel::kelvo::cam_wid
