/*
 * Makes a clip whose white flashes and beeps coincide, records it playing on a box in a rendered
 * scene, and measures how far beeps and flashes have drifted apart in the recording. record_clip
 * has make_path build the player and the streamer, puts a recording filter on the camera's pipe,
 * draws at each asked rate in turn and returns when each stretch began. offsets_by_segment needs
 * those starts and the finished file, so it runs after record_clip has returned. BusyMachine
 * stands apart: it narrows the processors of the thread that builds it, so it has to exist before
 * the threads it should slow down.
 */
#include "clip_recording.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "av_marks.h"
#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/graph/material_properties.h"
#include "backend/graph/primitive_meshes.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_impl.h"
#include "capture/pipe_filter_outputs.h"
#include "media/media_manager.h"
#include "media/video_reader_wrap.h"
#include "mp4_decode.h"

namespace clip_test {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

void make_flash_beep_clip(const std::string& program, const std::string& path, int seconds) {
  // The picture filter names the time T, the sound's t.
  const std::string within = "(mod(%1\\,1)\\," + std::to_string(static_cast<double>(flash_us) / 1e6) + ")";
  // Puts the filter's own time variable into the test: for t it gives lt(mod(t\,1)\,0.400000),
  // true at 2.3 s and false at 2.5 s. The commas carry a backslash because a bare one would end
  // the filter in ffmpeg's graph syntax.
  const auto lit = [&](const char* time) { return "lt" + std::string(within).replace(within.find("%1"), 2, time); };
  const std::string beep = "if(" + lit("t") + "\\,0.5*sin(2*PI*1000*t)\\,0)";
  const std::string length = std::to_string(seconds);
  // Without B-frames (-bf 0) the pictures are stored in the order they are shown, and PCM leaves
  // the beep's edges where the expression put them. The beep is given twice, once for each stereo
  // channel.
  const std::string cmd =
      program + " -nostdin -hide_banner -loglevel error -y -f lavfi -i \"color=c=black:s=320x240:r=30:d=" + length +
      ",format=yuv420p,geq=lum='if(" + lit("T") + "\\,235\\,16)':cb=128:cr=128\" -f lavfi -i \"aevalsrc='" + beep +
      "|" + beep + "':s=48000:d=" + length +
      "\" -c:v libx264 -preset veryfast -bf 0 -g 15 -pix_fmt yuv420p -c:a pcm_s16le '" + path + "'";
  if (std::system(cmd.c_str()) != 0) {
    throw std::runtime_error("cannot make the clip: " + cmd);
  }
}

// Takes the recorder over: it is moved into the pipe, so a caller that has to start or stop it
// later must keep a raw pointer taken before the call.
void add_recorded_camera(backend::RendererImpl& renderer, const utils::ImgSize& camera_size, float camera_z,
                         const utils::ImgSize& screen_size, std::unique_ptr<backend::Filter> recorder) {
  auto camera = renderer.camera_service().create();
  camera.object.dimension = camera_size;
  camera.object.position = {0.0f, 0.0f, camera_z};
  camera.object.front_vector = {0.0f, 0.0f, 1.0f};
  auto light = renderer.light_service().create();
  light.object.color = {1.0f, 1.0f, 1.0f};
  light.object.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  light.object.direction = {0.0f, 0.0f, 1.0f};
  light.object.shadow_enabled = false;
  auto screen = renderer.screen_service().create();
  screen.object.width = static_cast<float>(screen_size.width);
  screen.object.height = static_cast<float>(screen_size.height);
  auto pipe = renderer.pipe_service().create();
  pipe.object.set_camera(camera.object);
  pipe.object.set_screen(screen.object);
  pipe.object.add_filter(std::move(recorder));
}

// Keeps the first `cores` processors of the caller's mask: with 2, 3 and 6 allowed and cores = 2
// it keeps 2 and 3 and starts four spinners. When fewer are allowed than asked for, all of them
// stay. The old mask is read first, for the destructor to put back.
BusyMachine::BusyMachine(int cores) {
  ::sched_getaffinity(0, sizeof before_, &before_);
  cpu_set_t few;
  CPU_ZERO(&few);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < cores; ++c) {
    if (CPU_ISSET(c, &before_)) {
      CPU_SET(c, &few);
      ++n;
    }
  }
  ::sched_setaffinity(0, sizeof few, &few);
  // Started only once the mask is narrowed: on Linux a new thread inherits its creator's mask, and
  // that alone holds the spinners on these cores.
  for (int k = 0; k < 2 * cores; ++k) {
    spinners_.emplace_back([this] {
      while (!stop_) {
      }
    });
  }
}

// The flag goes up before the joins, or the first join would never return. Only the calling thread
// gets its old mask back, so the object should end on the thread that built it.
BusyMachine::~BusyMachine() {
  stop_ = true;
  for (std::thread& t : spinners_) {
    t.join();
  }
  ::sched_setaffinity(0, sizeof before_, &before_);
}

ClipPath plain_path(const std::string& clip, const kelvo::win::WriterInfo& info) {
  auto manager = std::make_shared<media::MediaManager>(2);
  ClipPath path;
  path.player = manager->create_media_player(
      std::shared_ptr<media::IMediaSource>(media::create_media_source_from_file(clip, utils::pixel::rgba8)));
  // The sound is checked here because source 0 is fetched below without another look.
  if (!path.player || path.player->audio_source_count() < 1) {
    throw std::runtime_error("the clip does not play: " + clip);
  }
  path.streamer = manager->create_media_streamer(kelvo::create_file_media_sink(info.path, info.video, info.audio));
  // The player's sound reaches the recording through the mixer, at the sound's own pace, and a splitter.
  const media::AudioFormat format = media::common_audio_format();
  // Each buffer is one stage's output and the next one's input: player to played, mixer to mixed,
  // splitter to recorded, which the streamer's sink 0 reads.
  auto played = std::make_shared<media::AudioLockBuffer>(5);
  auto mixed = std::make_shared<media::AudioLockBuffer>(5);
  auto recorded = std::make_shared<media::AudioLockBuffer>(10);
  path.player->get_audio_source(0)->set_output(played);
  auto mixer = manager->create_audio_mixer(mixed, format);
  mixer->add_input(played, format);
  auto splitter = manager->create_audio_splitter(mixed, format);
  splitter->add_output(recorded, format);
  path.streamer->set_audio_sink_flag(0, 1);
  path.streamer->get_audio_sink(0)->set_buffer(recorded);
  // A shared_ptr<void> made from a typed one still runs the right deleter, so the tuple is
  // destroyed properly though ClipPath does not know its type.
  path.keep = std::make_shared<std::tuple<std::shared_ptr<media::MediaManager>, std::shared_ptr<media::AudioMixer>,
                                          std::shared_ptr<media::AudioSplitter>>>(manager, mixer, splitter);
  return path;
}

std::vector<std::int64_t> record_clip(const ClipRecording& o, std::vector<double>* reached) {
  auto device = backend::create_device();
  const auto context = device->create_immediate_context();
  const kelvo::win::WriterInfo info{o.path, mp4_test::video_info(o.width, o.height), {mp4_test::audio_info()}};
  ClipPath path = o.make_path(o.clip, info);
  const std::shared_ptr<media::IMediaPlayer>& player = path.player;
  const std::shared_ptr<media::IMediaStreamer>& streamer = path.streamer;
  // A make_path given by the caller may hand back anything, so the pointers and the video source
  // are checked again before the scene uses them.
  if (!player || player->video_source_count() < 1 || !streamer) {
    throw std::runtime_error("the clip does not play: " + o.clip);
  }

  {
    backend::RendererImpl renderer(*device, o.resources + "/materials.json");
    auto recorder = std::make_unique<kelvo::RecordFilter>(streamer, info);
    // Fetched before the move below empties the unique_ptr; start and stop go through it while the
    // pipe owns the filter.
    kelvo::RecordFilter* filter = recorder.get();
    add_recorded_camera(renderer, {o.width, o.height}, -3.0f, {o.width, o.height}, std::move(recorder));

    // The clip on the face of a box that fills the camera's view.
    auto video = renderer.video_player_service().create();
    video.object.set_media_player(player);
    video.object.set_texture_update(true);
    const auto texture = video.object.allocate_texture();
    if (!texture) {
      throw std::runtime_error("no texture for the clip");
    }
    backend::Material material("default", "clip", 1);
    backend::material::set_ambient(material.properties, {0.2f, 0.2f, 0.2f, 1.0f});
    backend::material::set_diffuse(material.properties, {0.8f, 0.8f, 0.8f, 1.0f});
    backend::material::set_specular(material.properties, {0.0f, 0.0f, 0.0f, 1.0f});
    backend::material::set_diffuse_texture(material.properties, texture);
    backend::material::set_texture_sampler(material.properties, texture, context->create_sampler({}));
    const auto box = backend::make_box_mesh(*context, {2.0f, 2.0f, 2.0f}, {1, 1, 1});
    const auto frame = [&] {
      renderer.push_material(material);
      renderer.push_instance(backend::Instance{});
      renderer.push_mesh(box);
      renderer.render();
    };

    player->play();
    filter->start({});
    const auto opened = Clock::now();
    // Frames are drawn during the wait because the recorder gets its pictures from the pipe. The
    // loop also ends after ten seconds, hence the second look at is_playing below.
    while (!streamer->is_playing() && Clock::now() - opened < std::chrono::seconds(10)) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!streamer->is_playing()) {
      throw std::runtime_error("the recording does not start");
    }
    const auto start = Clock::now();
    std::vector<std::int64_t> starts;
    // When the next frame is due; it runs on from one rate to the next. At 30 a second over
    // 4,000,000 µs the interval is 33,333 µs, so the frame due at 3,999,960 still belongs to the
    // segment and the next one begins at 4,033,293 at the earliest.
    auto next = start;
    for (const int rate : o.rates) {
      starts.push_back(std::chrono::duration_cast<std::chrono::microseconds>(next - start).count());
      const auto begun = Clock::now();
      const auto end = next + std::chrono::microseconds(o.segment_us);
      int drawn = 0;
      // Whole microseconds, rounded down: 11 a second gives 90,909. A rate must be above zero.
      const auto interval = std::chrono::microseconds(1'000'000 / rate);
      while (next < end) {
        if (o.gpu_bound) {
          // The GPU's work of each frame takes the interval, as a scene too heavy for it does; the renderer
          // records the next frame meanwhile, as far ahead as its frames in flight let it.
          const auto hold = device->create_deferred_context();
          hold->begin();
          hold->end();
          hold->submit_with_callback([interval] { std::this_thread::sleep_for(interval); });
          frame();
          next = Clock::now();
        } else {
          std::this_thread::sleep_until(next);
          frame();
          // A frame that took longer than its interval is not made up for.
          next = std::max(next + interval, Clock::now());
        }
        ++drawn;
      }
      // Divided by the time that really passed, not by segment_us, so a machine that falls behind
      // shows as a lower rate.
      if (reached) {
        reached->push_back(drawn / std::chrono::duration<double>(Clock::now() - begun).count());
      }
    }
    // The pictures still on their way (the pipe's copy, the read-back) arrive with the next frames.
    for (int k = 0; k < 3; ++k) {
      frame();
    }
    // The GPU's work ends first, then the pause gives other threads time to pass the last pictures
    // on, and only then does the filter stop. The second wait comes before the renderer is
    // destroyed.
    renderer.render_system().wait_submitted();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    filter->stop();
    player->stop();
    renderer.render_system().wait_submitted();
    return starts;
  }
}

SegmentOffsets offsets_by_segment(const std::string& path, const std::vector<std::int64_t>& starts_us,
                                  std::int64_t segment_us) {
  const mp4_test::Marks m = mp4_test::find_marks(path);
  SegmentOffsets out;
  out.marks = mp4_test::describe(m);
  // -1 tells a segment without a counted flash from one with no offset at all. The lead starts at
  // the lowest value so that the first offset replaces it even when negative.
  out.worst_us.assign(starts_us.size(), -1);
  out.mean_us.assign(starts_us.size(), 0);
  out.lead_us.assign(starts_us.size(), std::numeric_limits<std::int64_t>::min());
  std::vector<int> counted(starts_us.size(), 0);
  for (const std::int64_t flash : m.flashes_us) {
    // Without a single beep this stays at the maximum, so the flash counts as unpaired and never
    // reaches the addition below, which would overflow.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t beep : m.beeps_us) {
      if (std::abs(beep - flash) < std::abs(best)) {
        best = beep - flash;
      }
    }
    if (std::abs(best) > 500'000) {
      ++out.unpaired;
      continue;
    }
    // A flash is counted in the segment its beep falls in, away from the moment the rate changes.
    const std::int64_t beep = flash + best;
    for (std::size_t k = 0; k < starts_us.size(); ++k) {
      // With a segment from 4,033,293 of 4,000,000 µs, a beep counts from 4,433,293 up to, but not
      // including, 7,633,293: one flash length is left out at either end.
      if (beep >= starts_us[k] + flash_us && beep + flash_us < starts_us[k] + segment_us) {
        out.worst_us[k] = std::max(out.worst_us[k], std::abs(best));
        out.mean_us[k] += best;
        out.lead_us[k] = std::max(out.lead_us[k], best);
        ++counted[k];
      }
    }
  }
  for (std::size_t k = 0; k < starts_us.size(); ++k) {
    // An empty segment keeps a mean of 0 and is not divided by zero; its worst_us of -1 tells that
    // the 0 means nothing.
    if (counted[k] > 0) {
      out.mean_us[k] /= counted[k];
    }
  }
  return out;
}

} // namespace clip_test
