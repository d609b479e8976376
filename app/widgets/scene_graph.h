#pragma once
// "SceneGraph": the scene's objects as a tree under "Scene". A click selects, a drag onto a node (or "Scene")
// moves the object there, and "Delete"/"Duplicate" act on the selection after a confirmation. The tree is drawn
// from a flat list of its visible rows so that only the rows on screen cost anything.
//
// Thread rules: user-interface thread, inside the ImGui frame; confirmation answers come later on that thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/ui/widget_window.h"
#include "app/workspace/model/ui_service.h"
#include "engine/game_object.h"
#include "engine/scene.h"

namespace ostrel::kelvo {

// The tree itself, over a scene and the editor's selection.
class SceneTree {
public:
  struct Selection {
    std::function<std::shared_ptr<engine::IGameObject>()> get;
    std::function<void(const std::shared_ptr<engine::IGameObject>&)> select;
  };

  // Draws "Scene" and its visible rows, then carries out a move dropped this frame.
  void draw(engine::Scene& scene, const Selection& selection);
  // Opens "Scene" and every node in the next frame.
  void expand_all() { expand_all_ = true; }

  // A move keeps the tree acyclic: never onto the object itself or into its own subtree.
  static bool can_move_under(const engine::IGameObject& object, const engine::IGameObject* parent);

  // The rows drawn in the last frame, in tree order (for the clipping check).
  std::size_t visible_rows() const { return rows_.size(); }

private:
  struct Row {
    std::shared_ptr<engine::IGameObject> object;
    int depth = 0;
    bool leaf = true;
  };
  void flatten(const std::vector<std::shared_ptr<engine::IGameObject>>& objects, int depth);
  void draw_row(const Row& row, const engine::IGameObject* selected, const Selection& selection);
  void accept_drop(const std::shared_ptr<engine::IGameObject>& parent);

  std::vector<Row> rows_;
  bool expand_all_ = false;
  // The object being dragged; the payload only carries its address, checked against this.
  std::weak_ptr<engine::IGameObject> dragging_;
  bool pending_drop_ = false;
  std::shared_ptr<engine::IGameObject> drop_parent_;
  std::shared_ptr<engine::IGameObject> dropped_object_;
};

class GraphWidget final : public WidgetInterface {
public:
  explicit GraphWidget(std::string_view name) : WidgetInterface(name) {}
  ~GraphWidget() override;

  SceneTree& tree() { return tree_; }

protected:
  void run_widgets() override;

private:
  // Queues the confirmation box; a positive answer runs `action`.
  void confirm(NotificationInfo info, const std::shared_ptr<engine::IGameObject>& object,
               std::function<void(IAppService&, const std::shared_ptr<engine::IGameObject>&)> action);

  SceneTree tree_;
};

} // namespace ostrel::kelvo
