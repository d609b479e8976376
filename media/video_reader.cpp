#include "media/video_reader.h"

#include <cstring>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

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

std::optional<pf::Format> program_format(int av) {
  switch (av) {
  case AV_PIX_FMT_YUV420P:
  case AV_PIX_FMT_YUVJ420P:
    return pf::yuv420p;
  case AV_PIX_FMT_RGB24:
    return pf::rgb8;
  case AV_PIX_FMT_YUV422P:
  case AV_PIX_FMT_YUVJ422P:
    return pf::yuv422p;
  case AV_PIX_FMT_YUV444P:
  case AV_PIX_FMT_YUVJ444P:
    return pf::yuv444p;
  case AV_PIX_FMT_RGBA:
    return pf::rgba8;
  case AV_PIX_FMT_YUVA420P:
    return pf::yuva420p;
  case AV_PIX_FMT_YUVA422P:
    return pf::yuva422p;
  case AV_PIX_FMT_YUVA444P:
    return pf::yuva444p;
  default:
    return std::nullopt;
  }
}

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

// Streams of more than two channels are handed out downmixed to stereo, and a layout the demuxer left
// unspecified is taken from the channel count.
AudioDescription describe(int format, int channels) {
  const auto info = sample_format_info(format);
  if (!info) {
    throw std::invalid_argument("Suitable Sample Format Not Found");
  }
  if (channels < 1) {
    throw std::invalid_argument(fmt::format("Unsupported Audio Channel Layout {}", channels));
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

std::int64_t to_us(std::int64_t value, AVRational time_base) {
  return av_rescale_q(value, time_base, AVRational{1, 1000000});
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

// [SECTION] InputFormatStream

namespace {

class InputFormatStream {
public:
  explicit InputFormatStream(const std::string& path) {
    if (avformat_open_input(&context_, path.c_str(), nullptr, nullptr) != 0) {
      throw std::runtime_error("Error in Opening Input Format Stream");
    }
    if (avformat_find_stream_info(context_, nullptr) < 0) {
      get_logger()->warn("Input Stream Find Info Failed");
    }
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      AVStream* stream = context_->streams[i];
      get_logger()->debug("Input Stream index {}  id  {}", stream->index, stream->id);
      const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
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
  // Start of the presentation in microseconds: stamps handed out count from here.
  std::int64_t start_us() const { return context_->start_time == AV_NOPTS_VALUE ? 0 : context_->start_time; }

  std::vector<std::pair<const AVCodec*, AVStream*>> video;
  std::vector<std::pair<const AVCodec*, AVStream*>> audio;

private:
  AVFormatContext* context_ = nullptr;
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

private:
  void note_error(int code) {
    if (skipped_++ == 0) {
      get_logger()->warn("Decoding error in stream {} ({}), frame skipped", stream_->index, code);
    }
  }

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
  explicit PacketReader(AVFormatContext* context) : context_(context) {}
  void add(StreamDecoder* decoder) { decoders_.push_back(decoder); }

  // Reads one packet and routes it to its decoder; false at the end of the file (every decoder is told).
  bool read_packet() {
    Packet packet(av_packet_alloc());
    if (av_read_frame(context_, packet.get()) != 0) {
      for (StreamDecoder* d : decoders_) {
        d->set_flush();
      }
      return false;
    }
    for (StreamDecoder* d : decoders_) {
      if (d->stream()->index == packet->stream_index) {
        d->queue(std::move(packet));
        break;
      }
    }
    return true;
  }

private:
  AVFormatContext* context_;
  std::vector<StreamDecoder*> decoders_;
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
      : src_w_(src_w), src_h_(src_h), src_format_(src_format), dst_h_(dst_h) {
    context_ = sws_getContext(src_w, src_h, static_cast<AVPixelFormat>(src_format), dst_w, dst_h,
                              static_cast<AVPixelFormat>(dst_format), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context_ == nullptr) {
      throw std::runtime_error("Sws Context is NULL");
    }
  }
  ~VideoScaler() { sws_freeContext(context_); }
  VideoScaler(const VideoScaler&) = delete;
  VideoScaler& operator=(const VideoScaler&) = delete;

  bool matches(const AVFrame* f) const { return f->width == src_w_ && f->height == src_h_ && f->format == src_format_; }
  bool scale(const AVFrame* f, std::uint8_t* const dst[4], const int dst_lines[4]) {
    return sws_scale(context_, f->data, f->linesize, 0, src_h_, dst, dst_lines) == dst_h_;
  }

private:
  SwsContext* context_ = nullptr;
  int src_w_, src_h_, src_format_, dst_h_;
};

// Brings a stream of more than two channels to stereo in the same sample format and rate.
class Downmixer {
public:
  explicit Downmixer(const AVFrame* f) : format_(f->format), rate_(f->sample_rate) {
    // A custom channel order points into the frame: keep a copy of our own.
    av_channel_layout_copy(&layout_, &f->ch_layout);
    AVChannelLayout in = layout_;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
      // Mixing needs to know the channels: take the usual layout of that many.
      av_channel_layout_default(&in, layout_.nb_channels);
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    if (swr_alloc_set_opts2(&context_, &stereo, fmt, f->sample_rate, &in, fmt, f->sample_rate, 0, nullptr) < 0 ||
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

} // namespace

// [SECTION] VideoReader::Impl

class VideoReader::Impl {
public:
  Impl(const std::shared_ptr<VideoFramePool>& video_pool, const std::shared_ptr<AudioFramePool>& audio_pool,
       const std::string& path, const pf::Format& format)
      : input_(path), demuxer_(input_.context()), video_pool_(video_pool), audio_pool_(audio_pool), requested_(format) {
    if (input_.video.empty()) {
      get_logger()->error("No Video Streams in Source {}", path);
      throw std::invalid_argument(fmt::format("Video Stream Not present for source {}", path));
    }
    AVStream* vs = input_.video[0].second;
    if (!program_format(vs->codecpar->format) || to_av_pixel_format(format) < 0) {
      throw std::runtime_error("No Supported Pixel Format");
    }
    size_ = utils::ImgSize{static_cast<std::uint64_t>(vs->codecpar->width),
                           static_cast<std::uint64_t>(vs->codecpar->height)};
    video_ = std::make_unique<StreamDecoder>(&demuxer_, input_.video[0].first, vs);
    demuxer_.add(video_.get());
    for (auto& [codec, stream] : input_.audio) {
      audio_.push_back(std::make_unique<StreamDecoder>(&demuxer_, codec, stream));
      demuxer_.add(audio_.back().get());
      downmix_.emplace_back();
      last_audio_us_.push_back(AV_NOPTS_VALUE);
    }
    rebuild_output(static_cast<int>(size_.width), static_cast<int>(size_.height), vs->codecpar->format);
  }

  std::optional<VideoFrame> read_video_frame() {
    AVFrame* f = video_->receive_frame();
    if (f == nullptr) {
      return std::nullopt;
    }
    if (!scaler_ || !scaler_->matches(f)) {
      // A stream that changes its picture size or format gets a scaler and an output layout of the new size.
      rebuild_output(f->width, f->height, f->format);
    }
    ResourcePtr<utils::Image> image = video_pool_->get_frame(*layout_);
    std::uint8_t* dst[4] = {};
    int lines[4] = {};
    const bool direct = destination_planes(*image, dst, lines);
    if (!direct) {
      scratch_.resize(static_cast<std::size_t>(scratch_size_));
      av_image_fill_pointers(dst, static_cast<AVPixelFormat>(av_format_), f->height, scratch_.data(), scratch_lines_);
      std::memcpy(lines, scratch_lines_, sizeof(lines));
    }
    if (!scaler_->scale(f, dst, lines)) {
      get_logger()->warn("Video Image Conversion Not Successful");
    }
    if (!direct) {
      copy_from_scratch(*image, dst, lines);
    }
    VideoFrame frame;
    frame.meta.time_stamp = stamp(f, video_->stream(), last_video_us_);
    frame.meta.format = image->meta.format;
    frame.payload = std::move(image);
    av_frame_unref(f);
    return frame;
  }

  std::optional<AudioFrame> read_audio_frame(unsigned index) {
    if (index >= audio_.size()) {
      get_logger()->warn("Audio Stream Index Not present");
      return std::nullopt;
    }
    StreamDecoder& decoder = *audio_[index];
    AVFrame* f = decoder.receive_frame();
    if (f == nullptr) {
      return std::nullopt;
    }
    struct Unref {
      AVFrame* f;
      ~Unref() { av_frame_unref(f); }
    } unref{f};
    const int channels = f->ch_layout.nb_channels;
    const AudioDescription description = describe(f->format, channels);
    const auto info = *sample_format_info(f->format);
    const AudioFormat format = make_audio_format(description, static_cast<std::uint64_t>(f->sample_rate));
    std::optional<AudioFrame> out;
    if (channels > 2) {
      auto& mixer = downmix_[index];
      if (!mixer || !mixer->matches(f)) {
        mixer = std::make_unique<Downmixer>(f);
      }
      AudioMetaData key = make_audio_meta_data(format, static_cast<std::uint64_t>(f->nb_samples));
      ResourcePtr<AudioSample> sample = audio_pool_->get_frame(key);
      const std::size_t plane = static_cast<std::size_t>(f->nb_samples) * static_cast<std::size_t>(info.bytes);
      std::uint8_t* planes[2] = {sample->data.data(), sample->data.data() + (info.planar ? plane : 0)};
      const int n = mixer->convert(f, planes, f->nb_samples);
      if (n < 0) {
        throw std::runtime_error("Audio Sw Init Error");
      }
      finish_sample(*sample, format, static_cast<std::uint64_t>(n), info.planar, plane);
      out = AudioFrame{AudioFrameMetaData{0, description}, std::move(sample)};
    } else {
      AudioMetaData key = make_audio_meta_data(format, static_cast<std::uint64_t>(f->nb_samples));
      ResourcePtr<AudioSample> sample = audio_pool_->get_frame(key);
      // Exactly the decoded samples: FFmpeg's plane sizes are padded and would overrun the buffer.
      if (info.planar) {
        const std::size_t plane = static_cast<std::size_t>(f->nb_samples) * static_cast<std::size_t>(info.bytes);
        for (int c = 0; c < channels; ++c) {
          std::memcpy(sample->data.data() + static_cast<std::size_t>(c) * plane, f->extended_data[c], plane);
        }
      } else {
        std::memcpy(sample->data.data(), f->extended_data[0], static_cast<std::size_t>(key.byte_size));
      }
      out = AudioFrame{AudioFrameMetaData{0, description}, std::move(sample)};
    }
    out->meta.time_stamp = stamp(f, decoder.stream(), last_audio_us_[index]);
    return out;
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
  std::optional<std::int64_t> frame_count() const {
    const auto n = video_->stream()->nb_frames;
    return n > 0 ? std::optional<std::int64_t>(n) : std::nullopt;
  }
  std::optional<std::int64_t> duration() const {
    const AVStream* s = video_->stream();
    return s->duration > 0 ? std::optional<std::int64_t>(to_us(s->duration, s->time_base)) : std::nullopt;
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
  // Microseconds from the start of the file; frames without pts take the best-effort stamp, else follow the
  // previous frame by its duration.
  std::int64_t stamp(const AVFrame* f, const AVStream* s, std::int64_t& last) {
    std::int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    std::int64_t us;
    if (pts != AV_NOPTS_VALUE) {
      us = to_us(pts, s->time_base) - input_.start_us();
    } else if (last != AV_NOPTS_VALUE) {
      std::int64_t step = f->pkt_duration > 0 ? to_us(f->pkt_duration, s->time_base) : 0;
      if (step == 0 && f->sample_rate > 0 && f->nb_samples > 0) {
        step = std::int64_t{f->nb_samples} * 1000000 / f->sample_rate;
      }
      us = last + step;
    } else {
      us = 0;
    }
    last = us;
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

  void rebuild_output(int width, int height, int src_format) {
    av_format_ = to_av_pixel_format(requested_);
    scaler_.reset();
    scaler_ = std::make_unique<VideoScaler>(width, height, src_format, width, height, av_format_);
    size_ = utils::ImgSize{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
    layout_ = std::make_unique<utils::ImageMetaData>(size_, requested_, utils::RowSteps{});
    av_image_fill_linesizes(scratch_lines_, static_cast<AVPixelFormat>(av_format_), width);
    scratch_size_ = av_image_get_buffer_size(static_cast<AVPixelFormat>(av_format_), width, height, 1);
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
  utils::ImgSize size_;
  std::unique_ptr<VideoScaler> scaler_;
  std::unique_ptr<utils::ImageMetaData> layout_;
  std::shared_ptr<VideoFramePool> video_pool_;
  std::shared_ptr<AudioFramePool> audio_pool_;
  pf::Format requested_;
  int av_format_ = -1;
  std::vector<std::uint8_t> scratch_;
  int scratch_lines_[4] = {};
  int scratch_size_ = 0;
  std::int64_t last_video_us_ = AV_NOPTS_VALUE;
  std::vector<std::int64_t> last_audio_us_;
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
