/*
 * Turns the device's textures into JSON entries with PNG files beside them, and makes textures
 * again from those. On saving, each texture in the store gets a file stem of its own, its layout
 * is written, and its pixels are read back from the device if the store asks for them. On loading,
 * an entry is first checked as text, and only then are files read and device objects made. A
 * stored image's size and format come from the PNG, not from the entry.
 */
#include "app/workspace/formats/texture_table.h"

#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "app/workspace/formats/cube_faces.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {

namespace {

// A name from the file that must stay a file of the image folder.
void check_file_name(const std::string& name) {
  // Both separators are refused on any platform, so "../a.png" fails on its slash while "a..b.png"
  // passes. A zero byte would end the name early in calls that take C strings.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw std::invalid_argument("Image file name \"" + name + "\" is not a plain file name");
  }
}

std::uint32_t side(const nlohmann::json& entry, const char* key) {
  const auto value = utils::json_integer_at<std::uint32_t>(entry, key);
  if (value == 0 || value > utils::image_limits::max_side) {
    // parse_texture_entry reads the name before it calls side(), so looking it up again for the
    // message does not fail.
    throw std::invalid_argument(
        fmt::format("Texture \"{}\" of {} {}", entry.at("name").get<std::string>(), key, value));
  }
  return value;
}

} // namespace

// The numbers must match those TextureSerializer::serialize writes for the same formats.
const utils::pixel::Format& pix_type_format(std::uint32_t pix_type) {
  switch (pix_type) {
  case 1:
    return utils::pixel::rgba8;
  case 2:
    return utils::pixel::depth16;
  default:
    utils::get_logger()->error("Unhandled Index");
    throw std::invalid_argument("Unhandled Index");
  }
}

TextureEntry parse_texture_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) {
    throw std::invalid_argument("Texture entry is not an object: " + entry.dump());
  }
  TextureEntry result;
  result.name = entry.at("name").get<std::string>();
  result.generate_mips = entry.at("GenerateMipMap").get<bool>();
  // Any other text counts as a 2D texture.
  result.cube = entry.at("TargetType").get<std::string>() == "cube_map";
  // Without this key the sizes stay 0 and store_image stays true, so the entry must list its
  // images.
  if (entry.contains("store_image")) {
    result.has_layout = true;
    result.store_image = entry.at("store_image").get<bool>();
    result.width = side(entry, "width");
    result.height = side(entry, "height");
    result.step = utils::json_integer_at<std::uint32_t>(entry, "step");
    result.pix_type = utils::json_integer_at<std::uint32_t>(entry, "pix_type");
    // Called for its throw on an unknown number; the format itself is not needed yet.
    pix_type_format(result.pix_type);
  }
  if (result.store_image) {
    for (const nlohmann::json& image : entry.at("Images")) {
      result.images.push_back(image.get<std::string>());
      check_file_name(result.images.back());
    }
  }
  return result;
}

// The name "a/b" gives "a_b", an empty one gives "_" and ".." gives "_..". Different names can
// meet in one stem, as "a/b" and "a_b" do; serialize_texture_table keeps those apart.
std::string texture_file_stem(const std::string& name) {
  std::string stem = name;
  for (char& c : stem) {
    if (c == '/' || c == '\\' || c == '\0') {
      c = '_';
    }
  }
  if (stem.empty() || stem == "." || stem == "..") {
    stem = "_" + stem;
  }
  return stem;
}

TextureSerializer::TextureSerializer(std::shared_ptr<backend::Texture> texture, backend::Device& device,
                                     std::filesystem::path folder, bool store_image, std::string file_stem)
    : texture_(std::move(texture)), device_(device), folder_(std::move(folder)), store_image_(store_image),
      file_stem_(std::move(file_stem)) {}

nlohmann::json TextureSerializer::serialize() {
  if (!texture_) {
    throw std::invalid_argument("No texture to serialize");
  }
  if (!std::filesystem::is_directory(folder_)) {
    throw std::runtime_error("Image folder " + folder_.string() + " does not exist");
  }
  nlohmann::json entry;
  entry["name"] = texture_->name;
  entry["GenerateMipMap"] = texture_->mip_levels > 1;
  entry["TargetType"] = texture_->target == backend::texture::target_type::cube_map ? "cube_map" : "texture_2D";
  const backend::ImageView& view = backend::vector_at(texture_->views, 0);
  entry["width"] = view.meta.size.width;
  entry["height"] = view.meta.size.height;
  entry["step"] = view.meta.step;
  if (view.meta.format == utils::pixel::rgba8) {
    entry["pix_type"] = 1;
  } else if (view.meta.format == utils::pixel::depth16) {
    entry["pix_type"] = 2;
  } else {
    utils::get_logger()->error("Unsupported Pixel format in texture Serializer");
    throw std::invalid_argument("Unsupported Pixel Format in texture serializer");
  }
  entry["store_image"] = store_image_;
  // Size and format are already in the entry, enough to make the texture again without its pixels.
  if (!store_image_) {
    return entry;
  }
  backend::ImageList images = device_.create_immediate_context()->read_image_view(view);
  // Cube pixels are stored as faces, and faces_to_cube_slices turns them back on loading, so the
  // two must change together.
  if (texture_->target == backend::texture::target_type::cube_map) {
    images = cube_slices_to_faces(std::move(images));
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string file = fmt::format("{}_{}.png", file_stem_, i);
    entry["Images"].push_back(file);
    utils::write_png((folder_ / file).string(), *images[i]);
  }
  return entry;
}

TextureDeserializer::TextureDeserializer(backend::Device& device, std::filesystem::path folder)
    : device_(device), folder_(std::move(folder)) {}

void TextureDeserializer::deserialize(const nlohmann::json& json) {
  // Cleared first, so a skipped or failed entry does not leave the texture of an earlier call.
  texture.reset();
  const TextureEntry entry = parse_texture_entry(json);
  auto ctx = device_.create_immediate_context();
  backend::TextureDesc desc;
  desc.generate_mips = entry.generate_mips ? 1 : 0;
  desc.target = entry.cube ? backend::texture::target_type::cube_map : backend::texture::target_type::texture_2D;
  if (!entry.store_image) {
    desc.meta = utils::ImageMetaData({entry.width, entry.height}, pix_type_format(entry.pix_type), {});
    texture = ctx->create_texture(entry.name, desc, false);
    return;
  }
  // No texture is left in this case, so read_texture_table_entry adds nothing and the rest of the
  // table still loads.
  if (entry.cube && entry.images.size() != 6) {
    utils::get_logger()->warn("Cube map {} has {} images, not 6; not loaded", entry.name, entry.images.size());
    return;
  }
  std::vector<utils::Image> images;
  for (const std::string& file : entry.images) {
    images.push_back(utils::load_image((folder_ / file).string()));
    if (!entry.cube) {
      break; // further images of a 2D texture are not used
    }
  }
  if (entry.cube) {
    for (const utils::Image& face : images) {
      if (!(face.meta.size == images[0].meta.size)) {
        throw std::runtime_error("Cube map " + entry.name + " has faces of different sizes");
      }
    }
    desc.generate_mips = 0;
    // Copied before the images are moved into faces_to_cube_slices below.
    desc.meta = images[0].meta;
    texture = ctx->create_texture(entry.name, desc, false);
    ctx->update_cube_texture(texture, faces_to_cube_slices(std::move(images)));
    return;
  }
  const utils::Image& first = backend::vector_at(images, 0);
  desc.meta = first.meta;
  texture = ctx->create_texture(entry.name, desc, false);
  ctx->update_texture(texture, first);
}

nlohmann::json serialize_texture_table(TextureStore& store) {
  // An empty store writes no "Textures" key, which deserialize_texture_table accepts.
  nlohmann::json doc;
  doc["Version"] = "0.0.1";
  // Two textures of one name must not overwrite each other's files.
  std::set<std::string> stems;
  for (std::uint32_t i = 0; i < store.size(); ++i) {
    const std::shared_ptr<backend::Texture> texture = store.get(i);
    std::string stem = texture_file_stem(texture->name);
    // insert() tells whether the stem was free. If "a_b" is taken at position 1 the stem becomes
    // "a_b_1", and if that is taken too, "a_b_1_1": it grows with each try, so the loop ends.
    while (!stems.insert(stem).second) {
      stem += "_" + std::to_string(i);
    }
    TextureSerializer serializer(texture, store.device, store.image_folder, store.store_image(i), stem);
    doc["Textures"].push_back(serializer.serialize());
  }
  return doc;
}

void deserialize_texture_table(TextureStore& store, const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("Textures")) {
    return;
  }
  for (const nlohmann::json& entry : data.at("Textures")) {
    read_texture_table_entry(store, entry);
  }
}

void read_texture_table_entry(TextureStore& store, const nlohmann::json& entry) {
  TextureDeserializer deserializer(store.device, store.image_folder);
  deserializer.deserialize(entry);
  if (deserializer.texture && !store.find(deserializer.texture)) {
    store.add(deserializer.texture);
    // add() must come first: size() - 1 is then the position of the new texture.
    store.set_store_image(store.size() - 1, true);
  }
}

} // namespace ostrel::kelvo
