#pragma once
// Decodes the Motion-JPEG frames of a camera into packed B,G,R,X rows, the
// layout of an uncompressed 32-bit camera format.
//
// Thread rules: one thread at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ostrel::platform::v4l2 {

class MjpgDecoder {
public:
  MjpgDecoder();
  ~MjpgDecoder();
  MjpgDecoder(const MjpgDecoder&) = delete;
  MjpgDecoder& operator=(const MjpgDecoder&) = delete;

  // Decodes one JPEG picture of exactly width × height into `out` (rows of
  // `out_step` bytes, top-down). False, with the reason in `error`, when the
  // bytes do not decode or the picture has another size; a header claiming
  // more than width × height pixels is refused before its picture is allocated.
  bool decode(std::span<const std::uint8_t> jpeg, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
              std::size_t out_step, std::string& error);

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace ostrel::platform::v4l2
