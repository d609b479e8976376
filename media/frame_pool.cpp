/*
 * Sets up the shared BufferManager for images and for audio samples by supplying lambdas that make
 * a buffer, spot one whose data is too short, compare layouts and read a buffer's layout. The
 * managers need shared ownership because handed-out payloads refer back to them weakly.
 */
#include "media/frame_pool.h"

namespace ostrel::media {

// An image 480 rows high with a row step of 1920 needs 921600 bytes; with fewer it is not reused.
VideoFramePool::VideoFramePool()
    : impl_(std::make_shared<VideoBufferManager>(
          [](const utils::ImageMetaData& key) { return std::make_unique<utils::Image>(key.size, key.format); },
          [](const utils::Image& image) { return image.data.size() < image.meta.size.height * image.meta.steps[0]; },
          same_image_layout, [](const utils::Image& image) { return image.meta; })) {}

ResourcePtr<utils::Image> VideoFramePool::get_frame(const utils::ImageMetaData& key) { return impl_->get_frame(key); }

AudioFramePool::AudioFramePool()
    : impl_(std::make_shared<AudioBufferManager>(
          [](const AudioMetaData& key) {
            // The meta is rebuilt from description, rate and sample count, so the buffer's size
            // follows the computed byte_size, not the key's.
            auto sample = std::make_unique<AudioSample>();
            sample->meta = make_audio_meta_data(make_audio_format(key.format.description, key.format.sample_rate),
                                                key.sample_count);
            sample->data.assign(static_cast<std::size_t>(sample->meta.byte_size), 0);
            return sample;
          },
          [](const AudioSample& sample) { return sample.data.size() < sample.meta.byte_size; },
          [](const AudioMetaData& a, const AudioMetaData& b) { return a == b; },
          [](const AudioSample& sample) { return sample.meta; })) {}

ResourcePtr<AudioSample> AudioFramePool::get_frame(const AudioMetaData& key) { return impl_->get_frame(key); }

} // namespace ostrel::media
