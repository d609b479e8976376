#pragma once
// The byte sink and source of the block dump and the sub-group file: text
// framing lines and raw payloads in one stream.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::kelvo::stream {

// The longest framing line of the block dump and the sub-group file: names and key-value lists, never payloads.
inline constexpr std::size_t max_line_bytes = 64 * 1024;

class IOutputStream {
public:
  virtual ~IOutputStream() = default;
  // Appends the characters; false once the stream has failed.
  virtual bool write(std::string_view text) = 0;
  // Appends the bytes; false once the stream has failed.
  virtual bool write(std::span<const std::byte> bytes) = 0;
  // The system's error number of the write that failed ("No space left on
  // device"); 0 when none failed or the cause is not known.
  virtual int error() const { return 0; }
};

// ": " and the system's text of the stream's failed write, or nothing when its cause is not known.
std::string cause_of(const IOutputStream& out);

class IInputStream {
public:
  virtual ~IInputStream() = default;
  // True once the end of the data has been hit.
  virtual bool eof() = 0;
  // Exactly as many bytes as the span holds; false, with the stream at its
  // end, when fewer are left.
  virtual bool read(std::span<std::byte> bytes) = 0;
  // Up to the next line feed, which is consumed and not returned. Throws
  // std::runtime_error "Unexpected end of file" when no line feed is left,
  // and "Line longer than {max_line_bytes} bytes" (naming the file) after
  // reading at most that many bytes of a longer one.
  virtual std::vector<char> read_line() = 0;
  virtual std::string read_line_str() = 0;
  // Bytes left to read, so that a size read from the data can be checked
  // against what is there before anything is allocated.
  virtual std::uint64_t remaining() = 0;
};

// Into a file or a string.
class OutputStream : public IOutputStream {
public:
  // Writes beside `path` under a temporary name, without line-end
  // translation; close() puts the file in place. Throws std::runtime_error
  // when the file cannot be made.
  explicit OutputStream(const std::filesystem::path& path);
  // Writes into a string, for embedding and tests.
  OutputStream();
  // A file never closed (a write that failed part-way) is removed: the old
  // file at the path stays as it was.
  ~OutputStream() override;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  bool write(std::string_view text) override;
  bool write(std::span<const std::byte> bytes) override;
  int error() const override { return error_; }
  // Flushes, closes and renames the file over the path; false, with the old
  // file kept, when anything failed (error() then tells why).
  bool close();
  // What an in-memory stream holds.
  std::string str() const { return memory_.str(); }

private:
  // The stream's state, with the cause of a first failure kept.
  bool checked();

  std::filesystem::path path_;
  std::filesystem::path temp_;
  std::ofstream file_;
  std::ostringstream memory_;
  std::ostream* out_;
  bool closed_ = false;
  int error_ = 0;
};

class InputStream : public IInputStream {
public:
  // A file opened for input; std::runtime_error "Cannot open {path}" when it cannot be.
  explicit InputStream(const std::filesystem::path& path);
  // Reads the given bytes.
  explicit InputStream(std::string bytes);

  bool eof() override;
  bool read(std::span<std::byte> bytes) override;
  std::vector<char> read_line() override;
  std::string read_line_str() override;
  std::uint64_t remaining() override;

private:
  std::ifstream file_;
  std::istringstream memory_;
  std::istream* in_;
  std::string name_;
  std::uint64_t size_ = 0;
};

// Reads exactly `bytes` or throws std::runtime_error "Unexpected end of file".
void read_exact(IInputStream& in, std::span<std::byte> bytes);

} // namespace ostrel::kelvo::stream
