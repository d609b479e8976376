/*
 * Turns a capture device into a source record and reads its audio through a small ring shared by
 * the device and the stream. create and import settle on a device name; the record opens that
 * device and gives it to an AudioStream, which makes the ring the device's output. A read updates
 * the device and then takes the front block. State changes go straight to the device, and
 * frame_samples also plays it for a moment when it has to learn the block size.
 */
#include "app/media_assets/creators/audio_mic_source.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/logger.h"
#include "media/sdl_system.h"

namespace ostrel::kelvo {
namespace {

using nlohmann::json;

MSourceType make_record(const std::string& device, std::string name, std::string config, Properties properties) {
  return MSourceType{std::make_shared<AudioSourceRecord>(AudioMicSource::capture_format(), device), std::move(name),
                     std::move(config), false, std::move(properties)};
}

} // namespace

media::AudioFormat AudioMicSource::capture_format() {
  media::AudioDescription d = media::planar_float_stereo();
  // Cleared so that left and right samples alternate in one plane instead of filling a plane each.
  d.planar = 0;
  return media::make_audio_format(d, 48000);
}

AudioMicSource::ResultWrap AudioMicSource::create(std::string_view config, std::string_view name,
                                                  const Properties& properties) {
  const json document = utils::parse_json(config);
  // A missing index reads as null, which nlohmann refuses as "type must be number, but is null".
  const json index_value = document.contains("Device_Index") ? document.at("Device_Index") : json();
  // Read before the names are tried, so a description needs a valid index even when its name is
  // listed.
  const auto index = utils::json_integer<std::uint64_t>(index_value, "Device_Index");
  const std::vector<std::string> devices = media::list_audio_recording_devices();
  // The saved name first: the list's order changes when devices come and go.
  if (const auto it = document.find("Device_Name"); it != document.end() && it->is_string()) {
    for (const auto& device : devices) {
      if (device == it->get<std::string>()) {
        return make_record(device, std::string(name), std::string(config), properties);
      }
    }
  }
  // Reached when the saved name is absent or no longer listed. With two devices an index of 1
  // passes and 2 throws.
  media::check_index(index, devices.size());
  return make_record(devices[index], std::string(name), std::string(config), properties);
}

AudioMicSource::ResultWrap AudioMicSource::import(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::vector<std::string> devices = media::list_audio_recording_devices();
  const std::optional<std::size_t> answer = query->choose_one(devices);
  if (!answer) {
    return "No Audio Device Found";
  }
  media::check_index(*answer, devices.size());
  const std::string& device = devices[*answer];
  // Both keys are written because owns() asks for both, and create() needs the index to fall back
  // on.
  const std::string config = json{{"Device_Index", *answer}, {"Device_Name", device}}.dump();
  return make_record(device, device, config, Properties{{"Device_Name", OptionText{device}}});
}

bool AudioMicSource::owns(std::string_view config) {
  const json document = utils::parse_json(config);
  return document.is_object() && document.contains("Device_Name") && document.contains("Device_Index");
}

AudioStream::AudioStream(const media::AudioFormat& format, std::shared_ptr<media::AudioRecordDevice> device,
                         std::chrono::milliseconds first_frame_wait)
    : format_(format), device_(std::move(device)), first_frame_wait_(first_frame_wait),
      ring_(std::make_shared<media::AudioLockBuffer>(4)) {
  device_->set_output(ring_);
}

media::StreamReadResult<media::AudioFrame> AudioStream::read_frame() {
  // update() moves captured blocks into the ring and so needs its lock; called with that lock
  // held, it could block this thread on itself.
  device_->update();
  auto locked = ring_->lock();
  if (locked->empty()) {
    return {2, std::nullopt};
  }
  media::StreamReadResult<media::AudioFrame> result{0, std::move(locked->front())};
  locked->pop_front();
  return result;
}

std::int64_t AudioStream::frame_samples() {
  std::lock_guard lock(samples_mutex_);
  if (samples_) {
    return *samples_;
  }
  const bool was_paused = device_->is_paused();
  const bool was_stopped = device_->is_stopped();
  if (was_paused || was_stopped) {
    // Played only for the measurement; the earlier state is put back below whether or not a block
    // arrived.
    device_->play();
  }
  const auto deadline = std::chrono::steady_clock::now() + first_frame_wait_;
  while (!samples_) {
    {
      auto locked = ring_->lock();
      // The block is looked at but left in the ring, so a later read_frame can still return it.
      if (!locked->empty() && locked->front().payload) {
        samples_ = static_cast<std::int64_t>(locked->front().payload->meta.sample_count);
        break;
      }
    }
    // Tested after the ring, so even a zero wait looks once. The default two seconds with 5 ms
    // sleeps gives about 400 looks at most.
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    device_->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (was_paused) {
    device_->pause();
  } else if (was_stopped) {
    device_->stop();
  }
  if (!samples_) {
    utils::get_logger()->warn("No microphone frame within {} ms; assuming {} samples per frame",
                              first_frame_wait_.count(), block_samples);
    return block_samples;
  }
  return *samples_;
}

AudioSourceRecord::AudioSourceRecord(const media::AudioFormat& format, std::string_view device_name)
    : device_(std::make_shared<media::AudioRecordDevice>(format, device_name)),
      stream_(std::make_shared<AudioStream>(format, device_)) {}

bool AudioSourceRecord::set_state(const int& state) {
  switch (state) {
  case 0:
    device_->play();
    return true;
  case 1:
    device_->pause();
    return true;
  case 2:
    device_->stop();
    return true;
  default:
    return false;
  }
}

int AudioSourceRecord::get_state() {
  if (device_->is_playing()) {
    return 0;
  }
  return device_->is_paused() ? 1 : 2;
}

} // namespace ostrel::kelvo
