#pragma once
// The JSON form of a video source's filter chain, shared by filter-chain files and filter presets:
//   {"ID": "Video Filters", "filters": [{"flt_data": <plug-in settings>, "flt_name": <filter name>}, ...]}
// Only plug-in filters are written, without their enabled switch; a filter made from JSON starts enabled.
//
// Thread rules: user-interface thread. The chain changes through the source's own operations, which
// synchronise with the media threads that run the filters.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plugin_host/flt_creator.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

inline constexpr std::string_view filter_chain_id = "Video Filters";
// The most filters a chain file or preset chain may list; a longer one is refused whole. Well past what a picture
// needs, and it bounds what a small file can make a source build (a chroma-key filter grows a 64 MiB table).
inline constexpr std::size_t max_chain_filters = 16;

// The source's plug-in filters in chain order; "filters" is written only when there is one.
nlohmann::json filter_chain_to_json(media::IVideoSource& source, vid::IFltCreator& creator);

struct ChainApplyResult {
  // The source's chain was replaced by the one described.
  bool applied = false;
  // One line per filter entry that was left out, or why the value is no chain.
  std::vector<std::string> problems;
};

// True when `value` is an object whose "ID" is exactly "Video Filters" (case-sensitive).
bool is_filter_chain(const nlohmann::json& value);

// Replaces the source's chain by the one `chain` describes. The new chain is built in full before the old one
// is removed, so a value that is no chain (warning "Not a Valid Video Filters File") leaves the source as it
// was, and so does one listing more than max_chain_filters filters. An entry that cannot be used (no string "flt_name",
// no "flt_data", a name no plug-in offers, settings its plug-in refuses) is left out and logged; the other entries are
// applied.
ChainApplyResult apply_filter_chain(const nlohmann::json& chain, media::IVideoSource& source,
                                    vid::IFltCreator& creator);

// The first JSON value of a chain or preset file (what follows it is not looked at); empty, with the parser's
// complaint in `error`, when the text does not start with one.
std::optional<nlohmann::json> read_first_json_value(std::istream& in, std::string& error);

// What to tell the user about `result` (`what` names the file or preset); empty when all went well.
std::string describe_problems(const ChainApplyResult& result, std::string_view what);

} // namespace ostrel::kelvo
