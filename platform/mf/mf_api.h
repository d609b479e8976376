#pragma once
// The media-foundation calls the MP4 recording makes, under the platform's
// names: attribute stores and media types, memory buffers and samples, and
// the sink writer that encodes samples into a file or a stream. The sink
// writer is backed by ffmpeg::Output (H.264 through libx264, AAC).
//
// Rules kept from the platform: every call returns an HRESULT and throws
// nothing; out pointers are cleared first; objects are counted (com_ptr).
// An RGB32 input type without MF_MT_DEFAULT_STRIDE is read bottom-up (the
// buffer's first row is the picture's last), in B, G, R, X byte order.
//
// Thread rules: attribute stores, buffers and samples belong to one thread at
// a time. A sink writer takes WriteSample calls for different streams from
// different threads at once; its other calls must not overlap any write.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gpu/com_ptr.h"
#include "platform/gpu/d3d11_types.h"
#include "platform/sys/win_base_types.h"

namespace ostrel::platform {

using LONGLONG = std::int64_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;

// Attribute stores keep their keys in this order.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Keys and values this stand-in knows; their numbers are its own.
namespace mf_guid {
constexpr GUID make(std::uint32_t n) { return GUID{0x6d660000u + n, 0, 0x10, {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71}}; }
} // namespace mf_guid

inline constexpr GUID MF_MT_MAJOR_TYPE = mf_guid::make(1);
inline constexpr GUID MF_MT_SUBTYPE = mf_guid::make(2);
inline constexpr GUID MF_MT_MPEG2_PROFILE = mf_guid::make(3);
inline constexpr GUID MF_MT_INTERLACE_MODE = mf_guid::make(4);
inline constexpr GUID MF_MT_FRAME_SIZE = mf_guid::make(5);
inline constexpr GUID MF_MT_FRAME_RATE = mf_guid::make(6);
inline constexpr GUID MF_MT_AVG_BITRATE = mf_guid::make(7);
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = mf_guid::make(8);
inline constexpr GUID MF_MT_DEFAULT_STRIDE = mf_guid::make(9);
inline constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = mf_guid::make(10);
inline constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = mf_guid::make(11);
inline constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = mf_guid::make(12);
inline constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = mf_guid::make(13);
inline constexpr GUID MF_SINK_WRITER_DISABLE_THROTTLING = mf_guid::make(14);
// Frames from key frame to key frame of an H.264 output type; absent or 0: two seconds' worth.
inline constexpr GUID MF_MT_MAX_KEYFRAME_SPACING = mf_guid::make(15);
inline constexpr GUID MFMediaType_Video = mf_guid::make(20);
inline constexpr GUID MFMediaType_Audio = mf_guid::make(21);
inline constexpr GUID MFVideoFormat_H264 = mf_guid::make(30);
inline constexpr GUID MFVideoFormat_RGB32 = mf_guid::make(31);
inline constexpr GUID MFAudioFormat_AAC = mf_guid::make(32);
inline constexpr GUID MFAudioFormat_PCM = mf_guid::make(33);

constexpr UINT32 eAVEncH264VProfile_Base = 66;
constexpr UINT32 eAVEncH264VProfile_Main = 77;
constexpr UINT32 eAVEncH264VProfile_High = 100;
constexpr UINT32 MFVideoInterlace_Progressive = 2;
constexpr UINT32 MFVideoInterlace_FieldInterleavedUpperFirst = 3;
constexpr UINT32 MFVideoInterlace_FieldInterleavedLowerFirst = 4;

constexpr DWORD MF_VERSION = 0x00020070;
constexpr DWORD MFSTARTUP_FULL = 0;

constexpr HRESULT MF_E_INVALIDREQUEST = hresult(0xC00D36B2u);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = hresult(0xC00D36B3u);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = hresult(0xC00D36B4u);
constexpr HRESULT MF_E_NOTACCEPTING = hresult(0xC00D36B5u);
constexpr HRESULT MF_E_NOT_INITIALIZED = hresult(0xC00D36B6u);
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = hresult(0xC00D36C4u);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = hresult(0xC00D36E6u);
constexpr HRESULT MF_E_BUFFERTOOSMALL = hresult(0xC00D36B1u);
constexpr HRESULT MF_E_SINK_NO_STREAMS = hresult(0xC00D4A45u);

class IMFAttributes : public IUnknown {
public:
  HRESULT SetUINT32(const GUID& key, UINT32 value);
  HRESULT SetUINT64(const GUID& key, UINT64 value);
  HRESULT SetGUID(const GUID& key, const GUID& value);
  // MF_E_ATTRIBUTENOTFOUND when absent or of another type.
  HRESULT GetUINT32(const GUID& key, UINT32* value) const;
  HRESULT GetUINT64(const GUID& key, UINT64* value) const;
  HRESULT GetGUID(const GUID& key, GUID* value) const;
  UINT32 GetCount() const { return static_cast<UINT32>(items_.size()); }

private:
  std::map<GUID, std::variant<UINT32, UINT64, GUID>, GuidLess> items_;
};

class IMFMediaType : public IMFAttributes {};

// A byte buffer with a current length.
class IMFMediaBuffer : public IUnknown {
public:
  explicit IMFMediaBuffer(DWORD max_length);
  HRESULT Lock(BYTE** buffer, DWORD* max_length, DWORD* current_length);
  HRESULT Unlock();
  HRESULT GetCurrentLength(DWORD* length) const;
  // E_INVALIDARG past the buffer's size.
  HRESULT SetCurrentLength(DWORD length);
  HRESULT GetMaxLength(DWORD* length) const;

private:
  std::unique_ptr<BYTE[]> bytes_;
  DWORD max_ = 0;
  DWORD current_ = 0;
  bool locked_ = false;
};

// Buffers with a time and a duration, both in 100-nanosecond units.
class IMFSample : public IUnknown {
public:
  HRESULT AddBuffer(IMFMediaBuffer* buffer);
  HRESULT GetBufferCount(DWORD* count) const;
  HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) const;
  HRESULT SetSampleTime(LONGLONG time);
  HRESULT GetSampleTime(LONGLONG* time) const;
  HRESULT SetSampleDuration(LONGLONG duration);
  HRESULT GetSampleDuration(LONGLONG* duration) const;

private:
  std::vector<com_ptr<IMFMediaBuffer>> buffers_;
  std::optional<LONGLONG> time_;
  std::optional<LONGLONG> duration_;
};

class IMFSinkWriter : public IUnknown {
public:
  // An output type: H.264 or AAC. MF_E_INVALIDMEDIATYPE for anything else
  // or for missing or zero sizes, rates and channel counts.
  virtual HRESULT AddStream(IMFMediaType* target_type, DWORD* stream_index) = 0;
  // The input type (RGB32 for H.264, 16-bit PCM for AAC); opens the encoder.
  virtual HRESULT SetInputMediaType(DWORD stream_index, IMFMediaType* input_type, IMFAttributes* encoding) = 0;
  virtual HRESULT BeginWriting() = 0;
  virtual HRESULT WriteSample(DWORD stream_index, IMFSample* sample) = 0;
  // Drops samples taken but not yet encoded (audio short of a whole
  // encoder frame).
  virtual HRESULT Flush(DWORD stream_index) = 0;
  // Drains the encoders and completes the file.
  virtual HRESULT Finalize() = 0;
};

HRESULT MFStartup(DWORD version, DWORD flags = MFSTARTUP_FULL);
HRESULT MFShutdown();
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initial_size);
HRESULT MFCreateMediaType(IMFMediaType** type);
HRESULT MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer** buffer);
HRESULT MFCreateSample(IMFSample** sample);
HRESULT MFCopyImage(BYTE* destination, LONG destination_stride, const BYTE* source, LONG source_stride,
                    DWORD width_in_bytes, DWORD lines);
// `url` is a path or an rtmp://, rtmps://, srt:// or udp:// address; no byte
// stream is supported (E_INVALIDARG).
HRESULT MFCreateSinkWriterFromURL(const WCHAR* url, IUnknown* byte_stream, IMFAttributes* attributes,
                                  IMFSinkWriter** writer);
// Why the calling thread's last failed MFCreateSinkWriterFromURL ("Cannot open
// rtmp://...: Connection refused") or refused WriteSample ("Broken pipe")
// failed; empty after a successful open.
std::string sink_writer_error();

// The two 32-bit halves of a 64-bit attribute (size: width high; ratio:
// numerator high).
HRESULT MFSetAttributeSize(IMFAttributes* attributes, const GUID& key, UINT32 width, UINT32 height);
HRESULT MFSetAttributeRatio(IMFAttributes* attributes, const GUID& key, UINT32 numerator, UINT32 denominator);
HRESULT MFGetAttributeSize(const IMFAttributes* attributes, const GUID& key, UINT32* width, UINT32* height);
HRESULT MFGetAttributeRatio(const IMFAttributes* attributes, const GUID& key, UINT32* numerator, UINT32* denominator);

} // namespace ostrel::platform
