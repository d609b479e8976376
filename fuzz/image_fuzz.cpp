// Decodes arbitrary bytes as an image file; a refusal is an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "base/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto image = ostrel::utils::load_image_from_memory(std::span<const unsigned char>(data, size));
    (void)image;
  } catch (const std::exception&) {
  }
  return 0;
}
