/*
 * Answers monitor queries from a fresh list read from the X server on each call, so nothing is
 * cached that a plugged or unplugged monitor could make stale. Both public functions walk that
 * list after the desktop's lock has been released.
 */
#include "platform/capture/x11_monitors.h"

#include <mutex>
#include <utility>
#include <vector>

#include <X11/extensions/Xrandr.h>

#include "platform/input/x11_desktop.h"

namespace ostrel::platform::desktop {

namespace {

// The whole screen, for servers without RandR monitors.
constexpr HMONITOR whole_screen{1};

std::vector<std::pair<HMONITOR, RECT>> list_monitors() {
  auto& d = X11Desktop::shared();
  std::lock_guard lock(d.mutex());
  std::vector<std::pair<HMONITOR, RECT>> out;
  int event = 0, error = 0;
  if (XRRQueryExtension(d.display(), &event, &error)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d.display(), d.root(), True, &count);
    for (int i = 0; monitors && i < count; ++i) {
      // Right and bottom are exclusive: a monitor at x = 1920 that is 2560 wide ends at 4480.
      const auto& m = monitors[i];
      out.emplace_back(static_cast<HMONITOR>(m.name), RECT{m.x, m.y, m.x + m.width, m.y + m.height});
    }
    if (monitors) {
      XRRFreeMonitors(monitors);
    }
    d.sync_error();
  }
  // Covers both a missing extension and an empty answer, so callers get at least one monitor.
  if (out.empty()) {
    Screen* s = DefaultScreenOfDisplay(d.display());
    out.emplace_back(whole_screen, RECT{0, 0, WidthOfScreen(s), HeightOfScreen(s)});
  }
  return out;
}

} // namespace

BOOL EnumDisplayMonitors(void* hdc, const RECT* clip, const std::function<BOOL(HMONITOR, const RECT&)>& callback) {
  if (hdc != nullptr || clip != nullptr) {
    return FALSE;
  }
  // The list is a private copy, so the callback may itself call monitor_rect without meeting a
  // held lock.
  for (const auto& [monitor, rect] : list_monitors()) {
    if (!callback(monitor, rect)) {
      break;
    }
  }
  return TRUE;
}

std::optional<RECT> monitor_rect(HMONITOR monitor) {
  for (const auto& [m, rect] : list_monitors()) {
    if (m == monitor) {
      return rect;
    }
  }
  return std::nullopt;
}

} // namespace ostrel::platform::desktop
