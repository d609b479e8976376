#pragma once
// "File Sink": MP4 recordings. Description: "File Media Sink\n" followed by one line of JSON
// {"info":{"a_infos":[{"bit_rate","sample_rate"}...],"v_info":{"bit_rate","dimension":{"height","width"},"gop",
// "time_base":{"den","num"}}},"name","url"}.

#include <nlohmann/json.hpp>

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

struct FileSinkSettings {
  std::string url;
  media::VideoInfo video;
  std::vector<media::AudioInfo> audio;
};

class FileSinkCreator final : public ISinkCreator {
public:
  std::string get_name() const override { return "File Sink"; }
  // Fails "No File Sink {}" for another tag and for rates or sizes a recording cannot have; malformed JSON,
  // missing keys and wrong types throw nlohmann's errors.
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  bool owns(std::string_view config) override;

  // The JSON part of a description read into settings (throws as `create` does) and written back.
  static FileSinkSettings read_settings(const nlohmann::json& document);
  static std::string write_config(const FileSinkSettings& settings, std::string_view name);
  // Empty when a recording can be made with the settings, else what is wrong.
  static std::string check_settings(const FileSinkSettings& settings);
};

} // namespace ostrel::kelvo
