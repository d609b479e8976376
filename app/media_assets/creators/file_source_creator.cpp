/*
 * Makes media sources from a file path, either saved behind the tag or chosen by the user. Both
 * ways end in `make_source` and a description written as tag, line break and path, which `create`
 * can read again. Only `create` tests that the path exists.
 */
#include "app/media_assets/creators/file_source_creator.h"

#include <filesystem>

#include <fmt/format.h>

#include "media/video_reader_wrap.h"

namespace ostrel::kelvo {
namespace {

constexpr std::string_view tag = "File Media Source";

std::shared_ptr<media::IMediaSource> make_source(const std::string& path) {
  return std::shared_ptr<media::IMediaSource>(media::create_media_source_from_file(path, utils::pixel::rgba8));
}

} // namespace

FileSourceCreator::ResultWrap FileSourceCreator::create(std::string_view config, std::string_view name,
                                                        const Properties& properties) {
  const std::string_view head = config.substr(0, tag.size());
  if (head != tag) {
    return fmt::format("Cannot Import Video File {}", head);
  }
  // The path starts at position 18, after the 17-character tag and one separator.
  const std::string path(substr_from(config, tag.size() + 1));
  // The throwing form: an error other than "not found" reaches the caller as the file system's "exists" error.
  if (!std::filesystem::exists(std::filesystem::path(path))) {
    return fmt::format("File Doesn't Exists {}", path);
  }
  return MSourceType{make_source(path), std::string(name), std::string(tag) + "\n" + path, false, properties};
}

FileSourceCreator::ResultWrap FileSourceCreator::import(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::optional<std::string> path = query->choose_file();
  if (!path) {
    return "Cannot Import Video File";
  }
  // `create` takes the path from the description alone; this property is only carried along in the
  // record.
  Properties properties{{"File", OptionFilePath{std::filesystem::path(*path)}}};
  // The full path also serves as the name.
  return MSourceType{make_source(*path), *path, std::string(tag) + "\n" + *path, false, std::move(properties)};
}

bool FileSourceCreator::owns(std::string_view config) { return has_tag(config, tag); }

} // namespace ostrel::kelvo
