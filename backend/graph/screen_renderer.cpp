/*
 * Delivers a pipe's finished picture to one screen, either through a window's swap chain or into a
 * texture. A window frame syncs the recorded size with the client area, feeds the back buffer and
 * presents. A texture frame first ensures a texture of the right size, then starts a plain or a
 * stretched copy. At most one texture copy stays outstanding between frames, so its failure
 * surfaces in a later call that joins it.
 */
#include "backend/graph/screen_renderer.h"

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/i_surface_context.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"
#include "backend/device/surface_context.h"
#include "backend/device/swap_chain.h"
#include "backend/device/window_desc.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/graph/screen_impl.h"
#include "base/image.h"

namespace ostrel::backend {

namespace {

// Screen sizes are floats; textures and windows take the truncated value.
utils::ImgSize screen_size(const Screen& screen) {
  // The cast drops the fraction, so 1280.7 by 720.2 gives 1280 by 720. Sizes of -1 or below must
  // not get here, as their conversion to unsigned is undefined.
  return {static_cast<std::uint64_t>(screen.width), static_cast<std::uint64_t>(screen.height)};
}

std::shared_ptr<Texture> create_screen_texture(Device& device, const Screen& screen) {
  TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = utils::ImageMetaData(screen_size(screen), utils::pixel::rgba8, {});
  desc.target = texture::target_type::texture_2D;
  desc.samples = texture::sample_bits::one;
  return device.create_immediate_context()->create_texture(fmt::format("Screen Texture {}", screen.id), desc, false);
}

} // namespace

// The unique_ptr calls this from reset and from its destructor, and it is noexcept, so an escaping
// exception would end the program. A std::exception from the job is therefore logged here, whereas
// join_pending_copy rethrows.
void ScreenRenderer::JobDeleter::operator()(std::future<void>* job) const noexcept {
  try {
    wait_and_delete_future(job);
  } catch (const std::exception& e) {
    get_logger()->error("{}", e.what());
  }
}

ScreenRenderer::ScreenRenderer(Screen& screen_, screen::ImplRef* screen_impl_, Device& device_)
    : screen(screen_), device(device_), screen_impl(screen_impl_), copier(device_) {
  // Runs in the body because it needs the screen, device and screen_impl members already set.
  setup_surface();
}

ScreenRenderer::~ScreenRenderer() {
  active.exchange(false);
  // The members go in reverse order: copier, pending copy (both wait and log a failure),
  // swap chain, surface (the window closes), then the screen reference.
}

void ScreenRenderer::set_poll_events(bool poll) { poll_events = poll; }

void ScreenRenderer::render(const std::function<std::shared_ptr<PipeFilterPass>()>& get_pipe) {
  render_from<PipeFilterPass>(get_pipe);
}

// Runs at construction and on each active frame of a non-texture screen. A screen that becomes
// kind 1 later therefore still gets its window, and the size check repeats after the window
// exists.
void ScreenRenderer::setup_surface() {
  Screen& record = *screen.record;
  if (record.kind != 1) {
    return;
  }
  if (!surface) {
    get_logger()->info("Create Desktop Surface Context");
    WindowDesc desc;
    desc.title = screen_impl->title ? *screen_impl->title : fmt::format("Screen {}", record.id);
    desc.width = static_cast<std::uint32_t>(static_cast<std::int32_t>(record.width));
    desc.height = static_cast<std::uint32_t>(static_cast<std::int32_t>(record.height));
    desc.screen_type = static_cast<std::uint32_t>(record.kind);
    desc.icon = screen_impl->icon;
    surface = create_surface_context(desc);
    swap_chain.reset();
    swap_chain = device.create_swap_chain(surface.get());
    get_logger()->info("Create Swap Chain");
    // Set before the callback runs, so get_surface already returns the window inside it.
    screen_impl->surface = surface.get();
    if (screen_impl->surface_callback && screen_impl->surface_callback_pending) {
      screen_impl->surface_callback_pending = false;
      screen_impl->surface_callback(surface.get());
    }
  }
  const SurfaceSize client = surface->client_size();
  const auto width = static_cast<std::uint32_t>(static_cast<std::int64_t>(record.width));
  const auto height = static_cast<std::uint32_t>(static_cast<std::int64_t>(record.height));
  // Whole pixels are compared: a recorded width of 1280.7 matches a client width of 1280 and keeps
  // its fraction. After a resize to 1600 by 900, the record takes those values.
  if (client.width == width && client.height == height) {
    return;
  }
  get_logger()->info("Screen Size Dim Change {} {}", client.width, client.height);
  record.width = static_cast<float>(client.width);
  record.height = static_cast<float>(client.height);
}

void ScreenRenderer::present() {
  swap_chain->present();
  if (poll_events) {
    // The qualifier is needed because the bool member poll_events hides the function of that name.
    backend::poll_events();
  }
}

void ScreenRenderer::warn_no_pipe() const { get_logger()->warn("No Pipe Attached For Screen {}", screen.record->id); }

void ScreenRenderer::prepare_texture() {
  const Screen& record = *screen.record;
  const utils::ImgSize size = screen_size(record);
  const std::shared_ptr<Texture> current = screen_impl->texture;
  // Any texture whose first view differs from the truncated screen size is replaced, including one
  // supplied through set_texture.
  if (current && vector_at(current->views, 0).meta.size == size) {
    return;
  }
  // A resized screen gets a new texture as on first use; the copy still writing the old one
  // finishes first.
  join_pending_copy();
  screen_impl->texture = create_screen_texture(device, record);
  get_logger()->info("Allocates Texture For Screen {}", record.id);
}

// A future is spent after get, even when get throws, so valid keeps a failure from being reported
// twice. The scaled flag is cleared before execute for the same reason.
void ScreenRenderer::join_pending_copy() {
  if (pending_copy && pending_copy->valid()) {
    pending_copy->get();
  }
  if (scaled_pending) {
    scaled_pending = false;
    scaler->execute();
  }
}

// An empty colour leaves the last picture in place. Otherwise prepare_texture must have run first,
// since it provides the target.
void ScreenRenderer::copy_to_texture(const std::shared_ptr<Texture>& colour) {
  if (!colour) {
    return;
  }
  const std::shared_ptr<Texture> target = screen_impl->texture;
  const ImageView& from = vector_at(colour->views, 0);
  const ImageView& to = vector_at(target->views, 0);
  if (!(from.meta.size == to.meta.size)) {
    // A plain copy would leave the picture in a corner or the texture black.
    scale_to_texture(colour);
    return;
  }
  const std::shared_ptr<IDeviceContext<1>> context = device.create_deferred_context();
  context->begin();
  // Completes with the context's job.
  context->copy_image_view(from, to);
  context->end();
  // Kept in a local until the old job is joined; stored in pending_copy now, it would be the one
  // join_pending_copy waits for.
  std::future<void> job = context->submit();
  // The previous frame's copy is joined here, and its failure rethrown.
  join_pending_copy();
  pending_copy.reset(new std::future<void>());
  *pending_copy = std::move(job);
}

void ScreenRenderer::scale_to_texture(const std::shared_ptr<Texture>& colour) {
  const utils::ImgSize& from = vector_at(colour->views, 0).meta.size;
  const utils::ImgSize& to = vector_at(screen_impl->texture->views, 0).meta.size;
  // Logs only when the picture size changes: the first scaled picture differs from the initial 0
  // by 0, and later ones of equal size stay silent.
  if (!(from == scaled_from)) {
    scaled_from = from;
    get_logger()->info("Screen {} Picture {}x{} Scaled to Texture {}x{}", screen.record->id, from.width, from.height,
                       to.width, to.height);
  }
  // The previous frame's copy (either kind) is joined first, and its failure rethrown.
  join_pending_copy();
  if (!scaler) {
    scaler = std::make_unique<tex_utils::TextureCopyPass>(device);
  }
  scaler->copy(colour, screen_impl->texture);
  // Set only once copy has returned, so if it throws, the next join does not execute a pass that
  // was never prepared.
  scaled_pending = true;
}

} // namespace ostrel::backend
