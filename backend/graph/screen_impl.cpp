#include "backend/graph/screen_impl.h"

#include <utility>

namespace ostrel::backend {

Screen::IImplRef::~IImplRef() = default;

namespace screen {

ImplRef::ImplRef(std::string title_) : title(std::move(title_)) {}

ImplRef::ImplRef(std::string title_, const utils::Image& icon_) : title(std::move(title_)), icon(icon_) {}

Filter* ImplRef::push_filter(Filter* filter) {
  filter_list.push_back(filter);
  return filter;
}

void ImplRef::set_texture(const std::shared_ptr<Texture>& value, const std::function<void()>& callback) {
  if (value) {
    texture = value;
  }
  if (callback) {
    texture_callback = callback;
  }
}

void ImplRef::set_surface_callback(const std::function<void(ISurfaceContext*)>& callback) {
  // An existing surface is not reported now; the renderer calls back when it next makes one.
  surface_callback = callback;
  surface_callback_pending = true;
}

} // namespace screen
} // namespace ostrel::backend
