#include "backend/graph/shader_loader.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/device/device_context.h"
#include "backend/device/log_throw.h"
#include "base/image.h"
#include "base/json_read.h"

namespace ostrel::shader_loader {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

backend::AttributeFormat to_format(const std::string& text) {
  static const std::array<std::pair<std::string_view, backend::AttributeFormat>, 4> table = {{
      {"vec1", backend::AttributeFormat::vec1},
      {"vec2", backend::AttributeFormat::vec2},
      {"vec3", backend::AttributeFormat::vec3},
      {"vec4", backend::AttributeFormat::vec4},
  }};
  for (const auto& [key, value] : table) {
    if (key == text) {
      return value;
    }
  }
  backend::log_throw<std::invalid_argument>("Format Type not specified");
}

backend::AttributeSemantic to_semantic(const std::string& text) {
  static const std::array<std::pair<std::string_view, backend::AttributeSemantic>, 5> table = {{
      {"POSITION", backend::AttributeSemantic::position},
      {"COLOR", backend::AttributeSemantic::color},
      {"NORMAL", backend::AttributeSemantic::normal},
      {"TEXCOORD", backend::AttributeSemantic::texcoord},
      {"TANGENT", backend::AttributeSemantic::tangent},
  }};
  for (const auto& [key, value] : table) {
    if (key == text) {
      return value;
    }
  }
  backend::log_throw<std::invalid_argument>("Semantic Type not specified");
}

std::string read_string(const json& object, const char* key) { return object.at(key).get<std::string>(); }

backend::InputAttribute read_attribute(const json& object) {
  // Both texts are read before either is mapped, so a wrongly typed semantic
  // is reported as a type error even when the format text is unknown.
  const std::string format = read_string(object, "format_type");
  const std::string semantic = read_string(object, "semantic_type");
  backend::InputAttribute attribute;
  attribute.format_type = static_cast<std::uint32_t>(to_format(format));
  attribute.semantic_type = static_cast<std::uint32_t>(to_semantic(semantic));
  try {
    attribute.resource_loc = utils::json_integer_at<std::uint32_t>(object, "resource_loc");
  } catch (const std::invalid_argument& e) {
    backend::log_throw<std::invalid_argument>(e.what());
  }
  return attribute;
}

backend::ShaderStageDesc read_stage(const json& object, const fs::path& root) {
  backend::ShaderStageDesc stage;
  stage.entry_point = read_string(object, "Entry_Point");
  stage.profile = read_string(object, "Profile");
  const fs::path code_path = root / read_string(object, "Byte_Code");
  const std::string message = fmt::format("Error in Reading File {}", code_path.string());
  // A folder or an unreadable file is the same failure as a missing one.
  std::error_code ec;
  if (!fs::is_regular_file(code_path, ec)) {
    backend::log_throw<std::invalid_argument>(message);
  }
  std::vector<char> bytes;
  try {
    bytes = utils::read_binary_file(code_path.string());
  } catch (const std::exception&) {
    backend::log_throw<std::invalid_argument>(message);
  }
  stage.byte_code.assign(bytes.begin(), bytes.end());
  return stage;
}

// "shaders" and "Attributes" are walked as containers: an array or object
// gives its values, null gives none, and any other value is one element.
ShaderRecord read_shader(const json& object, const fs::path& root) {
  ShaderRecord record;
  record.name = read_string(object, "name");
  record.vertex = read_stage(object.at("VS_Data"), root);
  record.pixel = read_stage(object.at("PS_Data"), root);
  for (const json& attribute : object.at("Attributes")) {
    record.attributes.push_back(read_attribute(attribute));
  }
  return record;
}

std::vector<ShaderRecord> read_description(const json& document, const fs::path& description_path) {
  const fs::path root = description_path.parent_path() / read_string(document, "root_location");
  if (!fs::exists(root)) {
    backend::log_throw<std::invalid_argument>(fmt::format("Root Location {} Doesn't Exists", root.string()));
  }
  std::vector<ShaderRecord> records;
  for (const json& shader : document.at("shaders")) {
    records.push_back(read_shader(shader, root));
  }
  return records;
}

} // namespace

FileShaderLoader::FileShaderLoader(std::string_view path, backend::Device& device)
    : path_(std::string(path)), device_(device) {
  load();
}

std::vector<ShaderEntry> FileShaderLoader::get_all() const { return entries_; }

std::optional<ShaderEntry> FileShaderLoader::find(std::string_view name) const {
  const auto it =
      std::find_if(entries_.begin(), entries_.end(), [name](const ShaderEntry& e) { return e.name == name; });
  if (it == entries_.end()) {
    return std::nullopt;
  }
  return *it;
}

void FileShaderLoader::load() {
  if (!fs::exists(path_)) {
    backend::log_throw<std::runtime_error>(fmt::format("No Shader Loader Path {}", path_.string()));
  }
  const json document = json::parse(utils::read_text_file(path_.string()), nullptr, true, false);
  const std::shared_ptr<backend::IDeviceContext<0>> context = device_.create_immediate_context();
  // Every byte-code file is read and every record checked before the first
  // shader is made, so a bad description creates nothing on the device.
  const std::vector<ShaderRecord> records = read_description(document, path_);
  for (const ShaderRecord& record : records) {
    backend::ShaderDesc desc;
    desc.vertex = record.vertex.byte_code;
    desc.pixel = record.pixel.byte_code;
    // A rejected program is logged by the device and kept as an empty entry.
    entries_.push_back({record.name, context->create_shader(record.name, desc), record.attributes});
  }
}

} // namespace ostrel::shader_loader
