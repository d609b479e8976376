// The image-sequence reader over a table of crafted files: how records form
// groups, and how malformed files fail (clearly, without huge allocations).
#include <gtest/gtest.h>

#include "capture/img_seq_sequence_source.h"
#include "img_seq_fixture.h"
#include "support/log_capture.h"

namespace {

using namespace ostrel;
using img_seq_fixture::rgba_header;
using img_seq_fixture::SeqFile;

// The stamps of every group in order, each image checked against its stamp.
std::vector<std::vector<std::uint64_t>> groups_of(img_seq::ISequenceSource& seq) {
  // Draining goes by next() returning null for the end of the sequence and by empty() for the end
  // of a group, since pop() on an empty group throws. A group without images would show up here as
  // an empty inner list rather than be skipped.
  std::vector<std::vector<std::uint64_t>> groups;
  while (auto g = seq.next()) {
    std::vector<std::uint64_t> stamps;
    while (!g->empty()) {
      auto [stamp, image] = g->pop();
      // Works for files built with SeqFile::image(), which uses one value both as stamp and as
      // fill byte. A picture handed out under another record's stamp therefore fails here, not
      // just a wrong order of stamps.
      for (unsigned char b : image.data) {
        EXPECT_EQ(b, stamp) << "pixel bytes of image " << stamp;
      }
      stamps.push_back(stamp);
    }
    groups.push_back(stamps);
  }
  return groups;
}

// One crafted file and the stamps expected from it, an inner list for each group.
struct GroupCase {
  const char* name;
  SeqFile file;
  std::vector<std::vector<std::uint64_t>> groups;
};

TEST(ImgSeqReader, RecordsFormGroupsByTheirFlags) {
  // The last case cuts the 2 × 2 × 4 = 16 pixel bytes of image 2 and 100 bytes of its header. What
  // is left of that header ends the sequence quietly after {1}, whereas the same cut in the first
  // record is an error in the malformed table.
  const std::vector<GroupCase> cases = {
      {"one record", SeqFile().image(1, false), {{1}}},
      {"continue joins", SeqFile().image(1, false).image(2, true), {{1, 2}}},
      {"opens-next starts the next group",
       SeqFile().image(1, false).image(2, false, true).image(3, true),
       {{1}, {2, 3}}},
      {"three groups",
       SeqFile().image(1, false).image(2, false, true).image(3, false, true).image(4, true),
       {{1}, {2}, {3, 4}}},
      {"end flag on an opener stops loading",
       SeqFile().image(1, false).image(2, false, true, true).image(3, true),
       {{1}}},
      {"end flag on the first record has no effect", SeqFile().image(1, false, false, true).image(2, true), {{1, 2}}},
      {"a group end without opener is the last group, whatever follows",
       SeqFile().image(1, false).image(2, false, false).image(3, true),
       {{1}}},
      {"header cut short at the end", SeqFile().image(1, false).image(2, true).cut(2 * 2 * 4 + 100), {{1}}},
  };
  for (const GroupCase& c : cases) {
    img_seq::SequenceSource seq(img_seq::memory_input_stream(c.file.bytes));
    EXPECT_EQ(groups_of(seq), c.groups) << c.name;
    // groups_of() has already met the null that ends the sequence, so this second call checks that
    // the end is lasting.
    EXPECT_EQ(seq.next(), nullptr) << c.name;
  }
}

// A 0 × 0 picture is valid: the record has a header and no data bytes, and still yields one group
// with one image in it.
TEST(ImgSeqReader, ZeroSizedImageKeepsItsStoredLayout) {
  img_seq::SequenceSource seq(img_seq::memory_input_stream(SeqFile().record(rgba_header(0, 0, 5), 0).bytes));
  auto g = seq.next();
  ASSERT_EQ(g->size(), 1u);
  auto [stamp, image] = g->pop();
  EXPECT_EQ(stamp, 5u);
  EXPECT_TRUE(image.data.empty());
  EXPECT_EQ(image.meta.format, utils::pixel::rgba8);
  EXPECT_THROW(g->pop(), std::out_of_range);
}

TEST(ImgSeqReader, VersionIsLittleEndianOne) {
  // Version 0 writes four zero bytes. Setting the last to 1 gives 00 00 00 01, which is 1 in
  // big-endian order but 16777216 as the reader must take it.
  SeqFile big_endian(0);
  big_endian.bytes[3] = 1;
  // The empty stream is expected to give the same text as a wrong version, unlike a file holding
  // half a version, which is reported as cut short.
  for (const auto& bytes :
       {big_endian.image(1, false).bytes, SeqFile(2).image(1, false).bytes, std::vector<std::uint8_t>{}}) {
    try {
      img_seq::SequenceSource seq(img_seq::memory_input_stream(bytes));
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Header Version No Match");
    }
  }
}

struct BadCase {
  const char* name;
  SeqFile file;
  std::string error; // the start of the error text
};

// Every record's layout and size are checked before its data is read, since
// the source hands the pixels on as packed RGBA of that layout.
TEST(ImgSeqReader, MalformedRecordsFailWithAClearTextNeverAHugeAllocation) {
  // Starts from a valid 4 × 4 RGBA header, with rows of 16 bytes and a data size of 64, and lets
  // each case break one aspect. Unless a case passes its own count, record() then writes as many
  // bytes as the changed data size claims, so the failure comes from the header and not from
  // missing data.
  auto bent = [](auto change) {
    auto h = rgba_header(4, 4, 1);
    change(h);
    return h;
  };
  const std::string unsupported = "Image Record Not Supported: ";
  const std::vector<BadCase> cases = {
      {"data shorter than N", SeqFile().image(1, false).cut(3), "Not able to Read Image Buffer"},
      // A file cut inside or before its first record once read as one group holding one 0 x 0 image.
      {"only the version", SeqFile(), "Image Sequence File Cut Short"},
      {"only half the version", SeqFile().cut(2), "Image Sequence File Cut Short"},
      {"first header cut short", SeqFile().image(1, false).cut(2 * 2 * 4 + 100), "Image Sequence File Cut Short"},
      {"N far beyond the file",
       SeqFile().record(bent([](auto& h) {
                          // The claim is 2^20 × 2^20 × 4 bytes, or 4 TiB, against 16 bytes really
                          // written. Recomputing the data size keeps the header consistent, so it
                          // passes the layout checks and must fail on reading.
                          h.layout = utils::ImageMetaData({1u << 20, 1u << 20}, utils::pixel::rgba8, {});
                          h.data_size = h.layout.byte_size();
                        }),
                        1, 16),
       "Not able to Read Image Buffer"},
      {"N not the layout's size", SeqFile().record(bent([](auto& h) { h.data_size -= 1; }), 1),
       unsupported + "data size 63 is not 4 rows of 16 bytes"},
      {"N larger than the layout's size", SeqFile().record(bent([](auto& h) { h.data_size += 64; }), 1),
       unsupported + "data size 128 is not"},
      {"height × step overflows",
       SeqFile().record(bent([](auto& h) {
                          // 2^62 rows of 16 bytes make 2^66, which wraps to 0 in 64 bits, so a
                          // plain product cannot be relied on to judge this size.
                          h.layout.size.height = std::uint64_t{1} << 62;
                          h.data_size = 16;
                        }),
                        1),
       unsupported + "data size 16 is not 4611686018427387904 rows of 16 bytes"},
      {"rows without width (found by fuzzing)",
       SeqFile().record(bent([](auto& h) {
                          // With no width the layout needs 0 bytes however many rows it claims, so
                          // the data size of 0 agrees with it. The record has to be refused for
                          // having just one side empty, as 0 × 0 is accepted.
                          h.layout = utils::ImageMetaData({0, std::uint64_t{1} << 53}, utils::pixel::rgba8, {});
                          h.data_size = 0;
                        }),
                        1),
       unsupported + "size 0x9007199254740992 is empty in one direction"},
      {"not RGBA",
       SeqFile().record(bent([](auto& h) {
                          // The data size stays at 64 although 4 × 4 pixels of three bytes need
                          // 48. The expected text names the pixel layout, so that check has to
                          // come before the one on size.
                          h.layout = utils::ImageMetaData({4, 4}, utils::pixel::rgb8, {});
                        }),
                        1),
       unsupported + "pixel layout is not packed 8-bit RGBA"},
      {"planar", SeqFile().record(bent([](auto& h) { h.layout.format.planar = 1; }), 1), unsupported + "pixel layout"},
      {"row step shorter than the row",
       SeqFile().record(bent([](auto& h) {
                          // Both copies of the row step change together and the data size follows
                          // (4 rows × 8 = 32), leaving one thing wrong: a row of 4 pixels needs 16
                          // bytes.
                          h.layout.steps = {8};
                          h.layout.step = 8;
                          h.data_size = 32;
                        }),
                        1),
       unsupported + "row step 8 shorter than 4 pixels"},
      {"row steps disagree", SeqFile().record(bent([](auto& h) { h.layout.step = 32; }), 1), unsupported + "row steps"},
      {"channel-bit count past its list",
       SeqFile().record(bent([](auto& h) { h.layout.format.channel_bits.count = 200; }), 1),
       unsupported + "channel, plane or row-step count out of range"},
      {"plane count past its list", SeqFile().record(bent([](auto& h) { h.layout.format.planes.count = 6; }), 1),
       unsupported + "channel, plane"},
      {"row-step count past its list", SeqFile().record(bent([](auto& h) { h.layout.steps.count = 1u << 31; }), 1),
       unsupported + "channel, plane"},
      {"a bad record later in the group",
       SeqFile().image(1, false).record(bent([](auto& h) {
                                          // Joins the record to the first group. Without this flag
                                          // or opens_next it would count as the end of the
                                          // sequence instead of as a bad record.
                                          h.continues = true;
                                          h.data_size = 1;
                                        }),
                                        1),
       unsupported + "data size 1"},
  };
  for (const BadCase& c : cases) {
    try {
      // The constructor alone must throw, because it already loads the first group; next() is not
      // called here. FAIL() returns from the test, so once a file is wrongly accepted the cases
      // after it do not run.
      img_seq::SequenceSource seq(img_seq::memory_input_stream(c.file.bytes));
      FAIL() << c.name;
    } catch (const std::runtime_error& e) {
      // rfind() from position 0 can match only at the start, which makes this a prefix test: a
      // case may give just as much of the text as it cares about.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.name << ": " << e.what();
    }
  }
}

// A stream that cannot tell its length still fails on the missing bytes, piece by piece.
class UnsizedStream final : public img_seq::IInputStream {
public:
  explicit UnsizedStream(std::vector<std::uint8_t> bytes) : inner_(img_seq::memory_input_stream(bytes)) {}
  // These calls pass straight through to the inner stream. Anything else the interface offers
  // keeps the base class's behaviour, and a new override that forwards the length would defeat the
  // test below.
  bool eof() override { return inner_->eof(); }
  bool read(std::span<std::uint8_t> bytes) override {
    // Noted before the read is tried, so a request that fails counts too.
    largest_read = std::max(largest_read, bytes.size());
    return inner_->read(bytes);
  }
  std::vector<char> read_line() override { return inner_->read_line(); }
  std::string read_line_str() override { return inner_->read_line_str(); }
  std::size_t largest_read = 0;

private:
  std::shared_ptr<img_seq::IInputStream> inner_;
};

TEST(ImgSeqReader, OversizedRecordOnAnUnsizedStreamIsReadInPieces) {
  auto h = rgba_header(1u << 16, 1u << 16, 1); // claims 16 GiB
  // Just 100 data bytes follow the header. The test keeps its own pointer to the stream so that
  // largest_read can still be looked at after the constructor has thrown.
  auto stream = std::make_shared<UnsizedStream>(SeqFile().record(h, 1, 100).bytes);
  EXPECT_THROW(img_seq::SequenceSource seq(stream), std::runtime_error);
  // No single request may exceed 1 MiB, whatever size the header claims.
  EXPECT_LE(stream->largest_read, std::size_t{1} << 20);
}

TEST(ImgSeqReader, LaterGroupFailuresReachTheCallerAndEndTheSequence) {
  // The cut takes 5 of the last image's 16 pixel bytes and leaves its header whole, so group 3 is
  // announced but cannot be read.
  SeqFile file = SeqFile().image(1, false).image(2, false, true).image(3, false, true).cut(5);
  img_seq::SequenceSource seq(img_seq::memory_input_stream(file.bytes));
  // Group 2 is read while group 1 is handed out; group 3 (cut short) while group 2 is.
  ASSERT_NE(seq.next(), nullptr);
  // The error comes out in place of group 2, whose own record is intact, and the sequence is over
  // afterwards.
  EXPECT_THROW(seq.next(), std::runtime_error);
  EXPECT_EQ(seq.next(), nullptr);
}

TEST(ImgSeqReader, FilesOpenByPathAndPreviousIsNotSupported) {
  const auto path = SeqFile().image(1, false).image(2, false, true).write("img_seq_reader.seq");
  // Has to exist before previous() is called, or the line it logs would be missed.
  test_support::LogCapture log("img_seq");
  img_seq::SequenceSource seq(img_seq::open_input_stream(path));
  EXPECT_NE(seq.previous(), nullptr);
  EXPECT_TRUE(log.has_line("Previous Buffer Not Implemented"));
  // Null is expected although record 2 opens a second group, so playback does not carry on after
  // previous().
  EXPECT_EQ(seq.next(), nullptr);
  // Removing the file also sets up the next step, which opens the same path and must fail.
  std::filesystem::remove(path);
  try {
    img_seq::open_input_stream(path);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot Open File");
  }
}

} // namespace
