#pragma once
// The slide keys the camera-move widget sends to the focused window when no slide source of its own takes them:
// the left and right arrows, each as a press followed by its release, so no key stays held down.
//
// Thread rules: user-interface thread.

#include <array>
#include <cstdint>
#include <functional>

#include "platform/input/desktop_winuser.h"

namespace ostrel::kelvo::cam_wid {

inline constexpr std::uint16_t vk_left = 0x25;
inline constexpr std::uint16_t vk_right = 0x27;

// Sends one key (a virtual-key code) to the focused window.
using KeySender = std::function<void(std::uint16_t virtual_key)>;

// The two keyboard records of one key stroke: the press, then its release.
std::array<platform::desktop::INPUT, 2> arrow_key_events(std::uint16_t virtual_key);

// Press and release of `virtual_key` through the desktop's synthetic input; a desktop that cannot take it is
// logged once, not reported.
void send_arrow_key(std::uint16_t virtual_key);

} // namespace ostrel::kelvo::cam_wid
