#pragma once
// The application icon, compiled into the program.

#include <string>

namespace ostrel::kelvo {

// The bytes of the icon's PNG file (square, 8-bit RGBA); a new string on every call.
std::string app_icon_png();

} // namespace ostrel::kelvo
