#pragma once
// The implementation object behind a screen record.
//
// Thread rules: no lock of its own; used on the thread that drives the renderer. The screen
// renderer reads `title`, `icon`, `texture` and `surface_callback` and writes `texture`, `surface`
// and `surface_callback_pending` directly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/pass_base/screen.h"
#include "base/image.h"

namespace ostrel::backend::screen {

class ImplRef : public Screen::IImplRef {
public:
  // A screen with neither title nor icon.
  ImplRef() = default;
  // A window screen bearing `title_`.
  explicit ImplRef(std::string title_);
  // A window screen bearing `title_` and a copy of `icon_`.
  ImplRef(std::string title_, const utils::Image& icon_);

  Filter* push_filter(Filter* filter) override;
  std::vector<Filter*>& filters() override { return filter_list; }
  const std::vector<Filter*>& filters() const override { return filter_list; }
  bool get_visibility() const override { return visible; }
  void set_visibility(bool value) override { visible = value; }
  void set_texture(const std::shared_ptr<Texture>& value, const std::function<void()>& callback) override;
  std::shared_ptr<Texture> get_texture() const override { return texture; }
  void set_surface_callback(const std::function<void(ISurfaceContext*)>& callback) override;
  ISurfaceContext* get_surface() const override { return surface; }

  // Declared in this order so that destruction releases the callbacks first and the title last.
  std::optional<std::string> title;
  std::optional<utils::Image> icon;
  std::vector<Filter*> filter_list; // not owned
  std::shared_ptr<Texture> texture;
  bool visible = false;
  std::function<void()> texture_callback;
  std::function<void(ISurfaceContext*)> surface_callback;
  bool surface_callback_pending = false;
  ISurfaceContext* surface = nullptr; // not owned
};

} // namespace ostrel::backend::screen
