/*
 * Drives the inspector and scene graph the way a user would, by setting ImGui's mouse and key
 * state between drawn frames. Actions end up in frame(), which runs the callback from body(), so
 * input set before a call takes effect in the frame that call draws. Clicks go through find(),
 * which locates an item by its hashed id rather than by a fixed position. A missing window, item
 * or root object throws, which ends the test.
 */
#include "inspector_fixture.h"

#include <stdexcept>

#include "tests/app/ui/popups/draw_snapshot.h"

namespace inspector_test {

// The base class goes first because the widgets take its service and pop-up queue. The two
// rectangles split the 1100-pixel width, 560 + 540, so neither widget covers the other.
void InspectorTest::SetUp() {
  ServiceTest::SetUp();
  ui = std::make_unique<test::ImGuiHarness>(ImVec2(1100, 800));
  inspector = std::make_shared<PropertyUI>("Object Properties");
  graph = std::make_shared<GraphWidget>("SceneGraph");
  for (WidgetInterface* widget :
       {static_cast<WidgetInterface*>(inspector.get()), static_cast<WidgetInterface*>(graph.get())}) {
    widget->set_app_service(service);
    widget->set_popup_context(&base->popups);
    widget->set_title_bar(false);
  }
  inspector->set_rect({0, 0, 560, 800});
  graph->set_rect({560, 0, 540, 800});
}

void InspectorTest::TearDown() {
  // Widgets go before the ImGui harness and the service they were set up with.
  inspector.reset();
  graph.reset();
  ui.reset();
  ServiceTest::TearDown();
}

void InspectorTest::frame() { ui->frame(body()); }

test::ImGuiHarness::Body InspectorTest::body() {
  // The show flags are read when the frame runs, so a test can change them between frames.
  return [this] {
    // Answers from other threads first, as the editor's frame takes them.
    base->popups.mailbox().drain();
    if (show_inspector) {
      inspector->run();
    }
    if (show_graph) {
      graph->run();
    }
    base->popups.run();
  };
}

void InspectorTest::frames(int count) {
  for (int i = 0; i < count; ++i) {
    frame();
  }
}

ImGuiWindow* InspectorTest::window(const std::string& name) {
  // ImGui also finds a window that was drawn earlier but is closed now.
  ImGuiWindow* found = ImGui::FindWindowByName(name.c_str());
  if (found == nullptr) {
    throw std::runtime_error("no window " + name);
  }
  return found;
}

ImVec2 InspectorTest::find(const std::string& name, ImGuiID id) {
  frame();
  const ImRect area = window(name)->Rect();
  // The grid is 4 pixels down by 12 across, so a smaller item can be missed. Every probe draws a
  // whole frame.
  for (float y = area.Min.y + 2; y < area.Max.y; y += 4) {
    for (float x = area.Min.x + 4; x < area.Max.x; x += 12) {
      ui->io().MousePos = ImVec2(x, y);
      frame();
      if (GImGui->HoveredId == id) {
        return ui->io().MousePos;
      }
    }
  }
  throw std::runtime_error("no item in " + name);
}

void InspectorTest::click(const std::string& name, ImGuiID id, bool ctrl) {
  const ImVec2 at = find(name, id);
  ui->io().KeyCtrl = ctrl;
  ui->io().MousePos = at;
  // Press and release need a frame each, as ImGui detects a click from the change between frames.
  ui->io().MouseDown[0] = true;
  frame();
  ui->io().MouseDown[0] = false;
  frame();
  ui->io().KeyCtrl = false;
  frame();
}

void InspectorTest::click_label(const std::string& name, const std::string& label) {
  click(name, id_in(window(name), {label}));
}

void InspectorTest::type(const std::string& text) {
  ImGuiIO& io = ui->io();
  // Select what the field holds, so the text replaces it.
  io.KeyCtrl = true;
  io.KeysDown[io.KeyMap[ImGuiKey_A]] = true;
  frame();
  io.KeysDown[io.KeyMap[ImGuiKey_A]] = false;
  io.KeyCtrl = false;
  frame();
  io.AddInputCharactersUTF8(text.c_str());
  frame();
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  frame();
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  frames(2);
}

void InspectorTest::select(const std::shared_ptr<engine::IGameObject>& object) {
  tasks().selection().select(object);
  frames(2);
}

void InspectorTest::click_full_hue(const std::string& popup, const std::string& picker) {
  const ImGuiID sv = id_in(window(popup), {picker, std::string("sv")});
  // The sweep enters the square near its top left, so only a short climb remains after the walk
  // right.
  ImVec2 corner = find(popup, sv);
  // Walk right, then up, to the square's corner while it stays hovered.
  for (const ImVec2 step : {ImVec2(2, 0), ImVec2(0, -2)}) {
    for (;;) {
      ui->io().MousePos = ImVec2(corner.x + step.x, corner.y + step.y);
      frame();
      if (GImGui->HoveredId != sv) {
        break;
      }
      corner = ui->io().MousePos;
    }
  }
  // The last probe left the square, so the mouse returns to the last hovered point.
  ui->io().MousePos = corner;
  ui->io().MouseDown[0] = true;
  frame();
  ui->io().MouseDown[0] = false;
  frame();
}

ImGuiID InspectorTest::in_section(int number, const std::vector<IdPart>& parts) {
  // For example, section 1 with "Light" hashes 1, then "Light", under the inspector window's id.
  std::vector<IdPart> path{number};
  path.insert(path.end(), parts.begin(), parts.end());
  return id_in(window("Object Properties"), path);
}

std::shared_ptr<backend::Texture> InspectorTest::make_texture(const std::string& name) {
  utils::Image image(utils::ImgSize{4, 4}, utils::pixel::rgba8);
  const std::string file = (temp_dir() / (name + ".png")).string();
  utils::write_png(file, image);
  auto& store = app->get_assets_manager().get_texture_store();
  store.import_texture(file, name);
  // Relies on the store listing the newest texture last.
  return store.list_textures().back();
}

std::shared_ptr<engine::IGameObject> InspectorTest::root_named(const std::string& name) {
  for (const auto& root : std::as_const(scene()).root_objects()) {
    if (root->name() == name) {
      return root;
    }
  }
  throw std::runtime_error("no root object " + name);
}

void InspectorTest::save_snapshot(const std::string& file) {
  // Needs a frame drawn beforehand, since the draw data comes from the last render.
  utils::write_png(std::string(KELVO_SNAPSHOT_DIR) + "/" + file, test::snapshot(*ImGui::GetDrawData()));
}

} // namespace inspector_test
