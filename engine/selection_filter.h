#pragma once
// The editor pipe's filter: draws the selection hull and the move gizmo over the pipe's image,
// registers the pipe camera's pick answer with the render system, and turns a click into a pick
// request.
//
// Thread rules: main thread only; `process` runs inside the renderer's frame and the pick answer
// at the start of the next `render`.

#include <cstdint>
#include <functional>
#include <memory>

#include "backend/pass_base/filter.h"
#include "engine/selection_callbacks.h"

namespace ostrel::engine {

class IGameObject;
class RenderSystem;
class SelectionOverlay;

class SelectionFilter final : public backend::Filter {
public:
  using SelectCallback = std::function<void(const std::shared_ptr<IGameObject>&)>;

  // `render_system` must outlive the filter's pick requests (it does: it owns the scene's pipes).
  explicit SelectionFilter(RenderSystem& render_system);
  ~SelectionFilter() override;

  // Keeps `common` and builds a new overlay on its device (hull pass, gizmo, copier).
  void init(std::unique_ptr<backend::IFilterCommon>&& common) override;
  // Draws the overlay, registers the pick answer for a new camera, requests a pick on a click;
  // returns `input` with the overlaid copy of its picture while something is drawn, else `input`
  // unchanged. Nothing happens before `init`.
  // The highlight and the gizmo are drawn at whatever size the picture has.
  bool needs_camera_size() const override { return false; }
  // The outputs of the pipe take the picture without the overlay.
  bool editor_only() const override { return true; }
  PassTarget process(const backend::Camera& camera, const backend::Screen& screen, const PassTarget& input) override;

  // The object the overlay draws (empty: none).
  void select_object(const std::shared_ptr<IGameObject>& object);
  // Called with every picked object (or the empty reference on a miss).
  void set_select_callback(SelectCallback callback);
  // Copied into the filter and the gizmo.
  void set_selection_callbacks(const SelectionCallbacks& callbacks);
  // 0 translate, 1 scale, 2 rotate.
  void set_gizmo_mode(const std::int32_t& mode);
  std::int32_t get_gizmo_mode() const;

  // Null before `init`.
  SelectionOverlay* overlay();

  class Impl;

private:
  // Shared so that a pick answered after the filter is gone finds nothing to call.
  std::shared_ptr<Impl> impl_;
};

} // namespace ostrel::engine
