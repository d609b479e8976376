/*
 * Works out how pixels lie in memory and copies them by rows, and reads and replaces whole files.
 * An image's layout starts in compute_steps, which settles the bytes per row of each plane;
 * plane_rows gives the row counts, and byte_size and plane_offset multiply the two. Buffer size
 * and plane positions therefore agree only while both use the same rounding. The file helpers
 * stand apart from the images and share no state with them.
 */
#include "base/image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::utils {

namespace {

// Rounds up to the alignment before dividing: 20 bits aligned to 8 become 24, so 3 bytes. An
// alignment of 0 skips the rounding, and a partial byte is dropped.
std::uint64_t round_to_bytes(std::uint64_t row_bits, std::uint32_t align_bits) {
  if (align_bits != 0 && row_bits % align_bits != 0) {
    row_bits += align_bits - row_bits % align_bits;
  }
  return row_bits / 8;
}

RowSteps natural_steps(const pixel::Format& format, const ImgSize& size) {
  RowSteps steps;
  if (!format.planar) {
    const std::uint64_t row_bits = std::uint64_t{format.bytes_per_block} * size.width * 8 / format.pixels_per_block;
    steps.push_back(round_to_bytes(row_bits, format.planes[0].align_bits));
    return steps;
  }
  // Runs on across the planes, since channel_bits is one list for the whole format and each plane
  // takes the next `channels` entries. In yuv420p at width 5, plane 1 takes 8 bits and halves the
  // width: 8 * 5 / 2 = 20 bits, or 3 bytes.
  std::size_t channel = 0;
  for (const pixel::Plane& plane : format.planes) {
    std::uint64_t bits = 0;
    for (std::uint32_t c = 0; c < plane.channels && channel < format.channel_bits.size(); ++c) {
      bits += format.channel_bits[channel++];
    }
    const std::uint64_t row_bits = bits * plane.h_num * size.width / plane.h_den;
    steps.push_back(round_to_bytes(row_bits, plane.align_bits));
  }
  return steps;
}

} // namespace

RowSteps compute_steps(const RowSteps& given, const pixel::Format& format, const ImgSize& size) {
  RowSteps natural = natural_steps(format, size);
  if (given.empty()) {
    return natural;
  }
  if (given.count != format.planes.count) {
    throw std::invalid_argument("Step Array and No of Planes Doesn't match");
  }
  // A longer step is accepted as row padding: rgba8 at width 10 needs 40 bytes, so 64 is kept and
  // 32 throws.
  for (std::size_t i = 0; i < natural.size(); ++i) {
    if (given[i] < natural[i]) {
      throw std::invalid_argument("Image Width Greater than Row Step");
    }
  }
  return given;
}

std::uint64_t plane_rows(const pixel::Format& format, std::size_t plane, std::uint64_t height) {
  if (!format.planar || plane >= format.planes.size()) {
    return height;
  }
  const pixel::Plane& p = format.planes[plane];
  // Rounded up: the last row of an odd-height picture has chroma of its own (a 1x1 picture has one sample).
  return (height * p.v_num + p.v_den - 1) / p.v_den;
}

// `step` is read from the finished `steps`, which works because `steps` is declared before it in
// the class.
ImageMetaData::ImageMetaData(const ImgSize& size_, const pixel::Format& format_, const RowSteps& steps_)
    : size(size_), format(format_), steps(compute_steps(steps_, format_, size_)), step(steps[0]) {}

// For yuv420p at 5 x 5 this is 5 * 5 for the first plane and 3 * 3 for each of the other two, 43
// bytes.
std::uint64_t ImageMetaData::byte_size() const {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    total += plane_rows(format, i, size.height) * steps[i];
  }
  return total;
}

template <typename Storage> std::size_t BasicImage<Storage>::plane_offset(std::size_t index) const {
  // The bound is the list's capacity of 5, not the number of planes. In a planar image, an index
  // past the last plane but below 5 gives the end of the data.
  if (index >= meta.steps.items.size()) {
    throw std::out_of_range("invalid array subscript");
  }
  if (!meta.format.planar) {
    return 0;
  }
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < index && i < meta.steps.size(); ++i) {
    offset += plane_rows(meta.format, i, meta.size.height) * meta.steps[i];
  }
  return static_cast<std::size_t>(offset);
}

// Both images must have their own buffers, because rows are written while others are still to be
// read. With three rows, row 0 lands in row 2 and row 1 stays in the middle; padding is copied
// along.
template <typename Storage> bool BasicImage<Storage>::copy_flipped_to(const BasicImage& src, BasicImage& dst) {
  if (!(src.meta.size == dst.meta.size) || !(src.meta.format == dst.meta.format) ||
      !(src.meta.steps == dst.meta.steps) || src.data.size() < src.meta.step * src.meta.size.height ||
      dst.data.size() < dst.meta.step * dst.meta.size.height) {
    return false;
  }
  const std::uint64_t h = src.meta.size.height;
  for (std::uint64_t i = 0; i < h; ++i) {
    std::memcpy(dst.data.data() + (h - 1 - i) * dst.meta.step, src.data.data() + i * src.meta.step,
                static_cast<std::size_t>(src.meta.step));
  }
  return true;
}

// The header declares this instantiation extern and the member bodies are visible only here, so
// another storage type needs its own line.
template class BasicImage<std::vector<unsigned char>>;

void copy_rows(const ImgSize& size, std::uint64_t src_step, std::span<const unsigned char> src, std::uint64_t dst_step,
               std::span<unsigned char> dst) {
  if (dst.size() < dst_step * size.height) {
    throw std::invalid_argument("Dest Image buffer Not Sufficient");
  }
  // Frames from decoders and plug-ins arrive here; never read past them.
  if (src.size() < src_step * size.height) {
    throw std::invalid_argument("Source Image buffer Not Sufficient");
  }
  // Equal steps allow one block copy, padding included. Otherwise each row moves the shorter step:
  // from 12 to 16 bytes, 12 are copied and the last 4 of the destination row keep their content.
  if (src_step == dst_step) {
    std::memcpy(dst.data(), src.data(), static_cast<std::size_t>(src_step * size.height));
    return;
  }
  const std::size_t row = static_cast<std::size_t>(std::min(src_step, dst_step));
  for (std::uint64_t y = 0; y < size.height; ++y) {
    std::memcpy(dst.data() + y * dst_step, src.data() + y * src_step, row);
  }
}

std::string read_text_file(const std::string& path) {
  std::ifstream in;
  // failbit is left out, so a failed open does not throw and reaches the is_open test. An empty
  // file gives the same empty string as a missing one.
  in.exceptions(std::ios::badbit);
  try {
    in.open(path);
    if (!in.is_open()) {
      return {};
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  } catch (const std::exception&) {
    throw std::runtime_error("Error Reading File " + path);
  }
}

std::vector<char> read_binary_file(const std::string& path) {
  std::ifstream in;
  // Set before the open, so that a failed open, seek or short read throws. The length is taken at
  // the end of the file; if the file shrinks before the read, the read fails.
  in.exceptions(std::ios::failbit | std::ios::badbit);
  in.open(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto length = static_cast<std::size_t>(in.tellg());
  in.seekg(0, std::ios::beg);
  std::vector<char> bytes(length);
  if (length > 0) {
    in.read(bytes.data(), static_cast<std::streamsize>(length));
  }
  return bytes;
}

void write_file(const std::filesystem::path& path, const void* bytes, std::size_t length) {
  const std::string target = path.string();
  // The temporary name stays in the target's folder, as a rename cannot cross file systems.
  // mkstemp replaces the X characters in place, so `temp` then holds the real name.
  std::string temp = target + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    throw std::runtime_error("Cannot write file " + target + ": " + std::strerror(errno));
  }
  // The reason is saved first, because close and unlink may overwrite errno.
  auto fail = [&](const char* what) {
    const std::string reason = std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    throw std::runtime_error(std::string("Cannot write file ") + target + ": " + what + ": " + reason);
  };
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::size_t left = length;
  while (left > 0) {
    // A write may take fewer bytes than asked, so the loop moves on by what was taken; an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The contents must reach the disk before the rename, or a power cut could leave the new name on
  // incomplete data.
  if (fsync(fd) != 0) {
    fail("sync");
  }
  // mkstemp makes the file 0600: keep the permissions of the file replaced,
  // or those of an ordinary new file.
  struct stat old_stat {};
  fchmod(fd, ::stat(target.c_str(), &old_stat) == 0 ? (old_stat.st_mode & 07777) : 0644);
  // Does not go through `fail`, which would close the descriptor a second time and could hit one
  // that another thread has just opened.
  if (close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temp.c_str());
    throw std::runtime_error("Cannot write file " + target + ": close: " + reason);
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temp.c_str());
    throw std::runtime_error("Cannot write file " + target + ": rename: " + reason);
  }
  // The rename is an entry of the folder: it lasts a power cut only once the folder is synced too.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the new file is in place, so a throw here means its survival is uncertain, not that the
  // old contents remain.
  if (folder_fd < 0 || fsync(folder_fd) != 0) {
    const std::string reason = std::strerror(errno);
    if (folder_fd >= 0) {
      close(folder_fd);
    }
    throw std::runtime_error("Cannot write file " + target + ": sync of its folder: " + reason);
  }
  close(folder_fd);
}

} // namespace ostrel::utils
