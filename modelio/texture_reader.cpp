#include "modelio/texture_reader.h"

#include <algorithm>
#include <exception>
#include <map>
#include <span>
#include <string>

#include <assimp/scene.h>

#include "base/image.h"
#include "backend/device/device_context.h"
#include "modelio/logger.h"

namespace ostrel::modelIO {

namespace {

// The read flips model texture coordinates to start at the top left, where the picture's first
// row is: rows go up as they are.
std::shared_ptr<backend::Texture> upload(const utils::Image& image, const std::string& name,
                                         backend::IDeviceContext<0>& context) {
  backend::TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = image.meta;
  desc.target = backend::texture::target_type::texture_2D;
  std::shared_ptr<backend::Texture> texture = context.create_texture(name, desc, false);
  context.update_texture(texture, image);
  return texture;
}

std::filesystem::path resolve(const std::filesystem::path& folder, std::string_view name) {
  std::string generic(name);
  std::replace(generic.begin(), generic.end(), '\\', '/');
  const std::filesystem::path path(generic);
  return (path.is_absolute() ? path : folder / path).lexically_normal();
}

} // namespace

TextureLoader file_texture_loader(const std::filesystem::path& model, backend::IDeviceContext<0>& context) {
  auto read = std::make_shared<std::map<std::filesystem::path, std::shared_ptr<backend::Texture>>>();
  return [read, folder = model.parent_path(), &context](std::string_view name) -> std::shared_ptr<backend::Texture> {
    const std::filesystem::path path = resolve(folder, name);
    if (auto found = read->find(path); found != read->end()) {
      return found->second;
    }
    std::shared_ptr<backend::Texture> texture;
    try {
      texture = upload(utils::load_image(path.string()), std::string(name), context);
    } catch (const std::exception& e) {
      get_logger()->error("Texture {} cannot be read: {}", path.string(), e.what());
    }
    read->emplace(path, texture);
    return texture;
  };
}

std::shared_ptr<backend::Texture> embedded_texture(const aiScene& scene, std::string_view name,
                                                   backend::IDeviceContext<0>& context) {
  const std::string wanted(name);
  const aiTexture* embedded = scene.GetEmbeddedTexture(wanted.c_str());
  // Uncompressed texel arrays (a height above 0) are not images the reader takes.
  if (embedded == nullptr || embedded->mHeight != 0 || embedded->pcData == nullptr) {
    return nullptr;
  }
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(embedded->pcData),
                                             embedded->mWidth);
  try {
    return upload(utils::load_image_from_memory(bytes), wanted, context);
  } catch (const std::exception& e) {
    get_logger()->error("Texture {} embedded in the model cannot be read: {}", wanted, e.what());
    return nullptr;
  }
}

} // namespace ostrel::modelIO
