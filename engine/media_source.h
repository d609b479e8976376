#pragma once
// The interface of every media source, as far as the scene engine tests it.

namespace ostrel::media {

class IMediaSource {
public:
  virtual ~IMediaSource() = default;
};

} // namespace ostrel::media
