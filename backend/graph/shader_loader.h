#pragma once
// The shader description file and its loader: a JSON document that lists the
// renderer's precompiled shaders with the vertex inputs each one expects. The
// loader reads it once, creates every shader on the device and keeps the
// results in file order.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/resource_descs.h"

namespace ostrel::backend {

// "format_type" codes; the device reads them as one to four 32-bit floats.
enum class AttributeFormat : std::int32_t { vec1 = 0, vec2 = 1, vec3 = 2, vec4 = 3 };

// "semantic_type" codes; they index the device's semantic-name table.
enum class AttributeSemantic : std::int32_t { position = 0, color = 1, normal = 2, texcoord = 3, tangent = 4 };

// One parsed stage; `byte_code` is the whole byte-code file.
struct ShaderStageDesc {
  std::string entry_point;
  std::string profile;
  std::string byte_code;
};

} // namespace ostrel::backend

namespace ostrel::shader_loader {

// One parsed shader object; lives only while the file is being loaded.
struct ShaderRecord {
  std::string name;
  backend::ShaderStageDesc vertex;
  backend::ShaderStageDesc pixel;
  std::vector<backend::InputAttribute> attributes;
};

// One loaded shader; `shader` is empty when the device rejected its byte code.
struct ShaderEntry {
  std::string name;
  std::shared_ptr<backend::Shader> shader;
  std::vector<backend::InputAttribute> attributes;
};

class IShaderLoader {
public:
  virtual ~IShaderLoader() = default;
  // A copy of every entry, in load order.
  virtual std::vector<ShaderEntry> get_all() const { return {}; }
  // The first entry (in load order) named exactly `name`.
  virtual std::optional<ShaderEntry> find(std::string_view /*name*/) const { return std::nullopt; }
};

// Loads the description file at `path` in its constructor; every failure
// leaves the constructor by its exception. The device must outlive it.
class FileShaderLoader final : public IShaderLoader {
public:
  FileShaderLoader(std::string_view path, backend::Device& device);

  std::vector<ShaderEntry> get_all() const override;
  std::optional<ShaderEntry> find(std::string_view name) const override;

private:
  void load();

  std::filesystem::path path_;
  backend::Device& device_;
  std::vector<ShaderEntry> entries_;
};

} // namespace ostrel::shader_loader
