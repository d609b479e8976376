// Decodes arbitrary bytes as a model's texture picture: the first byte says whether the name
// ends in ".tga" (odd) or not, the rest is the file. A refusal is an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "modelio/texture_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  try {
    auto image = ostrel::modelIO::decode_texture_picture(std::span<const unsigned char>(data + 1, size - 1),
                                                         (data[0] & 1) != 0 ? "tga" : "bmp");
    (void)image;
  } catch (const std::exception&) {
  }
  return 0;
}
