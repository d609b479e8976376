/*
 * Reads and writes text lines and raw bytes over one standard stream, which is either a file or a
 * string in memory; a pointer set in the constructor picks which. A file is written under a
 * temporary name and takes the target's place only when close() succeeds, so a caller must call it
 * and check its result. Reading knows the total size from the start, which lets a request for too
 * many bytes be refused before anything is read.
 */
#include "app/workspace/formats/streams.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include <unistd.h>

#include "base/file_checks.h"

namespace ostrel::kelvo::stream {

// The temporary file lies in the target's folder, so the rename in close() stays within one file
// system, and the process id keeps two programs' files apart.
OutputStream::OutputStream(const std::filesystem::path& path)
    : path_(path), temp_(path.string() + ".tmp-" + std::to_string(::getpid())),
      file_(temp_, std::ios::binary | std::ios::trunc), out_(&file_) {
  if (!file_) {
    throw std::runtime_error("Cannot open " + temp_.string() + " for writing");
  }
}

OutputStream::OutputStream() : out_(&memory_) {}

OutputStream::~OutputStream() {
  if (out_ == &file_ && !closed_) {
    file_.close();
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
  }
}

std::string cause_of(const IOutputStream& out) {
  return out.error() != 0 ? std::string(": ") + std::strerror(out.error()) : std::string();
}

bool OutputStream::write(std::string_view text) { return write(std::as_bytes(std::span(text.data(), text.size()))); }

bool OutputStream::write(std::span<const std::byte> bytes) {
  // The file stream keeps no cause; the failed system call leaves it in errno.
  errno = 0;
  out_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return checked();
}

bool OutputStream::checked() {
  // Only the first cause is kept: later writes clear errno before they fail, and would otherwise
  // overwrite it with 0.
  if (!*out_ && error_ == 0) {
    error_ = errno;
  }
  return static_cast<bool>(*out_);
}

bool OutputStream::close() {
  errno = 0;
  out_->flush();
  checked();
  if (out_ != &file_ || closed_) {
    return static_cast<bool>(*out_);
  }
  closed_ = true;
  file_.close();
  // The close itself can fail, so the state is checked before the rename; a file cut short must
  // not replace the old one.
  checked();
  std::error_code error;
  if (file_) {
    std::filesystem::rename(temp_, path_, error);
    if (error) {
      error_ = error.value();
    }
  }
  if (!file_ || error) {
    std::filesystem::remove(temp_, error);
    return false;
  }
  return true;
}

InputStream::InputStream(const std::filesystem::path& path) : in_(&file_), name_(path.string()) {
  kelvo::require_regular_file(path);
  file_.open(path, std::ios::binary);
  if (!file_) {
    throw std::runtime_error("Cannot open " + path.string());
  }
  file_.seekg(0, std::ios::end);
  size_ = static_cast<std::uint64_t>(file_.tellg());
  file_.seekg(0, std::ios::beg);
}

InputStream::InputStream(std::string bytes) : size_(bytes.size()) {
  memory_.str(std::move(bytes));
  in_ = &memory_;
}

bool InputStream::eof() { return in_->eof() || in_->peek() == std::char_traits<char>::eof(); }

bool InputStream::read(std::span<std::byte> bytes) {
  if (bytes.size() > remaining()) {
    // Nothing is consumed: with 4 bytes left, a request for 8 fails and remaining() gives 0 from
    // then on.
    in_->setstate(std::ios::eofbit | std::ios::failbit);
    return false;
  }
  in_->read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<std::size_t>(in_->gcount()) == bytes.size();
}

std::vector<char> InputStream::read_line() {
  const std::string line = read_line_str();
  return {line.begin(), line.end()};
}

std::string InputStream::read_line_str() {
  if (!*in_ || in_->peek() == std::char_traits<char>::eof()) {
    throw std::runtime_error("Unexpected end of file");
  }
  // Read through the buffer up to the bound, so a file without line feeds costs no more than one long line.
  std::string line;
  std::streambuf& buffer = *in_->rdbuf();
  for (;;) {
    // sbumpc() reads without touching the stream's state, which is why the end has to be set by
    // hand below.
    const int c = buffer.sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Every line of ours ends with a line feed: one cut short is a truncated file.
      in_->setstate(std::ios::eofbit);
      throw std::runtime_error("Unexpected end of file");
    }
    if (c == '\n') {
      return line;
    }
    // Tested before the byte is added: a line of exactly 65536 bytes passes, and one more byte
    // that is no line feed throws.
    if (line.size() == max_line_bytes) {
      throw std::runtime_error(
          fmt::format("Line longer than {} bytes{}", max_line_bytes, name_.empty() ? std::string() : " in " + name_));
    }
    line.push_back(static_cast<char>(c));
  }
}

std::uint64_t InputStream::remaining() {
  if (!*in_) {
    return 0;
  }
  const auto pos = in_->tellg();
  return pos < 0 ? 0 : size_ - static_cast<std::uint64_t>(pos);
}

void read_exact(IInputStream& in, std::span<std::byte> bytes) {
  if (!in.read(bytes)) {
    throw std::runtime_error("Unexpected end of file");
  }
}

} // namespace ostrel::kelvo::stream
