// Reads arbitrary bytes as a shader module of each stage; a refusal is an
// exception, never a crash or a read past the module.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "platform/gpu/spirv_module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ostrel::platform::vk::ShaderStage;
  for (ShaderStage stage : {ShaderStage::vertex, ShaderStage::pixel, ShaderStage::geometry}) {
    try {
      ostrel::platform::vk::SpirvModule module(data, size, stage);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
