/*
 * Makes image-sequence sources from a path taken from a property, a saved description or the
 * user's choice. `create` and `import` both finish in `make_record`, which writes the description
 * anew from the path actually used, so a path from the property replaces an older one in the text.
 */
#include "app/media_assets/creators/sparse_frame_source_creator.h"

#include <filesystem>

#include <fmt/format.h>

#include "capture/img_seq_source.h"

namespace ostrel::kelvo {
namespace {

constexpr std::string_view tag = "Sparse_Frame_Source";

// The text after the last slash or backslash.
std::string file_name_part(const std::string& path) {
  // "a/b\talk" gives "talk"; a path without a separator is returned whole.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

MSourceType make_record(const std::string& path, Properties properties) {
  return MSourceType{std::make_shared<img_seq::MSource>(std::filesystem::path(path)), file_name_part(path),
                     std::string(tag) + "\n" + path, true, std::move(properties)};
}

} // namespace

SparseFrameSourceCreator::ResultWrap SparseFrameSourceCreator::create(std::string_view config, std::string_view,
                                                                      const Properties& properties) {
  std::optional<std::string> path;
  if (const auto it = properties.find("File_Path"); it != properties.end()) {
    // `get_if` gives null for another alternative instead of throwing, so such a property falls
    // through to the description.
    if (const auto* option = std::get_if<OptionFilePath>(&it->second); option && option->value) {
      path = option->value->string();
    }
  }
  if (!path) {
    // The tag matters only here: with a path from the property the description is not looked at.
    if (!has_tag(config, tag)) {
      return "SFR Import Error";
    }
    path = std::string(substr_from(config, tag.size() + 1));
  }
  if (!std::filesystem::exists(std::filesystem::path(*path))) {
    return fmt::format("SFR No File '{}'", *path);
  }
  return make_record(*path, properties);
}

SparseFrameSourceCreator::ResultWrap
SparseFrameSourceCreator::import(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::optional<std::string> path = query->choose_file();
  if (!path) {
    return "SFR Import Error";
  }
  return make_record(*path, Properties{{"File_Path", OptionFilePath{std::filesystem::path(*path)}}});
}

bool SparseFrameSourceCreator::owns(std::string_view config) { return has_tag(config, tag); }

} // namespace ostrel::kelvo
