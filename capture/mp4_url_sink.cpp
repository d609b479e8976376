/*
 * Records pushed video and audio frames to a file or streaming address, with one VideoWriter per
 * switch-on. The factory made here carries the take count and picks each take's path;
 * UrlSink::set_state calls it and keeps the writer in a slot. On each push the stream objects
 * first turn the frame into what the writer takes, bottom-up rows for video and 16-bit interleaved
 * stereo for audio, then fetch the writer through a getter. Pushes therefore reach a writer only
 * between set_state(0) and the next change of state.
 */
#include "capture/mp4_url_sink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "base/logger.h"
#include "platform/sys/com.h"

namespace ostrel::kelvo {
namespace win {

using namespace ostrel::platform;

namespace {

constexpr std::uint32_t max_audio_bit_rate = 160000;

// RGBA to BGRA in a 32-bit pixel read in memory order.
inline std::uint32_t swap_red_blue(std::uint32_t p) {
  // Green and alpha stay put while the lowest and third bytes change places: 0x44332211 becomes
  // 0x44112233.
  return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
}

// The frame's first plane upside down into `dst` (same layout), red and blue
// swapped on the way when `swap` is set.
bool flip_into(const utils::Image& src, utils::Image& dst, bool swap) {
  if (!swap) {
    return utils::Image::copy_flipped_to(src, dst);
  }
  const std::uint64_t h = src.meta.size.height;
  const std::uint64_t step = src.meta.step;
  const std::uint64_t w = src.meta.size.width;
  if (!media::same_image_layout(src.meta, dst.meta) || step < w * 4 || src.data.size() < step * h ||
      dst.data.size() < step * h) {
    return false;
  }
  for (std::uint64_t y = 0; y < h; ++y) {
    const unsigned char* in = src.data.data() + y * step;
    // With h = 3, rows 0, 1, 2 go to 2, 1, 0, so src and dst must be different buffers.
    unsigned char* out = dst.data.data() + (h - 1 - y) * step;
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint32_t p;
      std::memcpy(&p, in + 4 * x, 4);
      p = swap_red_blue(p);
      std::memcpy(out + 4 * x, &p, 4);
    }
  }
  return true;
}

std::int16_t to_s16(float v) {
  // Samples beyond full scale are held at it instead of wrapping around.
  if (!(v >= -1.0f)) {
    // NaN fails the comparison above and so lands here too; it becomes 0, since converting it to
    // an integer would be undefined.
    v = std::isnan(v) ? 0.0f : -1.0f;
  } else if (v > 1.0f) {
    v = 1.0f;
  }
  // Scaling by 32767 keeps both ends in range: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives
  // 16383 because the cast truncates.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(v * 32767.0f));
}

} // namespace

std::string take_path(const std::string& path, int take) {
  std::error_code ec;
  if (take <= 1 || path.find("://") != std::string::npos || !std::filesystem::exists(path, ec)) {
    return path;
  }
  const std::filesystem::path given(path);
  const std::string stem = given.stem().string();
  const std::string extension = given.extension().string();
  // The search starts at 2 whatever the take number: with rec.mp4 and rec-2.mp4 present, take 5
  // goes to rec-3.mp4.
  for (int n = 2;; ++n) {
    const std::filesystem::path next = given.parent_path() / (stem + "-" + std::to_string(n) + extension);
    if (!std::filesystem::exists(next, ec)) {
      return next.string();
    }
  }
}

WriterFactory create_writer_lambda(WriterInfo info) {
  return [info, takes = 0]() mutable {
    info.video.format = utils::pixel::rgba8;
    for (auto& a : info.audio) {
      a.description = s16_interleaved_stereo();
      a.bit_rate = std::min(a.bit_rate, max_audio_bit_rate);
    }
    // A take is counted before its writer is made, so a failed attempt also uses up a number and
    // the next try no longer replaces an existing file.
    const std::string path = take_path(info.path, ++takes);
    if (path != info.path) {
      utils::get_logger()->info("Recording take {} goes to {}: {} is there already", takes, path, info.path);
    }
    return std::make_unique<VideoWriter>(path, info.video, info.audio);
  };
}

media::AudioFrame convert_frame(const media::AudioFrame& frame) {
  media::AudioFrame out;
  out.meta = frame.meta;
  const media::AudioDescription& d = frame.meta.description;
  if (d == s16_interleaved_stereo()) {
    out.payload = frame.payload.cloned();
    return out;
  }
  if (!(d == media::planar_float_stereo())) {
    throw std::invalid_argument("Audio Frame Format not supported");
  }
  out.meta.description = s16_interleaved_stereo();
  if (!frame.payload) {
    return out;
  }
  const media::AudioSample& in = *frame.payload;
  const std::uint64_t n = in.meta.sample_count;
  // The planes are the two halves of byte_size, each needing 4 bytes per sample: 1024 samples need
  // at least 8192 bytes, and at exactly that size the right channel starts at byte 4096.
  if (in.meta.byte_size < 8 * n || in.data.size() < in.meta.byte_size) {
    throw std::invalid_argument("Audio Frame shorter than its sample count");
  }
  auto* sample = new media::AudioSample();
  out.payload = media::DefaultClone<media::AudioSample>::make(sample);
  sample->meta =
      media::make_audio_meta_data(media::make_audio_format(out.meta.description, in.meta.format.sample_rate), n);
  sample->meta.byte_size = 4 * n;
  sample->data.resize(static_cast<std::size_t>(4 * n));
  const unsigned char* left = in.data.data();
  const unsigned char* right = in.data.data() + in.meta.byte_size / 2;
  for (std::uint64_t k = 0; k < n; ++k) {
    float l, r;
    std::memcpy(&l, left + 4 * k, 4);
    std::memcpy(&r, right + 4 * k, 4);
    const std::int16_t pair[2] = {to_s16(l), to_s16(r)};
    std::memcpy(sample->data.data() + 4 * k, pair, 4);
  }
  return out;
}

UrlSinkStream::UrlSinkStream(const media::VideoInfo& info, WriterGetter writer)
    : info_(info), writer_(std::move(writer)) {}

bool UrlSinkStream::write_frame(const media::VideoFrame& frame) {
  if (!frame.payload || !frame.payload.clone) {
    return false;
  }
  media::VideoFrame copy;
  copy.meta = frame.meta;
  copy.payload = frame.payload.cloned();
  // The caller's frame is const, so the flip goes into the clone; only rgba8 has its colours
  // swapped, other formats keep their byte order.
  if (!copy.payload || !flip_into(*frame.payload, *copy.payload, copy.meta.format == utils::pixel::rgba8)) {
    return false;
  }
  VideoWriter* writer = writer_();
  if (!writer) {
    return false;
  }
  return writer->write_video(0, copy);
}

ASinkStream::ASinkStream(int index, const media::AudioInfo& info, WriterGetter writer)
    : index_(index), info_(info), writer_(std::move(writer)) {}

bool ASinkStream::write_frame(const media::AudioFrame& frame) {
  media::AudioFrame converted = convert_frame(frame);
  if (!converted.payload || converted.payload->meta.byte_size == 0) {
    return false;
  }
  if (VideoWriter* writer = writer_()) {
    writer->write_audio(static_cast<std::uint32_t>(index_), converted);
  }
  return false;
}

UrlSink::UrlSink(WriterFactory factory, const media::VideoInfo& video, const std::vector<media::AudioInfo>& audio)
    : factory_(std::move(factory)) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    throw MFError(hr, "CoInitializeEx: " + format_message(hr));
  }
  hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
  if (FAILED(hr)) {
    // The destructor does not run when a constructor throws, so COM is released here.
    CoUninitialize();
    throw MFError(hr, "MFStartup: " + format_message(hr));
  }
  // The getter holds a bare this, so a stream kept by a caller must not be written to after the
  // sink is gone.
  WriterGetter getter = [this] { return current_writer(); };
  video_stream_ = std::make_shared<UrlSinkStream>(video, getter);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    audio_streams_.push_back(std::make_shared<ASinkStream>(static_cast<int>(i), audio[i], getter));
  }
}

UrlSink::~UrlSink() {
  // Switching off destroys the writer, which finalizes the file and needs the media platform still
  // running; the shutdown calls then follow in reverse order of the start-up.
  if (state_ == 0) {
    set_state(1);
  }
  audio_streams_.clear();
  video_stream_.reset();
  MFShutdown();
  CoUninitialize();
}

std::shared_ptr<media::IVideoSinkStream> UrlSink::get_video_stream(unsigned index) {
  return index == 0 ? video_stream_ : nullptr;
}

std::shared_ptr<media::IAudioSinkStream> UrlSink::get_audio_stream(unsigned index) {
  media::check_index(index, audio_streams_.size());
  return audio_streams_[index];
}

VideoWriter* UrlSink::current_writer() {
  writer_lock_.acquire();
  VideoWriter* writer = writer_.get();
  writer_lock_.release();
  return writer;
}

bool UrlSink::set_state(const int& state) {
  if (state == state_) {
    return true;
  }
  writer_lock_.acquire();
  try {
    // Finalizing happens here, under the lock, so current_writer waits until the file is complete
    // and then finds null or the new writer.
    writer_.reset();
    if (state == 0) {
      writer_ = factory_();
    }
  } catch (...) {
    writer_.reset();
    // The semaphore has no scope guard: unless it is released here, the next current_writer would
    // wait forever. state_ keeps its old non-zero value.
    writer_lock_.release();
    throw;
  }
  writer_lock_.release();
  state_ = state;
  return true;
}

} // namespace win

std::shared_ptr<win::UrlSink> create_file_sink(std::string_view path, const media::VideoInfo& video,
                                               const std::vector<media::AudioInfo>& audio) {
  std::cout << "Win File Sink" << std::endl;
  // No file is opened yet; that waits for set_state(0). The streams report the descriptions as
  // given, while the factory adjusts its own copies.
  return std::make_shared<win::UrlSink>(win::create_writer_lambda({std::string(path), video, audio}), video, audio);
}

std::shared_ptr<media::IMediaSink> create_file_media_sink(std::string_view path, const media::VideoInfo& video,
                                                          const std::vector<media::AudioInfo>& audio) {
  return create_file_sink(path, video, audio);
}

} // namespace ostrel::kelvo
