/*
 * Opens a camera by name and turns its frames into time-stamped RGBA images that a player reads
 * from a ring. While the state is 0, the worker thread of CaptureDevice calls grab(), the device
 * calls back into on_frame, and the converted image goes into the ring for read_frame. set_state
 * and the destructor steer the worker through fields under one mutex and a condition variable.
 */
#include "app/media_assets/creators/cam_source_creator.h"

#include <chrono>

#include <fmt/format.h>

#include "base/logger.h"
#include "capture/camera_frame_convert.h"
#include "platform/sys/thread_name.h"

namespace ostrel::kelvo {
namespace {

constexpr std::string_view tag = "Linux Camera Device";

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool is_listed(const std::string& name) {
  for (const auto& device : hal::list_capture_devices()) {
    if (device == name) {
      return true;
    }
  }
  return false;
}

} // namespace

// The type is read through the member because the parameter is already moved from; this relies on
// device_ being declared before type_.
CaptureVStream::CaptureVStream(std::shared_ptr<hal::IVideoCaptureDevice> device)
    : device_(std::move(device)), type_(device_->get_format().type) {
  restart_clock();
  device_->set_callback([this](const utils::ImgSize& size, unsigned char* top_row, std::uint64_t pitch) {
    on_frame(size, top_row, pitch);
  });
}

void CaptureVStream::restart_clock() { start_time_ = now_us(); }

void CaptureVStream::on_frame(const utils::ImgSize& size, const unsigned char* top_row, std::uint64_t pitch) {
  // Taken before the conversion, so its cost does not shift the frame time. A clock started at
  // 5,000,000 and read at 5,033,000 gives 33,000 microseconds.
  const std::int64_t time = now_us() - start_time_;
  if (top_row == nullptr || size.width == 0 || size.height == 0) {
    return;
  }
  utils::ImageMetaData key(size, utils::pixel::rgba8, {});
  media::ResourcePtr<utils::Image> image = pool_.get_frame(key);
  try {
    // Converted per the type the device chose, rows walked by the signed pitch (bottom-up buffers included).
    hal::convert_to_rgba(type_, size, top_row, pitch, image->data.data(), image->meta.step);
  } catch (const std::invalid_argument& e) {
    // Only the first drop is logged, so a camera whose frames all fail does not fill the log.
    if (dropped_++ == 0) {
      utils::get_logger()->warn("Camera frame dropped: {} (repeats counted)", e.what());
    }
    return;
  }
  ring_.push(media::VideoFrame{media::VideoFrameMetaData{time, utils::pixel::rgba8}, std::move(image)});
}

media::StreamReadResult<media::VideoFrame> CaptureVStream::read_frame() {
  auto locked = ring_.lock();
  if (locked->empty()) {
    return {2, std::nullopt};
  }
  media::StreamReadResult<media::VideoFrame> result{0, std::move(locked->front())};
  locked->pop_front();
  return result;
}

CaptureDevice::CaptureDevice(std::shared_ptr<hal::IVideoCaptureDevice> device)
    : device_(std::move(device)), stream_(std::make_shared<CaptureVStream>(device_)) {
  worker_ = std::async(std::launch::async, [this] { work(); });
}

CaptureDevice::~CaptureDevice() {
  {
    // Setting the flag under the lock keeps the worker from missing it between testing its
    // condition and falling asleep. The wait below lasts until a grab in progress returns, and
    // only then is the device stopped.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.wait();
  device_->stop();
}

bool CaptureDevice::set_state(const int& state) {
  {
    std::lock_guard lock(mutex_);
    status_ = state;
    // Counted even when the state stays the same, so a repeated play request can wake a worker
    // waiting on a camera that went away.
    ++generation_;
  }
  stream_->restart_clock();
  wake_.notify_all();
  return true;
}

void CaptureDevice::work() {
  platform::set_current_thread_name("camera grab");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || status_ == 0; });
    if (stop_) {
      return;
    }
    // Released for the grab so that set_state does not have to wait for the camera.
    lock.unlock();
    device_->grab();
    ++grabs_;
    const bool running = device_->is_running();
    lock.lock();
    if (!running) {
      // A device that has gone away answers every grab at once; wait for the next state change instead.
      utils::get_logger()->error("Camera stopped delivering; waiting for the next play request");
      const std::uint64_t seen = generation_;
      // With generation_ at 3, the next set_state makes it 4 and ends this wait. The loop then
      // tests the state again: a pause keeps the worker asleep, a play tries another grab.
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    }
  }
}

CreatorResult<MSourceType> open_camera_source(const std::string& device_name, std::string name) {
  std::shared_ptr<hal::IVideoCaptureDevice> device = hal::create_capture_device(device_name);
  if (!device) {
    return fmt::format("Cannot Find Camera {}", device_name);
  }
  if (!device->open({800, 600}) || !device->start()) {
    return fmt::format("Cannot Open Camera {}", device_name);
  }
  return MSourceType{std::make_shared<CaptureDevice>(std::move(device)), std::move(name),
                     std::string(tag) + "\n" + device_name, true, Properties{{"Name", OptionText{device_name}}}};
}

CamSourceCreator::ResultWrap CamSourceCreator::create(std::string_view config, std::string_view name,
                                                      const Properties& properties) {
  const auto it = properties.find("Name");
  if (it == properties.end()) {
    throw_missing_key();
  }
  const std::optional<std::string>& saved = std::get<OptionText>(it->second).value;
  if (saved && is_listed(*saved)) {
    return open_camera_source(*saved, std::string(name));
  }
  // Reached when the property is empty or its device is not listed. The source then takes the
  // device's name, not the saved one.
  if (!has_tag(config, tag)) {
    return "Cam Import Error";
  }
  const std::string device_name(substr_from(config, tag.size() + 1));
  if (!is_listed(device_name)) {
    return fmt::format("Cannot Find Camera {}", device_name);
  }
  return open_camera_source(device_name, device_name);
}

CamSourceCreator::ResultWrap CamSourceCreator::import(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::vector<std::string> devices = hal::list_capture_devices();
  const std::optional<std::size_t> answer = query->choose_one(devices);
  if (!answer) {
    return "Cam Import Error";
  }
  media::check_index(*answer, devices.size());
  return open_camera_source(devices[*answer], devices[*answer]);
}

// The tag is 19 characters and a line break follows it, so the device name starts at offset 20.
bool CamSourceCreator::owns(std::string_view config) { return has_tag(substr_from(config, tag.size() + 1), "/dev/"); }

} // namespace ostrel::kelvo
