/*
 * Offers a virtual webcam as a sink whose description is bare JSON without a tag. `create` and
 * `owns` therefore both go through `resolution_of`, which parses the text and matches the
 * resolution against a fixed table. `import` goes the other way and writes the description from
 * the chosen size.
 */
#include "app/media_assets/creators/vcam_sink_creator.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/logger.h"
#include "capture/vcam_sink.h"

namespace ostrel::kelvo {
namespace {

using nlohmann::json;

// Runs parallel to `resolutions`: entry i is the size of text i, so both tables must change
// together.
constexpr std::array<std::pair<std::uint64_t, std::uint64_t>, 4> sizes = {
    {{1920, 1080}, {1280, 720}, {800, 600}, {640, 480}}};

std::pair<std::uint64_t, std::uint64_t> resolution_of(std::string_view config) {
  const json document = utils::parse_json(config);
  // A missing key becomes a JSON null, and reading that as a string throws, just as a wrong type
  // does.
  const json resolution = document.contains("Resolution") ? document.at("Resolution") : json();
  return VCamSink::parse_resolution(resolution.get<std::string>());
}

std::shared_ptr<media::IMediaSink> make_sink(const std::pair<std::uint64_t, std::uint64_t>& size) {
  // vcam::VCamSink is the sink itself; the VCamSink of this namespace is its creator.
  return std::make_shared<vcam::VCamSink>(utils::ImgSize{size.first, size.second});
}

} // namespace

std::pair<std::uint64_t, std::uint64_t> VCamSink::parse_resolution(std::string_view text) {
  for (std::size_t i = 0; i < resolutions.size(); ++i) {
    if (resolutions[i] == text) {
      return sizes[i];
    }
  }
  utils::get_logger()->error("Resolution {} not Supported", text);
  throw std::invalid_argument("Resolution Not Supported");
}

VCamSink::ResultWrap VCamSink::create(std::string_view config, std::string_view name, const Properties& properties) {
  try {
    auto sink = make_sink(resolution_of(config));
    return MSinkType{std::move(sink), std::string(name), std::string(config), properties};
  } catch (const std::exception& e) {
    utils::get_logger()->error("VCam Sink Cannot be Created Due to Excpetion {}", e.what());
    return "VCam Sink Cannot be Created";
  }
}

VCamSink::ResultWrap VCamSink::import(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::vector<std::string> choices(resolutions.begin(), resolutions.end());
  const std::optional<std::size_t> answer = query->choose_one(choices);
  if (!answer) {
    return "VCam Sink Cannot be Created";
  }
  if (*answer >= sizes.size()) {
    throw std::invalid_argument("Index not found");
  }
  const auto size = sizes[*answer];
  // Must spell the size exactly as `resolutions` does, for instance "1280 X 720", or
  // `parse_resolution` would refuse it later.
  const std::string config = json{{"Resolution", fmt::format("{} X {}", size.first, size.second)}}.dump();
  return MSinkType{make_sink(size), "VCam", config, Properties{{"Name", OptionText{"VCam"}}}};
}

bool VCamSink::owns(std::string_view config) {
  try {
    // Only whether it throws counts; the size is dropped.
    resolution_of(config);
    return true;
  } catch (const std::exception& e) {
    utils::get_logger()->error("VCam Sink Config Not Valid {}", e.what());
    return false;
  }
}

} // namespace ostrel::kelvo
