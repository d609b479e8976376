// The filter-chain file reader: the first JSON value of the bytes applied to a video source's chain over the
// three shipped plug-ins. Whatever the bytes, the chain either stays as it was or becomes plug-in filters
// only, no longer than a chain may hold, and exporting what was loaded and loading that again gives the same chain.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/plugin_host/flt_creator.h"
#include "app/plugin_host/flt_loader.h"
#include "app/ui/filter_chain.h"
#include "base/logger.h"
#include "fuzz/chain_only_source.h"

namespace {

using ostrel::fuzz::ChainOnly;
using ostrel::media::IVideoSource;

struct Plain : IVideoSource::IFilter {
  void process(ostrel::utils::Image&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::kelvo;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  const std::optional<nlohmann::json> value = read_first_json_value(in, error);
  if (!value) {
    return 0;
  }
  ChainOnly source;
  source.add_filter(std::make_unique<Plain>());
  const ChainApplyResult result = apply_filter_chain(*value, source, ostrel::fuzz::shipped_filters());
  if (!result.applied) {
    if (source.size() != 1 || dynamic_cast<Plain*>(source.get_filters()[0]) == nullptr) {
      __builtin_trap();
    }
    return 0;
  }
  if (source.size() > max_chain_filters) {
    __builtin_trap();
  }
  for (auto* filter : source.get_filters()) {
    auto* plugin = dynamic_cast<TVideoFilter*>(filter);
    if (plugin == nullptr || !plugin->filter || !plugin->enabled) {
      __builtin_trap();
    }
  }
  const nlohmann::json exported = filter_chain_to_json(source, ostrel::fuzz::shipped_filters());
  ChainOnly again;
  const ChainApplyResult reloaded = apply_filter_chain(exported, again, ostrel::fuzz::shipped_filters());
  if (!reloaded.applied || !reloaded.problems.empty() ||
      filter_chain_to_json(again, ostrel::fuzz::shipped_filters()) != exported) {
    __builtin_trap();
  }
  return 0;
}
