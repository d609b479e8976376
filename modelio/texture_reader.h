#pragma once
// The textures a model names, read with the program's own image reader (PNG and JPEG): files
// beside the model, and images the model file carries as compressed bytes.
//
// Thread rules: the importing thread only; uploads go through the immediate context.

#include <filesystem>
#include <memory>
#include <string_view>

#include "modelio/import_types.h"

struct aiScene;

namespace ostrel::backend {
template <int N> class IDeviceContext;
}

namespace ostrel::modelIO {

// A texture loader for the model file `model`: a name is a path relative to the model's folder
// (with '\' or '/' between its parts) or an absolute one. Each file is read once per loader;
// one that cannot be read is logged once, with its path, and gives no texture.
TextureLoader file_texture_loader(const std::filesystem::path& model, backend::IDeviceContext<0>& context);

// The texture of an image `scene` embeds under `name` ("*0", or the file name the model gives it)
// as compressed bytes; null when `name` is no such image or its bytes cannot be read (logged).
std::shared_ptr<backend::Texture> embedded_texture(const aiScene& scene, std::string_view name,
                                                   backend::IDeviceContext<0>& context);

} // namespace ostrel::modelIO
