#pragma once
// The byte source of the image-sequence reader, and the file stream over a path.
//
// Thread rules: one holder at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel::img_seq {

class IInputStream {
public:
  virtual ~IInputStream() = default;
  // True once a read has hit the end of the data.
  virtual bool eof() = 0;
  // Fills all of `bytes`; false when the data ended first.
  virtual bool read(std::span<std::uint8_t> bytes) = 0;
  // One line up to a line feed (not included).
  virtual std::vector<char> read_line() = 0;
  virtual std::string read_line_str() = 0;
  // Bytes not yet read, when the stream knows its length.
  virtual std::optional<std::uint64_t> bytes_left() { return std::nullopt; }
};

// A binary file stream over `path`, other programs still free to open the
// file. Throws std::runtime_error "Cannot Open File".
std::shared_ptr<IInputStream> open_input_stream(const std::filesystem::path& path);

// A stream over bytes in memory (copied).
std::shared_ptr<IInputStream> memory_input_stream(std::span<const std::uint8_t> bytes);

} // namespace ostrel::img_seq
