#pragma once
// Puts a pipe's picture on one screen each frame. A texture screen (kind 0) gets the pipe's colour
// output copied into its screen texture, stretched over it when their sizes differ; a window screen (kind 1) gets a
// desktop window whose back buffer is fed through a ScreenTextureCopier and presented in the same frame. A screen
// shows what its pipe finished last (the render system runs the pipe first in the frame).
//
// Thread rules: the frame-submission thread only; `active` is the one atomic. GPU copies run on
// the device's job pool and are joined through the held futures.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>

#include "backend/graph/sync_ref.h"
#include "backend/pass_base/screen.h"
#include "backend/passes/screen_texture_copier.h"
#include "backend/passes/texture_copy_pass.h"
#include "base/image.h"

namespace ostrel::backend {

class Device;
class ISurfaceContext;
class ISwapChain;
class PipeFilterPass;
class Texture;

namespace screen {
class ImplRef;
}

class ScreenRenderer {
public:
  // Opens the window at once when `screen_` is already a window screen. Surface and swap-chain
  // failures pass through.
  ScreenRenderer(Screen& screen_, screen::ImplRef* screen_impl_, Device& device_);
  // Stops rendering, then waits for the copies in flight (their failures are logged) and closes
  // the window.
  ~ScreenRenderer();
  ScreenRenderer(const ScreenRenderer&) = delete;
  ScreenRenderer& operator=(const ScreenRenderer&) = delete;

  void set_poll_events(bool poll);
  bool pumps_events() const { return poll_events; }

  // One frame. `get_pipe` gives the pipe pass that feeds this screen, or an empty pointer.
  void render(const std::function<std::shared_ptr<PipeFilterPass>()>& get_pipe);

  // The same over any source whose wait_output() gives something with a `color` texture.
  template <class Source> void render_from(const std::function<std::shared_ptr<Source>()>& get_source) {
    if (!active.load()) {
      return;
    }
    if (screen.record->kind != 0) {
      setup_surface();
      // Kinds other than 0 and 1 never get a window; there is nothing to present or feed.
      if (!swap_chain) {
        return;
      }
      const std::shared_ptr<Source> source = get_source();
      if (source) {
        copier.copy(source, swap_chain);
      } else {
        warn_no_pipe();
      }
      present();
      return;
    }
    prepare_texture();
    const std::shared_ptr<Source> source = get_source();
    if (source) {
      copy_to_texture(source->wait_output().color);
    }
  }

private:
  struct JobDeleter {
    void operator()(std::future<void>* job) const noexcept;
  };

  // Opens the window of a kind-1 screen once, and makes the screen's size follow its client area.
  void setup_surface();
  // Queues the present behind this frame's copy into the back buffer, then pumps the window's events.
  void present();
  void warn_no_pipe() const;
  // Makes the screen texture match the screen's size.
  void prepare_texture();
  void copy_to_texture(const std::shared_ptr<Texture>& colour);
  // Stretches `colour` over the screen texture, which has another size.
  void scale_to_texture(const std::shared_ptr<Texture>& colour);
  // Waits for the last texture copy, rethrowing its failure.
  void join_pending_copy();

  // Declared in this order so that destruction goes copier, pending copy, swap chain, surface, screen.
  SyncRef<Screen> screen;
  Device& device;
  std::unique_ptr<ISurfaceContext> surface;
  std::shared_ptr<ISwapChain> swap_chain;
  bool poll_events = false;
  screen::ImplRef* screen_impl; // not owned
  std::atomic<bool> active{true};
  std::unique_ptr<std::future<void>, JobDeleter> pending_copy;
  ScreenTextureCopier copier;
  // Made on the first picture whose size is not the texture's; its pass is the pending scaled copy.
  std::unique_ptr<tex_utils::TextureCopyPass> scaler;
  bool scaled_pending = false;
  utils::ImgSize scaled_from{0, 0}; // picture size of the last scaled copy, for its one log line
};

} // namespace ostrel::backend
