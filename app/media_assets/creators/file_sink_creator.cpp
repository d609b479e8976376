/*
 * Turns a saved recording description into a file sink and writes it back as text. `create` checks
 * the tag, parses the JSON after it and takes the settings through `read_settings`,
 * `check_settings` and `write_config` before it makes the sink. `read_settings` and `write_config`
 * mirror each other, so a field added to one must be added to the other, or it is lost when the
 * description is rebuilt. No state is kept between calls.
 */
#include "app/media_assets/creators/file_sink_creator.h"

#include <fmt/format.h>

#include "base/json_read.h"
#include "capture/mp4_url_sink.h"

namespace ostrel::kelvo {
namespace {

using nlohmann::json;

constexpr std::string_view tag = "File Media Sink";
// Largest accepted width or height, itself included.
constexpr std::uint64_t max_side = 16384;

// Any JSON number, truncated toward zero, or a boolean; a value outside the field's range is refused.
template <typename T> T number(const json& object, const char* key) {
  return utils::json_integer<T>(object.at(key), key);
}

} // namespace

FileSinkSettings FileSinkCreator::read_settings(const json& document) {
  FileSinkSettings settings;
  const json& url = document.at("url");
  // A non-string raises nlohmann's own "type must be string, but is …" error.
  settings.url = url.get<std::string>();
  const json& info = document.at("info");
  const json& v = info.at("v_info");
  media::VideoInfo& video = settings.video;
  video.bit_rate = number<std::uint32_t>(v, "bit_rate");
  // The reserved field carries the gop; `write_config` takes it from there again.
  video.reserved = number<std::uint32_t>(v, "gop");
  // The time base is seconds per frame: the frame rate is its inverse.
  const json& time_base = v.at("time_base");
  // A time base of 1/30 gives 30 over 1, that is 30 frames per second.
  video.frame_rate_den = number<std::uint32_t>(time_base, "num");
  video.frame_rate_num = number<std::uint32_t>(time_base, "den");
  const json& dimension = v.at("dimension");
  video.size = {number<std::uint64_t>(dimension, "width"), number<std::uint64_t>(dimension, "height")};
  video.format = utils::pixel::yuv420p;
  // The one optional key: without it the recording has no audio streams.
  if (info.contains("a_infos")) {
    for (const json& a : info.at("a_infos")) {
      media::AudioInfo audio;
      audio.bit_rate = number<std::uint32_t>(a, "bit_rate");
      audio.sample_rate = number<std::uint32_t>(a, "sample_rate");
      // Both reserved fields and the audio description are set here and not saved, so a saved
      // audio stream holds only its two rates.
      audio.reserved0 = 1;
      audio.reserved1 = audio.sample_rate;
      audio.description = media::planar_float_stereo();
      settings.audio.push_back(audio);
    }
  }
  return settings;
}

std::string FileSinkCreator::write_config(const FileSinkSettings& settings, std::string_view name) {
  const media::VideoInfo& video = settings.video;
  json v = {{"bit_rate", video.bit_rate},
            {"gop", video.reserved},
            {"time_base", {{"num", video.frame_rate_den}, {"den", video.frame_rate_num}}},
            {"dimension", {{"width", video.size.width}, {"height", video.size.height}}}};
  json info = {{"v_info", std::move(v)}};
  // `push_back` turns the absent entry into an array, so "a_infos" is written only when there is
  // audio; `read_settings` accepts its absence.
  for (const media::AudioInfo& a : settings.audio) {
    info["a_infos"].push_back({{"bit_rate", a.bit_rate}, {"sample_rate", a.sample_rate}});
  }
  const json document = {{"url", settings.url}, {"name", std::string(name)}, {"info", std::move(info)}};
  return std::string(tag) + "\n" + document.dump();
}

std::string FileSinkCreator::check_settings(const FileSinkSettings& settings) {
  const media::VideoInfo& video = settings.video;
  if (video.frame_rate_num == 0 || video.frame_rate_den == 0) {
    return "the time base needs a numerator and a denominator above 0";
  }
  // Both limits are inclusive: 2 x 2 and 16384 x 16384 pass, 1 x 1080 does not.
  if (video.size.width < 2 || video.size.height < 2 || video.size.width > max_side || video.size.height > max_side) {
    return fmt::format("a picture of {} x {} cannot be recorded", video.size.width, video.size.height);
  }
  for (const media::AudioInfo& a : settings.audio) {
    if (a.sample_rate == 0) {
      return "an audio stream needs a sample rate above 0";
    }
  }
  return {};
}

FileSinkCreator::ResultWrap FileSinkCreator::create(std::string_view config, std::string_view name,
                                                    const Properties& properties) {
  const std::string_view head = config.substr(0, tag.size());
  if (head != tag) {
    return fmt::format("No File Sink {}", head);
  }
  // Skips the 15-character tag and one separator, which is not compared with a line break; a text
  // of exactly the tag throws std::out_of_range.
  const json document = utils::parse_json(substr_from(config, tag.size() + 1));
  FileSinkSettings settings = read_settings(document);
  // Zero rates would divide by zero once the recording starts; such a description is refused here.
  if (std::string problem = check_settings(settings); !problem.empty()) {
    return fmt::format("No File Sink {}: {}", settings.url, problem);
  }
  // The saved name comes from the argument; a name inside the old JSON is not read.
  std::string rebuilt = write_config(settings, name);
  auto sink = create_file_media_sink(settings.url, settings.video, settings.audio);
  return MSinkType{std::move(sink), std::string(name), std::move(rebuilt), properties};
}

FileSinkCreator::ResultWrap FileSinkCreator::import(const std::shared_ptr<source_creator::IQuery>&) {
  return "File Sink Import Not Implemented";
}

bool FileSinkCreator::owns(std::string_view config) { return has_tag(config, tag); }

} // namespace ostrel::kelvo
