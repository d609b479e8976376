/*
 * Moves pictures of a monitor or window from a capture thread to the program through a fixed set
 * of reusable buffers. An item names the target, a pool owns the buffers and the queue of finished
 * frames, and a session joins the two through a Runner. The Runner's thread borrows a free buffer,
 * grabs into it, queues it and calls the pool's handlers, which take the frame and read its
 * surface; pixels are converted only in that read. A buffer is free again once the queue and the
 * surfaces have dropped their shared pointers to it, so a slow reader costs new frames, not
 * memory.
 */
#include "platform/capture/x11_graphics_capture.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/x11_grabber.h"
#include "platform/capture/x11_window_watcher.h"
#include "platform/input/x11_desktop.h"
#include "platform/sys/thread_name.h"

namespace ostrel::platform::desktop {

namespace {

// Tokens count up from 1 and are not reused, so a default event_token (0) removes nothing, and the
// map's key order is the order of adding. There is no lock in here: the owner's mutex must be held
// around each use.
template <typename Handler> struct HandlerList {
  std::map<std::int64_t, Handler> handlers;
  std::int64_t next = 1;

  event_token add(Handler h) {
    event_token t{next++};
    handlers.emplace(t.value, std::move(h));
    return t;
  }
  // Taken under the owner's lock and called after its release, so a handler may add or remove
  // handlers without deadlock. One removed after the copy was taken can still be called that once.
  std::vector<Handler> copy() const {
    std::vector<Handler> out;
    for (const auto& [id, h] : handlers) {
      out.push_back(h);
    }
    return out;
  }
};

// Counted on the steady clock, so the distance between two frame times holds when the wall clock
// is set.
std::chrono::microseconds now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

void convert_pixels(const std::uint8_t* source, std::uint64_t source_pitch, bool source_red_first,
                    std::uint8_t* destination, std::uint64_t destination_pitch, DirectXPixelFormat format,
                    std::uint32_t width, std::uint32_t height) {
  // Four pixels at a time in 32-bit lanes (SSE2 on every x86-64): this pass
  // is the whole per-pixel cost of a captured picture.
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  // Both sides say whether red is the low byte, so channels are swapped just when they differ: a
  // blue-first source to R8G8B8A8 gives false != true, a swap; to B8G8R8A8 it gives false !=
  // false, none.
  const bool swap = source_red_first != (format == DirectXPixelFormat::R8G8B8A8UIntNormalized);
  const std::uint32_t alpha = 0xFF000000u;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = source + y * source_pitch;
    std::uint8_t* d = destination + y * destination_pitch;
    std::uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      Lanes v;
      // Copied in and out with memcpy because rows need not be 16-byte aligned, which a direct
      // load of the vector type would assume.
      std::memcpy(&v, s + 4 * x, sizeof(v));
      if (swap) {
        // For 0x00112233, 0x33 moves up to 0x330000, 0x2200 stays, 0x11 comes down, and alpha
        // completes 0xFF332211.
        v = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu) | alpha;
      } else {
        v = v | alpha;
      }
      std::memcpy(d + 4 * x, &v, sizeof(v));
    }
    // The last width % 4 pixels, one by one: at width 7 the loop above stops at x = 4, as another
    // full lane would run past the row.
    for (; x < width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, s + 4 * x, sizeof(v));
      v = swap ? (((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu) | alpha) : (v | alpha);
      std::memcpy(d + 4 * x, &v, sizeof(v));
    }
  }
}

// [SECTION] capture item

struct GraphicsCaptureItem::State {
  GrabTarget target;
  std::mutex mutex;
  HandlerList<std::function<void(const GraphicsCaptureItem&)>> closed_handlers;
  bool closed = false;
  SizeInt32 last_size;
  std::uint64_t watch = 0;

  // The watch holds only a weak pointer, so this destructor can run while the window still exists
  // and must take the entry off the list. After the window has gone the id is no longer listed and
  // unwatch does nothing.
  ~State() {
    if (watch != 0) {
      X11WindowWatcher::instance().unwatch(watch);
    }
  }
};

GraphicsCaptureItem GraphicsCaptureItem::CreateForMonitor(HMONITOR monitor) {
  auto rect = monitor_rect(monitor);
  if (!rect) {
    throw hresult_error(E_INVALID_MONITOR_HANDLE, "Invalid monitor handle.");
  }
  auto state = std::make_shared<State>();
  state->target = GrabTarget{GrabTarget::Kind::monitor, static_cast<std::uint64_t>(monitor)};
  state->last_size = SizeInt32{rect->right - rect->left, rect->bottom - rect->top};
  return GraphicsCaptureItem(std::move(state));
}

GraphicsCaptureItem GraphicsCaptureItem::CreateForWindow(HWND window) {
  RECT rect;
  if (window == null_window || !GetWindowRect(window, &rect)) {
    throw hresult_error(E_INVALID_WINDOW_HANDLE, "Invalid window handle.");
  }
  auto state = std::make_shared<State>();
  state->target = GrabTarget{GrabTarget::Kind::window, static_cast<std::uint64_t>(window)};
  state->last_size = SizeInt32{rect.right - rect.left, rect.bottom - rect.top};
  return GraphicsCaptureItem(std::move(state));
}

SizeInt32 GraphicsCaptureItem::Size() const {
  if (!state_) {
    return {};
  }
  // The desktop is asked before the state's mutex is taken, so a slow answer does not hold up the
  // item's other users.
  std::optional<SizeInt32> now;
  if (state_->target.kind == GrabTarget::Kind::monitor) {
    if (auto r = monitor_rect(static_cast<HMONITOR>(state_->target.id))) {
      now = SizeInt32{r->right - r->left, r->bottom - r->top};
    }
  } else {
    RECT r;
    if (GetWindowRect(static_cast<HWND>(state_->target.id), &r)) {
      now = SizeInt32{r.right - r.left, r.bottom - r.top};
    }
  }
  std::lock_guard lock(state_->mutex);
  // A failed query leaves the last known size, and a closed item ignores even a successful one, as
  // the window id may by then name another window.
  if (now && !state_->closed) {
    state_->last_size = *now;
  }
  return state_->last_size;
}

event_token GraphicsCaptureItem::Closed(std::function<void(const GraphicsCaptureItem&)> handler) const {
  std::lock_guard lock(state_->mutex);
  // Watched from the first handler on: items made only for a size query cost no watch.
  if (state_->target.kind == GrabTarget::Kind::window && state_->watch == 0) {
    // A strong pointer here would form a cycle: the watcher would keep the state alive, and the
    // state's destructor, which ends the watch, would not run.
    std::weak_ptr<State> weak = state_;
    state_->watch = X11WindowWatcher::instance().watch(static_cast<::Window>(state_->target.id), [weak] {
      auto s = weak.lock();
      if (!s) {
        return;
      }
      std::vector<std::function<void(const GraphicsCaptureItem&)>> handlers;
      {
        // If the window was already gone, the watcher can get here before Closed has returned. It
        // then waits for the mutex Closed holds, and so finds the first handler in the list.
        std::lock_guard lock(s->mutex);
        if (s->closed) {
          return;
        }
        s->closed = true;
        handlers = s->closed_handlers.copy();
      }
      GraphicsCaptureItem item(s);
      for (auto& h : handlers) {
        h(item);
      }
    });
  }
  return state_->closed_handlers.add(std::move(handler));
}

void GraphicsCaptureItem::Closed(event_token token) const {
  std::lock_guard lock(state_->mutex);
  state_->closed_handlers.handlers.erase(token.value);
}

// [SECTION] frame pool and surfaces

namespace {
struct Slot {
  std::shared_ptr<X11Image> image;
};
struct ReadyFrame {
  std::shared_ptr<Slot> slot;
  SizeInt32 content;
  std::chrono::microseconds time;
};
} // namespace

struct Direct3D11CaptureFramePool::State {
  DirectXPixelFormat format = DirectXPixelFormat::R8G8B8A8UIntNormalized;
  SizeInt32 size;
  std::mutex mutex;
  std::vector<std::shared_ptr<Slot>> slots;
  std::deque<ReadyFrame> ready;
  HandlerList<std::function<void(const Direct3D11CaptureFramePool&)>> frame_handlers;
  bool closed = false;
  std::uint64_t dropped = 0; // no free buffer: every buffer still held by the program

  // A buffer nobody holds, marked held by the copy returned.
  std::shared_ptr<Slot> take_free() {
    std::lock_guard lock(mutex);
    if (closed) {
      return nullptr;
    }
    for (auto& s : slots) {
      // A count of 1 means only `slots` refers to the buffer; waiting frames, surfaces and a grab
      // in progress each add one. New references to a free buffer are made only here, under the
      // mutex, so two callers cannot get the same one.
      if (s.use_count() == 1) {
        return s;
      }
    }
    ++dropped;
    return nullptr;
  }
};

struct Direct3DSurface::State {
  std::shared_ptr<Slot> slot;
  SizeInt32 size;
  DirectXPixelFormat format;
};

Direct3DSurfaceDescription Direct3DSurface::Description() const {
  if (!state_) {
    return {};
  }
  return {state_->size.Width, state_->size.Height, state_->format};
}

void Direct3DSurface::Read(std::uint8_t* destination, std::uint64_t row_pitch) const {
  if (!state_) {
    return;
  }
  const auto w = static_cast<std::uint32_t>(state_->size.Width);
  const auto h = static_cast<std::uint32_t>(state_->size.Height);
  // Read without the pool's mutex: this surface's own reference keeps the slot from being taken
  // for another grab. The image is set, because only slots with a successful grab reach the queue.
  const X11Image& img = *state_->slot->image;
  const std::uint32_t cw = std::min(w, img.width());
  const std::uint32_t ch = std::min(h, img.height());
  convert_pixels(reinterpret_cast<const std::uint8_t*>(img.image()->data),
                 static_cast<std::uint64_t>(img.image()->bytes_per_line), img.red_first(), destination, row_pitch,
                 state_->format, cw, ch);
  // Clears what the image does not cover. With an 800×600 surface and a 640×480 image, rows 0 to
  // 479 lose 160 pixels (640 bytes) at the right, and rows 480 to 599 are cleared whole.
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = destination + y * row_pitch;
    std::uint32_t from = y < ch ? cw : 0;
    std::memset(row + 4ull * from, 0, 4ull * (w - from));
  }
}

Direct3D11CaptureFramePool Direct3D11CaptureFramePool::CreateFreeThreaded(DirectXPixelFormat format,
                                                                          std::int32_t number_of_buffers,
                                                                          SizeInt32 size) {
  // Width and height must be above zero because later code casts them to unsigned.
  if ((format != DirectXPixelFormat::R8G8B8A8UIntNormalized && format != DirectXPixelFormat::B8G8R8A8UIntNormalized) ||
      number_of_buffers < 1 || size.Width <= 0 || size.Height <= 0) {
    throw hresult_error(E_INVALIDARG, "The parameter is incorrect.");
  }
  auto state = std::make_shared<State>();
  state->format = format;
  state->size = size;
  // Slots start without an image; the first grab into each makes one, and later grabs reuse it
  // while it fits.
  for (std::int32_t i = 0; i < number_of_buffers; ++i) {
    state->slots.push_back(std::make_shared<Slot>());
  }
  return Direct3D11CaptureFramePool(std::move(state));
}

event_token
Direct3D11CaptureFramePool::FrameArrived(std::function<void(const Direct3D11CaptureFramePool&)> handler) const {
  std::lock_guard lock(state_->mutex);
  return state_->frame_handlers.add(std::move(handler));
}

void Direct3D11CaptureFramePool::FrameArrived(event_token token) const {
  std::lock_guard lock(state_->mutex);
  state_->frame_handlers.handlers.erase(token.value);
}

Direct3D11CaptureFrame Direct3D11CaptureFramePool::TryGetNextFrame() const {
  std::lock_guard lock(state_->mutex);
  if (state_->ready.empty()) {
    return {};
  }
  ReadyFrame r = std::move(state_->ready.front());
  state_->ready.pop_front();
  // The slot passes from the queue to the surface and stays held, so the buffer is not reused
  // until the last copy of that surface is gone.
  auto surface = std::make_shared<Direct3DSurface::State>(Direct3DSurface::State{r.slot, state_->size, state_->format});
  return Direct3D11CaptureFrame(Direct3DSurface(std::move(surface)), r.content, r.time);
}

void Direct3D11CaptureFramePool::Close() const {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->ready.clear();
  // Drops only the pool's own references; a surface the program still has keeps its slot and image
  // alive. The session's thread goes on until the session is closed, but take_free gives it
  // nothing more.
  state_->slots.clear();
  state_->frame_handlers.handlers.clear();
}

// [SECTION] capture session

namespace {

// Shared by the session and its capture thread, so it outlives a session that is dropped from
// inside a frame handler. Its mutex guards the settings and flags, and is separate from the
// pool's.
struct Runner {
  std::shared_ptr<Direct3D11CaptureFramePool::State> pool;
  GrabTarget target;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool started = false;
  bool closed = false;
  bool cursor = true;
  std::chrono::microseconds interval{33333};
  std::thread thread;
  std::uint64_t overshoots = 0; // update intervals skipped because a pass began too late

  void run(std::unique_ptr<X11Grabber> grabber);
  void close();
};

void Runner::close() {
  std::thread t;
  {
    std::lock_guard lock(mutex);
    closed = stop = true;
    // The handle is moved out under the lock and joined outside it, because the thread needs this
    // mutex to see `stop`. A second close finds no thread to join.
    t = std::move(thread);
  }
  wake.notify_all();
  if (t.joinable()) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach(); // closed from its own frame handler: ends when the handler returns
    } else {
      t.join();
    }
  }
}

void Runner::run(std::unique_ptr<X11Grabber> grabber) {
  set_current_thread_name("screen capture");
  // The first deadline is now, so the first picture is taken without waiting an interval.
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex);
      wake.wait_until(lock, next, [this] { return stop; });
      if (stop) {
        return;
      }
      next += interval;
      if (auto now = std::chrono::steady_clock::now(); next < now) {
        // Held up past the next time too: the intervals missed are skipped,
        // and the frames after them stay on the grid instead of moving to now.
        const auto missed = (now - next) / interval + 1;
        // With an interval of 33333 µs and a pass due at 0 that wakes at 100000, next is 33333,
        // missed is 66667 / 33333 + 1 = 3, and next becomes 133332, the first grid time still
        // ahead.
        overshoots += static_cast<std::uint64_t>(missed);
        next += missed * interval;
      }
    }
    std::shared_ptr<Slot> slot = pool->take_free();
    if (!slot) {
      continue;
    }
    // Needs no lock, since the size is not changed after the pool is created.
    SizeInt32 size = pool->size;
    // On failure the slot goes out of scope and is free again. A vanished target therefore yields
    // no frames, but the thread keeps trying until it is stopped.
    if (!grabber->grab(slot->image, static_cast<unsigned>(size.Width), static_cast<unsigned>(size.Height))) {
      continue;
    }
    auto area = grabber->last_area();
    std::vector<std::function<void(const Direct3D11CaptureFramePool&)>> handlers;
    {
      std::lock_guard lock(pool->mutex);
      // The pool may have been closed during the grab; queuing now would keep a frame in a pool
      // that has already been emptied.
      if (pool->closed) {
        continue;
      }
      // The content size is the whole target, not the part copied: a 1920×1080 window in a
      // 1280×720 pool reports 1920×1080, which tells the program that its pool is too small.
      pool->ready.push_back(ReadyFrame{
          std::move(slot), SizeInt32{static_cast<std::int32_t>(area.width), static_cast<std::int32_t>(area.height)},
          now_us()});
      handlers = pool->frame_handlers.copy();
    }
    Direct3D11CaptureFramePool sender(pool);
    for (auto& h : handlers) {
      h(sender);
    }
  }
}

} // namespace

struct GraphicsCaptureSession::State {
  std::shared_ptr<Runner> runner = std::make_shared<Runner>();
  // The thread holds the Runner but not this State, so dropping the last copy of the session stops
  // the capture.
  ~State() { runner->close(); }
};

GraphicsCaptureSession Direct3D11CaptureFramePool::CreateCaptureSession(const GraphicsCaptureItem& item) const {
  if (!item || !state_) {
    throw hresult_error(E_INVALIDARG, "The parameter is incorrect.");
  }
  auto s = std::make_shared<GraphicsCaptureSession::State>();
  s->runner->pool = state_;
  // Only the target is copied, so the item may be dropped while the session runs.
  s->runner->target = item.state()->target;
  return GraphicsCaptureSession(std::move(s));
}

void GraphicsCaptureSession::StartCapture() const {
  auto& r = state_->runner;
  std::lock_guard lock(r->mutex);
  if (r->closed) {
    throw hresult_error(RO_E_CLOSED, "The object has been closed.");
  }
  if (r->started) {
    return;
  }
  // Made here, so that what cannot be captured fails the start.
  std::unique_ptr<X11Grabber> grabber;
  try {
    grabber = std::make_unique<X11Grabber>(r->target);
  } catch (const std::exception& e) {
    throw hresult_error(E_FAIL, e.what());
  }
  // Set only after the grabber exists, so a failed start can be tried again.
  r->started = true;
  // The lambda's own copy of `r` keeps the Runner alive even after close has detached the thread.
  r->thread = std::thread([r, g = std::move(grabber)]() mutable { r->run(std::move(g)); });
}

void GraphicsCaptureSession::IsCursorCaptureEnabled(bool value) const {
  std::lock_guard lock(state_->runner->mutex);
  state_->runner->cursor = value;
}

bool GraphicsCaptureSession::IsCursorCaptureEnabled() const {
  std::lock_guard lock(state_->runner->mutex);
  return state_->runner->cursor;
}

void GraphicsCaptureSession::MinUpdateInterval(std::chrono::microseconds value) const {
  std::lock_guard lock(state_->runner->mutex);
  // The floor of 1 ms keeps the thread from spinning and the division by the interval in run from
  // dividing by zero. A wait already under way keeps its old deadline.
  state_->runner->interval = std::max(value, std::chrono::microseconds(1000));
}

std::chrono::microseconds GraphicsCaptureSession::MinUpdateInterval() const {
  std::lock_guard lock(state_->runner->mutex);
  return state_->runner->interval;
}

void GraphicsCaptureSession::Close() const { state_->runner->close(); }

} // namespace ostrel::platform::desktop
