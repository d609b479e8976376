#include "capture/img_seq_sequence_source.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "capture/capture_module_logger.h"

namespace ostrel::img_seq {
namespace {

// Pixel data is read in pieces of this size, so a record claiming more data
// than the file holds fails on the missing bytes instead of allocating them.
constexpr std::size_t read_piece = std::size_t{1} << 20;

} // namespace

std::shared_ptr<spdlog::logger> get_logger() { return capture::module_logger("img_seq"); }

std::pair<std::uint64_t, utils::Image> SequenceSource::Buffer::pop() {
  if (entries_.empty()) {
    throw std::out_of_range("Image Group Empty");
  }
  auto entry = std::move(entries_.front());
  entries_.pop_front();
  return entry;
}

SequenceSource::SequenceSource(std::shared_ptr<IInputStream> stream) : stream_(std::move(stream)) {
  std::array<std::uint8_t, 4> version{};
  stream_->read(version);
  const auto value = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(version[0]) | static_cast<std::uint32_t>(version[1]) << 8 |
      static_cast<std::uint32_t>(version[2]) << 16 | static_cast<std::uint32_t>(version[3]) << 24);
  if (value != file_version) {
    throw std::runtime_error("Header Version No Match");
  }
  // A later header cut short ends the sequence; a file without one whole record holds no image at all.
  HeaderBytes first = empty_header();
  if (!stream_->read(first)) {
    throw std::runtime_error("Image Sequence File Cut Short: no whole record after the version");
  }
  pre_read_ = read_group(first);
}

std::shared_ptr<ISequenceSource::IBuffer> SequenceSource::next() {
  auto group = std::move(pre_read_);
  pre_read_.reset();
  if (!group) {
    return nullptr;
  }
  std::optional<HeaderBytes> opener = std::move(pending_);
  pending_.reset();
  if (!stream_->eof() && opener && !header_ends(*opener)) {
    pre_read_ = read_group(*opener);
  }
  return group;
}

std::shared_ptr<ISequenceSource::IBuffer> SequenceSource::previous() {
  get_logger()->debug("Previous Buffer Not Implemented");
  auto group = std::move(pre_read_);
  pre_read_.reset();
  return group;
}

void SequenceSource::read_entry(const HeaderBytes& header, Buffer& group) {
  const utils::ImageMetaData layout = header_layout(header);
  const std::uint64_t n = header_data_size(header);
  if (const auto left = stream_->bytes_left(); left && n > *left) {
    throw std::runtime_error("Not able to Read Image Buffer");
  }
  utils::Image image;
  image.meta = layout;
  std::uint64_t done = 0;
  while (done < n) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(read_piece, n - done));
    image.data.resize(static_cast<std::size_t>(done) + piece);
    if (!stream_->read({image.data.data() + done, piece})) {
      throw std::runtime_error("Not able to Read Image Buffer");
    }
    done += piece;
  }
  group.push(header_stamp(header), std::move(image));
}

std::shared_ptr<SequenceSource::Buffer> SequenceSource::read_group(const HeaderBytes& opener) {
  auto group = std::make_shared<Buffer>();
  read_entry(opener, *group);
  for (;;) {
    HeaderBytes header = empty_header();
    // A header cut short keeps the empty header's bytes past the cut; its clear continue flag ends the group.
    stream_->read(header);
    if (!header_continues(header)) {
      if (header_opens_next(header)) {
        pending_ = header;
      }
      return group;
    }
    read_entry(header, *group);
  }
}

} // namespace ostrel::img_seq
