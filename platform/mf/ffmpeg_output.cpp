#include "platform/mf/ffmpeg_output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sys/thread_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ostrel::platform::ffmpeg {

namespace {

// Sample times arrive in 100-nanosecond units.
constexpr AVRational time_unit{1, 10'000'000};
// Video runs on the 90 kHz clock, fine enough for any frame rate.
constexpr AVRational video_clock{1, 90'000};
// Audio stamps this close to the end of the samples before are the same run of sound.
constexpr std::int64_t audio_jitter_us = 20'000;
// A gap in the sound longer than this is not filled.
constexpr std::int64_t longest_fill_us = 10'000'000;
// Sound waits this long (of its own time) for the first picture; a recording whose pictures never come goes on
// with its sound alone.
constexpr std::int64_t longest_sound_hold_us = 10'000'000;
// Each frame thread and look-ahead picture of the encoder is a picture held back, lost when the process dies:
// their number follows the rate the pictures really come at, so that they stay within this much time.
constexpr std::int64_t longest_encoder_hold_us = 500'000;
// Pictures converted and waiting for the encoder's thread: less than this much of their time, and this many.
constexpr std::int64_t longest_queue_us = 100'000;
constexpr std::size_t most_queued = 8;
// The rate is measured over the last second of pictures, once they span half of it; a larger encoder is made
// at most every two seconds (a smaller one at once).
constexpr std::int64_t rate_window_us = 1'000'000;
constexpr std::int64_t rate_known_us = 500'000;
constexpr std::int64_t grow_every_us = 2'000'000;
// Pictures lasting this long or longer (fewer than ten a second) are written out as soon as they are encoded.
constexpr std::int64_t slow_picture_us = 100'000;
// How often a file being written is looked for at its path.
constexpr std::int64_t destination_check_us = 250'000;

std::string av_text(int err) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
  av_strerror(err, buf.data(), buf.size());
  return buf.data();
}

[[noreturn]] void fail(const std::string& what, int err) { throw std::runtime_error(what + ": " + av_text(err)); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A server that takes the connection but never answers must not hold the caller for long: the open gives up
// after this, and so does any later read or write that makes no progress.
constexpr std::chrono::seconds io_time_out{5};

std::int64_t steady_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Ends blocking I/O once its deadline has passed (0: no deadline).
int past_deadline(void* opaque) {
  const auto* deadline = static_cast<const std::atomic<std::int64_t>*>(opaque);
  const std::int64_t until = deadline->load();
  return until != 0 && steady_now_us() > until ? 1 : 0;
}

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct Stream {
  virtual ~Stream() = default;
  CodecPtr encoder;
  AVStream* stream = nullptr;
  FramePtr frame;
  PacketPtr packet{av_packet_alloc()};
  std::mutex mutex; // the encoder, its frame and packet
  bool video = true;
};

// How many pictures the encoder works on at once and how many it looks ahead: together, the pictures it holds.
struct EncoderShape {
  int threads = 1;
  int lookahead = 0;
  int held() const { return threads + lookahead; }
};

int most_threads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency() * 3 / 2, 1u, 16u)); }

// The shape for pictures coming `rate` times a second: threads first (they keep the encoder's pace), a third of
// what may be held as look-ahead.
EncoderShape shape_for(double rate) {
  const int allowed = std::max(1, static_cast<int>(rate * static_cast<double>(longest_encoder_hold_us) / 1e6));
  EncoderShape shape;
  shape.lookahead = std::min(allowed / 3, 10);
  shape.threads = std::clamp(allowed - shape.lookahead, 1, most_threads());
  return shape;
}

// The writing thread converts each picture and queues it; the stream's own thread encodes the queue, so the
// encoder works beside whoever produces the pictures.
// Locks: `mutex` (Stream's) guards the converter and `last_pts` on the writing side; `queue_mutex` the queue,
// the spare pictures and the flags. The encoder, its packet and the rate window belong to the encoding thread
// while it runs, and to `finish` after it has ended.
struct VideoStream : Stream {
  std::unique_ptr<SwsContext, SwsDeleter> scaler;
  std::uint32_t width = 0; // the pictures' size; the encoder's may be one less
  std::uint32_t height = 0;
  std::uint32_t profile = 0;
  std::uint32_t gop = 0;
  std::uint32_t bit_rate = 0;
  AVRational rate{0, 1};
  std::int64_t last_pts = std::numeric_limits<std::int64_t>::min();
  std::int64_t frame_duration = 0; // in video_clock
  std::atomic<std::uint64_t> dropped{0};
  EncoderShape shape;
  std::deque<std::int64_t> recent; // times of the pictures in the rate window
  // Times of the pictures given to the encoder whose packets have not come out yet, oldest first.
  std::deque<std::int64_t> sent;
  // How long the picture of the packet coming out at `pts` lasts (in video_clock): up to the next picture the
  // encoder took, or for the newest the mean interval of the rate window (the asked-for one before there is
  // any). Packets come out in the order their pictures went in.
  std::int64_t take_duration(std::int64_t pts) {
    while (!sent.empty() && sent.front() < pts) {
      sent.pop_front();
    }
    if (!sent.empty() && sent.front() == pts) {
      sent.pop_front();
    }
    if (!sent.empty()) {
      return sent.front() - pts;
    }
    return recent.size() < 2 ? frame_duration
                             : std::max<std::int64_t>(1, (recent.back() - recent.front()) /
                                                             static_cast<std::int64_t>(recent.size() - 1));
  }
  std::int64_t grown_at = std::numeric_limits<std::int64_t>::min();

  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  std::deque<FramePtr> queue;
  std::vector<FramePtr> spare;
  bool closing = false; // no more pictures come: the thread encodes what is queued and ends
  bool failed = false;  // the encoder or the destination failed: pictures are taken no more
  std::thread encoder_thread;
};

struct AudioStream : Stream {
  std::unique_ptr<SwrContext, SwrDeleter> resampler;
  std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
  std::uint32_t channels = 0;
  std::int64_t next_pts = AV_NOPTS_VALUE;
};

struct ProfileName {
  std::uint32_t code;
  const char* name;
};
constexpr std::array<ProfileName, 3> profiles{{{100, "high"}, {77, "main"}, {66, "baseline"}}};

} // namespace

bool is_stream(const std::string& url) {
  for (const char* scheme : {"rtmp://", "rtmps://", "srt://", "udp://"}) {
    if (starts_with(url, scheme)) {
      return true;
    }
  }
  return false;
}

std::string container_for(const std::string& url) {
  if (starts_with(url, "rtmp://") || starts_with(url, "rtmps://")) {
    return "flv";
  }
  if (starts_with(url, "srt://") || starts_with(url, "udp://")) {
    return "mpegts";
  }
  return "mp4";
}

namespace {

// Where the bytes of a file removed while it was written are kept: beside it in the nearest folder above it that
// is still there and writable, else in the temporary folder; a name already taken gets "-2", "-3", ...
std::filesystem::path rescue_path_for(const std::filesystem::path& lost) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::absolute(lost, ec).parent_path();
  while (!folder.empty() && !(fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0)) {
    if (folder == folder.parent_path()) {
      folder.clear();
      break;
    }
    folder = folder.parent_path();
  }
  if (folder.empty()) {
    folder = fs::temp_directory_path(ec);
  }
  fs::path candidate = folder / lost.filename();
  for (int n = 2; fs::exists(candidate, ec); ++n) {
    candidate = folder / (lost.stem().string() + "-" + std::to_string(n) + lost.extension().string());
  }
  return candidate;
}

// Copies everything `from` holds into a new file `to`; false when any of it fails.
bool copy_out(int from, const std::filesystem::path& to) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    return false;
  }
  std::array<char, 1 << 16> buffer;
  bool ok = ::lseek(from, 0, SEEK_SET) == 0;
  for (ssize_t n; ok && (n = ::read(from, buffer.data(), buffer.size())) != 0;) {
    ok = n > 0;
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      ok = w > 0;
      done += w;
    }
  }
  ok = ::fsync(out) == 0 && ok;
  return ::close(out) == 0 && ok;
}

} // namespace

struct Output::Impl {
  AVFormatContext* format = nullptr;
  std::string container;
  std::vector<std::unique_ptr<Stream>> streams;
  std::mutex mux;             // the format context
  std::int64_t ts_offset = 0; // added to every packet, in AV_TIME_BASE units
  bool header_written = false;
  bool finished = false;
  // The MP4 muxer's times start at the first packet it takes, and the picture encoder's first packet comes
  // after the sound's and may be earlier: sound waits for it, up to longest_sound_hold_us of its time.
  bool hold_sound = false;
  std::vector<PacketPtr> held;
  bool picture_written = false;
  std::int64_t earliest = std::numeric_limits<std::int64_t>::min(); // AV_TIME_BASE units
  std::int64_t picture_shift = 0;           // AV_TIME_BASE units added to pictures that came before `earliest`
  std::atomic<std::int64_t> io_deadline{0}; // steady microseconds after which blocking I/O ends; 0: none
  std::string write_error;                  // the muxer's first failure; under `mux`
  // A file destination, held open for reading too: a file removed while it is written (its folder deleted) takes
  // every byte without an error into a file nobody can reach, so its path is looked at now and then, and what the
  // held file has is copied out once the output is closed. Under `mux`.
  struct File {
    std::string path;
    int held = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t next_check_us = 0;
    std::filesystem::path rescue; // set once the file is found gone
  } file;

  ~Impl() {
    // Without finish, what is still queued is abandoned.
    stop_encoder_threads(true);
    streams.clear();
    if (format) {
      if (format->pb) {
        avio_closep(&format->pb);
      }
      avformat_free_context(format);
    }
    keep_lost_file();
  }

  // True once the file is gone from its path (then reported as the destination's failure), else false.
  bool destination_lost() {
    std::lock_guard lock(mux);
    if (file.held < 0 || !file.rescue.empty()) {
      return !file.rescue.empty();
    }
    const std::int64_t now = steady_now_us();
    if (now < file.next_check_us) {
      return false;
    }
    file.next_check_us = now + destination_check_us;
    struct stat found {};
    if (::stat(file.path.c_str(), &found) == 0 && found.st_dev == file.device && found.st_ino == file.inode) {
      return false;
    }
    file.rescue = rescue_path_for(file.path);
    if (write_error.empty()) {
      write_error = file.path +
                    " was removed while it was recorded; the recording stops, and what it holds is "
                    "kept as " +
                    file.rescue.string();
    }
    return true;
  }

  // After the close: the removed file's bytes copied out to its rescue path, and the held file let go.
  void keep_lost_file() {
    std::lock_guard lock(mux);
    if (file.held < 0) {
      return;
    }
    if (!file.rescue.empty() && !copy_out(file.held, file.rescue)) {
      write_error = "What was recorded to " + file.path + " could not be kept as " + file.rescue.string();
    }
    ::close(file.held);
    file.held = -1;
  }

  Stream& at(std::uint32_t index) {
    if (index >= streams.size()) {
      throw std::out_of_range("invalid vector subscript");
    }
    return *streams[index];
  }

  // Writes every packet the encoder has ready; false on an error.
  bool drain(Stream& s) {
    while (true) {
      int err = avcodec_receive_packet(s.encoder.get(), s.packet.get());
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
        return true;
      }
      if (err < 0) {
        return false;
      }
      AVPacket* p = s.packet.get();
      if (s.video && p->duration == 0) {
        // The last picture of a fragment lasts this long in the file: the interval the pictures really come at.
        p->duration = static_cast<VideoStream&>(s).take_duration(p->pts);
      }
      av_packet_rescale_ts(p, s.encoder->time_base, s.stream->time_base);
      const std::int64_t shift = av_rescale_q(ts_offset, AV_TIME_BASE_Q, s.stream->time_base);
      if (p->pts != AV_NOPTS_VALUE) {
        p->pts += shift;
      }
      if (p->dts != AV_NOPTS_VALUE) {
        p->dts += shift;
      }
      p->stream_index = s.stream->index;
      std::lock_guard lock(mux);
      if (!s.video && hold_sound &&
          (held.empty() ||
           av_rescale_q(p->dts - held.front()->dts, s.stream->time_base, AV_TIME_BASE_Q) < longest_sound_hold_us)) {
        held.emplace_back(av_packet_alloc());
        av_packet_move_ref(held.back().get(), p);
        continue;
      }
      // Sound that waited long enough goes out in order before the next; held for a first picture, it goes
      // after it, so that the muxer has both and starts from the earlier.
      if (!s.video && hold_sound && !release_held()) {
        return false;
      }
      if (s.video && earliest != std::numeric_limits<std::int64_t>::min()) {
        // Pictures timed before the sound the muxer started from would end the process; they are moved to
        // its start instead of being lost (the first is the key picture every later one needs).
        const std::int64_t at = av_rescale_q(p->dts, s.stream->time_base, AV_TIME_BASE_Q) + picture_shift;
        picture_shift += std::max<std::int64_t>(0, earliest - at);
        const std::int64_t move = av_rescale_q(picture_shift, AV_TIME_BASE_Q, s.stream->time_base);
        p->dts += move;
        if (p->pts != AV_NOPTS_VALUE) {
          p->pts += move;
        }
      }
      picture_written = picture_written || s.video;
      const bool slow_picture = s.video && container == "mp4" &&
                                av_rescale_q(p->duration, s.stream->time_base, AV_TIME_BASE_Q) >= slow_picture_us;
      err = av_interleaved_write_frame(format, p);
      av_packet_unref(p);
      // A picture that lasts long would wait in the interleaving queue for the sound after it, and then in the
      // fragment for the next cut: a killed recording would lose two or three of them. It goes to the file at
      // once, in a fragment of its own (the tracks of a fragmented MP4 need no interleaving across them).
      if (err >= 0 && slow_picture) {
        err = av_interleaved_write_frame(format, nullptr);
        if (err >= 0) {
          err = std::min(0, av_write_frame(format, nullptr));
        }
      }
      if (err < 0) {
        if (write_error.empty()) {
          write_error = av_text(err);
        }
        // Nothing more reaches this destination: the rest (encoder tail, trailer, the protocol's goodbye) must
        // not wait for it again.
        io_deadline = 1;
        return false;
      }
      if (hold_sound && !release_held()) {
        return false;
      }
    }
  }

  // Writes the sound held for the first picture; under `mux`.
  bool release_held() {
    if (hold_sound && !held.empty() && !picture_written) {
      earliest =
          av_rescale_q(held.front()->dts, format->streams[held.front()->stream_index]->time_base, AV_TIME_BASE_Q);
    }
    hold_sound = false;
    bool ok = true;
    for (auto& p : held) {
      ok = av_interleaved_write_frame(format, p.get()) >= 0 && ok;
    }
    held.clear();
    return ok;
  }

  bool encode(Stream& s, AVFrame* frame) {
    int err = avcodec_send_frame(s.encoder.get(), frame);
    if (err < 0 && err != AVERROR_EOF) {
      return false;
    }
    return drain(s);
  }

  // An H.264 encoder for the stream's pictures in `shape`, with profile `profile`; empty (and `err` set) when
  // the profile does not open. Every shape gives the same stream headers: the shape changes neither the
  // profile nor the reference structure, and no shape uses reordered (B) pictures.
  CodecPtr open_video_encoder(const VideoStream& s, const char* profile, const EncoderShape& shape, int* err) const {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
      throw std::runtime_error("H.264 encoder libx264 not available");
    }
    CodecPtr c(avcodec_alloc_context3(codec));
    c->width = static_cast<int>(s.width & ~1u);
    c->height = static_cast<int>(s.height & ~1u);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = video_clock;
    c->framerate = s.rate;
    c->gop_size = s.gop > 0 ? static_cast<int>(std::min<std::uint32_t>(s.gop, 100'000))
                            : std::max(1, 2 * s.rate.num / s.rate.den);
    if (s.bit_rate > 0) {
      c->bit_rate = s.bit_rate;
    }
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    flag_global_header(c.get());
    // Reordered pictures would hold more back at a low rate, and change the headers with the shape; the FLV
    // muxer also refuses their decode times at the start of a stream.
    c->max_b_frames = 0;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "profile", profile, 0);
    av_opt_set_int(c->priv_data, "rc-lookahead", shape.lookahead, 0);
    // Without look-ahead the macroblock tree has nothing to work on (and says so).
    av_opt_set(c->priv_data, "x264-params", shape.lookahead > 0 ? "sync-lookahead=0" : "sync-lookahead=0:mbtree=0", 0);
    c->thread_count = shape.threads;
    *err = avcodec_open2(c.get(), codec, nullptr);
    return *err >= 0 ? std::move(c) : CodecPtr();
  }

  static const char* profile_name(std::uint32_t code) {
    for (const auto& p : profiles) {
      if (p.code == code) {
        return p.name;
      }
    }
    return profiles.front().name;
  }

  // Fits the encoder to the rate the pictures come at, measured up to the one at `pts`: when it holds more
  // than longest_encoder_hold_us of them, or could take twice as many, what it holds is written out and an
  // encoder of the new shape goes on from the next key picture. False when that fails.
  bool fit_encoder(VideoStream& s, std::int64_t pts) {
    const std::int64_t window = av_rescale_q(rate_window_us, AV_TIME_BASE_Q, video_clock);
    // Before any drain below: the last picture the old encoder holds lasts until this one.
    s.sent.push_back(pts);
    s.recent.push_back(pts);
    while (pts - s.recent.front() > window) {
      s.recent.pop_front();
    }
    const std::int64_t span = pts - s.recent.front();
    if (s.recent.size() < 3 || span < av_rescale_q(rate_known_us, AV_TIME_BASE_Q, video_clock)) {
      return true;
    }
    const double rate = static_cast<double>(s.recent.size() - 1) * video_clock.den / static_cast<double>(span);
    const EncoderShape want = shape_for(rate);
    const bool too_many = s.shape.held() > want.held();
    const bool too_few = want.held() >= 2 * s.shape.held() && s.shape.threads < most_threads() &&
                         pts - s.grown_at >= av_rescale_q(grow_every_us, AV_TIME_BASE_Q, video_clock);
    if (!too_many && !too_few) {
      return true;
    }
    if (!encode(s, nullptr)) {
      return false;
    }
    int err = 0;
    CodecPtr c = open_video_encoder(s, profile_name(s.profile), want, &err);
    if (!c) {
      return false;
    }
    s.encoder = std::move(c);
    s.shape = want;
    s.grown_at = pts;
    return true;
  }

  // The body of a video stream's encoding thread: encodes the queue in order until the stream closes.
  void encode_pictures(VideoStream& s) {
    platform::set_current_thread_name("picture encoder");
    std::unique_lock lock(s.queue_mutex);
    while (true) {
      s.queue_changed.wait(lock, [&] { return s.closing || !s.queue.empty(); });
      if (s.queue.empty()) {
        return;
      }
      FramePtr frame = std::move(s.queue.front());
      s.queue.pop_front();
      const bool skip = s.failed;
      lock.unlock();
      bool ok = skip;
      try {
        ok = ok || (fit_encoder(s, frame->pts) && encode(s, frame.get()));
      } catch (const std::exception&) {
        ok = false; // an encoder that cannot be made again ends the stream like a failed one
      }
      lock.lock();
      // The encoder copied the picture: its buffer takes the next one.
      s.spare.push_back(std::move(frame));
      s.failed = s.failed || !ok;
      s.queue_changed.notify_all();
    }
  }

  // A picture buffer for the writing thread: a spare one, or a new one.
  FramePtr spare_picture(VideoStream& s) {
    {
      std::lock_guard lock(s.queue_mutex);
      if (!s.spare.empty()) {
        FramePtr f = std::move(s.spare.back());
        s.spare.pop_back();
        return f;
      }
    }
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = static_cast<int>(s.width & ~1u);
    f->height = static_cast<int>(s.height & ~1u);
    if (av_frame_get_buffer(f.get(), 0) < 0) {
      return {};
    }
    return f;
  }

  // Queues a converted picture for the encoding thread, waiting while the queue is full (in time or count);
  // false once the stream failed or closed.
  bool enqueue(VideoStream& s, FramePtr frame) {
    const std::int64_t longest = av_rescale_q(longest_queue_us, AV_TIME_BASE_Q, video_clock);
    std::unique_lock lock(s.queue_mutex);
    s.queue_changed.wait(lock, [&] {
      return s.failed || s.closing ||
             (s.queue.size() < most_queued && (s.queue.empty() || frame->pts - s.queue.front()->pts < longest));
    });
    if (s.failed || s.closing) {
      return false;
    }
    s.queue.push_back(std::move(frame));
    s.queue_changed.notify_all();
    return true;
  }

  void start_encoder_threads() {
    for (auto& base : streams) {
      if (base->video) {
        auto& s = static_cast<VideoStream&>(*base);
        s.encoder_thread = std::thread([this, &s] { encode_pictures(s); });
      }
    }
  }

  // Ends every encoding thread once it has encoded its queue, or at once when `abandon`.
  void stop_encoder_threads(bool abandon) {
    for (auto& base : streams) {
      if (!base->video) {
        continue;
      }
      auto& s = static_cast<VideoStream&>(*base);
      {
        std::lock_guard lock(s.queue_mutex);
        s.closing = true;
        s.failed = s.failed || abandon;
      }
      s.queue_changed.notify_all();
      if (s.encoder_thread.joinable()) {
        s.encoder_thread.join();
      }
    }
  }

  bool video_failed(VideoStream& s) {
    std::lock_guard lock(s.queue_mutex);
    return s.failed;
  }

  // Encodes every whole encoder frame the stream's queue holds.
  bool encode_whole_frames(AudioStream& s) {
    AVCodecContext* c = s.encoder.get();
    while (av_audio_fifo_size(s.fifo.get()) >= c->frame_size) {
      if (av_frame_make_writable(s.frame.get()) < 0) {
        return false;
      }
      s.frame->nb_samples = c->frame_size;
      av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(s.frame->data), c->frame_size);
      s.frame->pts = s.next_pts;
      s.next_pts += c->frame_size;
      if (!encode(s, s.frame.get())) {
        return false;
      }
    }
    return true;
  }

  bool write_silence(AudioStream& s, std::int64_t samples) {
    const int step = s.encoder->frame_size;
    std::vector<float> zeros(static_cast<std::size_t>(step));
    std::array<void*, 2> planes{zeros.data(), zeros.data()};
    for (std::int64_t left = samples; left > 0; left -= step) {
      const int n = static_cast<int>(std::min<std::int64_t>(left, step));
      if (av_audio_fifo_write(s.fifo.get(), planes.data(), n) < n || !encode_whole_frames(s)) {
        return false;
      }
    }
    return true;
  }

  void flag_global_header(AVCodecContext* c) const {
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
      c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
  }

  void check_open() const {
    if (header_written) {
      throw std::logic_error("streams are added before writing begins");
    }
  }
};

Output::Output(const std::string& url) : impl_(std::make_unique<Impl>()) {
  impl_->container = container_for(url);
  int err = avformat_alloc_output_context2(&impl_->format, nullptr, impl_->container.c_str(), url.c_str());
  if (err < 0 || !impl_->format) {
    fail("Cannot make output for " + url, err);
  }
  // Destinations come from saved workspaces: only files and the streaming
  // protocols are opened, and anything else is a file name (so "pipe:1" or
  // "http://..." never reach another of FFmpeg's protocols).
  const std::string target = is_stream(url) ? url : "file:" + url;
  AVDictionary* protocol = nullptr;
  av_dict_set(&protocol, "protocol_whitelist", "file,rtmp,rtmps,srt,udp,tcp,tls", 0);
  const auto time_out_us = std::chrono::duration_cast<std::chrono::microseconds>(io_time_out).count();
  if (starts_with(url, "srt://")) {
    // Live-mode SRT drops what is still unsent at close; wait for it instead,
    // or the end of every stream is cut off.
    av_dict_set(&protocol, "linger", "2", 0);
    av_dict_set_int(&protocol, "timeout", time_out_us, 0);
  }
  if (is_stream(url)) {
    // Passed on to the connection under the protocol, so a send that a gone
    // server never takes fails instead of blocking the writer.
    av_dict_set_int(&protocol, "rw_timeout", time_out_us, 0);
  }
  impl_->io_deadline = steady_now_us() + time_out_us;
  const AVIOInterruptCB interrupt{past_deadline, &impl_->io_deadline};
  err = avio_open2(&impl_->format->pb, target.c_str(), AVIO_FLAG_WRITE, &interrupt, &protocol);
  av_dict_free(&protocol);
  const bool timed_out = past_deadline(&impl_->io_deadline) == 1;
  impl_->io_deadline = 0;
  if (err < 0) {
    // An interrupted open reports "Immediate exit requested"; the user is told what happened.
    fail("Cannot open " + url, timed_out && err == AVERROR_EXIT ? AVERROR(ETIMEDOUT) : err);
  }
  if (!is_stream(url)) {
    impl_->file.path = url;
    impl_->file.held = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat opened {};
    if (impl_->file.held >= 0 && ::fstat(impl_->file.held, &opened) == 0) {
      impl_->file.device = opened.st_dev;
      impl_->file.inode = opened.st_ino;
    } else if (impl_->file.held >= 0) {
      ::close(impl_->file.held);
      impl_->file.held = -1;
    }
  }
  // Each packet goes out as soon as it is muxed, so a killed process loses
  // no more than the fragment being built.
  impl_->format->flush_packets = 1;
  // A stream that stays silent must not hold the others back for long.
  impl_->format->max_interleave_delta = 500'000;
}

Output::~Output() = default;

std::uint32_t Output::add_video(const VideoParams& params) {
  impl_->check_open();
  const std::uint32_t width = params.width & ~1u;
  const std::uint32_t height = params.height & ~1u;
  if (width == 0 || height == 0 || params.fps_num == 0 || params.fps_den == 0) {
    throw std::invalid_argument("video needs a size of at least 2 x 2 and a non-zero frame rate");
  }
  auto s = std::make_unique<VideoStream>();
  s->width = params.width;
  s->height = params.height;
  s->gop = params.gop;
  s->bit_rate = params.bit_rate;
  s->rate = AVRational{static_cast<int>(params.fps_num), static_cast<int>(params.fps_den)};
  s->frame_duration = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(s->rate), video_clock));
  // Until the pictures' own rate is known, the one asked for.
  s->shape = shape_for(av_q2d(s->rate));

  auto first = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) { return p.code == params.profile; });
  if (first == profiles.end()) {
    first = profiles.begin();
  }
  int err = 0;
  for (auto it = first; it != profiles.end() && !s->encoder; ++it) {
    s->encoder = impl_->open_video_encoder(*s, it->name, s->shape, &err);
    s->profile = it->code;
  }
  if (!s->encoder) {
    fail("H.264 encoder refused every profile", err);
  }
  // The conversion runs on the writing thread, beside the encoder's; slicing it keeps the writing thread
  // ahead of the encoder.
  s->scaler.reset(sws_alloc_context());
  SwsContext* sws = s->scaler.get();
  if (!sws || av_opt_set_int(sws, "srcw", width, 0) < 0 || av_opt_set_int(sws, "srch", height, 0) < 0 ||
      av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0) < 0 || av_opt_set_int(sws, "dstw", width, 0) < 0 ||
      av_opt_set_int(sws, "dsth", height, 0) < 0 || av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
      av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0) < 0 || av_opt_set_int(sws, "threads", 4, 0) < 0 ||
      sws_init_context(sws, nullptr, nullptr) < 0) {
    throw std::runtime_error("Cannot make the BGRA to YUV converter");
  }
  // The stream is tagged BT.709, so convert with its coefficients.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(s->scaler.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, bt709, 0, 0, 1 << 16, 1 << 16);
  s->stream = avformat_new_stream(impl_->format, nullptr);
  if (!s->stream) {
    throw std::runtime_error("Cannot add a video stream");
  }
  s->stream->time_base = video_clock;
  s->stream->avg_frame_rate = s->rate;
  if ((err = avcodec_parameters_from_context(s->stream->codecpar, s->encoder.get())) < 0) {
    fail("Cannot describe the video stream", err);
  }
  impl_->streams.push_back(std::move(s));
  return static_cast<std::uint32_t>(impl_->streams.size() - 1);
}

std::uint32_t Output::add_audio(const AudioParams& params) {
  impl_->check_open();
  if (params.sample_rate == 0 || params.sample_rate > 192000 || params.channels == 0 || params.channels > 2) {
    throw std::invalid_argument("audio needs a sample rate up to 192000 and one or two channels");
  }
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) {
    throw std::runtime_error("AAC encoder not available");
  }
  auto s = std::make_unique<AudioStream>();
  s->video = false;
  s->channels = params.channels;
  s->encoder.reset(avcodec_alloc_context3(codec));
  AVCodecContext* c = s->encoder.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = static_cast<int>(params.sample_rate);
  av_channel_layout_default(&c->ch_layout, static_cast<int>(params.channels));
  c->bit_rate = params.bit_rate > 0 ? params.bit_rate : 128000;
  c->time_base = AVRational{1, c->sample_rate};
  impl_->flag_global_header(c);
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) {
    fail("AAC encoder refused the stream", err);
  }
  SwrContext* swr = nullptr;
  err = swr_alloc_set_opts2(&swr, &c->ch_layout, AV_SAMPLE_FMT_FLTP, c->sample_rate, &c->ch_layout, AV_SAMPLE_FMT_S16,
                            c->sample_rate, 0, nullptr);
  s->resampler.reset(swr);
  if (err < 0 || (err = swr_init(swr)) < 0) {
    fail("Cannot make the sample converter", err);
  }
  s->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, static_cast<int>(params.channels), c->frame_size));
  s->frame.reset(av_frame_alloc());
  s->frame->format = AV_SAMPLE_FMT_FLTP;
  s->frame->nb_samples = c->frame_size;
  s->frame->sample_rate = c->sample_rate;
  av_channel_layout_copy(&s->frame->ch_layout, &c->ch_layout);
  if ((err = av_frame_get_buffer(s->frame.get(), 0)) < 0) {
    fail("Cannot allocate an audio frame", err);
  }
  s->stream = avformat_new_stream(impl_->format, nullptr);
  if (!s->stream || !s->fifo) {
    throw std::runtime_error("Cannot add an audio stream");
  }
  s->stream->time_base = c->time_base;
  if ((err = avcodec_parameters_from_context(s->stream->codecpar, c)) < 0) {
    fail("Cannot describe the audio stream", err);
  }
  impl_->streams.push_back(std::move(s));
  return static_cast<std::uint32_t>(impl_->streams.size() - 1);
}

std::uint32_t Output::video_profile(std::uint32_t stream) const {
  Stream& s = impl_->at(stream);
  return s.video ? static_cast<VideoStream&>(s).profile : 0;
}

void Output::begin() {
  if (impl_->header_written) {
    return;
  }
  // Reordered pictures carry decode times before their presentation times,
  // and the audio encoder's first frames come before time 0; starting every
  // stream late by the largest of these keeps all times non-negative, which
  // FLV and a fragmented MP4 written as it comes both need.
  std::int64_t offset = 0;
  for (const auto& s : impl_->streams) {
    const AVCodecContext* c = s->encoder.get();
    const std::int64_t lead =
        s->video ? av_rescale_q((c->has_b_frames + 1) * static_cast<const VideoStream&>(*s).frame_duration, video_clock,
                                AV_TIME_BASE_Q)
                 : av_rescale_q(c->initial_padding + c->frame_size, c->time_base, AV_TIME_BASE_Q);
    offset = std::max(offset, lead);
  }
  impl_->ts_offset = offset;
  impl_->format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
  AVDictionary* options = nullptr;
  if (impl_->container == "mp4") {
    // A header written before the first samples has no edit list for a track that starts late: every
    // track is shifted alike so the earliest starts at 0, and the muxer stretches the other's first sample.
    impl_->format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    impl_->hold_sound = std::any_of(impl_->streams.begin(), impl_->streams.end(), [](auto& s) { return s->video; });
    // Fragments are cut per track anyway; a silent track holds the pictures back no more than this.
    impl_->format->max_interleave_delta = 100'000;
    // The header goes out now (no waiting for every track's first sample, which a silent track never
    // brings), then a fragment at each key frame and every 0.3 s, so that with what the encoder and the
    // queue before it hold (0.6 s) and what a loaded streamer has waiting (up to 0.5 s) a killed process
    // loses no more than 1.5 s.
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "300000", 0);
  }
  int err = avformat_write_header(impl_->format, &options);
  av_dict_free(&options);
  if (err < 0) {
    fail("Cannot write the " + impl_->container + " header", err);
  }
  impl_->header_written = true;
  impl_->start_encoder_threads();
}

bool Output::write_video(std::uint32_t stream, const std::uint8_t* pixels, std::size_t length, std::int64_t stride,
                         std::int64_t time) {
  Stream& base = impl_->at(stream);
  if (!base.video) {
    throw std::out_of_range("invalid vector subscript");
  }
  auto& s = static_cast<VideoStream&>(base);
  const std::uint64_t row = std::uint64_t{s.width} * 4;
  const std::uint64_t step = static_cast<std::uint64_t>(stride < 0 ? -stride : stride);
  if (!impl_->header_written || impl_->finished || !pixels || step < row || length < step * (s.height - 1) + row ||
      impl_->destination_lost()) {
    return false;
  }
  std::lock_guard lock(s.mutex);
  const std::int64_t pts = av_rescale_q(time, time_unit, video_clock);
  if (pts <= s.last_pts) {
    ++s.dropped;
    return true;
  }
  if (impl_->video_failed(s)) {
    return false;
  }
  FramePtr frame = impl_->spare_picture(s);
  if (!frame || av_frame_make_writable(frame.get()) < 0) {
    return false;
  }
  // Rows of a bottom-up picture are read from the last one in memory back.
  const bool up = stride > 0;
  const std::uint8_t* first = up ? pixels : pixels + step * (s.height - 1);
  const int linesize = static_cast<int>(up ? step : -static_cast<std::int64_t>(step));
  sws_scale(s.scaler.get(), &first, &linesize, 0, frame->height, frame->data, frame->linesize);
  frame->pts = pts;
  s.last_pts = pts;
  return impl_->enqueue(s, std::move(frame));
}

bool Output::write_audio(std::uint32_t stream, const std::int16_t* samples, std::size_t frames, std::int64_t time) {
  Stream& base = impl_->at(stream);
  if (base.video) {
    throw std::out_of_range("invalid vector subscript");
  }
  auto& s = static_cast<AudioStream&>(base);
  if (!impl_->header_written || impl_->finished || !samples || frames == 0 ||
      frames > static_cast<std::size_t>(std::numeric_limits<int>::max()) || impl_->destination_lost()) {
    return false;
  }
  std::lock_guard lock(s.mutex);
  AVCodecContext* c = s.encoder.get();
  const std::int64_t at = std::max<std::int64_t>(0, av_rescale_q(time, time_unit, c->time_base));
  std::int64_t skip = 0;
  if (s.next_pts == AV_NOPTS_VALUE) {
    s.next_pts = at;
  } else {
    const std::int64_t gap = at - (s.next_pts + av_audio_fifo_size(s.fifo.get()));
    const std::int64_t jitter = av_rescale_q(audio_jitter_us, AV_TIME_BASE_Q, c->time_base);
    if (gap > av_rescale_q(longest_fill_us, AV_TIME_BASE_Q, c->time_base)) {
      // Minutes of silence are not worth encoding: the sound starts again at its time.
      av_audio_fifo_reset(s.fifo.get());
      s.next_pts = at;
    } else if (gap > jitter) {
      if (!impl_->write_silence(s, gap)) {
        return false;
      }
    } else if (gap < -jitter) {
      skip = std::min<std::int64_t>(-gap, static_cast<std::int64_t>(frames));
    }
  }
  const int n = static_cast<int>(frames);
  std::vector<std::vector<float>> planes(s.channels, std::vector<float>(frames));
  std::array<std::uint8_t*, 2> out{};
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    out[ch] = reinterpret_cast<std::uint8_t*>(planes[ch].data() + skip);
  }
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples + skip * s.channels);
  const int kept = n - static_cast<int>(skip);
  const int converted = swr_convert(s.resampler.get(), out.data(), kept, &in, kept);
  if (converted < 0 || av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(out.data()), converted) < 0) {
    return false;
  }
  return impl_->encode_whole_frames(s);
}

void Output::discard_pending(std::uint32_t stream) {
  Stream& base = impl_->at(stream);
  if (!base.video) {
    std::lock_guard lock(base.mutex);
    av_audio_fifo_reset(static_cast<AudioStream&>(base).fifo.get());
  }
}

bool Output::finish() {
  if (impl_->finished || !impl_->header_written) {
    impl_->finished = true;
    return false;
  }
  // The queued pictures are encoded first; after that the encoders are this thread's.
  impl_->stop_encoder_threads(false);
  bool ok = true;
  for (auto& base : impl_->streams) {
    std::lock_guard lock(base->mutex);
    if (base->video) {
      ok = !impl_->video_failed(static_cast<VideoStream&>(*base)) && ok;
    } else {
      auto& s = static_cast<AudioStream&>(*base);
      // The tail shorter than an encoder frame goes out as a short last frame.
      const int left = av_audio_fifo_size(s.fifo.get());
      if (left > 0 && av_frame_make_writable(s.frame.get()) >= 0) {
        s.frame->nb_samples = left;
        av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(s.frame->data), left);
        s.frame->pts = s.next_pts;
        s.next_pts += left;
        ok = impl_->encode(s, s.frame.get()) && ok;
      }
    }
    ok = impl_->encode(*base, nullptr) && ok;
  }
  impl_->finished = true;
  {
    // A file removed just before the stop is kept too.
    std::lock_guard lock(impl_->mux);
    impl_->file.next_check_us = 0;
  }
  impl_->destination_lost();
  {
    std::lock_guard lock(impl_->mux);
    ok = impl_->release_held() && ok;
    ok = av_write_trailer(impl_->format) >= 0 && ok;
    ok = avio_closep(&impl_->format->pb) >= 0 && ok;
  }
  impl_->keep_lost_file();
  return ok && !impl_->destination_lost();
}

std::string Output::container() const { return impl_->container; }

std::string Output::write_error() const {
  std::lock_guard lock(impl_->mux);
  return impl_->write_error;
}

std::uint64_t Output::dropped_pictures() const {
  std::uint64_t n = 0;
  for (auto& s : impl_->streams) {
    if (s->video) {
      n += static_cast<VideoStream&>(*s).dropped;
    }
  }
  return n;
}

} // namespace ostrel::platform::ffmpeg
