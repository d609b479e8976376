#include "av_marks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mp4_test {

using namespace ostrel;

namespace {

constexpr std::int64_t second_us = 1'000'000;

struct Input {
  AVFormatContext* ctx = nullptr;
  ~Input() { avformat_close_input(&ctx); }
};
struct Decoder {
  AVCodecContext* ctx = nullptr;
  ~Decoder() { avcodec_free_context(&ctx); }
};

void open(Decoder& d, const AVStream* s) {
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  d.ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!d.ctx || avcodec_parameters_to_context(d.ctx, s->codecpar) < 0 || avcodec_open2(d.ctx, codec, nullptr) < 0) {
    throw std::runtime_error("decoder does not open");
  }
}

std::int64_t us(std::int64_t t, AVRational tb) { return av_rescale_q(t, tb, AVRational{1, 1'000'000}); }

} // namespace

media::VideoFrame mark_picture(std::uint32_t w, std::uint32_t h, std::int64_t time_us, std::int64_t frame_us) {
  const bool flash = time_us % second_us < frame_us;
  auto* img = new utils::Image(utils::ImgSize{w, h}, utils::pixel::rgba8);
  std::memset(img->data.data(), flash ? 235 : 16, img->data.size());
  media::VideoFrame f;
  f.meta.time_stamp = time_us;
  f.meta.format = img->meta.format;
  f.payload = media::DefaultClone<utils::Image>::make(img);
  return f;
}

media::AudioFrame mark_sound(std::uint64_t first, std::uint64_t n) {
  auto* s = new media::AudioSample();
  s->meta = media::make_audio_meta_data(media::common_audio_format(), n);
  s->meta.byte_size = 8 * n;
  s->data.resize(8 * n);
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t i = first + k;
    const bool on = i % 48000 < static_cast<std::uint64_t>(beep_us * 48 / 1000);
    const float v = on ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0)) : 0;
    std::memcpy(s->data.data() + 4 * k, &v, 4);
    std::memcpy(s->data.data() + 4 * n + 4 * k, &v, 4);
  }
  media::AudioFrame f;
  f.meta.time_stamp = static_cast<std::int64_t>(first * 1000 / 48);
  f.meta.description = media::planar_float_stereo();
  f.payload = media::DefaultClone<media::AudioSample>::make(s);
  return f;
}

Marks find_marks(const std::string& url) {
  Input in;
  if (avformat_open_input(&in.ctx, url.c_str(), nullptr, nullptr) < 0) {
    throw std::runtime_error("cannot open " + url);
  }
  avformat_find_stream_info(in.ctx, nullptr);
  const int video = av_find_best_stream(in.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(in.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  Decoder vdec, adec;
  if (video >= 0) {
    open(vdec, in.ctx->streams[video]);
  }
  if (audio >= 0) {
    open(adec, in.ctx->streams[audio]);
  }
  Marks m;
  bool lit = false;
  std::int64_t quiet_since = 0; // sample index where the sound last went quiet
  std::int64_t loud_until = -1;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto take = [&](AVCodecContext* c, bool is_video) {
    while (avcodec_receive_frame(c, f) >= 0) {
      if (is_video) {
        const std::int64_t t = us(f->best_effort_timestamp, in.ctx->streams[video]->time_base);
        const std::uint8_t luma = f->data[0][(f->height / 2) * f->linesize[0] + f->width / 2];
        const bool now_lit = luma > 128;
        // Without an edit list a late track's first sample is stretched back to 0, so the first picture's
        // time says nothing of sync.
        if (now_lit && !lit && m.pictures > 0) {
          m.flashes_us.push_back(t);
        }
        lit = now_lit;
        if (f->key_frame) {
          m.key_us.push_back(t);
        }
        if (m.pictures == 0) {
          m.first_picture_us = t;
        }
        m.last_picture_us = std::max(m.last_picture_us, t);
        ++m.pictures;
      } else {
        const AVRational tb = in.ctx->streams[audio]->time_base;
        const std::int64_t start = av_rescale_q(f->best_effort_timestamp, tb, AVRational{1, f->sample_rate});
        const auto* left = reinterpret_cast<const float*>(f->extended_data[0]);
        for (int k = 0; k < f->nb_samples; ++k) {
          const std::int64_t i = start + k;
          if (std::abs(left[k]) > 0.1f) {
            // A beep starts after at least half a second of quiet.
            if (loud_until < 0 || i - loud_until > f->sample_rate / 2) {
              m.beeps_us.push_back(i * 1'000'000 / f->sample_rate);
            }
            loud_until = i;
          }
        }
        quiet_since = start + f->nb_samples;
        m.audio_end_us = quiet_since * 1'000'000 / f->sample_rate;
      }
      av_frame_unref(f);
    }
  };
  while (av_read_frame(in.ctx, pkt) >= 0) {
    if (pkt->stream_index == video && avcodec_send_packet(vdec.ctx, pkt) >= 0) {
      take(vdec.ctx, true);
    } else if (pkt->stream_index == audio && avcodec_send_packet(adec.ctx, pkt) >= 0) {
      take(adec.ctx, false);
    }
    av_packet_unref(pkt);
  }
  for (auto [c, is_video] : {std::pair{vdec.ctx, true}, std::pair{adec.ctx, false}}) {
    if (c) {
      avcodec_send_packet(c, nullptr);
      take(c, is_video);
    }
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  return m;
}

std::string describe(const Marks& m) {
  std::string out = std::to_string(m.pictures) + " pictures to " + std::to_string(m.last_picture_us) +
                    " us, sound to " + std::to_string(m.audio_end_us) + " us; flashes";
  for (const auto* list : {&m.flashes_us, &m.beeps_us, &m.key_us}) {
    for (const std::int64_t t : *list) {
      out += " " + std::to_string(t / 1000);
    }
    out += list == &m.flashes_us ? "; beeps" : list == &m.beeps_us ? "; keys" : " (ms)";
  }
  return out;
}

Pairing pair_marks(const Marks& m, std::int64_t within_us) {
  Pairing p;
  bool first = true;
  for (const std::int64_t flash : m.flashes_us) {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t beep : m.beeps_us) {
      if (std::abs(beep - flash) < std::abs(best)) {
        best = beep - flash;
      }
    }
    if (std::abs(best) > within_us) {
      ++p.unpaired;
      continue;
    }
    p.worst_us = std::max(p.worst_us, std::abs(best));
    if (first) {
      p.first_offset_us = best;
      first = false;
    }
    p.last_offset_us = best;
  }
  return p;
}

} // namespace mp4_test
