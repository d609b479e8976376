/*
 * Makes a source whose picture turns white and whose sound beeps at each whole second, records it
 * in real time, then decodes the file to measure how far the two drifted apart. The picture and
 * sound makers work from the media time alone, so a recording can skip ahead after a stall and its
 * marks still fall on whole seconds. Recording pushes pictures from the calling thread and sound
 * from a second one, both paced by one steady clock. Decoding yields mark times, which are then
 * paired flash to nearest beep. The child-process variants fork first, record in the child and
 * follow its progress through a pipe.
 */
#include "av_marks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "capture/mp4_url_sink.h"
#include "media/media_manager.h"
#include "media/media_streamer.h"
#include "mp4_decode.h"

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

media::VideoFrame mark_picture(std::uint32_t w, std::uint32_t h, std::int64_t time_us, std::int64_t frame_us,
                               bool busy) {
  // Lights just one picture a second when pictures are evenly spaced by frame_us. At 30 a second
  // frame_us is 33333: the picture at 1000000 leaves 0 and is lit, the next at 1033333 leaves
  // 33333 and is dark.
  const bool flash = time_us % second_us < frame_us;
  auto* img = new utils::Image(utils::ImgSize{w, h}, utils::pixel::rgba8);
  // Fills all four channels with one value. find_marks tells the two levels apart by a luma
  // threshold of 128, so they must stay well on either side of it.
  std::memset(img->data.data(), flash ? 235 : 16, img->data.size());
  if (busy) {
    // Moving noise in the lower quarter, so the encoder has work and the file real size.
    std::uint32_t x = static_cast<std::uint32_t>(time_us) | 1u;
    // The generator is seeded from the picture's time with its lowest bit set, because a zero
    // state would stay zero for ever. Starting at three quarters of the data keeps the noise away
    // from the middle pixel that find_marks reads.
    for (std::size_t i = img->data.size() * 3 / 4; i < img->data.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      img->data[i] = static_cast<std::uint8_t>(x);
    }
  }
  media::VideoFrame f;
  f.meta.time_stamp = time_us;
  f.meta.format = img->meta.format;
  f.payload = media::DefaultClone<utils::Image>::make(img);
  return f;
}

media::AudioFrame mark_sound(std::uint64_t first, std::uint64_t n) {
  auto* s = new media::AudioSample();
  s->meta = media::make_audio_meta_data(media::common_audio_format(), n);
  // Two channels of n four-byte floats. They are planar: the whole left channel first, then the
  // right one from byte 4 * n.
  s->meta.byte_size = 8 * n;
  s->data.resize(8 * n);
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t i = first + k;
    // Uses the absolute sample index, so a beep goes on unbroken across block borders. 100000 us
    // at 48 samples a millisecond makes the first 4800 samples of each second loud.
    const bool on = i % 48000 < static_cast<std::uint64_t>(beep_us * 48 / 1000);
    const float v = on ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0)) : 0;
    std::memcpy(s->data.data() + 4 * k, &v, 4);
    std::memcpy(s->data.data() + 4 * n + 4 * k, &v, 4);
  }
  media::AudioFrame f;
  // Sample index to microseconds at 48 kHz: a block starting at sample 1024 is stamped 21333.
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
  // Allocated only after both decoders are open, so a throw from open leaves no packet or frame to
  // free by hand.
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  // Drains all frames the decoder has ready, since one packet may yield none or several. It is
  // shared by the read loop and the final flush, so the state in lit and loud_until carries on
  // between calls.
  auto take = [&](AVCodecContext* c, bool is_video) {
    while (avcodec_receive_frame(c, f) >= 0) {
      if (is_video) {
        const std::int64_t t = us(f->best_effort_timestamp, in.ctx->streams[video]->time_base);
        // Luma of the middle pixel. Rows are linesize apart, which can be more than the width
        // because of padding.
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
        // Turns the frame's timestamp into a sample index, so the beep times below are exact to
        // the sample rather than to the decoded frame.
        const std::int64_t start = av_rescale_q(f->best_effort_timestamp, tb, AVRational{1, f->sample_rate});
        const auto* left = reinterpret_cast<const float*>(f->extended_data[0]);
        for (int k = 0; k < f->nb_samples; ++k) {
          const std::int64_t i = start + k;
          // The tone peaks at 0.5, so 0.1 leaves room for coding noise. A sine also dips below it
          // around each zero crossing, which is why one quiet sample must not end a beep. The left
          // channel is enough, as mark_sound writes the same values to both.
          if (std::abs(left[k]) > 0.1f) {
            // A beep starts after at least half a second of quiet.
            if (loud_until < 0 || i - loud_until > f->sample_rate / 2) {
              m.beeps_us.push_back(i * 1'000'000 / f->sample_rate);
            }
            loud_until = i;
          }
        }
        // One past the frame's last sample, loud or silent, so the reported end of the sound
        // includes trailing silence.
        quiet_since = start + f->nb_samples;
        m.audio_end_us = quiet_since * 1'000'000 / f->sample_rate;
      }
      av_frame_unref(f);
    }
  };
  while (av_read_frame(in.ctx, pkt) >= 0) {
    // A missing stream has a negative index that no packet carries, so its null decoder context is
    // never reached here.
    if (pkt->stream_index == video && avcodec_send_packet(vdec.ctx, pkt) >= 0) {
      take(vdec.ctx, true);
    } else if (pkt->stream_index == audio && avcodec_send_packet(adec.ctx, pkt) >= 0) {
      take(adec.ctx, false);
    }
    av_packet_unref(pkt);
  }
  for (auto [c, is_video] : {std::pair{vdec.ctx, true}, std::pair{adec.ctx, false}}) {
    if (c) {
      // A null packet puts the decoder into draining mode. Without it the pictures and samples it
      // still holds would be missing from the counts and end times.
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
    // Writes the heading of the list that comes next, which is why the text before the loop
    // already ends in "flashes". The last list is closed with the unit instead.
    out += list == &m.flashes_us ? "; beeps" : list == &m.beeps_us ? "; keys" : " (ms)";
  }
  return out;
}

Pairing pair_marks(const Marks& m, std::int64_t within_us) {
  Pairing p;
  bool first = true;
  for (const std::int64_t flash : m.flashes_us) {
    // With no beeps at all this stays at the maximum, which exceeds a normal within_us, and the
    // flash counts as unpaired.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t beep : m.beeps_us) {
      // Compares distances but keeps the sign: a flash at 2000000 with beeps at 1021000 and
      // 2021000 gives +21000, the sound being late. On a tie the earlier beep in the list stays.
      // Beeps are not used up, so two flashes may pair with the same one.
      if (std::abs(beep - flash) < std::abs(best)) {
        best = beep - flash;
      }
    }
    if (std::abs(best) > within_us) {
      ++p.unpaired;
      continue;
    }
    if (std::abs(best) > p.worst_us) {
      p.worst_us = std::abs(best);
      p.worst_at_us = flash;
    }
    if (first) {
      p.first_offset_us = best;
      first = false;
    }
    p.last_offset_us = best;
  }
  return p;
}

} // namespace mp4_test

namespace mp4_test {

namespace {

// The recording sink with every picture's write held up: an encoder slower than it should be.
class SlowSink : public media::IMediaSink {
public:
  struct Video : media::IVideoSinkStream {
    std::shared_ptr<media::IVideoSinkStream> inner;
    std::int64_t delay_us = 0, first_delay_us = 0;
    bool first = true;
    int get_index() override { return inner->get_index(); }
    bool write_frame(const media::VideoFrame& f) override {
      // The first picture waits for both delays, later ones for delay_us alone. The sleep blocks
      // the writing thread before the picture is passed on.
      std::this_thread::sleep_for(std::chrono::microseconds(first ? first_delay_us + delay_us : delay_us));
      first = false;
      return inner->write_frame(f);
    }
    media::VideoInfo video_info() override { return inner->video_info(); }
  };
  SlowSink(std::shared_ptr<media::IMediaSink> inner, std::int64_t delay_us, std::int64_t first_delay_us)
      : inner_(std::move(inner)), video_(std::make_shared<Video>()) {
    // Reads the member, because the parameter has already been moved from. Only the video stream
    // is wrapped; audio streams are handed out as the inner sink's own, so sound is not delayed
    // here.
    video_->inner = inner_->get_video_stream(0);
    video_->delay_us = delay_us;
    video_->first_delay_us = first_delay_us;
  }
  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return inner_->audio_stream_count(); }
  std::shared_ptr<media::IVideoSinkStream> get_video_stream(unsigned) override { return video_; }
  std::shared_ptr<media::IAudioSinkStream> get_audio_stream(unsigned i) override { return inner_->get_audio_stream(i); }
  std::vector<int> get_sink_types() override { return inner_->get_sink_types(); }
  bool set_state(const int& s) override { return inner_->set_state(s); }
  int get_state() override { return inner_->get_state(); }

private:
  std::shared_ptr<media::IMediaSink> inner_;
  std::shared_ptr<Video> video_;
};

std::int64_t since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

Recorded record_marks(const RecordOptions& o, const std::function<void(std::int64_t)>& progress) {
  media::MediaManager manager(2);
  auto file = kelvo::create_file_sink(o.path, video_info(o.width, o.height, o.fps), {audio_info()});
  auto sink = std::make_shared<SlowSink>(file, o.picture_delay_us, o.first_picture_delay_us);
  auto streamer = manager.create_media_streamer(sink);
  // The drop counters are reached through the concrete class. If the cast gives null, the result
  // keeps its zero counts.
  auto* impl = dynamic_cast<media::MediaStreamerImpl*>(streamer.get());
  streamer->set_audio_sink_flag(0, 1);
  auto input = std::make_shared<media::AudioLockBuffer>(10);
  streamer->get_audio_sink(0)->set_buffer(input);
  streamer->play();
  const auto start = std::chrono::steady_clock::now();
  std::thread sound([&] {
    for (std::int64_t first = 0; o.sound && first * 1'000'000 / 48'000 < o.length_us;) {
      // Waits until the block's last sample is due, as a capture device delivers sound only once
      // it has happened: the first block goes out at 21333 us.
      std::this_thread::sleep_until(start + std::chrono::microseconds((first + 1024) * 1'000'000 / 48'000));
      // After a stall the source goes on from the time it is.
      const std::int64_t due = since(start) * 48'000 / 1'000'000 - 1024;
      // Being up to 4096 samples late, about 85 ms, is caught up by pushing blocks without
      // waiting. Beyond that the missed sound is skipped, leaving a gap in the time stamps.
      if (due > first + 4096) {
        first = due;
      }
      input->push(mark_sound(static_cast<std::uint64_t>(first), 1024));
      first += 1024;
    }
  });
  // Pictures at `fps` from `from_us` on: the k-th at from_us + k / fps.
  std::uint32_t fps = o.fps;
  std::int64_t from_us = 0;
  for (std::int64_t k = 0; from_us + k * 1'000'000 / fps < o.length_us; ++k) {
    // Moves the origin to the switch and restarts the count, so times run on. Falling from 30 to
    // 10 a second at 3 s, k is 90: from_us becomes 3000000 and the next picture is at 3100000.
    // Keeping k would jump to 9 s.
    if (o.fall_to_fps > 0 && fps == o.fps && from_us + k * 1'000'000 / fps >= o.fall_at_us) {
      from_us += k * 1'000'000 / fps;
      fps = o.fall_to_fps;
      k = 0;
    }
    std::this_thread::sleep_until(start + std::chrono::microseconds(from_us + k * 1'000'000 / fps));
    // The picture number the clock has reached. At 30 a second with k at 30 and the clock at 1.5 s
    // it is 45, so the pictures between are skipped; a lag of two or less is made up by pushing at
    // once.
    const std::int64_t due = (since(start) - from_us) * fps / 1'000'000;
    if (due > k + 2) {
      k = due;
    }
    const std::int64_t t = from_us + k * 1'000'000 / fps;
    streamer->get_video_sink()->push_frame(mark_picture(o.width, o.height, t, 1'000'000 / fps, o.busy_pictures));
    // Called after the push, so a reported time belongs to a picture the streamer has already been
    // given.
    if (progress) {
      progress(t);
    }
  }
  sound.join();
  // What the sound thread pushed last is pumped and written before the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  streamer->stop();
  Recorded r;
  if (impl) {
    r.dropped_video = impl->buffer().dropped_video_frames();
    r.dropped_audio = impl->buffer().dropped_audio_frames();
  }
  return r;
}

std::int64_t record_marks_killed(const RecordOptions& options, std::int64_t kill_at_us) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return -1;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    return -1;
  }
  // The media manager and its threads are created inside the child, since fork copies only the
  // calling thread. Leaving by _exit keeps the child from running the parent's exit handlers or
  // flushing its copied output buffers.
  if (child == 0) {
    ::close(fds[0]);
    record_marks(options, [&](std::int64_t t) { (void)!::write(fds[1], &t, sizeof t); });
    ::_exit(0);
  }
  ::close(fds[1]);
  std::int64_t last = -1;
  std::int64_t t = 0;
  // The parent has closed its own write end, so a child that ends early makes read return 0
  // instead of blocking for ever.
  while (::read(fds[0], &t, sizeof t) == sizeof t) {
    last = t;
    if (t >= kill_at_us) {
      ::kill(child, SIGKILL);
      break;
    }
  }
  ::close(fds[0]);
  // The child is reaped before the file is opened, so nothing is still writing to it while it is
  // decoded.
  int status = 0;
  ::waitpid(child, &status, 0);
  if (last < kill_at_us) {
    return -1;
  }
  const std::int64_t interval =
      1'000'000 / (options.fall_to_fps > 0 && kill_at_us >= options.fall_at_us ? options.fall_to_fps : options.fps);
  try {
    const Marks m = find_marks(options.path);
    // Counts the last picture's own duration too. At 30 a second, with 5000000 pushed last and the
    // file running from 0 to 3966666, kept is 3999999 and the result is 5033333 - 3999999 =
    // 1033334.
    const std::int64_t kept = m.pictures > 0 ? m.last_picture_us - m.first_picture_us + interval : 0;
    return last + interval - kept;
  } catch (const std::exception&) {
    return -1;
  }
}

bool record_marks_in_child(const RecordOptions& options, std::int64_t stall_at_us, std::int64_t stall_us,
                           Recorded* recorded) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    const Recorded r = record_marks(options, [&](std::int64_t t) {
      // Messages are three integers with the kind first: 0 carries a picture's time, 1 the final
      // drop counts. The fixed size lets the parent read them one by one.
      const std::int64_t message[3] = {0, t, 0};
      (void)!::write(fds[1], message, sizeof message);
    });
    const std::int64_t message[3] = {1, static_cast<std::int64_t>(r.dropped_video),
                                     static_cast<std::int64_t>(r.dropped_audio)};
    (void)!::write(fds[1], message, sizeof message);
    ::_exit(0);
  }
  ::close(fds[1]);
  bool stalled = stall_at_us < 0;
  std::int64_t message[3];
  while (::read(fds[0], message, sizeof message) == sizeof message) {
    if (message[0] == 1 && recorded) {
      recorded->dropped_video = static_cast<std::uint64_t>(message[1]);
      recorded->dropped_audio = static_cast<std::uint64_t>(message[2]);
    } else if (!stalled && message[1] >= stall_at_us) {
      // Set before the signal so that the stall happens once. The steady clock runs on while the
      // child is stopped, so on waking it finds itself late and record_marks skips ahead.
      stalled = true;
      ::kill(child, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::microseconds(stall_us));
      ::kill(child, SIGCONT);
    }
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal fails the first test, so its exit status is not consulted.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace mp4_test
