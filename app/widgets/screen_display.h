#pragma once
// "Screen Display": the rendered picture of the editor's screen, drawn with its aspect ratio kept, where clicks
// pick objects for the move gizmo, T cycles the gizmo (move, rotate, scale), U clears the selection, and W A S D
// Q E with the arrow keys fly the camera that films the displayed screen.
//
// Thread rules: user-interface thread only, inside the ImGui frame.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

#include "app/ui/aspect_ratio_view.h"
#include "app/ui/widget_window.h"

namespace ostrel::engine {
class IGameObject;
class Scene;
} // namespace ostrel::engine

namespace ostrel::kelvo {

// What the display needs of the application service: the back end's scene and the selection tasks, which do
// the picking and own the gizmo mode. The user-interface context binds it to the service.
class IDisplayTasks {
public:
  virtual ~IDisplayTasks() = default;
  // The scene shown, or null while there is none.
  virtual engine::Scene* get_scene() = 0;
  virtual void select(const std::shared_ptr<engine::IGameObject>& object) = 0;
  virtual void set_pick_position(const std::array<unsigned, 2>& position) = 0;
  virtual void set_pick_button(bool down) = 0;
  virtual void set_drag_button(bool down) = 0;
  virtual void set_gizmo_translate() = 0;
  virtual void set_gizmo_rotate() = 0;
  virtual void set_gizmo_scale() = 0;
  virtual bool is_gizmo_translate() = 0;
  virtual bool is_gizmo_rotate() = 0;
  virtual bool is_gizmo_scale() = 0;
};

// The screen image inside the content region: its offset from the region's top-left corner and its size.
struct DisplayImage {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// The largest image of the screen's aspect that fits the region, centred along the longer side. Empty sizes give
// an empty image.
DisplayImage fit_image(float region_width, float region_height, float screen_width, float screen_height);

// The screen pixel under a point `dx`, `dy` from the image's top-left corner; none outside the image.
std::optional<std::array<unsigned, 2>> pick_target(float dx, float dy, const DisplayImage& image, float screen_width,
                                                   float screen_height);

class ScreenDisplay : public WidgetInterface, public IAspectRatioView {
public:
  explicit ScreenDisplay(std::string_view name);

  void set_tasks(std::shared_ptr<IDisplayTasks> tasks) { tasks_ = std::move(tasks); }
  void set_maintain_aspect_ratio(bool keep) override { keep_aspect_ratio_ = keep; }
  bool get_maintain_aspect_ratio() const override { return keep_aspect_ratio_; }

  std::shared_ptr<engine::IGameObject> shown_screen() const { return screen_object_.lock(); }
  std::shared_ptr<engine::IGameObject> steered_camera() const { return camera_object_.lock(); }
  float frame_time() const { return frame_seconds_; }

protected:
  void run_widgets() override;

private:
  void choose_screen_and_camera(engine::Scene& scene);
  void draw_screen(engine::IGameObject& screen_object, bool focused);
  void steer_camera();

  std::shared_ptr<IDisplayTasks> tasks_;
  std::weak_ptr<engine::IGameObject> screen_object_;
  std::weak_ptr<engine::IGameObject> camera_object_;
  bool keep_aspect_ratio_ = true;
  bool initialised_ = false;
  std::int64_t last_frame_ns_;
  float frame_seconds_ = 0.0F;
  float move_speed_ = 3.0F;
  float turn_speed_ = 0.5F;
  glm::vec3 front_{0.0F, 0.0F, 1.0F};
  glm::vec3 up_{0.0F, 1.0F, 0.0F};
};

} // namespace ostrel::kelvo
