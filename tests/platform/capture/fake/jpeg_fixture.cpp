/*
 * Builds test pictures and turns them into JPEG bytes in memory. quadrant_rgb produces the tightly
 * packed RGB rows that encode_jpeg expects; the encoder converts them to full-range 4:2:2 YUV,
 * encodes one frame and returns a copy of the packet. A missing encoder, a failed open or an empty
 * result throws std::runtime_error.
 */
#include "jpeg_fixture.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace fake_v4l2 {

std::vector<std::uint8_t> encode_jpeg(int width, int height, const std::vector<std::uint8_t>& rgb) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) {
    throw std::runtime_error("no Motion-JPEG encoder");
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ422P;
  ctx->time_base = {1, 30};
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  // With the QSCALE flag set, this asks for a fixed quantizer of 2, scaled to FFmpeg's lambda
  // units.
  ctx->global_quality = FF_QP2LAMBDA * 2;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    throw std::runtime_error("Motion-JPEG encoder not opened");
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = width;
  frame->height = height;
  frame->quality = ctx->global_quality;
  av_frame_get_buffer(frame, 0);
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV422P, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  // The two 1s select full range for source and destination, which the YUV422P name alone would
  // not imply. Brightness 0 and 1 << 16 for contrast and saturation leave the picture unchanged.
  sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  const std::uint8_t* src[1] = {rgb.data()};
  const int src_step[1] = {width * 3};
  sws_scale(sws, src, src_step, 0, height, frame->data, frame->linesize);
  sws_freeContext(sws);

  std::vector<std::uint8_t> out;
  AVPacket* packet = av_packet_alloc();
  if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, packet) == 0) {
    out.assign(packet->data, packet->data + packet->size);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  // Checked after the frees, so the throw leaks none of the FFmpeg objects.
  if (out.empty()) {
    throw std::runtime_error("Motion-JPEG picture not encoded");
  }
  return out;
}

std::vector<std::uint8_t> quadrant_rgb(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // Integer division gives an odd column to the right half: width 17 splits into 8 and 9, and
      // width 1 is all right half.
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
      p[1] = (right && !bottom) || (right && bottom) ? 255 : 0;
      p[2] = (!right && bottom) || (right && bottom) ? 255 : 0;
    }
  }
  return rgb;
}

} // namespace fake_v4l2
