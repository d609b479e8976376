#pragma once
// Turns a module the build embedded into the byte string the device layer takes.

#include <cstddef>
#include <string>

namespace ostrel::backend::shaders {

// A new copy of `size` bytes at `bytes`, zero bytes included.
inline std::string module_bytes(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

} // namespace ostrel::backend::shaders
