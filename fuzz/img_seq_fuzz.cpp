// Reads arbitrary bytes as an image-sequence file and plays every group out;
// a refusal is an exception, never a crash or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "capture/img_seq_sequence_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::img_seq;
  try {
    SequenceSource seq(memory_input_stream(std::span<const std::uint8_t>(data, size)));
    while (auto group = seq.next()) {
      while (!group->empty()) {
        auto [stamp, image] = group->pop();
        // What consumers do with an image: read every row of its layout.
        std::uint64_t sum = stamp;
        for (std::uint64_t y = 0; y < image.meta.size.height; ++y) {
          const unsigned char* row = image.data.data() + y * image.meta.step;
          for (std::uint64_t x = 0; x < image.meta.size.width * 4; ++x) {
            sum += row[x];
          }
        }
        (void)sum;
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
