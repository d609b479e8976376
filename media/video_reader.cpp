#include "media/video_reader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/audio_resampler.h"
#include "media/logger.h"

// [SECTION] formats
// [SECTION] InputFormatStream
// [SECTION] StreamDecoder and PacketReader
// [SECTION] VideoScaler and Downmixer
// [SECTION] VideoReader::Impl

namespace ostrel::media {

namespace pf = utils::pixel;

// [SECTION] formats

namespace {

struct SampleFormatInfo {
  int bytes;
  bool is_float;
  bool is_signed;
  bool planar;
};

std::optional<SampleFormatInfo> sample_format_info(int format) {
  switch (format) {
  case AV_SAMPLE_FMT_U8:
    return SampleFormatInfo{1, false, false, false};
  case AV_SAMPLE_FMT_S16:
    return SampleFormatInfo{2, false, true, false};
  case AV_SAMPLE_FMT_S32:
    return SampleFormatInfo{4, false, true, false};
  case AV_SAMPLE_FMT_FLT:
    return SampleFormatInfo{4, true, true, false};
  case AV_SAMPLE_FMT_DBL:
    return SampleFormatInfo{8, true, true, false};
  case AV_SAMPLE_FMT_U8P:
    return SampleFormatInfo{1, false, false, true};
  case AV_SAMPLE_FMT_S16P:
    return SampleFormatInfo{2, false, true, true};
  case AV_SAMPLE_FMT_S32P:
    return SampleFormatInfo{4, false, true, true};
  case AV_SAMPLE_FMT_FLTP:
    return SampleFormatInfo{4, true, true, true};
  case AV_SAMPLE_FMT_DBLP:
    return SampleFormatInfo{8, true, true, true};
  case AV_SAMPLE_FMT_S64:
    return SampleFormatInfo{8, false, true, false};
  case AV_SAMPLE_FMT_S64P:
    return SampleFormatInfo{8, false, true, true};
  default:
    return std::nullopt;
  }
}

// Streams of more than two channels are handed out downmixed to planar float stereo: mixing into an integer
// format would scale the mix down to rule out clipping and play it quieter than the same stream in float. A
// layout the demuxer left unspecified is taken from the channel count.
AudioDescription describe(int format, int channels) {
  auto info = sample_format_info(format);
  if (!info) {
    throw std::invalid_argument("Suitable Sample Format Not Found");
  }
  if (channels < 1) {
    throw std::invalid_argument(fmt::format("Unsupported Audio Channel Layout {}", channels));
  }
  if (channels > 2) {
    info = sample_format_info(AV_SAMPLE_FMT_FLTP);
  }
  const int out_channels = channels == 1 ? 1 : 2;
  AudioDescription d;
  d.layout = out_channels == 1 ? 0 : 1;
  d.channel_count = out_channels;
  d.bytes_per_sample_frame = out_channels * info->bytes;
  d.is_float = info->is_float ? 1 : 0;
  d.is_signed = info->is_signed ? 1 : 0;
  for (int c = 0; c < out_channels; ++c) {
    d.bits[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(info->bytes * 8);
  }
  d.bits_count = static_cast<std::uint64_t>(out_channels);
  d.planar = info->planar ? 1 : 0;
  return d;
}

// Clockwise turn in degrees (0, 90, 180, 270) that shows the stream upright, from its display matrix.
int display_rotation(const AVStream* stream) {
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) {
    return 0;
  }
  const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (!std::isfinite(angle)) {
    return 0;
  }
  const long quarter = std::lround(angle / 90.0);
  return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

// FFmpeg's own messages: warnings and errors go to the "media" logger, the rest is dropped. Lines may arrive in
// pieces; each thread keeps its own unfinished line.
void ffmpeg_log(void* object, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING || level < AV_LOG_PANIC) {
    return;
  }
  thread_local std::string pending;
  thread_local int print_prefix = 1;
  char line[1024];
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(object, level, format, copy, line, sizeof(line), &print_prefix);
  va_end(copy);
  pending += line;
  if (pending.empty() || (pending.back() != '\n' && pending.size() < 4096)) {
    return;
  }
  while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r')) {
    pending.pop_back();
  }
  if (level <= AV_LOG_ERROR) {
    get_logger()->error("FFmpeg: {}", pending);
  } else {
    get_logger()->warn("FFmpeg: {}", pending);
  }
  pending.clear();
}

std::int64_t to_us(std::int64_t value, AVRational time_base) {
  return av_rescale_q(value, time_base, AVRational{1, 1000000});
}

// Opening and probing a media file: far longer than any local file takes.
constexpr std::int64_t open_time_limit_us = 5'000'000;

std::int64_t steady_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Ends FFmpeg's waits once the deadline has passed (0: no deadline).
int past_deadline(void* opaque) {
  const std::int64_t until = static_cast<const std::atomic<std::int64_t>*>(opaque)->load();
  return until != 0 && steady_now_us() > until ? 1 : 0;
}

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

} // namespace

int to_av_pixel_format(const pf::Format& f) {
  const std::pair<pf::Format, int> table[] = {{pf::yuv420p, AV_PIX_FMT_YUV420P},   {pf::yuv422p, AV_PIX_FMT_YUV422P},
                                              {pf::yuv444p, AV_PIX_FMT_YUV444P},   {pf::yuva420p, AV_PIX_FMT_YUVA420P},
                                              {pf::yuva422p, AV_PIX_FMT_YUVA422P}, {pf::yuva444p, AV_PIX_FMT_YUVA444P},
                                              {pf::rgb8, AV_PIX_FMT_RGB24},        {pf::rgba8, AV_PIX_FMT_RGBA}};
  for (const auto& [format, av] : table) {
    if (format == f) {
      return av;
    }
  }
  return -1;
}

void route_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(ffmpeg_log); });
}

// [SECTION] InputFormatStream

namespace {

class InputFormatStream {
public:
  explicit InputFormatStream(const std::string& path) {
    route_ffmpeg_log();
    refuse_special_file(path);
    context_ = avformat_alloc_context();
    if (context_ == nullptr) {
      throw std::runtime_error("Error in Opening Input Format Stream");
    }
    // Opening runs on the user-interface thread during a load: it may not wait for ever on what it reads.
    deadline_ = steady_now_us() + open_time_limit_us;
    context_->interrupt_callback = AVIOInterruptCB{past_deadline, &deadline_};
    if (avformat_open_input(&context_, path.c_str(), nullptr, nullptr) != 0) {
      throw std::runtime_error(timed_out() ? took_too_long(path) : "Error in Opening Input Format Stream");
    }
    if (avformat_find_stream_info(context_, nullptr) < 0) {
      if (timed_out()) {
        // A constructor that throws runs no destructor: the open input is closed here.
        avformat_close_input(&context_);
        throw std::runtime_error(took_too_long(path));
      }
      get_logger()->warn("Input Stream Find Info Failed");
    }
    // Reading on is the player's, which waits for nothing but the file.
    deadline_ = 0;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      AVStream* stream = context_->streams[i];
      get_logger()->debug("Input Stream index {}  id  {}", stream->index, stream->id);
      const AVCodec* decoder = find_decoder(stream);
      if (decoder == nullptr) {
        continue;
      }
      get_logger()->info("Codec for decoding:  {}", decoder->long_name ? decoder->long_name : decoder->name);
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        video.emplace_back(decoder, stream);
      } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        audio.emplace_back(decoder, stream);
      }
    }
  }
  ~InputFormatStream() {
    video.clear();
    audio.clear();
    if (context_ != nullptr) {
      avformat_close_input(&context_);
      get_logger()->debug("Input Format Context Closed");
    }
  }
  InputFormatStream(const InputFormatStream&) = delete;
  InputFormatStream& operator=(const InputFormatStream&) = delete;

  AVFormatContext* context() const { return context_; }
  // Whether the container's time stamps may jump (transport streams): forward jumps are then joins too.
  bool discontinuous() const { return (context_->iformat->flags & AVFMT_TS_DISCONT) != 0; }
  // Length of the whole file in microseconds, 0 when unknown.
  std::int64_t duration_us() const { return context_->duration > 0 ? context_->duration : 0; }
  // Whether that length was stated or measured rather than guessed from the bit rate.
  bool duration_known() const {
    return duration_us() > 0 && context_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  }
  // Start of the presentation in microseconds: stamps handed out count from here.
  std::int64_t start_us() const { return context_->start_time == AV_NOPTS_VALUE ? 0 : context_->start_time; }

  std::vector<std::pair<const AVCodec*, AVStream*>> video;
  std::vector<std::pair<const AVCodec*, AVStream*>> audio;

private:
  // VP9 with an alpha channel: only libvpx decodes the alpha that WebM carries beside each picture.
  static const AVCodec* find_decoder(const AVStream* stream) {
    if (stream->codecpar->codec_id == AV_CODEC_ID_VP9) {
      const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
      if (alpha != nullptr && std::string_view(alpha->value) == "1") {
        if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9")) {
          return vpx;
        }
        get_logger()->warn("VP9 stream {} has alpha but no libvpx decoder: alpha is lost", stream->index);
      }
    }
    return avcodec_find_decoder(stream->codecpar->codec_id);
  }

  bool timed_out() { return past_deadline(&deadline_) == 1; }

  // A FIFO, socket or device named as a media file would block the open until someone writes to it; only
  // regular files are read (a name that is no file system entry is left to FFmpeg, which refuses or opens it
  // under the deadline).
  static void refuse_special_file(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      throw std::runtime_error(fmt::format("Error in Opening Input Format Stream: {} is not a regular file", path));
    }
  }

  static std::string took_too_long(const std::string& path) {
    return fmt::format("Error in Opening Input Format Stream: {} did not open within {} s", path,
                       open_time_limit_us / 1000000);
  }

  AVFormatContext* context_ = nullptr;
  std::atomic<std::int64_t> deadline_{0}; // steady microseconds after which FFmpeg's waits end; 0: none
};

// [SECTION] StreamDecoder and PacketReader

class PacketReader;

class StreamDecoder {
public:
  StreamDecoder(PacketReader* demuxer, const AVCodec* codec, AVStream* stream) : demuxer_(demuxer), stream_(stream) {
    context_ = avcodec_alloc_context3(codec);
    if (context_ == nullptr) {
      throw std::runtime_error("Cannot Allocate Codec Context");
    }
    if (context_->codec != codec && context_->codec != nullptr) {
      avcodec_free_context(&context_);
      throw std::runtime_error("Codec Context != Requested Codec");
    }
    frame_ = av_frame_alloc();
    if (avcodec_parameters_to_context(context_, stream->codecpar) < 0) {
      release();
      throw std::runtime_error("Cannot Copy Codec Params to Context");
    }
    // Decoding uses every core: one file must keep up with real time at 1080p.
    context_->thread_count = 0;
    if (avcodec_open2(context_, codec, nullptr) != 0) {
      release();
      throw std::runtime_error("Cannot open Codec for Decoding");
    }
  }
  ~StreamDecoder() { release(); }
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // The next decoded frame, or null at the end. Frames the decoder reports as errors are skipped.
  AVFrame* receive_frame();

  AVStream* stream() const { return stream_; }
  void queue(Packet packet) { queue_.push_back(std::move(packet)); }
  void set_flush() { flush_ = true; }
  std::uint64_t skipped() const { return skipped_; }
  // Counts a frame that is skipped; the first of a stream is logged.
  void note_error(int code) {
    if (skipped_++ == 0) {
      get_logger()->warn("Decoding error in stream {} ({}), frame skipped", stream_->index, code);
    }
  }

private:
  void release() {
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
    queue_.clear();
  }

  AVCodecContext* context_ = nullptr;
  PacketReader* demuxer_;
  AVStream* stream_;
  std::deque<Packet> queue_;
  AVFrame* frame_ = nullptr;
  bool ended_ = false;
  bool flush_ = false;
  bool drain_sent_ = false;
  std::uint64_t skipped_ = 0;
};

class PacketReader {
public:
  explicit PacketReader(InputFormatStream* input) : input_(input) {}
  void add(StreamDecoder* decoder) { decoders_.push_back(decoder); }

  // Reads one packet and routes it to its decoder; false at the end of the file (every decoder is told).
  bool read_packet() {
    if (ended_) {
      return false;
    }
    Packet packet(av_packet_alloc());
    if (const int result = av_read_frame(input_->context(), packet.get()); result != 0) {
      ended_ = true;
      report_end(result);
      for (StreamDecoder* d : decoders_) {
        d->set_flush();
      }
      return false;
    }
    note_reach(*packet);
    for (StreamDecoder* d : decoders_) {
      if (d->stream()->index == packet->stream_index) {
        d->queue(std::move(packet));
        break;
      }
    }
    return true;
  }

private:
  // How far into the file the packets of decoded streams reach, in microseconds from its start.
  void note_reach(const AVPacket& packet) {
    const AVStream* stream = input_->context()->streams[packet.stream_index];
    const std::int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (pts == AV_NOPTS_VALUE) {
      return;
    }
    const std::int64_t end = to_us(pts + std::max<std::int64_t>(packet.duration, 0), stream->time_base);
    reach_us_ = std::max(reach_us_, end - input_->start_us());
  }

  // A file that stops before the length its container states, or with a read error, was cut short: the clip is
  // not complete and the log says so.
  void report_end(int result) {
    const std::int64_t length = input_->duration_known() ? input_->duration_us() : 0;
    if (result != AVERROR_EOF) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(result, text, sizeof(text));
      get_logger()->warn("Media File Ended Early: read error after {:.2f} s ({})", static_cast<double>(reach_us_) / 1e6,
                         text);
    } else if (length > 0 && reach_us_ > 0 && reach_us_ < length - std::max<std::int64_t>(500000, length / 20)) {
      get_logger()->warn("Media File Ended Early: {:.2f} s of {:.2f} s", static_cast<double>(reach_us_) / 1e6,
                         static_cast<double>(length) / 1e6);
    }
  }

  InputFormatStream* input_;
  std::vector<StreamDecoder*> decoders_;
  std::int64_t reach_us_ = 0;
  bool ended_ = false;
};

AVFrame* StreamDecoder::receive_frame() {
  int errors_in_a_row = 0;
  while (!ended_) {
    const int result = avcodec_receive_frame(context_, frame_);
    if (result == 0) {
      if (frame_->data[0] == nullptr || (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        note_error(AVERROR_INVALIDDATA);
        av_frame_unref(frame_);
        continue;
      }
      return frame_;
    }
    if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && drain_sent_) || ++errors_in_a_row > 16) {
      ended_ = true;
      get_logger()->debug("Stream {} EOF", stream_->index);
      return nullptr;
    }
    if (result != AVERROR(EAGAIN)) {
      // A decoding error yields no picture: skip it and keep decoding.
      note_error(result);
      continue;
    }
    errors_in_a_row = 0;
    while (true) {
      if (!queue_.empty()) {
        const int sent = avcodec_send_packet(context_, queue_.front().get());
        queue_.pop_front();
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
          note_error(sent);
        }
        break;
      }
      if (flush_) {
        avcodec_send_packet(context_, nullptr);
        drain_sent_ = true;
        get_logger()->debug("Decoding Flush ON for stream {}", stream_->index);
        break;
      }
      demuxer_->read_packet();
    }
  }
  return nullptr;
}

// [SECTION] VideoScaler and Downmixer

class VideoScaler {
public:
  VideoScaler(int src_w, int src_h, int src_format, int dst_w, int dst_h, int dst_format)
      : src_h_(src_h), dst_h_(dst_h) {
    context_ = sws_getContext(src_w, src_h, static_cast<AVPixelFormat>(src_format), dst_w, dst_h,
                              static_cast<AVPixelFormat>(dst_format), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context_ == nullptr) {
      throw std::runtime_error("Sws Context is NULL");
    }
  }
  ~VideoScaler() { sws_freeContext(context_); }
  VideoScaler(const VideoScaler&) = delete;
  VideoScaler& operator=(const VideoScaler&) = delete;

  bool scale(const std::uint8_t* const src[], const int src_lines[], std::uint8_t* const dst[4],
             const int dst_lines[4]) {
    return sws_scale(context_, src, src_lines, 0, src_h_, dst, dst_lines) == dst_h_;
  }

private:
  SwsContext* context_ = nullptr;
  int src_h_, dst_h_;
};

// A picture in one of FFmpeg's layouts, in memory of its own.
struct PlaneBuffer {
  void make(int format, int width, int height) {
    bytes.resize(
        static_cast<std::size_t>(av_image_get_buffer_size(static_cast<AVPixelFormat>(format), width, height, 32)));
    av_image_fill_arrays(planes, lines, bytes.data(), static_cast<AVPixelFormat>(format), width, height, 32);
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t* planes[4] = {};
  int lines[4] = {};
};

template <int Bytes>
void turn_plane(const std::uint8_t* src, int src_line, int w, int h, std::uint8_t* dst, int dst_line, int degrees) {
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(y) * src_line;
    for (int x = 0; x < w; ++x) {
      int dx = 0;
      int dy = 0;
      if (degrees == 90) {
        dx = h - 1 - y;
        dy = x;
      } else if (degrees == 180) {
        dx = w - 1 - x;
        dy = h - 1 - y;
      } else {
        dx = y;
        dy = w - 1 - x;
      }
      std::memcpy(dst + static_cast<std::ptrdiff_t>(dy) * dst_line + static_cast<std::ptrdiff_t>(dx) * Bytes,
                  row + static_cast<std::ptrdiff_t>(x) * Bytes, Bytes);
    }
  }
}

// Turns every plane of an 8-bit picture of `format` (same chroma subsampling both ways) clockwise.
void turn_picture(const PlaneBuffer& src, PlaneBuffer& dst, int format, int w, int h, int degrees) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  for (int p = 0; p < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(format)); ++p) {
    const bool chroma = p == 1 || p == 2;
    const int pw = chroma ? AV_CEIL_RSHIFT(w, desc->log2_chroma_w) : w;
    const int ph = chroma ? AV_CEIL_RSHIFT(h, desc->log2_chroma_h) : h;
    int bytes = 1;
    for (int c = 0; c < desc->nb_components; ++c) {
      if (desc->comp[c].plane == p) {
        bytes = std::max(bytes, desc->comp[c].step);
      }
    }
    switch (bytes) {
    case 4:
      turn_plane<4>(src.planes[p], src.lines[p], pw, ph, dst.planes[p], dst.lines[p], degrees);
      break;
    case 3:
      turn_plane<3>(src.planes[p], src.lines[p], pw, ph, dst.planes[p], dst.lines[p], degrees);
      break;
    default:
      turn_plane<1>(src.planes[p], src.lines[p], pw, ph, dst.planes[p], dst.lines[p], degrees);
      break;
    }
  }
}

// Brings an audio frame to the sample format and channels its stream is handed out in, at the frame's rate.
class Downmixer {
public:
  Downmixer(const AVFrame* f, const AudioDescription& out) : format_(f->format), rate_(f->sample_rate) {
    // A custom channel order points into the frame: keep a copy of our own.
    av_channel_layout_copy(&layout_, &f->ch_layout);
    AVChannelLayout in = layout_;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
      // Mixing needs to know the channels: take the usual layout of that many.
      av_channel_layout_default(&in, layout_.nb_channels);
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout target = out.layout == 0 ? mono : stereo;
    const auto in_format = static_cast<AVSampleFormat>(f->format);
    const auto out_format = static_cast<AVSampleFormat>(to_av_sample_format(out));
    if (swr_alloc_set_opts2(&context_, &target, out_format, f->sample_rate, &in, in_format, f->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(context_) < 0) {
      swr_free(&context_);
      av_channel_layout_uninit(&layout_);
      throw std::runtime_error("Audio Sw Init Error");
    }
  }
  ~Downmixer() {
    swr_free(&context_);
    av_channel_layout_uninit(&layout_);
  }
  Downmixer(const Downmixer&) = delete;
  Downmixer& operator=(const Downmixer&) = delete;

  bool matches(const AVFrame* f) const {
    return av_channel_layout_compare(&layout_, &f->ch_layout) == 0 && f->format == format_ && f->sample_rate == rate_;
  }
  // Converts into `out` planes; returns samples per channel.
  int convert(const AVFrame* f, std::uint8_t* const* out, int capacity) {
    return swr_convert(context_, const_cast<std::uint8_t**>(out), capacity,
                       const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
  }

private:
  SwrContext* context_ = nullptr;
  AVChannelLayout layout_{};
  int format_;
  int rate_;
};

// Media time of one stream. Stamps count from the start of the file and never run backwards: where the file's
// clock restarts or (in formats that allow it) leaps ahead, the stream goes on one frame after its last stamp.
struct Timeline {
  std::int64_t offset = 0;
  std::int64_t last = AV_NOPTS_VALUE;
  std::int64_t step = 0;
};

constexpr std::int64_t leap_limit_us = 10'000'000;

} // namespace

// [SECTION] VideoReader::Impl

class VideoReader::Impl {
public:
  Impl(const std::shared_ptr<VideoFramePool>& video_pool, const std::shared_ptr<AudioFramePool>& audio_pool,
       const std::string& path, const pf::Format& format)
      : input_(path), demuxer_(&input_), video_pool_(video_pool), audio_pool_(audio_pool), requested_(format) {
    if (input_.video.empty()) {
      get_logger()->error("No Video Streams in Source {}", path);
      throw std::invalid_argument(fmt::format("Video Stream Not present for source {}", path));
    }
    AVStream* vs = input_.video[0].second;
    // Any picture FFmpeg's scaler can read is converted (10-bit, palettes, packed BGR, semi-planar...).
    if (sws_isSupportedInput(static_cast<AVPixelFormat>(vs->codecpar->format)) <= 0 || to_av_pixel_format(format) < 0) {
      throw std::runtime_error("No Supported Pixel Format");
    }
    rotation_ = display_rotation(vs);
    if (rotation_ != 0) {
      get_logger()->info("Video turned {} degrees to show upright", rotation_);
    }
    video_ = std::make_unique<StreamDecoder>(&demuxer_, input_.video[0].first, vs);
    demuxer_.add(video_.get());
    for (auto& [codec, stream] : input_.audio) {
      audio_.push_back(std::make_unique<StreamDecoder>(&demuxer_, codec, stream));
      demuxer_.add(audio_.back().get());
      downmix_.emplace_back();
      audio_time_.emplace_back();
      handed_out_.emplace_back();
    }
    rebuild_output(vs->codecpar->width, vs->codecpar->height, vs->codecpar->format);
  }

  std::optional<VideoFrame> read_video_frame() {
    AVFrame* f = video_->receive_frame();
    if (f == nullptr) {
      return std::nullopt;
    }
    struct Unref {
      AVFrame* f;
      ~Unref() { av_frame_unref(f); }
    } unref{f};
    if (!scaler_ || f->width != decoded_w_ || f->height != decoded_h_ || f->format != decoded_format_) {
      // A stream that changes its picture size or format gets a scaler and an output layout of the new size.
      rebuild_output(f->width, f->height, f->format);
    }
    const std::uint8_t* const* in = f->data;
    const int* in_lines = f->linesize;
    if (rotation_ != 0) {
      if (!upright_->scale(f->data, f->linesize, decoded_.planes, decoded_.lines)) {
        get_logger()->warn("Video Image Conversion Not Successful");
      }
      turn_picture(decoded_, turned_, mid_format_, f->width, f->height, rotation_);
      in = turned_.planes;
      in_lines = turned_.lines;
    }
    ResourcePtr<utils::Image> image = video_pool_->get_frame(*layout_);
    std::uint8_t* dst[4] = {};
    int lines[4] = {};
    const bool direct = destination_planes(*image, dst, lines);
    if (!direct) {
      scratch_.resize(static_cast<std::size_t>(scratch_size_));
      av_image_fill_pointers(dst, static_cast<AVPixelFormat>(av_format_), static_cast<int>(size_.height),
                             scratch_.data(), scratch_lines_);
      std::memcpy(lines, scratch_lines_, sizeof(lines));
    }
    if (!scaler_->scale(in, in_lines, dst, lines)) {
      get_logger()->warn("Video Image Conversion Not Successful");
    }
    if (!direct) {
      copy_from_scratch(*image, dst, lines);
    }
    VideoFrame frame;
    frame.meta.time_stamp = stamp(f, video_->stream(), video_time_);
    frame.meta.format = image->meta.format;
    frame.payload = std::move(image);
    return frame;
  }

  // A frame that cannot be brought to the stream's format (a damaged frame decoding as 14 channels, say) is
  // skipped and counted; reading goes on with the next one.
  std::optional<AudioFrame> read_audio_frame(unsigned index) {
    if (index >= audio_.size()) {
      get_logger()->warn("Audio Stream Index Not present");
      return std::nullopt;
    }
    StreamDecoder& decoder = *audio_[index];
    while (AVFrame* f = decoder.receive_frame()) {
      struct Unref {
        AVFrame* f;
        ~Unref() { av_frame_unref(f); }
      } unref{f};
      try {
        return audio_frame(index, f);
      } catch (const std::exception& e) {
        if (decoder.skipped() == 0) {
          get_logger()->warn("Audio frame of stream {} not readable: {}", decoder.stream()->index, e.what());
        }
        decoder.note_error(AVERROR_INVALIDDATA);
      }
    }
    return std::nullopt;
  }

  AudioDescription audio_format(unsigned index) {
    if (index >= audio_.size()) {
      get_logger()->warn("Audio Stream Index Not present");
      throw std::invalid_argument("Audio Stream Index out of bounds");
    }
    const AVCodecParameters* p = audio_[index]->stream()->codecpar;
    return describe(p->format, p->ch_layout.nb_channels);
  }
  std::int64_t audio_frame_size(unsigned index) {
    if (index >= audio_.size()) {
      get_logger()->warn("Audio Stream Index Not present");
      return 0;
    }
    return audio_[index]->stream()->codecpar->frame_size;
  }
  std::uint64_t audio_sample_rate(unsigned index) {
    if (index >= audio_.size()) {
      get_logger()->warn("Audio Stream Index Not present");
      return 0;
    }
    return static_cast<std::uint64_t>(audio_[index]->stream()->codecpar->sample_rate);
  }
  std::uint64_t audio_stream_count() const { return audio_.size(); }
  utils::ImgSize video_size() const { return size_; }
  // The stream's own count, else the count a constant-rate stream of the known length holds.
  std::optional<std::int64_t> frame_count() const {
    const AVStream* s = video_->stream();
    if (s->nb_frames > 0) {
      return s->nb_frames;
    }
    const auto length = duration();
    const AVRational rate = s->avg_frame_rate;
    if (!length || rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, s->r_frame_rate) != 0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(static_cast<double>(*length) * rate.num / rate.den / 1e6));
  }
  // The stream's own length, else the file's (Matroska states only the latter).
  std::optional<std::int64_t> duration() const {
    const AVStream* s = video_->stream();
    if (s->duration > 0 && s->duration != AV_NOPTS_VALUE) {
      return to_us(s->duration, s->time_base);
    }
    return input_.duration_us() > 0 ? std::optional<std::int64_t>(input_.duration_us()) : std::nullopt;
  }
  std::optional<FrameRate> frame_rate() const {
    const AVRational r = video_->stream()->avg_frame_rate;
    return r.num != 0 ? std::optional<FrameRate>(FrameRate{r.num, r.den}) : std::nullopt;
  }
  std::uint64_t skipped() const {
    std::uint64_t n = video_->skipped();
    for (const auto& a : audio_) {
      n += a->skipped();
    }
    return n;
  }

private:
  // The frame in the format its stream is handed out in: the format announced at the first frame (from the
  // stream's parameters when they describe one), so a frame that changes channels or sample format mid-stream is
  // converted rather than handed on in a format the consumer's converter was not built for.
  std::optional<AudioFrame> audio_frame(unsigned index, const AVFrame* f) {
    const int channels = f->ch_layout.nb_channels;
    const AudioDescription own = describe(f->format, channels);
    if (!handed_out_[index]) {
      const AVCodecParameters* p = audio_[index]->stream()->codecpar;
      try {
        handed_out_[index] = describe(p->format, p->ch_layout.nb_channels);
      } catch (const std::invalid_argument&) {
        handed_out_[index] = own;
      }
    }
    const AudioDescription& want = *handed_out_[index];
    const AudioFormat format = make_audio_format(want, static_cast<std::uint64_t>(f->sample_rate));
    const AudioMetaData key = make_audio_meta_data(format, static_cast<std::uint64_t>(f->nb_samples));
    ResourcePtr<AudioSample> sample = audio_pool_->get_frame(key);
    const std::size_t bytes = static_cast<std::size_t>(want.bytes_per_sample_frame / want.channel_count);
    const std::size_t plane = static_cast<std::size_t>(f->nb_samples) * bytes;
    if (channels <= 2 && own == want) {
      // Exactly the decoded samples: FFmpeg's plane sizes are padded and would overrun the buffer.
      if (want.planar) {
        for (int c = 0; c < channels; ++c) {
          std::memcpy(sample->data.data() + static_cast<std::size_t>(c) * plane, f->extended_data[c], plane);
        }
      } else {
        std::memcpy(sample->data.data(), f->extended_data[0], static_cast<std::size_t>(key.byte_size));
      }
    } else {
      auto& mixer = downmix_[index];
      if (!mixer || !mixer->matches(f)) {
        mixer.reset();
        mixer = std::make_unique<Downmixer>(f, want);
      }
      std::uint8_t* planes[2] = {sample->data.data(), sample->data.data() + (want.planar ? plane : 0)};
      const int n = mixer->convert(f, planes, f->nb_samples);
      if (n < 0) {
        throw std::runtime_error("Audio conversion failed");
      }
      finish_sample(*sample, format, static_cast<std::uint64_t>(n), want.planar != 0, plane);
    }
    AudioFrame out{AudioFrameMetaData{0, want}, std::move(sample)};
    out.meta.time_stamp = stamp(f, audio_[index]->stream(), audio_time_[index]);
    return out;
  }

  // Microseconds from the start of the file on the stream's timeline; frames without pts take the best-effort
  // stamp, else follow the previous frame by its duration.
  std::int64_t stamp(const AVFrame* f, const AVStream* s, Timeline& t) {
    const std::int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    std::int64_t step = f->pkt_duration > 0 ? to_us(f->pkt_duration, s->time_base) : 0;
    if (step == 0 && f->sample_rate > 0 && f->nb_samples > 0) {
      step = std::int64_t{f->nb_samples} * 1000000 / f->sample_rate;
    }
    if (step == 0 && s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0) {
      step = av_rescale(1000000, s->avg_frame_rate.den, s->avg_frame_rate.num);
    }
    std::int64_t us = 0;
    if (pts == AV_NOPTS_VALUE) {
      us = t.last != AV_NOPTS_VALUE ? t.last + t.step : 0;
    } else {
      us = to_us(pts, s->time_base) - input_.start_us() + t.offset;
      const std::int64_t expected = t.last + t.step;
      if (t.last != AV_NOPTS_VALUE && (us < t.last || (input_.discontinuous() && us > expected + leap_limit_us))) {
        if (std::abs(us - expected) > 100000) {
          get_logger()->info("Time stamps of stream {} jump by {:.3f} s: playback goes on at {:.3f} s", s->index,
                             static_cast<double>(us - expected) / 1e6, static_cast<double>(expected) / 1e6);
        }
        t.offset += expected - us;
        us = expected;
      }
    }
    t.last = us;
    t.step = step;
    return us;
  }

  void finish_sample(AudioSample& sample, const AudioFormat& format, std::uint64_t n, bool planar, std::size_t plane) {
    const std::size_t bytes = static_cast<std::size_t>(format.description.bytes_per_sample_frame) /
                              static_cast<std::size_t>(format.description.channel_count);
    if (planar && n * bytes < plane) {
      // Close the gap between the two planes when fewer samples came out.
      std::memmove(sample.data.data() + n * bytes, sample.data.data() + plane, n * bytes);
    }
    sample.meta = make_audio_meta_data(format, n);
    sample.data.resize(static_cast<std::size_t>(sample.meta.byte_size));
  }

  // Scalers and layouts for decoded pictures of this size and format. A turned stream is first converted to an
  // 8-bit format of equal chroma subsampling both ways, turned, and then converted to the requested format.
  void rebuild_output(int width, int height, int src_format) {
    av_format_ = to_av_pixel_format(requested_);
    scaler_.reset();
    upright_.reset();
    int out_w = width;
    int out_h = height;
    int scaler_input = src_format;
    if (rotation_ != 0) {
      mid_format_ = av_format_;
      const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(av_format_));
      if (desc->log2_chroma_w != desc->log2_chroma_h) {
        mid_format_ = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P;
      }
      if (rotation_ != 180) {
        std::swap(out_w, out_h);
      }
      upright_ = std::make_unique<VideoScaler>(width, height, src_format, width, height, mid_format_);
      decoded_.make(mid_format_, width, height);
      turned_.make(mid_format_, out_w, out_h);
      scaler_input = mid_format_;
    }
    scaler_ = std::make_unique<VideoScaler>(out_w, out_h, scaler_input, out_w, out_h, av_format_);
    decoded_w_ = width;
    decoded_h_ = height;
    decoded_format_ = src_format;
    size_ = utils::ImgSize{static_cast<std::uint64_t>(out_w), static_cast<std::uint64_t>(out_h)};
    layout_ = std::make_unique<utils::ImageMetaData>(size_, requested_, utils::RowSteps{});
    av_image_fill_linesizes(scratch_lines_, static_cast<AVPixelFormat>(av_format_), out_w);
    scratch_size_ = av_image_get_buffer_size(static_cast<AVPixelFormat>(av_format_), out_w, out_h, 1);
  }

  // Destination planes inside the image. False when the image's planes are smaller than what the scaler writes
  // (odd sizes of subsampled formats): the picture then goes through a scratch buffer.
  bool destination_planes(utils::Image& image, std::uint8_t* dst[4], int lines[4]) {
    const auto& meta = image.meta;
    const int w = static_cast<int>(meta.size.width);
    const int h = static_cast<int>(meta.size.height);
    int needed[4] = {};
    av_image_fill_linesizes(needed, static_cast<AVPixelFormat>(av_format_), w);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(av_format_));
    const int chroma_rows = AV_CEIL_RSHIFT(h, desc->log2_chroma_h);
    if (!meta.format.planar) {
      dst[0] = image.plane_data(0);
      lines[0] = static_cast<int>(meta.steps[0]);
      return lines[0] >= needed[0];
    }
    const bool alpha = meta.format.kind == pf::format_kind::yuva;
    // Plane 0 of the alpha formats holds the luma rows followed by the alpha rows.
    const int luma_step = static_cast<int>(alpha ? meta.steps[0] / 2 : meta.steps[0]);
    dst[0] = image.plane_data(0);
    lines[0] = luma_step;
    dst[1] = image.plane_data(1);
    lines[1] = static_cast<int>(meta.steps[1]);
    dst[2] = image.plane_data(2);
    lines[2] = static_cast<int>(meta.steps[2]);
    if (alpha) {
      dst[3] = image.plane_data(0) + static_cast<std::size_t>(luma_step) * static_cast<std::size_t>(h);
      lines[3] = luma_step;
    }
    const auto rows1 = static_cast<int>(utils::plane_rows(meta.format, 1, meta.size.height));
    return lines[0] >= needed[0] && lines[1] >= needed[1] && lines[2] >= needed[2] && rows1 >= chroma_rows;
  }

  void copy_from_scratch(utils::Image& image, std::uint8_t* const src[4], const int src_lines[4]) {
    std::uint8_t* dst[4] = {};
    int lines[4] = {};
    destination_planes(image, dst, lines);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(av_format_));
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(av_format_));
    const auto h = image.meta.size.height;
    for (int p = 0; p < planes; ++p) {
      const bool chroma = p == 1 || p == 2;
      std::uint64_t rows = chroma ? utils::plane_rows(image.meta.format, 1, h) : h;
      if (chroma) {
        rows = std::min<std::uint64_t>(
            rows, static_cast<std::uint64_t>(AV_CEIL_RSHIFT(static_cast<int>(h), desc->log2_chroma_h)));
      }
      const int n = std::min(lines[p], src_lines[p]);
      for (std::uint64_t r = 0; r < rows; ++r) {
        std::memcpy(dst[p] + r * static_cast<std::uint64_t>(lines[p]),
                    src[p] + r * static_cast<std::uint64_t>(src_lines[p]), static_cast<std::size_t>(n));
      }
    }
  }

  InputFormatStream input_;
  PacketReader demuxer_;
  std::unique_ptr<StreamDecoder> video_;
  std::vector<std::unique_ptr<StreamDecoder>> audio_;
  std::vector<std::unique_ptr<Downmixer>> downmix_;
  std::vector<std::optional<AudioDescription>> handed_out_;
  utils::ImgSize size_;
  int rotation_ = 0;
  int decoded_w_ = 0;
  int decoded_h_ = 0;
  int decoded_format_ = -1;
  int mid_format_ = -1;
  std::unique_ptr<VideoScaler> upright_;
  PlaneBuffer decoded_;
  PlaneBuffer turned_;
  std::unique_ptr<VideoScaler> scaler_;
  std::unique_ptr<utils::ImageMetaData> layout_;
  std::shared_ptr<VideoFramePool> video_pool_;
  std::shared_ptr<AudioFramePool> audio_pool_;
  pf::Format requested_;
  int av_format_ = -1;
  std::vector<std::uint8_t> scratch_;
  int scratch_lines_[4] = {};
  int scratch_size_ = 0;
  Timeline video_time_;
  std::vector<Timeline> audio_time_;
};

VideoReader::VideoReader(const std::shared_ptr<VideoFramePool>& video_pool,
                         const std::shared_ptr<AudioFramePool>& audio_pool, const std::string& path,
                         const pf::Format& format)
    : impl_(std::make_unique<Impl>(video_pool, audio_pool, path, format)) {}
VideoReader::~VideoReader() = default;

std::optional<VideoFrame> VideoReader::read_video_frame() { return impl_->read_video_frame(); }
std::optional<AudioFrame> VideoReader::read_audio_frame(unsigned index) { return impl_->read_audio_frame(index); }
AudioDescription VideoReader::audio_format(unsigned index) { return impl_->audio_format(index); }
std::int64_t VideoReader::audio_frame_size(unsigned index) { return impl_->audio_frame_size(index); }
std::uint64_t VideoReader::audio_sample_rate(unsigned index) { return impl_->audio_sample_rate(index); }
std::uint64_t VideoReader::audio_stream_count() { return impl_->audio_stream_count(); }
utils::ImgSize VideoReader::video_size() { return impl_->video_size(); }
std::optional<std::int64_t> VideoReader::video_frame_count() { return impl_->frame_count(); }
std::optional<std::int64_t> VideoReader::video_duration() { return impl_->duration(); }
std::optional<FrameRate> VideoReader::video_frame_rate() { return impl_->frame_rate(); }
std::uint64_t VideoReader::skipped_errors() { return impl_->skipped(); }

} // namespace ostrel::media
