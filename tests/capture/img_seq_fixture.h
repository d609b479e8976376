#pragma once
// Builds image-sequence files byte by byte: the version, then records whose
// header fields (layout, size, flags) each case may bend.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture/img_seq_record.h"

namespace img_seq_fixture {

using ostrel::img_seq::RecordHeader;

// A packed RGBA w × h record whose pixels all hold `value`.
inline RecordHeader rgba_header(std::uint64_t w, std::uint64_t h, std::uint64_t stamp) {
  RecordHeader r;
  r.layout = ostrel::utils::ImageMetaData({w, h}, ostrel::utils::pixel::rgba8, {});
  r.stamp = stamp;
  r.data_size = r.layout.byte_size();
  return r;
}

class SeqFile {
public:
  explicit SeqFile(std::int32_t version = 1) {
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(version) >> (8 * i)));
    }
  }
  // A header followed by `data` bytes of `value` (the header's own size when data is -1).
  SeqFile& record(const RecordHeader& h, std::uint8_t value, long long data = -1) {
    const auto header = ostrel::img_seq::encode_header(h);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), static_cast<std::size_t>(data < 0 ? h.data_size : data), value);
    return *this;
  }
  // An image record: w × h RGBA of `value`, stamp = value.
  SeqFile& image(std::uint8_t value, bool continues, bool opens_next = false, bool ends = false, std::uint64_t w = 2,
                 std::uint64_t h = 2) {
    RecordHeader r = rgba_header(w, h, value);
    r.continues = continues;
    r.opens_next = opens_next;
    r.ends = ends;
    return record(r, value);
  }
  SeqFile& cut(std::size_t n) {
    bytes.resize(bytes.size() - n);
    return *this;
  }
  // Under the temporary folder, named per process: tests run in parallel processes.
  std::filesystem::path write(const std::string& name) const {
    const auto path = std::filesystem::temp_directory_path() / ("kelvo_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::vector<std::uint8_t> bytes;
};

} // namespace img_seq_fixture
