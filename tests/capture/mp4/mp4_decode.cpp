/*
 * Builds test pictures and tones whose content identifies them, and decodes a recording back into
 * RGB pictures, times and sample counts to compare. A picture's number is painted as eight light
 * or dark cells across its middle, which survive lossy coding and are read back from the decoded
 * image. Decoding feeds packets to one video and one audio decoder, collects what each gives, and
 * flushes both at the end. The remaining helpers wrap images and samples as frames and fill in
 * stream settings.
 */
#include "mp4_decode.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace mp4_test {

using namespace ostrel;

namespace {

struct Input {
  AVFormatContext* ctx = nullptr;
  ~Input() { avformat_close_input(&ctx); }
};
struct Codec {
  Codec() = default;
  Codec(Codec&& o) noexcept : ctx(std::exchange(o.ctx, nullptr)) {}
  // Swapping hands the old context to the expiring object, whose destructor frees it. Moves are
  // needed because decode declares its decoders empty and assigns them only if the stream exists.
  Codec& operator=(Codec&& o) noexcept {
    std::swap(ctx, o.ctx);
    return *this;
  }
  ~Codec() { avcodec_free_context(&ctx); }
  AVCodecContext* ctx = nullptr;
};

Codec open_decoder(AVStream* s) {
  Codec c;
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  if (!codec) {
    throw std::runtime_error("no decoder");
  }
  c.ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c.ctx, s->codecpar);
  if (avcodec_open2(c.ctx, codec, nullptr) < 0) {
    throw std::runtime_error("decoder does not open");
  }
  return c;
}

utils::Image to_rgb(const AVFrame* f) {
  utils::Image out(utils::ImgSize{static_cast<std::uint64_t>(f->width), static_cast<std::uint64_t>(f->height)},
                   utils::pixel::rgb8);
  SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                   AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // Convert back with the matrix the stream says it was made with.
  const int space = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
  // The source range follows the frame's own flag, while the output is always full range (the 1).
  // The last three values are neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed
  // point.
  sws_setColorspaceDetails(sws, sws_getCoefficients(space), f->color_range == AVCOL_RANGE_JPEG,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* dst[1] = {out.data.data()};
  int dst_step[1] = {static_cast<int>(out.meta.step)};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_step);
  sws_freeContext(sws);
  return out;
}

} // namespace

Decoded decode(const std::string& url) {
  Decoded d;
  Input in;
  if (avformat_open_input(&in.ctx, url.c_str(), nullptr, nullptr) < 0) {
    throw std::runtime_error("cannot open " + url);
  }
  avformat_find_stream_info(in.ctx, nullptr);
  d.container = in.ctx->iformat->name;
  int video = -1;
  std::vector<int> audio;
  for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
    const AVCodecParameters* p = in.ctx->streams[i]->codecpar;
    // Only the first video stream is described and decoded. All audio streams are counted, but
    // just the first one is decoded.
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
      video = static_cast<int>(i);
      d.video_codec = avcodec_get_name(p->codec_id);
      d.profile = p->profile;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio.push_back(static_cast<int>(i));
    }
  }
  d.audio_streams = static_cast<int>(audio.size());
  Codec vdec, adec;
  if (video >= 0) {
    vdec = open_decoder(in.ctx->streams[video]);
  }
  if (!audio.empty()) {
    adec = open_decoder(in.ctx->streams[audio[0]]);
    d.sample_rate = adec.ctx->sample_rate;
    d.audio_channels = adec.ctx->ch_layout.nb_channels;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Empties the decoder after each packet. Pictures and their times are appended together, so the
  // two lists share an index.
  auto take = [&](AVCodecContext* c, int stream) {
    while (avcodec_receive_frame(c, frame) >= 0) {
      if (stream == video) {
        d.pictures.push_back(to_rgb(frame));
        const AVRational tb = in.ctx->streams[video]->time_base;
        d.times_us.push_back(av_rescale_q(frame->best_effort_timestamp, tb, AVRational{1, 1000000}));
      } else {
        // nb_samples counts one channel, so stereo does not double the total.
        d.audio_samples += frame->nb_samples;
      }
      av_frame_unref(frame);
    }
  };
  while (true) {
    const int err = av_read_frame(in.ctx, pkt);
    if (err < 0) {
      // Pictures decoded before a read error are still returned; the flag is what tells a broken
      // file from one that simply ended.
      d.read_error = err != AVERROR_EOF;
      break;
    }
    if (pkt->stream_index == video) {
      if (avcodec_send_packet(vdec.ctx, pkt) >= 0) {
        take(vdec.ctx, video);
      }
    } else if (!audio.empty() && pkt->stream_index == audio[0]) {
      if (avcodec_send_packet(adec.ctx, pkt) >= 0) {
        take(adec.ctx, audio[0]);
      }
    }
    av_packet_unref(pkt);
  }
  // The null packet makes the decoder give up the frames it holds back for reordering; without it
  // the last pictures would be missing.
  if (vdec.ctx) {
    avcodec_send_packet(vdec.ctx, nullptr);
    take(vdec.ctx, video);
  }
  if (adec.ctx) {
    avcodec_send_packet(adec.ctx, nullptr);
    take(adec.ctx, audio[0]);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return d;
}

utils::Image numbered_picture(std::uint32_t w, std::uint32_t h, std::uint32_t number) {
  utils::Image img(utils::ImgSize{w, h}, utils::pixel::rgba8);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.data.data() + y * img.meta.step + 4 * x;
      const bool right = x >= w / 2;
      const bool bottom = y >= h / 2;
      std::uint8_t rgb[3];
      // The number band covers the middle quarter of the height and is tested first, so it
      // overrides the coloured quarters. With h = 240 it is rows 90 to 149.
      if (y >= h * 3 / 8 && y < h * 5 / 8) {
        // The leftmost cell is the highest bit: with w = 320, x from 0 to 39 gives bit 7. Only the
        // low eight bits are drawn, so 256 looks like 0.
        const std::uint32_t bit = 7 - x * 8 / w;
        const std::uint8_t v = (number >> bit) & 1 ? 220 : 20;
        rgb[0] = rgb[1] = rgb[2] = v;
      } else if (!bottom) {
        rgb[0] = right ? 0 : 230;
        rgb[1] = right ? 230 : 0;
        rgb[2] = 0;
      } else {
        rgb[0] = right ? 230 : 0;
        rgb[1] = right ? 230 : 0;
        rgb[2] = 230;
      }
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = 255;
    }
  }
  return img;
}

std::array<int, 3> rgb_at(const utils::Image& rgb, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = rgb.data.data() + y * rgb.meta.step + 3 * x;
  return {p[0], p[1], p[2]};
}

int read_number(const utils::Image& rgb) {
  const std::uint64_t w = rgb.meta.size.width;
  const std::uint64_t y = rgb.meta.size.height / 2;
  int n = 0;
  for (std::uint64_t cell = 0; cell < 8; ++cell) {
    // Samples the centre of each cell, away from edges blurred by coding: with w = 320, cell 3 is
    // read at 120 + 20 = 140. Half the height lies inside the number band.
    const auto p = rgb_at(rgb, cell * w / 8 + w / 16, y);
    const int v = (p[0] + p[1] + p[2]) / 3;
    // Cells are painted 220 or 20, so these limits allow for coding loss but reject a grey mix of
    // two pictures. Bits arrive highest first: dark, dark, dark, dark, dark, light, dark, light
    // reads as 5.
    if (v > 160) {
      n = (n << 1) | 1;
    } else if (v < 70) {
      n <<= 1;
    } else {
      return -1;
    }
  }
  return n;
}

media::VideoFrame video_frame(utils::Image image, std::int64_t time_us) {
  media::VideoFrame f;
  f.meta.time_stamp = time_us;
  f.meta.format = image.meta.format;
  f.payload = media::DefaultClone<utils::Image>::make(new utils::Image(std::move(image)));
  return f;
}

media::AudioFrame tone_frame(std::uint64_t first, std::uint64_t n, double hz, std::int64_t time_us) {
  auto* s = new media::AudioSample();
  s->meta = media::make_audio_meta_data(media::common_audio_format(), n);
  s->meta.byte_size = 8 * n;
  s->data.resize(8 * n);
  for (std::uint64_t k = 0; k < n; ++k) {
    // The phase comes from the absolute index first + k, so consecutive blocks join without a
    // click. The time stamp is given separately and does not affect the wave.
    const float v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(first + k) / 48000.0));
    std::memcpy(s->data.data() + 4 * k, &v, 4);
    std::memcpy(s->data.data() + 4 * n + 4 * k, &v, 4);
  }
  media::AudioFrame f;
  f.meta.time_stamp = time_us;
  f.meta.description = media::planar_float_stereo();
  f.payload = media::DefaultClone<media::AudioSample>::make(s);
  return f;
}

media::VideoInfo video_info(std::uint64_t w, std::uint64_t h, std::uint32_t fps) {
  media::VideoInfo v;
  v.bit_rate = 2'000'000;
  // The rate is a fraction with denominator 1, so fps is whole pictures a second.
  v.frame_rate_num = fps;
  v.frame_rate_den = 1;
  v.size = {w, h};
  return v;
}

media::AudioInfo audio_info(std::uint32_t bit_rate) {
  media::AudioInfo a;
  a.bit_rate = bit_rate;
  a.sample_rate = 48000;
  a.description = media::planar_float_stereo();
  return a;
}

} // namespace mp4_test
