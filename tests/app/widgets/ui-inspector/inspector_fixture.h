#pragma once
// The inspector and the scene graph over the real application service and back end, drawn in headless ImGui
// frames with the pop-up queue run after the widgets, as the editor does. Items nested under ids (sections,
// tree rows, pop-up windows) are found by their id path.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "../../service/service_fixture.h"
#include "../../ui/popups/imgui_harness.h"
#include "app/widgets/property_inspector.h"
#include "app/widgets/scene_graph.h"

namespace inspector_test {

using namespace ostrel;
using namespace ostrel::kelvo;

// An object's address as an id part (a plain pointer would also take string literals).
struct Address {
  const void* pointer;
};
using IdPart = std::variant<int, std::string, Address>;

// The id an item gets under `parts` pushed in `window`, hashed by the window itself.
inline ImGuiID id_in(ImGuiWindow* window, const std::vector<IdPart>& parts) {
  const int depth = window->IDStack.Size;
  ImGuiID id = window->IDStack.back();
  for (const IdPart& part : parts) {
    if (const int* number = std::get_if<int>(&part)) {
      id = window->GetID(*number);
    } else if (const auto* text = std::get_if<std::string>(&part)) {
      id = window->GetID(text->c_str());
    } else {
      id = window->GetID(std::get<Address>(part).pointer);
    }
    window->IDStack.push_back(id);
  }
  window->IDStack.resize(depth);
  return id;
}

// The name ImGui gives a pop-up opened as `popup_id` under `parts` of `window`.
inline std::string popup_window_name(ImGuiWindow* window, const std::vector<IdPart>& parts) {
  char name[32];
  ImFormatString(name, sizeof(name), "##Popup_%08x", id_in(window, parts));
  return name;
}

class InspectorTest : public service_test::ServiceTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // One editor frame: both widgets, then the pop-up queue.
  test::ImGuiHarness::Body body();
  void frame();
  void frames(int count);
  ImGuiWindow* window(const std::string& name);
  // A point over the item `id` of window `name`, swept for until ImGui reports it hovered.
  ImVec2 find(const std::string& name, ImGuiID id);
  void click(const std::string& name, ImGuiID id, bool ctrl = false);
  void click_label(const std::string& name, const std::string& label);
  // Types `text` into the active field and presses Enter.
  void type(const std::string& text);
  void select(const std::shared_ptr<engine::IGameObject>& object);
  // Clicks the top right corner of the saturation-value square of the colour picker `picker` shown in the pop-up
  // window `popup`: the picker's hue at full strength.
  void click_full_hue(const std::string& popup, const std::string& picker);
  // The inspector's item `label` inside section `number`.
  ImGuiID in_section(int number, const std::vector<IdPart>& parts);
  // Saves the last frame as a PNG beside the test program.
  void save_snapshot(const std::string& file);
  // A 4 x 4 texture imported into the texture store under `name`.
  std::shared_ptr<backend::Texture> make_texture(const std::string& name);
  std::shared_ptr<engine::IGameObject> root_named(const std::string& name);

  std::unique_ptr<test::ImGuiHarness> ui;
  std::shared_ptr<PropertyUI> inspector;
  std::shared_ptr<GraphWidget> graph;
  bool show_graph = false;
  bool show_inspector = true;
};

} // namespace inspector_test
