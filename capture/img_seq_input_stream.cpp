/*
 * Gives the sequence reader one interface over a file or a copied block of memory. Both streams
 * move a position forward through read and read_line_str, and bytes_left is derived from it, so a
 * caller can test a claimed size before allocating. The end flag is raised by a read that runs out
 * of data, not by one that stops exactly at the end.
 */
#include "capture/img_seq_input_stream.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace ostrel::img_seq {
namespace {

class InputStream final : public IInputStream {
public:
  // Opened at the end so that tellg gives the length; the constructor then seeks back to the
  // start.
  explicit InputStream(const std::filesystem::path& path) : file_(path, std::ios::binary | std::ios::ate) {
    if (!file_.is_open()) {
      throw std::runtime_error("Cannot Open File");
    }
    const auto end = file_.tellg();
    length_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    file_.seekg(0);
  }

  bool eof() override { return file_.eof(); }

  bool read(std::span<std::uint8_t> bytes) override {
    file_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read still counts the bytes it got, and they stay in the caller's buffer although
    // the result is false.
    const auto got = static_cast<std::uint64_t>(file_.gcount());
    position_ += got;
    return got == bytes.size();
  }

  std::vector<char> read_line() override {
    const std::string line = read_line_str();
    return {line.begin(), line.end()};
  }

  std::string read_line_str() override {
    std::string line;
    std::getline(file_, line);
    position_ = file_ ? static_cast<std::uint64_t>(file_.tellg()) : length_;
    return line;
  }

  // After a last line without a line feed the end flag makes tellg return -1, which turns into a
  // huge position. The min makes that zero bytes left instead of a wrapped difference.
  std::optional<std::uint64_t> bytes_left() override { return length_ - std::min(position_, length_); }

private:
  std::ifstream file_;
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;
};

class MemoryStream final : public IInputStream {
public:
  explicit MemoryStream(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  bool eof() override { return eof_; }

  bool read(std::span<std::uint8_t> out) override {
    // position_ stays within the size, so the subtraction can't wrap. With 10 bytes, position 8
    // and a request for 4, two are copied, the end flag is set and the result is false.
    const std::size_t n = std::min(out.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, out.begin());
    position_ += n;
    if (n < out.size()) {
      eof_ = true;
      return false;
    }
    return true;
  }

  std::vector<char> read_line() override {
    const std::string line = read_line_str();
    return {line.begin(), line.end()};
  }

  std::string read_line_str() override {
    std::string line;
    while (position_ < bytes_.size() && bytes_[position_] != '\n') {
      line.push_back(static_cast<char>(bytes_[position_++]));
    }
    // Stopping on a line feed steps over it without raising the end flag. For "ab\n" the first
    // call gives "ab", and the second gives an empty line and sets the flag.
    if (position_ < bytes_.size()) {
      ++position_;
    } else {
      eof_ = true;
    }
    return line;
  }

  std::optional<std::uint64_t> bytes_left() override { return bytes_.size() - position_; }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool eof_ = false;
};

} // namespace

std::shared_ptr<IInputStream> open_input_stream(const std::filesystem::path& path) {
  return std::make_shared<InputStream>(path);
}

std::shared_ptr<IInputStream> memory_input_stream(std::span<const std::uint8_t> bytes) {
  return std::make_shared<MemoryStream>(bytes);
}

} // namespace ostrel::img_seq
