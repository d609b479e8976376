/*
 * Copies the loader's entries once and answers each name lookup with a linear scan over that copy.
 */
#include "backend/graph/shader_resources.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "backend/device/log_throw.h"

namespace ostrel::backend {

ShaderResources::ShaderResources(std::unique_ptr<shader_loader::IShaderLoader>& loader) : entries_(loader->get_all()) {
  get_logger()->info("Shaders Loaded in Shader Resources");
}

shader_loader::ShaderEntry ShaderResources::get(std::string_view name) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [name](const shader_loader::ShaderEntry& e) { return e.name == name; });
  if (it == entries_.end()) {
    log_throw<std::runtime_error>(fmt::format("Shader {} Not present", name));
  }
  // Returned by value: the caller shares ownership of the shader, which is null when the device
  // rejected its byte code.
  return *it;
}

} // namespace ostrel::backend
