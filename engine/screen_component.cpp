/*
 * The component keeps only the id of a record it creates in the current renderer's screen service,
 * and each size or type access goes through get_screen, which looks that id up. The record lives
 * from constructor to destructor.
 */
#include "engine/screen_component.h"

#include "engine/record_lookup.h"
#include "engine/renderer_access.h"

namespace ostrel::engine {

ScreenComponent::ScreenComponent(const float& width, const float& height)
    : screen_id_(current_renderer().screen_service().create("Screen").id) {
  auto& screen = get_screen();
  screen.width = width;
  screen.height = height;
  screen.kind = 0;
}

ScreenComponent::~ScreenComponent() { erase_record(&backend::Renderer::screen_service, screen_id_); }

std::shared_ptr<IComponent> ScreenComponent::clone() const {
  // Going through the constructor gives the copy a record of its own, so each destructor erases a
  // different id.
  const auto size = get_size();
  return std::make_shared<ScreenComponent>(size[0], size[1]);
}

std::array<float, 2> ScreenComponent::get_size() const {
  const auto& screen = get_screen();
  return {screen.width, screen.height};
}

void ScreenComponent::set_size(float width, float height) {
  auto& screen = get_screen();
  screen.width = width;
  screen.height = height;
}

backend::Screen& ScreenComponent::get_screen() const {
  return record_of<backend::Screen>(current_renderer().screen_service(), screen_id_, "Screen");
}

} // namespace ostrel::engine
