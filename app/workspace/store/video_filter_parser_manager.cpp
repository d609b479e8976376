/*
 * Keeps filter serializers and deserializers in two separate lists, searched front to back by
 * exact name. Adding does not look for duplicates, so a second entry under a taken name stays
 * owned but is hidden by the first. The pointers handed out are borrowed and dangle after clear().
 */
#include "app/workspace/store/video_filter_parser_manager.h"

namespace ostrel::kelvo {

namespace {
template <typename T>
std::optional<T*> first_named(const std::vector<std::unique_ptr<T>>& list, std::string_view name) {
  for (const std::unique_ptr<T>& item : list) {
    if (item->name == name) {
      return item.get();
    }
  }
  // Absence is an empty optional, not a null pointer inside one.
  return std::nullopt;
}
} // namespace

void VideoFilterParserManager::add_serializer(std::unique_ptr<v_filter::IFilterSerializer> serializer) {
  // Must not be null, since a lookup reads the name of each entry it passes.
  serializers.push_back(std::move(serializer));
}

std::optional<v_filter::IFilterSerializer*> VideoFilterParserManager::get_serializer(std::string_view name) {
  return first_named(serializers, name);
}

void VideoFilterParserManager::add_deserializer(std::unique_ptr<v_filter::IFilterDeserializer> deserializer) {
  deserializers.push_back(std::move(deserializer));
}

std::optional<v_filter::IFilterDeserializer*> VideoFilterParserManager::get_deserializer(std::string_view name) {
  return first_named(deserializers, name);
}

void VideoFilterParserManager::clear() {
  serializers.clear();
  deserializers.clear();
}

} // namespace ostrel::kelvo
