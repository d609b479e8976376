/*
 * Draws the scene as a tree and turns clicks, drags and two buttons into changes of the scene.
 * Each frame the open nodes are flattened into rows, a clipper draws those in view, and a drop
 * accepted on the way is only noted down, to be carried out once the tree is finished. Delete and
 * duplicate take a longer path: the button queues a confirmation box that holds the object, and
 * the change runs when the answer comes, by which time the selection may be another.
 */
#include "app/widgets/scene_graph.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/notification_popups.h"
#include "app/ui/popup.h"
#include "app/ui/ui_constants.h"
#include "app/workspace/model/app_backend.h"
#include "base/logger.h"
#include "engine/group_object.h"

namespace ostrel::kelvo {
namespace {

// Drag source and drop target must use the same string, since ImGui matches payloads by it; ImGui
// allows at most 32 characters.
constexpr const char* payload_type = "_Tree_Select Node";

// Null for an object that is not a group. The pointer leads to the group's own list, not a copy,
// so it must not be held across a change of the scene.
const std::vector<std::shared_ptr<engine::IGameObject>>* child_list(const engine::IGameObject& object) {
  const auto* group = dynamic_cast<const engine::GroupObject*>(&object);
  return group != nullptr ? &group->child_list() : nullptr;
}

} // namespace

bool SceneTree::can_move_under(const engine::IGameObject& object, const engine::IGameObject* parent) {
  // The climb starts at the parent itself, which also rules out a drop onto the object. With A
  // holding B and B holding C, moving A under C climbs C, B, A and is refused; moving C under A
  // climbs from A to the root without meeting C and is allowed. A null parent means the root and
  // always passes.
  for (std::shared_ptr<const engine::IGameObject> above = parent != nullptr ? parent->shared_from_this() : nullptr;
       above; above = above->parent().lock()) {
    if (above.get() == &object) {
      return false;
    }
  }
  return true;
}

// Must run at the same ImGui ID level as draw_row, inside the "Scene" node: both the storage and
// the IDs depend on the current window and ID stack, and at another level the open states read
// here would not be those of the drawn nodes.
void SceneTree::flatten(const std::vector<std::shared_ptr<engine::IGameObject>>& objects, int depth) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  for (const std::shared_ptr<engine::IGameObject>& object : objects) {
    const auto* children = child_list(*object);
    const bool leaf = children == nullptr || children->empty();
    // A row goes in before its children, which gives the tree's order from top to bottom. Its
    // shared pointer keeps the object alive while the rows are drawn.
    rows_.push_back({object, depth, leaf});
    if (leaf) {
      continue;
    }
    // The node's open state is ImGui's, keyed as the node itself keys it.
    const ImGuiID id = ImGui::GetID(object.get());
    // Written before the read below, so that the whole tree opens level by level within one frame.
    if (expand_all_) {
      storage->SetInt(id, 1);
    }
    if (storage->GetInt(id, 0) != 0) {
      // A copy: selecting or moving while drawing must not disturb the walk.
      const std::vector<std::shared_ptr<engine::IGameObject>> copy = *children;
      flatten(copy, depth + 1);
    }
  }
}

void SceneTree::accept_drop(const std::shared_ptr<engine::IGameObject>& parent) {
  // Without further flags ImGui hands over the payload only when the mouse button is released, so
  // merely hovering over a row gets no further than the next check.
  const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(payload_type);
  if (payload == nullptr || payload->DataSize != sizeof(std::uintptr_t)) {
    return;
  }
  std::uintptr_t address = 0;
  std::memcpy(&address, payload->Data, sizeof(address));
  // The address is compared and never followed. An object that died during the drag leaves the
  // weak pointer empty, and the drop is ignored.
  const std::shared_ptr<engine::IGameObject> dragged = dragging_.lock();
  if (!dragged || reinterpret_cast<std::uintptr_t>(dragged.get()) != address) {
    return;
  }
  if (!can_move_under(*dragged, parent.get())) {
    utils::get_logger()->warn("{} cannot move into its own subtree", dragged->name());
    return;
  }
  // Only noted here, as the rows are still being drawn. The shared pointers hold both objects
  // until draw() makes the move; an empty parent stands for the root.
  drop_parent_ = parent;
  dropped_object_ = dragged;
  pending_drop_ = true;
}

void SceneTree::draw_row(const Row& row, const engine::IGameObject* selected, const Selection& selection) {
  const float indent = ImGui::GetStyle().IndentSpacing * static_cast<float>(row.depth);
  // ImGui takes an indent of 0 to mean its default spacing, so rows at depth 0 must skip the call
  // or they would be shifted. With a spacing of 21, depth 2 gives 42.
  if (indent > 0.0F) {
    ImGui::Indent(indent);
  }
  // Nodes push nothing on ImGui's ID stack and owe no TreePop, so the clipper can draw any row
  // without its ancestors.
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_NoTreePushOnOpen;
  if (row.object.get() == selected) {
    flags |= ImGuiTreeNodeFlags_Selected;
  }
  if (row.leaf) {
    flags |= ImGuiTreeNodeFlags_Leaf;
  }
  const bool open = ImGui::TreeNodeEx(row.object.get(), flags, "%s", row.object->name().c_str());
  if (open) {
    if (ImGui::IsItemClicked(0)) {
      selection.select(row.object);
    }
    if (ImGui::BeginDragDropSource()) {
      dragging_ = row.object;
      const auto address = reinterpret_cast<std::uintptr_t>(row.object.get());
      // ImGui copies the payload's bytes, so a local variable will do as their source.
      if (ImGui::SetDragDropPayload(payload_type, &address, sizeof(address), ImGuiCond_Always)) {
        ImGui::Text("Dragging %s", row.object->name().c_str());
      }
      ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
      accept_drop(row.object);
      ImGui::EndDragDropTarget();
    }
  }
  if (indent > 0.0F) {
    ImGui::Unindent(indent);
  }
}

void SceneTree::draw(engine::Scene& scene, const Selection& selection) {
  // Cleared even when "Scene" turns out to be closed; visible_rows() is then 0.
  rows_.clear();
  const std::vector<std::shared_ptr<engine::IGameObject>> roots = std::as_const(scene).root_objects();
  if (expand_all_) {
    ImGui::SetNextItemOpen(true);
  }
  if (ImGui::TreeNode("Scene")) {
    // Has to follow the "Scene" node directly, since a drop target belongs to the last item drawn.
    // A drop here moves the object to the root.
    if (ImGui::BeginDragDropTarget()) {
      accept_drop(nullptr);
      ImGui::EndDragDropTarget();
    }
    flatten(roots, 0);
    const std::shared_ptr<engine::IGameObject> selected = selection.get();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows_.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        draw_row(rows_[static_cast<std::size_t>(i)], selected.get(), selection);
      }
    }
    ImGui::TreePop();
  }
  // Lasts one frame; left set, it would reopen each node the user closes.
  expand_all_ = false;
  if (pending_drop_) {
    scene.add_obj_and_notify(dropped_object_, drop_parent_);
    drop_parent_.reset();
    dropped_object_.reset();
    pending_drop_ = false;
  }
}

GraphWidget::~GraphWidget() = default;

void GraphWidget::run_widgets() {
  const std::shared_ptr<IAppService>& app = app_service();
  if (!app) {
    return;
  }
  AppBackend& backend = app->get_backend();
  ui::ISelectionTasks& tasks = app->action_tasks().selection();
  const SceneTree::Selection selection{
      [&tasks] { return tasks.get_selected(); },
      [&tasks](const std::shared_ptr<engine::IGameObject>& object) { tasks.select(object); }};
  // The buttons keep their place under the tree however long it is.
  // The two buttons go on one row where they fit side by side, else one under the other.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const bool one_row = ImGui::GetContentRegionAvail().x >= ui::button_size_130.x * 2.0F + spacing;
  // Height kept free for the buttons. With a button height of 30 and a spacing of 4, one row needs
  // 34 + 4 = 38 and two rows need 68 + 4 = 72. The negative child height below leaves that much
  // under the tree.
  const float footer = (ui::button_size_130.y + ImGui::GetStyle().ItemSpacing.y) * (one_row ? 1.0F : 2.0F) +
                       ImGui::GetStyle().ItemSpacing.y;
  ImGui::BeginChild("SceneTree", ImVec2(0.0F, -footer));
  tree_.draw(backend.get_scene_model().get_scene(), selection);
  ImGui::EndChild();
  const std::shared_ptr<engine::IGameObject> selected = backend.get_selected_object();
  if (!selected) {
    return;
  }
  if (ImGui::Button("Delete", ui::button_size_130)) {
    confirm({"Delete Obj", fmt::format("Delete {} Obj ?", selected->name()), "Delete", "Cancel"}, selected,
            [](IAppService& app, const std::shared_ptr<engine::IGameObject>& object) {
              ui::ISelectionTasks& selection = app.action_tasks().selection();
              // The user may have selected something else before answering, so the selection is
              // cleared only if it is still this object, and before the object is deleted.
              if (selection.get_selected() == object) {
                selection.select(nullptr);
              }
              app.get_backend().delete_object(object);
            });
  }
  ui::same_line_if_fits(ui::button_size_130.x);
  if (ImGui::Button("Duplicate", ui::button_size_130)) {
    confirm({"Duplicate Obj", fmt::format("Duplicate {} Obj ?", selected->name()), "Duplicate", "Cancel"}, selected,
            [](IAppService& app, const std::shared_ptr<engine::IGameObject>& object) {
              app.get_backend().get_scene_model().duplicate_object(object);
            });
  }
}

void GraphWidget::confirm(NotificationInfo info, const std::shared_ptr<engine::IGameObject>& object,
                          std::function<void(IAppService&, const std::shared_ptr<engine::IGameObject>&)> action) {
  if (popup_context() == nullptr) {
    return;
  }
  // The box owns the service and the object until it is gone, and captures nothing of the widget,
  // which may therefore be destroyed before the answer. A refusal runs nothing.
  popup_context()->push(std::make_unique<NotificationBox>(
      std::move(info), [app = app_service(), object, action = std::move(action)](bool confirmed) {
        if (confirmed) {
          action(*app, object);
        }
      }));
}

} // namespace ostrel::kelvo
