// Camera frames as a V4L2 driver hands them over, through the whole delivery path: the scripted kernel offers one
// format and size, the camera layer negotiates it, repacks or decodes (Motion-JPEG) the frame, and the frame
// converter turns what it delivers into RGBA, as the camera source does. Input: byte 0 picks the format, bytes 1
// and 2 the width and height (1 to 64), byte 3 the row padding the driver adds; the rest is the frame.
//
// Seeds: with KELVO_FUZZ_WRITE_SEEDS=<folder> the harness writes frames of the tests' picture generators there
// (Motion-JPEG through the tests' encoder, the raw formats from the same picture) and exits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "capture/camera_capture_device.h"
#include "capture/camera_frame_convert.h"
#include "fake_v4l2.h"
#include "fuzz/seed_mode.h"
#include "jpeg_fixture.h"

namespace {

constexpr std::uint32_t formats[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_RGB24,
                                     V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_XRGB32, V4L2_PIX_FMT_XBGR32};

void write_seeds(const std::filesystem::path& folder) {
  struct Seed {
    const char* name;
    std::size_t format; // index into formats
    int width, height;
    std::uint8_t padding;
  };
  const Seed seeds[] = {{"mjpg_16x16", 0, 16, 16, 0},     {"mjpg_64x32", 0, 64, 32, 0}, {"yuyv_16x8", 1, 16, 8, 0},
                        {"rgb24_9x5_padded", 2, 9, 5, 3}, {"bgr24_8x8", 3, 8, 8, 0},    {"xrgb32_8x4", 4, 8, 4, 0},
                        {"xbgr32_5x3_padded", 5, 5, 3, 4}};
  for (const Seed& s : seeds) {
    const std::vector<std::uint8_t> rgb = fake_v4l2::quadrant_rgb(s.width, s.height);
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(s.format), static_cast<std::uint8_t>(s.width - 1),
                                       static_cast<std::uint8_t>(s.height - 1), s.padding};
    if (s.format == 0) {
      const std::vector<std::uint8_t> jpeg = fake_v4l2::encode_jpeg(s.width, s.height, rgb);
      bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    } else {
      const std::size_t pixel_bytes = s.format == 1 ? 2 : s.format <= 3 ? 3 : 4;
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          const std::uint8_t* p = rgb.data() + 3 * (y * s.width + x);
          for (std::size_t i = 0; i < pixel_bytes; ++i) {
            bytes.push_back(p[i % 3]);
          }
        }
        bytes.insert(bytes.end(), s.padding, 0);
      }
    }
    std::ofstream(folder / s.name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ostrel::fuzz::write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel;
  if (size < 4) {
    return 0;
  }
  static const bool quiet = [] {
    spdlog::set_level(spdlog::level::off);
    hal::get_logger()->set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  const std::uint32_t fourcc = formats[data[0] % std::size(formats)];
  const std::uint32_t width = data[1] % 64 + 1;
  const std::uint32_t height = data[2] % 64 + 1;

  fake_v4l2::ScopedFakeIo io;
  fake_v4l2::FakeNode node;
  node.path = "/dev/video0";
  node.formats = {{fourcc, {{width, height}}}};
  node.row_padding = data[3] % 16;
  node.frames.push_back(fake_v4l2::ScriptedFrame::of(std::vector<std::uint8_t>(data + 4, data + size)));
  io->add(node);

  const std::unique_ptr<hal::IVideoCaptureDevice> device = hal::create_capture_device("/dev/video0");
  if (!device) {
    __builtin_trap(); // the scripted camera is listed
  }
  if (!device->open({width, height}) || !device->start()) {
    return 0; // refused, as for YUYV rows of an odd width that the driver states one byte short
  }
  const hal::CaptureFormat format = device->get_format();
  device->set_callback([&](const utils::ImgSize& delivered, unsigned char* top, std::uint64_t pitch) {
    if (delivered.width != format.size.width || delivered.height != format.size.height) {
      __builtin_trap(); // a frame of another size than negotiated reaches the source
    }
    try {
      const utils::Image rgba = hal::convert_to_rgba(format.type, delivered, top, pitch);
      (void)rgba;
    } catch (const std::invalid_argument&) {
      // a pitch the converter refuses: the camera source drops such a frame
    }
  });
  device->grab();
  return 0;
}
