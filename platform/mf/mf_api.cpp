/*
 * Implements a small set of Media Foundation calls on top of the FFmpeg output: attribute stores,
 * buffers and samples carry the data, and a sink writer passes it on. A caller starts the
 * platform, creates the writer for a URL, adds streams, gives each an input type, begins, writes
 * samples and finalizes; calls out of that order are refused with an error code. Exceptions from
 * the FFmpeg side are turned into HRESULTs at this boundary, with their text kept per thread for
 * sink_writer_error.
 */
#include "platform/mf/mf_api.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "platform/mf/ffmpeg_output.h"
#include "platform/sys/wide_text.h"

namespace ostrel::platform {

namespace {

// Startups not yet matched by a shutdown; a sink writer can be created only while this is above
// zero.
std::atomic<int> startups{0};
// Per thread, so a failure is readable only on the thread whose call failed; another thread sees
// its own text.
thread_local std::string last_error;

// A key stored with another type counts as not found, exactly like a missing key. The output is
// reset to T{} before the lookup, so after a failure it holds zero and not the caller's old value.
template <typename T> HRESULT get_value(const auto& items, const GUID& key, T* value) {
  if (!value) {
    return E_POINTER;
  }
  *value = T{};
  auto it = items.find(key);
  if (it == items.end() || !std::holds_alternative<T>(it->second)) {
    return MF_E_ATTRIBUTENOTFOUND;
  }
  *value = std::get<T>(it->second);
  return S_OK;
}

// The fallback also covers a key that is present but holds a 64-bit number or a GUID.
UINT32 get_or(const IMFAttributes* a, const GUID& key, UINT32 fallback) {
  UINT32 v = 0;
  return SUCCEEDED(a->GetUINT32(key, &v)) ? v : fallback;
}

// One stream of the writer: what its output type asked for, and the
// output's stream once the input type opened the encoder.
struct WriterStream {
  bool video = true;
  UINT32 width = 0, height = 0;
  UINT32 fps_num = 0, fps_den = 0;
  UINT32 bit_rate = 0;
  UINT32 profile = eAVEncH264VProfile_High;
  UINT32 gop = 0;
  UINT32 sample_rate = 0, channels = 0;
  LONG stride = 0; // of the input rows; negative: bottom-up
  // Empty until SetInputMediaType succeeds. It doubles as the mark that the input type is set, and
  // its number need not be assumed equal to the index in streams_.
  std::optional<std::uint32_t> output;
};

// Moves through three states: setting up, writing (begun_) and closed (finalized_). AddStream only
// records what is wanted; the encoder opens in SetInputMediaType, because only then are both sides
// of the stream known. Once writing starts streams_ is no longer changed, so WriteSample can read
// it from several threads without a lock here.
class SinkWriter final : public IMFSinkWriter {
public:
  explicit SinkWriter(const std::string& url) : output_(url) {}

  HRESULT AddStream(IMFMediaType* type, DWORD* index) override {
    if (!type || !index) {
      return E_POINTER;
    }
    *index = 0;
    // The container header lists the streams, so none can join once it is written.
    if (begun_) {
      return MF_E_INVALIDREQUEST;
    }
    GUID major, sub;
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || FAILED(type->GetGUID(MF_MT_SUBTYPE, &sub))) {
      return MF_E_INVALIDMEDIATYPE;
    }
    WriterStream s;
    if (major == MFMediaType_Video && sub == MFVideoFormat_H264) {
      // Frame size and rate are required and have no fallback. A missing interlace mode is taken
      // as progressive, and any other mode is refused.
      if (FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &s.width, &s.height)) ||
          FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &s.fps_num, &s.fps_den)) || s.width < 2 || s.height < 2 ||
          s.fps_num == 0 || s.fps_den == 0 ||
          get_or(type, MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive) != MFVideoInterlace_Progressive) {
        return MF_E_INVALIDMEDIATYPE;
      }
      s.bit_rate = get_or(type, MF_MT_AVG_BITRATE, 0);
      s.profile = get_or(type, MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_High);
      s.gop = get_or(type, MF_MT_MAX_KEYFRAME_SPACING, 0);
    } else if (major == MFMediaType_Audio && sub == MFAudioFormat_AAC) {
      s.video = false;
      s.sample_rate = get_or(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
      s.channels = get_or(type, MF_MT_AUDIO_NUM_CHANNELS, 0);
      // The attribute counts bytes per second while the encoder takes bits: 16000 becomes 128000.
      // A missing attribute gives 0.
      s.bit_rate = get_or(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0) * 8;
      if (s.sample_rate == 0 || s.channels == 0 || s.channels > 2 ||
          get_or(type, MF_MT_AUDIO_BITS_PER_SAMPLE, 16) != 16) {
        return MF_E_INVALIDMEDIATYPE;
      }
    } else {
      return MF_E_INVALIDMEDIATYPE;
    }
    streams_.push_back(s);
    *index = static_cast<DWORD>(streams_.size() - 1);
    return S_OK;
  }

  HRESULT SetInputMediaType(DWORD index, IMFMediaType* type, IMFAttributes*) override {
    if (!type) {
      return E_POINTER;
    }
    if (index >= streams_.size()) {
      return MF_E_INVALIDSTREAMNUMBER;
    }
    WriterStream& s = streams_[index];
    if (begun_ || s.output) {
      return MF_E_INVALIDREQUEST;
    }
    GUID major, sub;
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || FAILED(type->GetGUID(MF_MT_SUBTYPE, &sub))) {
      return MF_E_INVALIDMEDIATYPE;
    }
    try {
      if (s.video) {
        UINT32 w = 0, h = 0;
        // The input must have the size the output type asked for, since nothing here scales
        // pictures.
        if (major != MFMediaType_Video || sub != MFVideoFormat_RGB32 ||
            FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &w, &h)) || w != s.width || h != s.height) {
          return MF_E_INVALIDMEDIATYPE;
        }
        // Without a default stride, 32-bit RGB is laid out bottom-up.
        const auto minimal = static_cast<LONG>(w * 4);
        // The attribute is unsigned but carries a signed stride. For a bottom-up picture 1920
        // wide, -7680 is stored as 4294959616, and the cast to LONG brings back -7680.
        UINT32 given = 0;
        s.stride = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &given)) ? static_cast<LONG>(given) : -minimal;
        // Rows may be longer than the pixels need, for padding, but not shorter: at width 1920 the
        // stride must be at least 7680 in either direction.
        if (s.stride == 0 || (s.stride > 0 ? s.stride : -s.stride) < minimal) {
          return MF_E_INVALIDMEDIATYPE;
        }
        s.output = output_.add_video({s.width, s.height, s.fps_num, s.fps_den, s.bit_rate, s.profile, s.gop});
      } else {
        // Unlike in AddStream, a missing bits-per-sample attribute is refused here: the fallback
        // of 0 fails the comparison. Rate and channels must match the output type, as no
        // resampling or mixing is done here.
        if (major != MFMediaType_Audio || sub != MFAudioFormat_PCM ||
            get_or(type, MF_MT_AUDIO_BITS_PER_SAMPLE, 0) != 16 ||
            get_or(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0) != s.sample_rate ||
            get_or(type, MF_MT_AUDIO_NUM_CHANNELS, 0) != s.channels) {
          return MF_E_INVALIDMEDIATYPE;
        }
        s.output = output_.add_audio({s.sample_rate, s.channels, s.bit_rate});
      }
    } catch (const std::exception& e) {
      // The assignment to s.output did not happen, so the stream still counts as unset and the
      // caller may try another input type.
      std::cerr << e.what() << '\n';
      return MF_E_INVALIDMEDIATYPE;
    }
    return S_OK;
  }

  HRESULT BeginWriting() override {
    if (begun_) {
      return MF_E_INVALIDREQUEST;
    }
    if (streams_.empty()) {
      return MF_E_SINK_NO_STREAMS;
    }
    // Every stream needs its encoder open before the header is written; one without an input type
    // stops the start.
    for (const auto& s : streams_) {
      if (!s.output) {
        return MF_E_INVALIDMEDIATYPE;
      }
    }
    last_error.clear();
    try {
      output_.begin();
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
      last_error = e.what();
      return E_FAIL;
    }
    // Set only after the header went out, so after a failed start WriteSample and Finalize stay
    // refused.
    begun_ = true;
    return S_OK;
  }

  HRESULT WriteSample(DWORD index, IMFSample* sample) override {
    if (!sample) {
      return E_POINTER;
    }
    if (index >= streams_.size()) {
      return MF_E_INVALIDSTREAMNUMBER;
    }
    if (!begun_ || finalized_) {
      return MF_E_INVALIDREQUEST;
    }
    const WriterStream& s = streams_[index];
    LONGLONG time = 0;
    com_ptr<IMFMediaBuffer> buffer;
    // Only the first buffer of a sample is read, so a whole picture or run of audio must be in
    // that one buffer. A sample without a time is refused, because the output places everything by
    // time.
    if (FAILED(sample->GetSampleTime(&time)) || FAILED(sample->GetBufferByIndex(0, buffer.put()))) {
      return E_INVALIDARG;
    }
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&bytes, nullptr, &length))) {
      return E_FAIL;
    }
    bool ok = false;
    if (s.video) {
      // Widened to 64 bits so that the product with the height cannot wrap. A 1920 by 1080 picture
      // with a stride of 7680 needs 8294400 bytes.
      const std::uint64_t step = static_cast<std::uint64_t>(s.stride > 0 ? s.stride : -s.stride);
      if (length < step * s.height) {
        buffer->Unlock();
        return MF_E_BUFFERTOOSMALL;
      }
      ok = output_.write_video(*s.output, bytes, length, s.stride, time);
    } else {
      const DWORD frame_bytes = 2 * s.channels;
      // Audio must end on a whole sample frame. Stereo takes 4 bytes a frame, so 4096 bytes are
      // 1024 frames, while 4098 bytes fail before reaching the output.
      ok = length % frame_bytes == 0 &&
           output_.write_audio(*s.output, reinterpret_cast<const std::int16_t*>(bytes), length / frame_bytes, time);
    }
    buffer->Unlock();
    if (!ok) {
      // Copied into the calling thread's text, so it must be asked for on the thread that wrote
      // the sample.
      last_error = output_.write_error();
    }
    return ok ? S_OK : E_FAIL;
  }

  HRESULT Flush(DWORD index) override {
    if (index >= streams_.size()) {
      return MF_E_INVALIDSTREAMNUMBER;
    }
    // A stream whose encoder is not open yet holds nothing, so flushing it succeeds without doing
    // anything.
    if (streams_[index].output) {
      output_.discard_pending(*streams_[index].output);
    }
    return S_OK;
  }

  HRESULT Finalize() override {
    if (!begun_ || finalized_) {
      return MF_E_INVALIDREQUEST;
    }
    // Set before finishing, so that even a failed close is not run twice and later samples are
    // refused.
    finalized_ = true;
    const bool ok = output_.finish();
    if (output_.dropped_pictures() > 0) {
      std::cerr << "Pictures dropped for repeated time stamps: " << output_.dropped_pictures() << '\n';
    }
    return ok ? S_OK : E_FAIL;
  }

private:
  ffmpeg::Output output_;
  std::vector<WriterStream> streams_;
  bool begun_ = false;
  bool finalized_ = false;
};

} // namespace

// Setting a key again replaces its value, even one of another type; a getter for the earlier type
// then reports it as not found.
HRESULT IMFAttributes::SetUINT32(const GUID& key, UINT32 value) {
  items_[key] = value;
  return S_OK;
}
HRESULT IMFAttributes::SetUINT64(const GUID& key, UINT64 value) {
  items_[key] = value;
  return S_OK;
}
HRESULT IMFAttributes::SetGUID(const GUID& key, const GUID& value) {
  items_[key] = value;
  return S_OK;
}
HRESULT IMFAttributes::GetUINT32(const GUID& key, UINT32* value) const { return get_value(items_, key, value); }
HRESULT IMFAttributes::GetUINT64(const GUID& key, UINT64* value) const { return get_value(items_, key, value); }
HRESULT IMFAttributes::GetGUID(const GUID& key, GUID* value) const { return get_value(items_, key, value); }

// The bytes are not cleared, so the content is undefined until the caller fills it.
IMFMediaBuffer::IMFMediaBuffer(DWORD max_length) : bytes_(new BYTE[max_length]), max_(max_length) {}

// Both lengths are optional. Locking neither waits nor counts: a second call hands out the same
// pointer, and one Unlock clears the flag.
HRESULT IMFMediaBuffer::Lock(BYTE** buffer, DWORD* max_length, DWORD* current_length) {
  if (!buffer) {
    return E_POINTER;
  }
  *buffer = bytes_.get();
  if (max_length) {
    *max_length = max_;
  }
  if (current_length) {
    *current_length = current_;
  }
  locked_ = true;
  return S_OK;
}
HRESULT IMFMediaBuffer::Unlock() {
  locked_ = false;
  return S_OK;
}
HRESULT IMFMediaBuffer::GetCurrentLength(DWORD* length) const {
  if (!length) {
    return E_POINTER;
  }
  *length = current_;
  return S_OK;
}
HRESULT IMFMediaBuffer::SetCurrentLength(DWORD length) {
  // Keeps the used length within the allocation, which WriteSample relies on when it checks a
  // picture against that length.
  if (length > max_) {
    return E_INVALIDARG;
  }
  current_ = length;
  return S_OK;
}
HRESULT IMFMediaBuffer::GetMaxLength(DWORD* length) const {
  if (!length) {
    return E_POINTER;
  }
  *length = max_;
  return S_OK;
}

HRESULT IMFSample::AddBuffer(IMFMediaBuffer* buffer) {
  if (!buffer) {
    return E_POINTER;
  }
  buffers_.push_back(com_ptr<IMFMediaBuffer>::copy(buffer));
  return S_OK;
}
HRESULT IMFSample::GetBufferCount(DWORD* count) const {
  if (!count) {
    return E_POINTER;
  }
  *count = static_cast<DWORD>(buffers_.size());
  return S_OK;
}
// The caller receives a reference of its own and must release it. An index past the end leaves the
// output null.
HRESULT IMFSample::GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) const {
  if (!buffer) {
    return E_POINTER;
  }
  *buffer = nullptr;
  if (index >= buffers_.size()) {
    return E_INVALIDARG;
  }
  *buffer = buffers_[index].get();
  (*buffer)->AddRef();
  return S_OK;
}
HRESULT IMFSample::SetSampleTime(LONGLONG time) {
  time_ = time;
  return S_OK;
}
HRESULT IMFSample::GetSampleTime(LONGLONG* time) const {
  if (!time) {
    return E_POINTER;
  }
  *time = time_.value_or(0);
  return time_ ? S_OK : MF_E_ATTRIBUTENOTFOUND;
}
HRESULT IMFSample::SetSampleDuration(LONGLONG duration) {
  duration_ = duration;
  return S_OK;
}
HRESULT IMFSample::GetSampleDuration(LONGLONG* duration) const {
  if (!duration) {
    return E_POINTER;
  }
  *duration = duration_.value_or(0);
  return duration_ ? S_OK : MF_E_ATTRIBUTENOTFOUND;
}

HRESULT MFStartup(DWORD version, DWORD) {
  if (version != MF_VERSION) {
    return E_INVALIDARG;
  }
  ++startups;
  return S_OK;
}

HRESULT MFShutdown() {
  int n = startups.load();
  // A failed exchange reloads n, so the loop retries with the current count and stops at zero,
  // never going below. After a successful exchange n still holds the old count: going from 1 to 0
  // leaves n at 1 and returns S_OK, while a count already at 0 gives MF_E_NOT_INITIALIZED.
  while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? S_OK : MF_E_NOT_INITIALIZED;
}

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  if (!attributes) {
    return E_POINTER;
  }
  *attributes = new IMFAttributes();
  return S_OK;
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
  if (!type) {
    return E_POINTER;
  }
  *type = new IMFMediaType();
  return S_OK;
}

HRESULT MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer** buffer) {
  if (!buffer) {
    return E_POINTER;
  }
  *buffer = nullptr;
  try {
    *buffer = new IMFMediaBuffer(max_length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MFCreateSample(IMFSample** sample) {
  if (!sample) {
    return E_POINTER;
  }
  *sample = new IMFSample();
  return S_OK;
}

// With a negative stride the pointer must address the first row to be copied, which lies last in
// memory; passing opposite signs flips the picture. Padding bytes in the destination are left as
// they were, and the two areas must not overlap, as memcpy requires.
HRESULT MFCopyImage(BYTE* destination, LONG destination_stride, const BYTE* source, LONG source_stride,
                    DWORD width_in_bytes, DWORD lines) {
  if ((!destination || !source) && lines > 0 && width_in_bytes > 0) {
    return E_POINTER;
  }
  for (DWORD i = 0; i < lines; ++i) {
    // The row number is made signed and pointer-sized first; unsigned 32-bit arithmetic would turn
    // a negative offset into a huge positive one. Row 2 at stride -7680 lies at -15360.
    std::memcpy(destination + static_cast<std::ptrdiff_t>(i) * destination_stride,
                source + static_cast<std::ptrdiff_t>(i) * source_stride, width_in_bytes);
  }
  return S_OK;
}

HRESULT MFCreateSinkWriterFromURL(const WCHAR* url, IUnknown* byte_stream, IMFAttributes*, IMFSinkWriter** writer) {
  if (!writer) {
    return E_POINTER;
  }
  *writer = nullptr;
  // Only a URL can be the destination; a caller's byte stream is refused.
  if (!url || byte_stream) {
    return E_INVALIDARG;
  }
  if (startups.load() == 0) {
    return MF_E_NOT_INITIALIZED;
  }
  last_error.clear();
  // The constructor already opens the destination, so an unwritable path or a failed connection
  // shows up here and not at BeginWriting.
  try {
    *writer = new SinkWriter(sys::utf8_from_wide(url));
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    last_error = e.what();
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  }
  return S_OK;
}

std::string sink_writer_error() { return last_error; }

HRESULT MFSetAttributeSize(IMFAttributes* attributes, const GUID& key, UINT32 width, UINT32 height) {
  return MFSetAttributeRatio(attributes, key, width, height);
}

HRESULT MFSetAttributeRatio(IMFAttributes* attributes, const GUID& key, UINT32 numerator, UINT32 denominator) {
  if (!attributes) {
    return E_POINTER;
  }
  // The first number goes in the high 32 bits, widened before the shift so that it is not lost.
  // 30000/1001 is stored as 30000 * 2^32 + 1001, and sizes use the same layout with the width on
  // top.
  return attributes->SetUINT64(key, (UINT64{numerator} << 32) | denominator);
}

HRESULT MFGetAttributeSize(const IMFAttributes* attributes, const GUID& key, UINT32* width, UINT32* height) {
  return MFGetAttributeRatio(attributes, key, width, height);
}

HRESULT MFGetAttributeRatio(const IMFAttributes* attributes, const GUID& key, UINT32* numerator, UINT32* denominator) {
  if (!attributes || !numerator || !denominator) {
    return E_POINTER;
  }
  // A failed lookup leaves v at zero, so both outputs become 0 and the error code is passed on.
  UINT64 v = 0;
  const HRESULT hr = attributes->GetUINT64(key, &v);
  *numerator = static_cast<UINT32>(v >> 32);
  *denominator = static_cast<UINT32>(v & 0xFFFFFFFFu);
  return hr;
}

} // namespace ostrel::platform
