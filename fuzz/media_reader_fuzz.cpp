// Plays arbitrary bytes as a media file: open, read pictures and sound, rewind, read again. A refusal is an
// exception, never a crash. The bytes go to an in-memory file that FFmpeg opens by path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "media/video_reader_wrap.h"

namespace {

const std::string& memory_file() {
  static const std::string path = [] {
    const int fd = ::memfd_create("media_reader_fuzz", 0);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void write_input(const std::uint8_t* data, std::size_t size) {
  const int fd = std::stoi(memory_file().substr(memory_file().rfind('/') + 1));
  if (::ftruncate(fd, 0) != 0) {
    return;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void read_some(ostrel::media::IMediaSource& source, int pictures, int sounds) {
  auto video = source.get_video_stream(0);
  (void)video->frame_size();
  (void)video->duration();
  (void)video->frame_count();
  (void)video->frame_rate();
  for (int i = 0; i < pictures && video->read_frame().status == 0; ++i) {
  }
  for (int a = 0; a < source.audio_stream_count(); ++a) {
    auto audio = source.get_audio_stream(static_cast<unsigned>(a));
    try {
      (void)audio->audio_format();
    } catch (const std::exception&) {
    }
    for (int i = 0; i < sounds && audio->read_frame().status == 0; ++i) {
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_input(data, size);
  try {
    auto source = ostrel::media::create_media_source_from_file(memory_file(), ostrel::utils::pixel::rgba8);
    source->set_state(0);
    read_some(*source, 30, 60);
    source->set_state(2);
    source->set_state(0);
    read_some(*source, 2, 2);
  } catch (const std::exception&) {
  }
  return 0;
}
