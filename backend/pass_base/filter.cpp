/*
 * Supplies the defaults of a filter that changes nothing: the input targets and the graph target
 * come back as given.
 */
#include "backend/pass_base/filter.h"

namespace ostrel::backend {

IFilterCommon::~IFilterCommon() = default;

Filter::~Filter() = default;

Filter::PassTarget Filter::process(const Camera&, const Screen&, const PassTarget& input) { return input; }

RenderGraphTarget Filter::graph_target(const Camera&, const Screen&, const PassTarget&,
                                       const RenderGraphTarget& target) {
  return target;
}

} // namespace ostrel::backend
