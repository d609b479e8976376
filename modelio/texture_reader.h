#pragma once
// The textures a model names, read with the program's own image reader (PNG and JPEG) and
// stb_image (TGA and BMP): files beside the model, and images the model file carries as
// compressed bytes.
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

// The file a model's texture name stands for, as model viewers find it: the name as given (a path
// relative to the model's folder, or an absolute one, with '\\' or '/' between its parts), else
// that path with each part matched without regard to case, else the name's last part in the
// model's folder (exactly, then without regard to case). Empty when there is no such file.
std::filesystem::path find_texture_file(const std::filesystem::path& folder, std::string_view name);

// A texture loader for the model file `model`, finding each name with find_texture_file. Each
// file is read once per loader; a name that finds no file gives no texture, and a file that
// cannot be read is logged once, with its path, and throws TextureUnreadable at each ask.
TextureLoader file_texture_loader(const std::filesystem::path& model, backend::IDeviceContext<0>& context);

// The texture of an image `scene` embeds under `name` ("*0", or the file name the model gives it)
// as compressed bytes; null when `name` is no such image or its bytes cannot be read (logged).
std::shared_ptr<backend::Texture> embedded_texture(const aiScene& scene, std::string_view name,
                                                   backend::IDeviceContext<0>& context);

} // namespace ostrel::modelIO
