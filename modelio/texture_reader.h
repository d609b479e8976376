#pragma once
// The textures a model names, read with the program's own image reader (PNG and JPEG) and
// a TGA and BMP decoder: files beside the model, and images the model file carries as
// compressed bytes.
//
// Thread rules: the importing thread only; uploads go through the immediate context.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "modelio/import_types.h"

struct aiScene;

namespace ostrel::backend {
template <int N> class IDeviceContext;
}

namespace ostrel::modelIO {

// The entries of folders, each folder listed once, for matching names without regard to case:
// one listing serves one import, during which a folder's entries are taken not to change.
class FolderListing {
public:
  // `folder / part` when it exists, else the entry of `folder` named `part` without regard to
  // case (the first in name order when several are); empty when there is none.
  std::filesystem::path entry_ignoring_case(const std::filesystem::path& folder, const std::filesystem::path& part);
  // How many folders have been listed.
  std::size_t listings() const { return listings_; }

private:
  // Folder -> its entries' lower-case names -> the first such entry's name.
  std::map<std::filesystem::path, std::map<std::string, std::string>> folders_;
  std::size_t listings_ = 0;
};

// The file a model's texture name stands for, as model viewers find it: the name as given (a path
// relative to the model's folder, or an absolute one, with '\\' or '/' between its parts), else
// that path with each part matched without regard to case, else the name's last part in the
// model's folder (exactly, then without regard to case). Empty when there is no such file.
// Folders are listed through `listing`.
std::filesystem::path find_texture_file(const std::filesystem::path& folder, std::string_view name,
                                        FolderListing& listing);

// A texture loader for the model file `model`, finding each name once with find_texture_file
// through one folder listing of its own. Each file is read once per loader, with
// utils::read_picture_file; a name that finds no file gives no texture, and a file that cannot be
// read is logged once, with its path, and throws TextureUnreadable at each ask.
TextureLoader file_texture_loader(const std::filesystem::path& model, backend::IDeviceContext<0>& context);

// The texture of an image `scene` embeds under `name` ("*0", or the file name the model gives it)
// as compressed bytes; null when `name` is no such image or its bytes cannot be read (logged).
std::shared_ptr<backend::Texture> embedded_texture(const aiScene& scene, std::string_view name,
                                                   backend::IDeviceContext<0>& context);

} // namespace ostrel::modelIO
