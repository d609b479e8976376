/*
 * Gives filters a default step that hands on the input targets.
 */
#include "backend/graph/filter.h"

namespace ostrel::backend {

Filter::PassTarget Filter::process(const Camera&, const Screen&, const PassTarget& input) { return input; }

} // namespace ostrel::backend
