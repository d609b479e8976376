#pragma once
// The texture table ("textures.json"): one entry per texture with its name,
// target, size and pixel type, and the PNG files in the store's image folder
// that hold the pixels of mip level 0.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/store/device_stores.h"

namespace ostrel::kelvo {

// An entry as read, before anything is made of it.
struct TextureEntry {
  std::string name;
  bool generate_mips = false;
  bool cube = false;
  bool store_image = true;
  std::uint32_t width = 0, height = 0, step = 0, pix_type = 0;
  // Present only with "store_image"; then width, height, step and pix_type are read.
  bool has_layout = false;
  std::vector<std::string> images;
};

// 1 packed 8-bit RGBA, 2 16-bit depth; other values log and throw
// std::invalid_argument "Unhandled Index".
const utils::pixel::Format& pix_type_format(std::uint32_t pix_type);
// The checks on the entry's text: required keys and types, a known pix_type,
// a size within utils::image_limits, image names that stay in the folder.
TextureEntry parse_texture_entry(const nlohmann::json& entry);

// "{stem}_{i}.png"; the stem is the texture name with path separators
// replaced, so the files stay inside the image folder.
std::string texture_file_stem(const std::string& name);

class TextureSerializer : public IJsonSerialize {
public:
  // `file_stem` names the PNG files (unique within one table).
  TextureSerializer(std::shared_ptr<backend::Texture> texture, backend::Device& device, std::filesystem::path folder,
                    bool store_image, std::string file_stem);
  nlohmann::json serialize() override;

private:
  std::shared_ptr<backend::Texture> texture_;
  backend::Device& device_;
  std::filesystem::path folder_;
  bool store_image_;
  std::string file_stem_;
};

class TextureDeserializer : public IJsonDeserialize {
public:
  TextureDeserializer(backend::Device& device, std::filesystem::path folder);
  // Leaves the new texture in `texture`, or none for a cube map without six images.
  void deserialize(const nlohmann::json& entry) override;

  std::shared_ptr<backend::Texture> texture;

private:
  backend::Device& device_;
  std::filesystem::path folder_;
};

nlohmann::json serialize_texture_table(TextureStore& store);
void deserialize_texture_table(TextureStore& store, const nlohmann::json& data);
// One entry of the table's "Textures" list, as deserialize_texture_table reads each.
void read_texture_table_entry(TextureStore& store, const nlohmann::json& entry);

} // namespace ostrel::kelvo
