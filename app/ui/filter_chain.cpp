/*
 * Saves a source's filters as JSON and rebuilds them from it. filter_chain_to_json writes a marker
 * under "ID" and a name-and-settings entry per saved filter; apply_filter_chain checks the marker,
 * builds the usable entries and only then replaces the source's filters. Reasons for a refusal or
 * a skipped entry gather in ChainApplyResult, which describe_problems turns into text for the
 * user. read_first_json_value gets a JSON value from a stream.
 */
#include "app/ui/filter_chain.h"

#include <exception>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/logger.h"

namespace ostrel::kelvo {

using nlohmann::json;

json filter_chain_to_json(media::IVideoSource& source, vid::IFltCreator& creator) {
  json chain;
  chain["ID"] = filter_chain_id;
  for (media::IVideoSource::IFilter* filter : source.get_filters()) {
    // An entry needs the name and the inner filter of a TVideoFilter, so filters of other kinds
    // are left out of the saved chain.
    auto* plugin_filter = dynamic_cast<TVideoFilter*>(filter);
    if (plugin_filter == nullptr) {
      continue;
    }
    const std::unique_ptr<ostrel::v_filter::IFilterSerializer> serializer =
        creator.create_serializer(plugin_filter->name);
    // A borrowed pointer: plugin_filter keeps ownership, and the serializer is gone at the end of
    // this pass.
    serializer->filter = plugin_filter->filter.get();
    json entry;
    entry["flt_name"] = plugin_filter->name;
    entry["flt_data"] = serializer->serialize();
    // push_back turns the absent "filters" value into an array. A source with nothing to save
    // therefore yields no such key, which apply_filter_chain accepts as an empty chain.
    chain["filters"].push_back(std::move(entry));
  }
  return chain;
}

bool is_filter_chain(const json& value) {
  if (!value.is_object()) {
    return false;
  }
  const auto id = value.find("ID");
  // The order of the tests matters: get_ref throws on a value that is not a string.
  return id != value.end() && id->is_string() && id->get_ref<const std::string&>() == filter_chain_id;
}

namespace {

// The filter an entry describes; throws with the reason when the entry cannot be used.
std::unique_ptr<TVideoFilter> filter_from_entry(const json& entry, vid::IFltCreator& creator) {
  if (!entry.is_object()) {
    throw std::runtime_error("a filter entry is not an object");
  }
  const auto name = entry.find("flt_name");
  if (name == entry.end() || !name->is_string()) {
    throw std::runtime_error("a filter entry has no filter name");
  }
  const std::string& filter_name = name->get_ref<const std::string&>();
  const auto settings = entry.find("flt_data");
  if (settings == entry.end()) {
    throw std::runtime_error(fmt::format("filter {} has no settings", filter_name));
  }
  // A failure to create the deserializer is reported by filter name alone, while an error from
  // deserialize keeps its own text in the message.
  std::unique_ptr<ostrel::v_filter::IFilterDeserializer> deserializer;
  try {
    deserializer = creator.create_deserializer(filter_name);
  } catch (const std::exception&) {
    throw std::runtime_error(fmt::format("filter {} is not available", filter_name));
  }
  try {
    deserializer->deserialize(*settings);
  } catch (const std::exception& error) {
    throw std::runtime_error(fmt::format("filter {} has unusable settings: {}", filter_name, error.what()));
  }
  std::unique_ptr<ostrel::v_filter::ImageFilter> image_filter = deserializer->take();
  if (!image_filter) {
    throw std::runtime_error(fmt::format("filter {} made no filter from its settings", filter_name));
  }
  return std::make_unique<TVideoFilter>(filter_name, std::move(image_filter));
}

} // namespace

ChainApplyResult apply_filter_chain(const json& chain, media::IVideoSource& source, vid::IFltCreator& creator) {
  ChainApplyResult result;
  const auto filters = chain.is_object() ? chain.find("filters") : chain.end();
  if (!is_filter_chain(chain) || (filters != chain.end() && !filters->is_array())) {
    utils::get_logger()->warn("Not a Valid Video Filters File");
    result.problems.emplace_back("Not a Valid Video Filters File");
    return result;
  }
  // Counts the listed entries before any is built, usable or not; exactly max_chain_filters still
  // passes.
  if (filters != chain.end() && filters->size() > max_chain_filters) {
    const std::string refusal = fmt::format("Video Filters File lists {} filters, more than the {} a chain may hold",
                                            filters->size(), max_chain_filters);
    utils::get_logger()->warn(refusal);
    result.problems.push_back(refusal);
    return result;
  }
  // Building aside first means the refusals above leave the source untouched. A bad entry costs
  // only itself: from A, a bad one and C, the source gets A, then C. When no entry is usable, the
  // source ends up without filters and applied is still true.
  std::vector<std::unique_ptr<TVideoFilter>> built;
  if (filters != chain.end()) {
    for (const json& entry : *filters) {
      try {
        built.push_back(filter_from_entry(entry, creator));
      } catch (const std::exception& error) {
        utils::get_logger()->error("Video Filter Skipped: {}", error.what());
        result.problems.emplace_back(error.what());
      }
    }
  }
  // Takes out everything get_filters lists, including kinds that filter_chain_to_json does not
  // save.
  for (media::IVideoSource::IFilter* old : source.get_filters()) {
    source.remove_filter(old);
  }
  for (auto& filter : built) {
    source.add_filter(std::move(filter));
  }
  result.applied = true;
  utils::get_logger()->info("Video Filters Read");
  return result;
}

// The stream operator stops after the first value, so text behind it is no error. Empty or
// malformed input gives no value and puts the parser's message in error, which is otherwise left
// as it was.
std::optional<json> read_first_json_value(std::istream& in, std::string& error) {
  json value;
  try {
    in >> value;
  } catch (const json::exception& failure) {
    error = failure.what();
    return std::nullopt;
  }
  return value;
}

// For what = "a.json", an applied result and one problem, the text is "a.json: some filters were
// left out:" with the problem on the next line. Without problems it is empty, even when nothing
// was applied.
std::string describe_problems(const ChainApplyResult& result, std::string_view what) {
  if (result.problems.empty()) {
    return {};
  }
  std::string text =
      result.applied ? fmt::format("{}: some filters were left out:", what) : fmt::format("{}: nothing loaded:", what);
  for (const std::string& problem : result.problems) {
    text += "\n" + problem;
  }
  return text;
}

} // namespace ostrel::kelvo
