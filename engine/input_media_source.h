#pragma once
// A media source that can take input (captured windows, monitors, image sequences).

#include <functional>
#include <optional>

#include "engine/media_input.h"
#include "engine/media_source.h"

namespace ostrel::m_inter {

class IMediaSource : public virtual media::IMediaSource {
public:
  // The source's input interface, owned by the source; empty when it has none.
  virtual std::optional<std::reference_wrapper<Iinput>> get_input() = 0;
};

} // namespace ostrel::m_inter
