/*
 * Plays a stored sequence of image groups as live video frames. Control runs from MSource, whose
 * set_state opens or drops the sequence, through VStream to FrameDisposer, which keeps one image
 * ready ahead of each read. Frames are stamped with the time since play, not with the stored
 * stamps. Input swaps only the group underneath, so the next read still returns the image already
 * held, and the new group's first image follows it.
 */
#include "capture/img_seq_source.h"

#include "backend/device/input_codes.h"

namespace ostrel::img_seq {

FrameDisposer::FrameDisposer(const std::filesystem::path& path) : path_(path) {
  sequence_ = std::make_shared<SequenceSource>(open_input_stream(path_));
  group_ = sequence_->next();
  if (group_ && !group_->empty()) {
    std::tie(stamp_, image_) = group_->pop();
  }
}

std::pair<std::uint64_t, utils::Image> FrameDisposer::get_frame() {
  std::lock_guard lock(mutex_);
  std::pair<std::uint64_t, utils::Image> result{stamp_, image_};
  // With images A and B in a group, reads return A, B, B and so on: once the group is empty or
  // null, the held pair stays and is repeated.
  if (group_ && !group_->empty()) {
    std::tie(stamp_, image_) = group_->pop();
  }
  return result;
}

void FrameDisposer::next() {
  std::lock_guard lock(mutex_);
  group_ = sequence_->next();
}

utils::ImgSize FrameDisposer::current_size() {
  std::lock_guard lock(mutex_);
  return image_.meta.size;
}

VStream::VStream(Factory factory) : factory_(std::move(factory)), start_(std::chrono::steady_clock::now()) {
  get_logger()->debug("VStream Init");
}

VStream::~VStream() { get_logger()->debug("VStream Destroy"); }

std::shared_ptr<FrameDisposer> VStream::holder() {
  std::lock_guard lock(mutex_);
  return holder_;
}

media::StreamReadResult<media::VideoFrame> VStream::read_frame() {
  std::shared_ptr<FrameDisposer> h;
  std::chrono::steady_clock::time_point start;
  {
    // The copied pointer keeps the sequence alive through this read even if stop or play replaces
    // the holder meanwhile.
    std::lock_guard lock(mutex_);
    h = holder_;
    start = start_;
  }
  if (!h) {
    return {2, std::nullopt};
  }
  auto [stamp, image] = h->get_frame();
  (void)stamp;
  media::VideoFrame frame;
  frame.payload = pool_.get_frame(image.meta);
  *frame.payload = std::move(image);
  frame.meta.time_stamp =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  frame.meta.format = utils::pixel::rgba8;
  return {0, std::move(frame)};
}

utils::ImgSize VStream::frame_size() {
  if (auto h = holder()) {
    return h->current_size();
  }
  return {10, 10};
}

bool VStream::advance() {
  auto h = holder();
  if (!h) {
    return false;
  }
  h->next();
  // True means a sequence was open, not that another group followed: past the last one, reads go
  // on repeating the held image.
  return true;
}

bool VStream::mouse_input(int, int, int, int) { return advance(); }

bool VStream::key_input(int key) {
  if (key != static_cast<int>(input::Key_code::Right)) {
    return false;
  }
  return advance();
}

void VStream::play() {
  if (!factory_) {
    throw std::logic_error("VStream without a sequence factory");
  }
  // Opened outside the lock: reading the first groups may take a while.
  auto fresh = factory_();
  {
    std::lock_guard lock(mutex_);
    holder_ = std::move(fresh);
    // Set after the factory returns, so time spent opening the file does not count in the frames'
    // time stamps.
    start_ = std::chrono::steady_clock::now();
  }
  get_logger()->debug("VStream Play");
}

void VStream::stop() {
  {
    std::lock_guard lock(mutex_);
    holder_.reset();
  }
  get_logger()->debug("VStream Stop");
}

MSource::MSource(const std::filesystem::path& path)
    : stream_(std::make_shared<VStream>([path] { return std::make_shared<FrameDisposer>(path); })) {}

std::optional<media::VideoFrame> MSource::read_video_frame() {
  auto result = stream_->read_frame();
  if (result.status != 0) {
    return std::nullopt;
  }
  return std::move(result.frame);
}

bool MSource::set_state(const int& state) {
  std::lock_guard lock(mutex_);
  if (state == status_) {
    return true;
  }
  // Any other value, such as 1, is just recorded and leaves the sequence open; a later 0 starts
  // again from the first group.
  if (state == 2) {
    stream_->stop();
  } else if (state == 0) {
    stream_->play();
  }
  status_ = state;
  return true;
}

int MSource::get_state() {
  std::lock_guard lock(mutex_);
  return status_;
}

std::shared_ptr<media::IVideoStream> MSource::get_video_stream(unsigned index) {
  return index == 0 ? stream_ : nullptr;
}

} // namespace ostrel::img_seq
