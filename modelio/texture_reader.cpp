/*
 * Finds the pictures a model names, decodes them and uploads them as textures. For pictures in
 * files, file_texture_loader returns a callable that resolves a name to a path with
 * find_texture_file, then decodes and uploads that path once, keeping both results for later
 * requests. embedded_texture serves pictures stored inside the model and keeps nothing between
 * calls. FolderListing carries the directory contents read during case-insensitive searches, so
 * looking up many names does not list a folder again.
 */
#include "modelio/texture_reader.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <assimp/scene.h>

#include "backend/device/device_context.h"
#include "base/image.h"
#include "base/text.h"
#include "modelio/logger.h"
#include "modelio/texture_picture.h"

namespace ostrel::modelIO {

namespace {

// The read flips model texture coordinates to start at the top left, where the picture's first
// row is: rows go up as they are.
std::shared_ptr<backend::Texture> upload(const utils::Image& image, const std::string& name,
                                         backend::IDeviceContext<0>& context) {
  backend::TextureDesc desc;
  desc.generate_mips = 0;
  // The picture's own meta describes the texture, so its size and pixel format match the data
  // uploaded below.
  desc.meta = image.meta;
  desc.target = backend::texture::target_type::texture_2D;
  std::shared_ptr<backend::Texture> texture = context.create_texture(utils::utf8_or_latin1(name), desc, false);
  context.update_texture(texture, image);
  return texture;
}

bool is_file(const std::filesystem::path& path) {
  // With an error code, a path that cannot be queried counts as no file instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// `path` (absolute and normal) with each part matched without regard to case.
std::filesystem::path ignoring_case(const std::filesystem::path& path, FolderListing& listing) {
  // Walks down from the root, taking the real spelling at each step: /models/Tex/Wall.PNG may
  // become /models/tex/wall.png. The first part without a match ends the walk with an empty path.
  std::filesystem::path at = path.root_path();
  for (const std::filesystem::path& part : path.relative_path()) {
    at = listing.entry_ignoring_case(at, part);
    if (at.empty()) {
      return {};
    }
  }
  return at;
}

} // namespace

std::filesystem::path FolderListing::entry_ignoring_case(const std::filesystem::path& folder,
                                                         const std::filesystem::path& part) {
  std::error_code ec;
  // An exact match wins over other spellings and needs no listing.
  if (std::filesystem::exists(folder / part, ec)) {
    return folder / part;
  }
  // The entry is made before the folder is read, so one that cannot be listed stays as an empty
  // listing and is not tried again. Files added after the listing are found only by their exact
  // name.
  auto [listed, fresh] = folders_.try_emplace(folder);
  if (fresh) {
    ++listings_;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().native();
      auto [entry, added] = listed->second.try_emplace(lower_case(name), name);
      // When names differ only in case, the smallest by byte order is kept, whatever order the
      // directory gives: "Wall.png" wins over "wall.png".
      if (!added && name < entry->second) {
        entry->second = std::move(name);
      }
    }
  }
  const auto found = listed->second.find(lower_case(part.native()));
  return found != listed->second.end() ? folder / found->second : std::filesystem::path();
}

std::filesystem::path find_texture_file(const std::filesystem::path& folder, std::string_view name,
                                        FolderListing& listing) {
  std::string generic(name);
  // Models written on Windows use backslashes, which are ordinary name characters on POSIX
  // systems.
  std::replace(generic.begin(), generic.end(), '\\', '/');
  const std::filesystem::path given(generic);
  if (given.empty()) {
    return {};
  }
  std::error_code ec;
  // ignoring_case needs an absolute path without dot parts, since it starts at the root and
  // matches each part against directory entries.
  const std::filesystem::path whole =
      std::filesystem::absolute(given.is_absolute() ? given : folder / given, ec).lexically_normal();
  if (is_file(whole)) {
    return whole;
  }
  if (const std::filesystem::path found = ignoring_case(whole, listing); is_file(found)) {
    return found;
  }
  // Authors' absolute paths ("Q:/maps/wall.png") and folders that did not travel with the model.
  const std::filesystem::path file_name = given.filename();
  // A name that ends in a slash has no file part to look for.
  if (file_name.empty()) {
    return {};
  }
  // A model path without a directory part gives an empty folder, which cannot be listed; "."
  // stands for it. For folder /models, the name Q:\maps\wall.png ends up here as /models/wall.png.
  const std::filesystem::path beside = listing.entry_ignoring_case(folder.empty() ? "." : folder, file_name);
  return is_file(beside) ? beside : std::filesystem::path();
}

TextureLoader file_texture_loader(const std::filesystem::path& model, backend::IDeviceContext<0>& context) {
  struct Read {
    FolderListing listing;
    std::map<std::string, std::filesystem::path, std::less<>> found;
    std::map<std::filesystem::path, std::shared_ptr<backend::Texture>> textures;
  };
  // Shared, so copies of the returned callable use the same caches. The context is captured by
  // reference and must outlive them.
  auto read = std::make_shared<Read>();
  return [read, folder = model.parent_path(), &context](std::string_view name) -> std::shared_ptr<backend::Texture> {
    auto looked_up = read->found.find(name);
    if (looked_up == read->found.end()) {
      // An empty result is stored too, so a missing file is searched for once per name.
      looked_up = read->found.emplace(std::string(name), find_texture_file(folder, name, read->listing)).first;
    }
    const std::filesystem::path& path = looked_up->second;
    if (path.empty()) {
      return nullptr;
    }
    // Keyed by path, not name: "wall.png" and "tex\..\wall.png" can resolve to one file and then
    // share one texture, which carries the name that was asked for first.
    auto found = read->textures.find(path);
    if (found == read->textures.end()) {
      std::shared_ptr<backend::Texture> texture;
      try {
        texture = upload(decode_texture_picture(utils::read_picture_file(path), path.extension().string()),
                         std::string(name), context);
      } catch (const std::exception& e) {
        get_logger()->error("Texture {} cannot be read: {}", path.string(), e.what());
      }
      // A failed read is stored as a null texture, so the file is decoded and the error logged
      // once, while each request for it still throws below.
      found = read->textures.emplace(path, texture).first;
    }
    // Callers can tell the two failures apart: null means no file was found, the exception means a
    // file exists but gave no texture.
    if (!found->second) {
      throw TextureUnreadable(path.string());
    }
    return found->second;
  };
}

std::shared_ptr<backend::Texture> embedded_texture(const aiScene& scene, std::string_view name,
                                                   backend::IDeviceContext<0>& context) {
  // The string view need not end in a null character, which the C string lookup requires.
  const std::string wanted(name);
  const aiTexture* embedded = scene.GetEmbeddedTexture(wanted.c_str());
  // Uncompressed texel arrays (a height above 0) are not images the reader takes.
  if (embedded == nullptr || embedded->mHeight != 0 || embedded->pcData == nullptr) {
    return nullptr;
  }
  // For a compressed texture, assimp gives the length in bytes in mWidth, and pcData points to the
  // raw file contents rather than texels.
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(embedded->pcData),
                                             embedded->mWidth);
  try {
    // The format hint lets a TGA be recognised. A failure here is logged and returns null, unlike
    // in the file loader, which throws.
    return upload(decode_texture_picture(bytes, embedded->achFormatHint), wanted, context);
  } catch (const std::exception& e) {
    get_logger()->error("Texture {} embedded in the model cannot be read: {}", wanted, e.what());
    return nullptr;
  }
}

} // namespace ostrel::modelIO
