#pragma once
// Virtual-key codes of X11 key symbols. Shift, Control and Alt give their
// left/right codes (VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, ...), never the
// generic ones, so that a reader of key messages can tell them apart.

#include <X11/X.h>

#include "platform/window/win32_types.h"

namespace ostrel::platform {

// The virtual key of the unshifted key symbol of a key, 0 when it has none.
WPARAM virtual_key_from_keysym(KeySym keysym);

} // namespace ostrel::platform
