#pragma once
// "VCam Sink": the rendered picture offered as a virtual webcam of one of four sizes.
// Description: {"Resolution":"W X H"}.

#include <array>
#include <utility>

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

class VCamSink final : public ISinkCreator {
public:
  // The choices, in the order the user sees them.
  static constexpr std::array<std::string_view, 4> resolutions = {"1920 X 1080", "1280 X 720", "800 X 600",
                                                                  "640 X 480"};

  std::string get_name() const override { return "VCam Sink"; }
  // Never throws: every failure logs and answers "VCam Sink Cannot be Created".
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  // An index past the table throws std::invalid_argument "Index not found".
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  // Never throws; a text that is not a valid description logs "VCam Sink Config Not Valid {}".
  bool owns(std::string_view config) override;

  // Width and height of one of the table's texts, exactly; else logs and throws std::invalid_argument
  // "Resolution Not Supported".
  static std::pair<std::uint64_t, std::uint64_t> parse_resolution(std::string_view text);
};

} // namespace ostrel::kelvo
