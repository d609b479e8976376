#pragma once
// The image-sequence reader: the file's records formed into groups, read one
// group ahead of the one handed out.
//
// Thread rules: no lock; one holder at a time (the media source serialises its calls).

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "base/image.h"
#include "capture/img_seq_input_stream.h"
#include "capture/img_seq_record.h"

namespace ostrel::img_seq {

class ISequenceSource {
public:
  // One group of images in file order.
  class IBuffer {
  public:
    virtual ~IBuffer() = default;
    virtual bool empty() = 0;
    virtual std::size_t size() = 0;
    // Takes the first entry; std::out_of_range on an empty group.
    virtual std::pair<std::uint64_t, utils::Image> pop() = 0;
  };

  virtual ~ISequenceSource() = default;
  // The pre-read group (null once there is none); reads the following one.
  virtual std::shared_ptr<IBuffer> next() = 0;
  // Not supported: hands out the pre-read group without reading on.
  virtual std::shared_ptr<IBuffer> previous() = 0;
};

class SequenceSource final : public ISequenceSource {
public:
  class Buffer final : public IBuffer {
  public:
    bool empty() override { return entries_.empty(); }
    std::size_t size() override { return entries_.size(); }
    std::pair<std::uint64_t, utils::Image> pop() override;
    void push(std::uint64_t stamp, utils::Image image) { entries_.emplace_back(stamp, std::move(image)); }

  private:
    std::list<std::pair<std::uint64_t, utils::Image>> entries_;
  };

  // Reads the version and the first group. Throws std::runtime_error
  // "Header Version No Match", "Image Sequence File Cut Short: ..." when no
  // whole record header follows the version, "Not able to Read Image Buffer", or
  // "Image Record Not Supported: ..." for a record whose layout or size
  // readers cannot rely on.
  explicit SequenceSource(std::shared_ptr<IInputStream> stream);

  std::shared_ptr<IBuffer> next() override;
  std::shared_ptr<IBuffer> previous() override;

private:
  std::shared_ptr<Buffer> read_group(const HeaderBytes& opener);
  void read_entry(const HeaderBytes& header, Buffer& group);

  std::shared_ptr<IInputStream> stream_;
  std::shared_ptr<IBuffer> pre_read_;
  // The record that opens the next group; none when the last group ended without one.
  std::optional<HeaderBytes> pending_;
};

// The "img_seq" logger (a colour console logger when none is registered).
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::img_seq
