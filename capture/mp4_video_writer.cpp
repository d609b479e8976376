#include "capture/mp4_video_writer.h"

#include <array>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <stdexcept>
#include <string>

#include "platform/sys/hresult.h"

namespace ostrel::kelvo::win {

using namespace ostrel::platform;

namespace {

constexpr std::uint64_t units_per_second = 10'000'000;

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    throw MFError(hr, what);
  }
}

// The first value the type takes, with its line on standard output.
struct Choice {
  UINT32 value;
  const char* line;
};

bool set_first(IMFMediaType* type, const GUID& key, std::initializer_list<Choice> choices) {
  for (const Choice& c : choices) {
    if (SUCCEEDED(type->SetUINT32(key, c.value))) {
      std::cout << c.line << std::endl;
      return true;
    }
  }
  return false;
}

UINT32 u32(std::uint64_t v) { return static_cast<UINT32>(v); }

com_ptr<IMFMediaType> video_output_type(const media::VideoInfo& info) {
  com_ptr<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put())) || FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
      FAILED(type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264)) ||
      !set_first(type.get(), MF_MT_MPEG2_PROFILE,
                 {{eAVEncH264VProfile_High, "High Profile"},
                  {eAVEncH264VProfile_Main, "Main Profile"},
                  {eAVEncH264VProfile_Base, "Base Profile"}}) ||
      !set_first(type.get(), MF_MT_INTERLACE_MODE,
                 {{MFVideoInterlace_Progressive, "Video Progressive"},
                  {MFVideoInterlace_FieldInterleavedLowerFirst, "Video Interleaved Lower First"},
                  {MFVideoInterlace_FieldInterleavedUpperFirst, "Video Interleaved Upper First"}}) ||
      FAILED(MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, u32(info.size.width), u32(info.size.height))) ||
      FAILED(MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, info.frame_rate_num, info.frame_rate_den)) ||
      FAILED(type->SetUINT32(MF_MT_AVG_BITRATE, info.bit_rate)) ||
      FAILED(type->SetUINT32(MF_MT_MAX_KEYFRAME_SPACING, info.reserved)) ||
      FAILED(MFSetAttributeRatio(type.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1))) {
    return {};
  }
  return type;
}

com_ptr<IMFMediaType> video_input_type(const media::VideoInfo& info) {
  com_ptr<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put())) || FAILED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
      FAILED(type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32)) ||
      FAILED(type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)) ||
      FAILED(MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, u32(info.size.width), u32(info.size.height))) ||
      FAILED(MFSetAttributeRatio(type.get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1))) {
    return {};
  }
  return type;
}

com_ptr<IMFMediaType> audio_type(const GUID& subtype, const media::AudioInfo& info) {
  com_ptr<IMFMediaType> type;
  check(MFCreateMediaType(type.put()), "MFCreateMediaType");
  check(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio), "MF_MT_MAJOR_TYPE");
  check(type->SetGUID(MF_MT_SUBTYPE, subtype), "MF_MT_SUBTYPE");
  check(type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16), "MF_MT_AUDIO_BITS_PER_SAMPLE");
  check(type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, info.sample_rate), "MF_MT_AUDIO_SAMPLES_PER_SECOND");
  check(type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(info.description.channel_count)),
        "MF_MT_AUDIO_NUM_CHANNELS");
  return type;
}

HRESULT make_sample(IMFSinkWriter* writer, DWORD stream, std::int64_t time_us, std::uint64_t duration, DWORD bytes,
                    const auto& fill) {
  com_ptr<IMFMediaBuffer> buffer;
  com_ptr<IMFSample> sample;
  HRESULT hr = MFCreateMemoryBuffer(bytes, buffer.put());
  if (SUCCEEDED(hr)) {
    BYTE* data = nullptr;
    hr = buffer->Lock(&data, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
      hr = fill(data);
    }
    buffer->Unlock();
  }
  if (SUCCEEDED(hr)) {
    hr = buffer->SetCurrentLength(bytes);
  }
  if (SUCCEEDED(hr)) {
    hr = MFCreateSample(sample.put());
  }
  if (SUCCEEDED(hr)) {
    hr = sample->AddBuffer(buffer.get());
  }
  if (SUCCEEDED(hr)) {
    hr = sample->SetSampleTime(time_us * 10);
  }
  if (SUCCEEDED(hr)) {
    hr = sample->SetSampleDuration(static_cast<LONGLONG>(duration));
  }
  if (SUCCEEDED(hr)) {
    hr = writer->WriteSample(stream, sample.get());
  }
  return hr;
}

std::wstring widen(std::string_view path) {
  std::wstring out(path.size() + 1, L'\0');
  std::mbstate_t state{};
  std::string text(path);
  const char* src = text.c_str();
  const std::size_t n = std::mbsrtowcs(out.data(), &src, out.size(), &state);
  if (n == static_cast<std::size_t>(-1)) {
    // Not valid in the locale's multibyte encoding: take the bytes as they are.
    out.assign(path.begin(), path.end());
    return out;
  }
  out.resize(n);
  return out;
}

} // namespace

media::AudioDescription s16_interleaved_stereo() {
  media::AudioDescription d;
  d.layout = 1;
  d.bytes_per_sample_frame = 4;
  d.channel_count = 2;
  d.is_float = 0;
  d.is_signed = 1;
  d.bits[0] = 16;
  d.bits[1] = 16;
  d.bits_count = 2;
  d.planar = 0;
  return d;
}

std::uint64_t video_sample_duration(const media::VideoInfo& info) {
  if (info.frame_rate_num == 0) {
    return 0;
  }
  return std::uint64_t{info.frame_rate_den} * units_per_second / info.frame_rate_num;
}

std::uint64_t audio_sample_duration(const media::AudioInfo& info, std::uint64_t samples) {
  if (info.sample_rate == 0) {
    return 0;
  }
  return samples * units_per_second / info.sample_rate;
}

VideoWriter::VideoWriter(std::string_view path, const media::VideoInfo& video,
                         const std::vector<media::AudioInfo>& audio)
    : path_(path), video_infos_{video}, audio_infos_(audio) {
  // Zero rates would divide by zero in every sample duration.
  if (video.frame_rate_num == 0 || video.frame_rate_den == 0) {
    throw std::invalid_argument("Video frame rate must not be zero");
  }
  if (video.size.width < 2 || video.size.height < 2 || video.size.width > 16384 || video.size.height > 16384) {
    throw std::invalid_argument("Video size not supported");
  }
  for (const auto& a : audio) {
    if (a.sample_rate == 0) {
      throw std::invalid_argument("Audio sample rate must not be zero");
    }
  }
  open(path);
  if (!writer_) {
    // The platform's text names the destination and the reason (refused, timed out, no such folder), which is
    // what the user needs to see.
    const std::string why = sink_writer_error();
    throw std::runtime_error(why.empty() ? "Cannot Open Sink Writer for " + std::string(path) : why);
  }
  DWORD index = 0;
  const HRESULT hr = add_video_stream(video_infos_[0], &index);
  if (FAILED(hr)) {
    // Without a video stream every later frame would be refused.
    throw MFError(hr, "Video Stream Refused: " + format_message(hr));
  }
  video_streams_.push_back(index);
  try {
    for (const auto& a : audio_infos_) {
      audio_streams_.push_back(add_audio_stream(a));
    }
  } catch (const MFError& e) {
    std::wcerr << widen(format_message(e.hr)) << std::endl;
    throw std::runtime_error("Error in AInfos");
  } catch (const std::exception& e) {
    std::wcerr << widen(e.what()) << std::endl;
    throw std::runtime_error("Error in AInfos Excecption");
  }
  const HRESULT begun = writer_->BeginWriting();
  if (FAILED(begun)) {
    // The header goes out here, so a destination that takes no bytes (a full disk) is refused here, and why.
    const std::string why = sink_writer_error();
    throw MFError(begun,
                  "Cannot Begin Writing " + std::string(path) + ": " + (why.empty() ? format_message(begun) : why));
  }
}

VideoWriter::~VideoWriter() {
  if (beyond_rate_ > 0) {
    std::cout << beyond_rate_ << " pictures beyond the recording's rate were left out of " << path_ << std::endl;
  }
  // Finalize drains what the encoders still hold; flushing first would drop
  // the end of the recording.
  if (writer_) {
    writer_->Finalize();
  }
}

void VideoWriter::open(std::string_view path) {
  const std::wstring url = widen(path);
  com_ptr<IMFAttributes> attributes;
  HRESULT hr = MFCreateAttributes(attributes.put(), 1);
  if (SUCCEEDED(hr)) {
    hr = attributes->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, 1);
  }
  // The destination is opened once: a second attempt without the attributes
  // (which never make the open fail) only doubled the wait for a server that
  // does not answer.
  if (SUCCEEDED(hr)) {
    hr = MFCreateSinkWriterFromURL(url.c_str(), nullptr, attributes.get(), writer_.put());
    if (SUCCEEDED(hr)) {
      std::cout << "Disabling Throttling Set" << std::endl;
    }
  } else {
    hr = MFCreateSinkWriterFromURL(url.c_str(), nullptr, nullptr, writer_.put());
  }
  if (FAILED(hr)) {
    writer_.reset();
  }
}

HRESULT VideoWriter::add_video_stream(const media::VideoInfo& info, DWORD* index) {
  auto output = video_output_type(info);
  if (!output) {
    return MF_E_INVALIDMEDIATYPE;
  }
  HRESULT hr = writer_->AddStream(output.get(), index);
  if (FAILED(hr)) {
    return hr;
  }
  auto input = video_input_type(info);
  if (!input) {
    return MF_E_INVALIDMEDIATYPE;
  }
  return writer_->SetInputMediaType(*index, input.get(), nullptr);
}

DWORD VideoWriter::add_audio_stream(const media::AudioInfo& info) {
  if (!(info.description == s16_interleaved_stereo())) {
    throw std::invalid_argument("Audio stream format must be 16-bit interleaved stereo");
  }
  auto output = audio_type(MFAudioFormat_AAC, info);
  check(output->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, info.bit_rate >> 3), "MF_MT_AUDIO_AVG_BYTES_PER_SECOND");
  DWORD index = 0;
  check(writer_->AddStream(output.get(), &index), "AddStream");
  auto input = audio_type(MFAudioFormat_PCM, info);
  check(writer_->SetInputMediaType(index, input.get(), nullptr), "SetInputMediaType");
  return index;
}

bool VideoWriter::write_video(std::uint32_t stream, const media::VideoFrame& frame) {
  media::check_index(stream, video_infos_.size());
  media::check_index(stream, video_streams_.size());
  const media::VideoInfo& info = video_infos_[stream];
  if (!frame.payload) {
    return false;
  }
  const utils::Image& image = *frame.payload;
  const std::uint64_t row = info.size.width * 4;
  const std::uint64_t step = image.meta.step;
  const std::uint64_t h = info.size.height;
  if (!(image.meta.size == info.size) || image.meta.format.bytes_per_block != 4 || image.meta.format.planar != 0 ||
      step < row || image.data.size() < step * h) {
    return false;
  }
  // One picture per frame interval of the recording's rate, the intervals counted from the run's start: an
  // editor that draws faster gives no more pictures in any second of the file than the recording's rate. A
  // picture up to half an interval early for the interval after the last one taken (a source at that very rate,
  // with jitter) is moved to that interval's start instead of being left out.
  const std::int64_t per = std::int64_t{info.frame_rate_den} * 1'000'000; // µs x frame_rate_num per interval
  const std::int64_t at = std::max<std::int64_t>(frame.meta.time_stamp, 0);
  const auto start_of = [&](std::int64_t slot) { return (slot * per + info.frame_rate_num - 1) / info.frame_rate_num; };
  std::int64_t slot = at * info.frame_rate_num / per;
  std::int64_t time = at;
  if (slot <= last_slot_[stream]) {
    slot = last_slot_[stream] + 1;
    time = start_of(slot);
    if (2 * (time - at) * info.frame_rate_num > per) {
      if (beyond_rate_++ == 0) {
        std::cout << "Pictures beyond " << info.frame_rate_num / std::max<std::uint32_t>(info.frame_rate_den, 1)
                  << " a second are left out of " << path_ << " (counted)" << std::endl;
      }
      return false;
    }
  }
  last_slot_[stream] = slot;
  // Rows are packed on the way: the writer reads RGB32 at the minimal stride.
  const HRESULT hr =
      make_sample(writer_.get(), video_streams_[stream], time, video_sample_duration(info), static_cast<DWORD>(row * h),
                  [&](BYTE* dst) {
                    return MFCopyImage(dst, static_cast<LONG>(row), image.data.data(), static_cast<LONG>(step),
                                       static_cast<DWORD>(row), static_cast<DWORD>(h));
                  });
  // A frame the destination did not take is a failure of the recording, not of the frame: it is raised, as
  // for audio, so that the recording ends instead of dropping every later picture unseen.
  check_written(hr);
  return true;
}

void VideoWriter::write_audio(std::uint32_t stream, const media::AudioFrame& frame) {
  media::check_index(stream, audio_infos_.size());
  media::check_index(stream, audio_streams_.size());
  const media::AudioInfo& info = audio_infos_[stream];
  if (!frame.payload || frame.payload->meta.byte_size == 0 ||
      !(frame.payload->meta.format.description == s16_interleaved_stereo()) ||
      frame.payload->data.size() < frame.payload->meta.byte_size || frame.payload->meta.byte_size % 4 != 0) {
    throw std::invalid_argument("Audio frame must carry 16-bit interleaved stereo samples");
  }
  const media::AudioSample& sample = *frame.payload;
  const auto bytes = static_cast<DWORD>(sample.meta.byte_size);
  check_written(make_sample(writer_.get(), audio_streams_[stream], frame.meta.time_stamp,
                            audio_sample_duration(info, sample.meta.sample_count), bytes, [&](BYTE* dst) {
                              std::copy_n(sample.data.data(), bytes, dst);
                              return S_OK;
                            }));
}

void VideoWriter::check_written(HRESULT hr) const {
  if (SUCCEEDED(hr)) {
    return;
  }
  const std::string why = sink_writer_error();
  throw MFError(hr, why.empty() ? std::string("WriteSample") : "Cannot write to " + path_ + ": " + why);
}

} // namespace ostrel::kelvo::win
