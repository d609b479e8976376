#pragma once
// Monitor enumeration of the platform over XRandR: each RandR monitor in the
// server's order; without RandR monitors, the whole screen as one.
// HMONITOR names a monitor by its RandR name, so it stays valid while that
// monitor is there.
// Thread rules: any thread (the shared desktop connection's lock).

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/sys/win_base_types.h"

namespace ostrel::platform::desktop {

enum class HMONITOR : std::uint64_t {};
constexpr HMONITOR null_monitor{};

// Calls back with each monitor and its rectangle in desktop coordinates
// until the callback answers FALSE. The device context and clipping
// rectangle are not kept on this desktop and must be null.
BOOL EnumDisplayMonitors(void* hdc, const RECT* clip, const std::function<BOOL(HMONITOR, const RECT&)>& callback);

// The monitor's current rectangle; none when it is gone.
std::optional<RECT> monitor_rect(HMONITOR monitor);

} // namespace ostrel::platform::desktop
