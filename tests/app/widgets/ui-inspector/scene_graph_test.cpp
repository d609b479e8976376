// The scene graph over the real scene model: select by click, move by drag (never into the object's own
// subtree), delete and duplicate after confirming, and a long list drawn only where it shows.

#include <fmt/format.h>

#include "inspector_fixture.h"

namespace inspector_test {
namespace {

class SceneGraphTest : public InspectorTest {
protected:
  void SetUp() override {
    InspectorTest::SetUp();
    show_inspector = false;
    show_graph = true;
    a = scene().create_obj_named("Group A");
    b = scene().create_obj_named("Group B");
    c = scene().create_obj_named("Leaf C");
    d = scene().create_obj_named("Leaf D");
    scene().add_obj(a, nullptr);
    scene().add_obj(b, a);
    scene().add_obj(c, b);
    scene().add_obj(d, nullptr);
    frame();
  }

  std::string tree_window() {
    ImGuiWindow* holder = window("SceneGraph");
    return fmt::format("SceneGraph/SceneTree_{:08X}", holder->GetID("SceneTree"));
  }
  ImGuiID row(const std::shared_ptr<engine::IGameObject>& object) {
    return id_in(window(tree_window()), {std::string("Scene"), Address{object.get()}});
  }
  void open_scene() { click(tree_window(), id_in(window(tree_window()), {std::string("Scene")})); }
  // A point on the row's label; the sweep finds a row first at its arrow, where a press opens or closes it.
  ImVec2 label(const std::shared_ptr<engine::IGameObject>& object) {
    const ImVec2 at = find(tree_window(), row(object));
    return ImVec2(at.x + 40, at.y);
  }
  void drag(const std::shared_ptr<engine::IGameObject>& object, ImVec2 to) {
    ui->drag(label(object), to, body());
    frame();
  }
  void click_at(ImVec2 at) { ui->click(at, body()); }
  std::vector<std::shared_ptr<engine::IGameObject>> roots() { return std::as_const(scene()).root_objects(); }
  bool at_root(const std::shared_ptr<engine::IGameObject>& object) {
    const auto list = roots();
    return std::find(list.begin(), list.end(), object) != list.end();
  }

  std::shared_ptr<engine::IGameObject> a, b, c, d;
};

TEST_F(SceneGraphTest, ClickSelectsAndDragsMoveButNeverIntoTheObjectsOwnSubtree) {
  open_scene();
  click_at(label(d));
  EXPECT_EQ(app->get_selected_object(), d);
  // The arrows open the groups; a click on an open group's label selects it (and, as ever, toggles it).
  click(tree_window(), row(a));
  click(tree_window(), row(b));
  click_at(label(b));
  EXPECT_EQ(app->get_selected_object(), b);
  click(tree_window(), row(b));
  frame();
  save_snapshot("scene_graph_expanded.png");
  EXPECT_TRUE(ui->shows("Leaf C"));

  // "Group A" onto its grandchild "Leaf C": refused, the tree stays whole.
  drag(a, label(c));
  EXPECT_EQ(c->parent().lock(), b);
  EXPECT_EQ(b->parent().lock(), a);
  EXPECT_TRUE(at_root(a));

  // "Leaf D" onto "Group A": its last child.
  drag(d, label(a));
  EXPECT_EQ(d->parent().lock(), a);
  EXPECT_EQ(children_of(*a).back(), d);

  // "Leaf C" onto "Scene": the end of the root list.
  drag(c, find(tree_window(), id_in(window(tree_window()), {std::string("Scene")})));
  EXPECT_EQ(roots().back(), c);
  EXPECT_TRUE(children_of(*b).empty());
}

TEST_F(SceneGraphTest, DeleteAndDuplicateAskFirst) {
  frames(2);
  EXPECT_FALSE(ui->shows("Duplicate"));
  tasks().selection().select(d);
  frame();
  click_label("SceneGraph", "Delete");
  frame();
  EXPECT_EQ(base->popups.front_title(), "Delete Obj");
  EXPECT_TRUE(ui->shows("Delete Leaf D Obj ?"));
  click_label("Delete Obj", "Cancel");
  EXPECT_TRUE(at_root(d));

  click_label("SceneGraph", "Delete");
  click_label("Delete Obj", "Delete");
  frame();
  EXPECT_FALSE(at_root(d));
  EXPECT_EQ(base->popups.size(), 0U);
  EXPECT_EQ(app->get_selected_object(), nullptr);

  // The scene model makes no copies yet: a confirmed "Duplicate" leaves the scene as it was.
  tasks().selection().select(a);
  frame();
  const std::size_t before = roots().size();
  click_label("SceneGraph", "Duplicate");
  frame();
  EXPECT_TRUE(ui->shows("Duplicate Group A Obj ?"));
  click_label("Duplicate Obj", "Duplicate");
  EXPECT_EQ(roots().size(), before);
  EXPECT_EQ(base->popups.size(), 0U);
}

// In the left column of an 800 x 600 editor (176 pixels) at the editor's 16 px font, "Duplicate" goes under
// "Delete" instead of past the window's edge, and both still work.
TEST_F(SceneGraphTest, ButtonsStayWholeInANarrowColumn) {
  ui->io().FontGlobalScale = 16.0F / 13.0F;
  graph->set_rect({0, 0, 176, 400});
  tasks().selection().select(a);
  frames(2);
  EXPECT_TRUE(ui->shows("Delete"));
  EXPECT_TRUE(ui->shows("Duplicate")) << ui->text();
  click_label("SceneGraph", "Duplicate");
  frame();
  EXPECT_EQ(base->popups.front_title(), "Duplicate Obj");
}

TEST_F(SceneGraphTest, LongListsDrawOnlyTheRowsOnScreen) {
  for (int i = 0; i < 10000; ++i) {
    scene().add_obj(scene().create_obj_named(fmt::format("Row {}", i)), nullptr);
  }
  graph->tree().expand_all();
  frames(2);
  EXPECT_GE(graph->tree().visible_rows(), 10004U);
  EXPECT_TRUE(ui->shows("Group A"));
  EXPECT_FALSE(ui->shows("Row 9999"));
}

} // namespace
} // namespace inspector_test
