/*
 * Creates the main window's camera, screen and pipe through the renderer's services and joins
 * them, keeping plain pointers to what the renderer holds. The screen needs its icon when it is
 * created, so the embedded PNG is decoded at that point.
 */
#include "app/contexts/primary_surface_context.h"

#include <span>
#include <string>

#include "base/image.h"
#include "resources/app_icon.h"

namespace ostrel::kelvo {

namespace {

constexpr const char* main_window_title = "Kelvo Editor";
constexpr std::int32_t main_window_kind = 1;

utils::Image decode_icon() {
  // Held in a local because the span below only points into it.
  const std::string png = app_icon_png();
  return utils::load_image_from_memory(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
}

} // namespace

PrimarySurfaceContext::PrimarySurfaceContext(backend::Backend& backend_) : backend(&backend_) {
  backend::Renderer& renderer = *backend->renderer;
  camera = &renderer.camera_service().create().object;
  screen = &renderer.screen_service().create(main_window_title, decode_icon()).object;
  pipe = &renderer.pipe_service().create().object;
  screen->width = 800.0f;
  screen->height = 600.0f;
  screen->kind = main_window_kind;
  pipe->set_camera(*camera);
  pipe->set_screen(*screen);
}

} // namespace ostrel::kelvo
