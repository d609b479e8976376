// The editor's frame as a user sees it, painted on the CPU and saved: the two layouts tiled over the main viewport
// under a menu bar, the scene display in the centre with its picture, and a confirmation box on top.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ui/layout_manager.h"
#include "app/ui/notification_popups.h"
#include "app/widgets/fps_meter.h"
#include "app/widgets/screen_display.h"
#include "backend/device/resource_handles.h"
#include "engine/scene.h"
#include "engine/screen_component.h"
#include "tests/app/ui/popups/draw_snapshot.h"
#include "tests/app/ui/popups/imgui_harness.h"
#include "tests/engine/fake_renderer.h"

namespace ostrel::kelvo {
namespace {

// A stand-in for a widget not built yet: its window with its name inside.
class NamedWidget : public WidgetInterface {
public:
  using WidgetInterface::WidgetInterface;

protected:
  void run_widgets() override { ImGui::TextUnformatted(get_name().c_str()); }
};

// Gives the display a scene to draw and swallows whatever input it reports, as this test looks
// only at the layout. The scene is not owned and must outlive the object.
class SceneOnly : public IDisplayTasks {
public:
  explicit SceneOnly(engine::Scene* scene) : scene_(scene) {}
  engine::Scene* get_scene() override { return scene_; }
  void select(const std::shared_ptr<engine::IGameObject>&) override {}
  void set_pick_position(const std::array<unsigned, 2>&) override {}
  void set_pick_button(bool) override {}
  void set_drag_button(bool) override {}
  void set_gizmo_translate() override {}
  void set_gizmo_rotate() override {}
  void set_gizmo_scale() override {}
  // Exactly one of the three modes answers true, so the display sees a consistent gizmo state.
  bool is_gizmo_translate() override { return true; }
  bool is_gizmo_rotate() override { return false; }
  bool is_gizmo_scale() override { return false; }

private:
  engine::Scene* scene_;
};

TEST(LayoutSnapshot, BothLayoutsTileAroundTheSceneDisplay) {
  // Declared first and so destroyed last, after the scene and the texture made below.
  test::FakeBackendScope backend;
  engine::Scene scene{{}};
  auto screen_object = scene.create_obj_named("Editor Screen");
  auto screen = std::make_shared<engine::ScreenComponent>(1920.0F, 1080.0F);
  // The display needs a textured screen to have a picture to show; the number is just a made-up
  // handle.
  screen->get_screen().set_texture(std::make_shared<backend::Texture>(3, "screen"), {});
  screen_object->add_component(screen);
  scene.add_obj(screen_object, nullptr);

  test::ImGuiHarness ui(ImVec2(1280, 720));
  LayoutManager layouts;
  auto display = std::make_shared<ScreenDisplay>("Screen Display");
  display->set_tasks(std::make_shared<SceneOnly>(&scene));
  for (const char* name : {"Camera Move Widget", "Workspace Assets", "Object Properties", "SceneGraph"}) {
    layouts.add_widget(std::make_shared<NamedWidget>(name), "");
  }
  layouts.add_widget(display, "Screen");
  layouts.add_widget(std::make_shared<NamedWidget>("Video Player"), "");
  auto fps = std::make_shared<FPSMeter>("FPS Meter");
  layouts.add_widget(fps, "Debug");
  PopupContext popups(nullptr);
  // One editor frame: the tiled widgets, then the pop-ups, then the menu bar.
  auto frame = [&] {
    layouts.run_widgets();
    popups.run();
    if (ImGui::BeginMainMenuBar()) {
      ImGui::MenuItem("File");
      ImGui::MenuItem("View");
      ImGui::EndMainMenuBar();
    }
  };
  const auto out = std::filesystem::current_path();

  layouts.apply_layout("Standard Minimal");
  // Several frames are drawn so that positions and sizes have settled before they are read and
  // painted.
  ui.frames(4, frame);
  utils::write_png((out / "layout_standard_minimal.png").string(), test::snapshot(*ImGui::GetDrawData()));
  // A copy, because the rectangle is compared again after the second layout has moved the display.
  const WindowRect centre = display->get_rect();
  EXPECT_GE(centre.y, 19U) << "below the menu bar";
  EXPECT_GT(centre.width, 600U);

  layouts.apply_layout("Creator");
  // Set after apply_layout, so the meter's visibility does not depend on what the layout chose for
  // it.
  fps->set_visible(true);
  // The callback is empty because the box is only drawn and never answered.
  popups.push(std::make_unique<NotificationBox>(
      NotificationInfo{"Close Kelvo", "Do you want to close the editor?", "Yes", "No"}, [](bool) {}));
  ui.frames(4, frame);
  utils::write_png((out / "layout_creator.png").string(), test::snapshot(*ImGui::GetDrawData()));
  EXPECT_TRUE(ui.shows("Do you want to close the editor?"));
  EXPECT_TRUE(ui.shows("SceneGraph"));
  // In this layout something stands to the left of the display, so it starts away from the edge
  // and is narrower than in the first.
  EXPECT_GT(display->get_rect().x, 0U);
  EXPECT_LT(display->get_rect().width, centre.width);
  // Only guards against an empty file; the picture is meant to be looked at, not compared.
  EXPECT_TRUE(std::filesystem::file_size(out / "layout_creator.png") > 1000);
}

} // namespace
} // namespace ostrel::kelvo
