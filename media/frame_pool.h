#pragma once
// Frame pools: recycled image and audio-sample buffers keyed by their layout. Any thread may take buffers and
// release payloads; payloads may outlive their pool (they are then freed, and cloning them throws).

#include <memory>

#include "media/buffer_manager.h"

namespace ostrel::media {

using VideoBufferManager = BufferManager<utils::ImageMetaData, utils::Image>;
using AudioBufferManager = BufferManager<AudioMetaData, AudioSample>;

class VideoFramePool {
public:
  VideoFramePool();
  // A tightly packed image of the key's size and format (the key's own row steps are not used).
  ResourcePtr<utils::Image> get_frame(const utils::ImageMetaData& key);
  VideoBufferManager& manager() { return *impl_; }

private:
  std::shared_ptr<VideoBufferManager> impl_;
};

class AudioFramePool {
public:
  AudioFramePool();
  // A sample buffer of key.sample_count samples in the key's format.
  ResourcePtr<AudioSample> get_frame(const AudioMetaData& key);
  AudioBufferManager& manager() { return *impl_; }

private:
  std::shared_ptr<AudioBufferManager> impl_;
};

} // namespace ostrel::media
