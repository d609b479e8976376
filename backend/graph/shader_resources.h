#pragma once
// The renderer's shader entries, copied once from the shader loader and
// looked up by name. Never changes after construction, so lookups may run
// side by side.
#include <memory>
#include <string_view>
#include <vector>

#include "backend/graph/shader_loader.h"

namespace ostrel::backend {

class ShaderResources {
public:
  // Copies every entry of `loader`; the loader may be destroyed afterwards.
  explicit ShaderResources(std::unique_ptr<shader_loader::IShaderLoader>& loader);

  // The first entry named exactly `name`. Unknown name: logged, then
  // std::runtime_error "Shader {} Not present".
  shader_loader::ShaderEntry get(std::string_view name) const;

private:
  std::vector<shader_loader::ShaderEntry> entries_;
};

} // namespace ostrel::backend
