#include "platform/capture/v4l2_mjpg_decoder.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ostrel::platform::v4l2 {
namespace {

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// JPEG pictures are full-range; the scaler wants the plain layout plus a range flag.
AVPixelFormat plain_layout(AVPixelFormat f, bool& full_range) {
  full_range = true;
  switch (f) {
  case AV_PIX_FMT_YUVJ420P:
    return AV_PIX_FMT_YUV420P;
  case AV_PIX_FMT_YUVJ422P:
    return AV_PIX_FMT_YUV422P;
  case AV_PIX_FMT_YUVJ444P:
    return AV_PIX_FMT_YUV444P;
  case AV_PIX_FMT_YUVJ440P:
    return AV_PIX_FMT_YUV440P;
  case AV_PIX_FMT_YUVJ411P:
    return AV_PIX_FMT_YUV411P;
  default:
    full_range = false;
    return f;
  }
}

} // namespace

struct MjpgDecoder::State {
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> padded;
  std::vector<std::uint8_t> scaled;

  ~State() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
  }
};

MjpgDecoder::MjpgDecoder() : state_(std::make_unique<State>()) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  if (!codec) {
    throw std::runtime_error("Motion-JPEG decoder not available");
  }
  state_->codec = avcodec_alloc_context3(codec);
  state_->frame = av_frame_alloc();
  state_->packet = av_packet_alloc();
  if (!state_->codec || !state_->frame || !state_->packet) {
    throw std::bad_alloc();
  }
  // One picture in, one picture out: no frame threads holding pictures back.
  state_->codec->thread_count = 1;
  const int r = avcodec_open2(state_->codec, codec, nullptr);
  if (r < 0) {
    throw std::runtime_error("Motion-JPEG decoder cannot be opened: " + av_text(r));
  }
}

MjpgDecoder::~MjpgDecoder() = default;

bool MjpgDecoder::decode(std::span<const std::uint8_t> jpeg, std::uint32_t width, std::uint32_t height,
                         std::uint8_t* out, std::size_t out_step, std::string& error) {
  State& s = *state_;
  if (jpeg.empty()) {
    error = "empty Motion-JPEG frame";
    return false;
  }
  // The decoder may read past the end of its input by up to the padding size.
  s.padded.assign(jpeg.begin(), jpeg.end());
  s.padded.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  s.packet->data = s.padded.data();
  s.packet->size = static_cast<int>(jpeg.size());
  // A header claiming more pixels than the stream has is refused by the decoder before it allocates the
  // picture: a frame of a few bytes can claim gigabytes. The decoder checks its buffer with the width rounded up
  // to its row alignment (at most 64).
  s.codec->max_pixels = (std::int64_t{width} + 63) / 64 * 64 * height;
  const auto refused = [&](int code) {
    error = "Motion-JPEG frame not decoded (pictures over the stream's " + std::to_string(width) + "x" +
            std::to_string(height) + " are refused): " + av_text(code);
    return false;
  };
  int r = avcodec_send_packet(s.codec, s.packet);
  av_packet_unref(s.packet);
  if (r < 0) {
    return refused(r);
  }
  r = avcodec_receive_frame(s.codec, s.frame);
  if (r < 0) {
    return refused(r);
  }
  struct Unref {
    AVFrame* f;
    ~Unref() { av_frame_unref(f); }
  } unref{s.frame};
  if (static_cast<std::uint32_t>(s.frame->width) != width || static_cast<std::uint32_t>(s.frame->height) != height) {
    error = "Motion-JPEG frame is " + std::to_string(s.frame->width) + "x" + std::to_string(s.frame->height) +
            ", the stream " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  bool full_range = false;
  const AVPixelFormat layout = plain_layout(static_cast<AVPixelFormat>(s.frame->format), full_range);
  full_range = full_range || s.frame->color_range == AVCOL_RANGE_JPEG;
  s.scaler = sws_getCachedContext(s.scaler, s.frame->width, s.frame->height, layout, s.frame->width, s.frame->height,
                                  AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
  if (!s.scaler) {
    error = "Motion-JPEG pixel layout not convertible";
    return false;
  }
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(s.scaler, coefficients, full_range ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  // The scaler writes rows in blocks of 16 pixels, past the end of a row of another width (found by fuzzing:
  // up to 60 bytes past the end of the picture), so it fills rows of whole blocks that are then copied out.
  const std::size_t row = std::size_t{width} * 4;
  const std::size_t scaled_step = (row + 63) / 64 * 64;
  s.scaled.resize(scaled_step * height + 64);
  std::uint8_t* dst[4] = {s.scaled.data(), nullptr, nullptr, nullptr};
  int dst_step[4] = {static_cast<int>(scaled_step), 0, 0, 0};
  sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, dst, dst_step);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(out + y * out_step, s.scaled.data() + y * scaled_step, row);
  }
  return true;
}

} // namespace ostrel::platform::v4l2
