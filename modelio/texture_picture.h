#pragma once
// The pictures model textures come in: PNG and JPEG through the program's own image reader, TGA
// and BMP (which models often carry) through a decoder of only those two formats.

#include <span>
#include <string_view>

#include "base/image.h"

namespace ostrel::modelIO {

// Decodes `bytes` into pixel::rgba8, first row at the top. PNG, JPEG and BMP are known by their
// first bytes; TGA, which has no signature, by `format` ("tga", any case: a file extension or an
// embedded texture's format hint); bytes of any other format are refused whatever their name.
// Throws std::runtime_error for another format, a picture larger
// than utils::image_limits, one that has fewer bytes than its size needs, or one that cannot be
// decoded.
utils::Image decode_texture_picture(std::span<const unsigned char> bytes, std::string_view format);

} // namespace ostrel::modelIO
