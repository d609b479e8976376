/*
 * Feeds BGR pictures to a v4l2loopback node so that other programs see a webcam. Creation walks
 * the device nodes, keeps those of the loopback driver that can output, and negotiates a pixel
 * format at exactly the requested size. The first node that agrees becomes the camera, which holds
 * the open device, the agreed format and one reusable output buffer. Each send converts the
 * picture into that buffer and writes it whole. Failures leave their reason in a per-thread
 * string.
 */
#include "platform/vcam/sc_camera.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capture/v4l2_device.h"

namespace ostrel::platform::vcam {
namespace v4l2 = platform::v4l2;

namespace {

// scCreateCamera clears this at its start, but a successful scSendFrame does not, so the text
// means something only after a call that failed.
thread_local std::string last_error;

// Formats written, in order of preference: the sent layout first, so most
// frames go out without conversion.
constexpr std::uint32_t written_formats[] = {V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_XBGR32,
                                             V4L2_PIX_FMT_BGR32, V4L2_PIX_FMT_YUYV};

std::uint32_t row_bytes(std::uint32_t fourcc, std::uint32_t width) {
  switch (fourcc) {
  case V4L2_PIX_FMT_BGR24:
  case V4L2_PIX_FMT_RGB24:
    return width * 3;
  case V4L2_PIX_FMT_YUYV:
    // YUYV stores two pixels in four bytes, so an odd width rounds up to a whole pair: width 5
    // gives 3 pairs, 12 bytes.
    return (width + 1) / 2 * 4;
  default:
    return width * 4;
  }
}

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

struct LoopbackCamera {
  std::unique_ptr<v4l2::V4l2Device> device;
  v4l2::StreamFormat format;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> out;

  // Relies on negotiate having set `format` and sized `out`. Source rows are packed, while
  // destination rows start bytes_per_line apart, so any padding at a row's end is left untouched.
  void convert(const std::uint8_t* bgr) {
    const std::size_t row = std::size_t{width} * 3;
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* s = bgr + y * row;
      std::uint8_t* d = out.data() + std::size_t{y} * format.bytes_per_line;
      switch (format.fourcc) {
      case V4L2_PIX_FMT_BGR24:
        std::copy(s, s + row, d);
        break;
      case V4L2_PIX_FMT_RGB24:
        for (std::uint32_t x = 0; x < width; ++x, s += 3, d += 3) {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
        }
        break;
      case V4L2_PIX_FMT_YUYV:
        for (std::uint32_t x = 0; x < width; x += 2, d += 4) {
          const std::uint8_t* p1 = s + 3 * x;
          // With an odd width the last pixel has no partner and is paired with itself.
          const std::uint8_t* p2 = x + 1 < width ? p1 + 3 : p1;
          auto luma = [](const std::uint8_t* p) {
            // Fixed-point luma in the 16 to 235 range: for white, (220 * 255 + 128) >> 8 is 219,
            // plus 16 gives 235.
            return clamp_byte(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
          };
          // The two pixels share one pair of colour values, taken from their average. For grey the
          // weights cancel out and both values become 128.
          const int b = (p1[0] + p2[0]) / 2;
          const int g = (p1[1] + p2[1]) / 2;
          const int r = (p1[2] + p2[2]) / 2;
          d[0] = luma(p1);
          d[1] = clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
          d[2] = luma(p2);
          d[3] = clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
        break;
      default: // B, G, R, X
        for (std::uint32_t x = 0; x < width; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 255;
        }
        break;
      }
    }
  }
};

// Sets the first written format the node takes at exactly that size.
bool negotiate(LoopbackCamera& cam, std::string& refusal) {
  for (std::uint32_t fourcc : written_formats) {
    v4l2::StreamFormat f;
    try {
      f = cam.device->set_output_format({fourcc, cam.width, cam.height});
    } catch (const v4l2::V4l2Error& e) {
      refusal = e.what();
      if (e.code() == EBUSY) {
        return false; // another program writes to this node
      }
      continue;
    }
    // A driver may answer with another format or size instead of failing, so the reply has to be
    // compared with the request.
    if (f.fourcc != fourcc || f.width != cam.width || f.height != cam.height) {
      continue;
    }
    const std::uint32_t row = row_bytes(fourcc, cam.width);
    // A reported stride shorter than the pixels of a row, zero included, would make the rows
    // written by convert overlap.
    if (f.bytes_per_line < row) {
      f.bytes_per_line = row;
    }
    cam.format = f;
    const std::size_t frame = std::size_t{f.bytes_per_line} * cam.height;
    // The larger of the two sizes is used, so convert has room for all its rows and write_frame
    // still sends the full image size the driver reported.
    cam.out.assign(std::max<std::size_t>(frame, f.image_size), 0);
    return true;
  }
  if (refusal.empty()) {
    refusal = cam.device->path() + " accepts none of BGR24, RGB24, BGR32, YUYV at " + std::to_string(cam.width) + "x" +
              std::to_string(cam.height);
  }
  return false;
}

} // namespace

scCamera scCreateCamera(int width, int height, float /*framerate*/) {
  last_error.clear();
  if (width <= 0 || height <= 0) {
    last_error = "virtual camera size " + std::to_string(width) + "x" + std::to_string(height) + " is not valid";
    return nullptr;
  }
  auto io = v4l2::current_io();
  std::string refusals;
  for (const std::string& path : io->device_nodes()) {
    auto cam = std::make_unique<LoopbackCamera>();
    cam->width = static_cast<std::uint32_t>(width);
    cam->height = static_cast<std::uint32_t>(height);
    try {
      cam->device = std::make_unique<v4l2::V4l2Device>(io, path);
    } catch (const v4l2::V4l2Error&) {
      // A node that cannot be opened is passed over without a trace in the final message; only
      // loopback nodes that refused the picture are listed there.
      continue;
    }
    if (cam->device->caps().driver != loopback_driver || !cam->device->can_output()) {
      continue;
    }
    std::string refusal;
    if (negotiate(*cam, refusal)) {
      // Ownership passes to the caller, who gives it back through scDeleteCamera.
      return cam.release();
    }
    refusals += (refusals.empty() ? "" : "; ") + refusal;
  }
  last_error = refusals.empty()
                   ? std::string("no v4l2loopback output device found (is the v4l2loopback module loaded?)")
                   : "no v4l2loopback output device takes the picture: " + refusals;
  return nullptr;
}

bool scSendFrame(scCamera camera, const void* image_bits) {
  if (!camera || !image_bits) {
    last_error = "no camera or no picture";
    return false;
  }
  auto& cam = *static_cast<LoopbackCamera*>(camera);
  cam.convert(static_cast<const std::uint8_t*>(image_bits));
  try {
    cam.device->write_frame(cam.out);
  } catch (const v4l2::V4l2Error& e) {
    last_error = e.what();
    return false;
  }
  return true;
}

// The cast back to the real type is needed for the device and the buffer to be released. A null
// camera is accepted.
void scDeleteCamera(scCamera camera) { delete static_cast<LoopbackCamera*>(camera); }

std::string scLastError() { return last_error; }

} // namespace ostrel::platform::vcam
