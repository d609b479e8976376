/*
 * Finds out how much of a recording is lost when its process is killed. record_scene_killed starts
 * the recorder program with the arguments that parse_scene_arguments reads back, follows the marks
 * it reports through a pipe, kills it and decodes what the file holds. record_scene, run in the
 * child, paints the time since a shared epoch as stripes on a box in every frame, and
 * read_scene_mark turns a decoded picture back into that time. The loss is the time of the kill
 * minus the newest mark still legible, so both processes must count from the same epoch on the
 * same clock.
 */
#include "scene_kill.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/graph/material_properties.h"
#include "backend/graph/primitive_meshes.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_impl.h"
#include "capture/pipe_filter_outputs.h"
#include "clip_recording.h"
#include "media/media_manager.h"
#include "mp4_decode.h"

namespace clip_test {

using namespace ostrel;

namespace {

// The stripes across the face: white and black to read the others by at each end, and the mark's bits
// (milliseconds, the highest first) between them.
constexpr int mark_bits = 22;
// 26 stripes, 208 texels across. The 22 bits of milliseconds last for 4,194,304 ms, about 70
// minutes, after which marks start again from zero.
constexpr int stripes = mark_bits + 4;
// Texels a stripe: the texture is magnified with filtering, which blurs only the stripes' edges then.
constexpr int stripe_texels = 8;

// The steady clock is shared by the processes of one machine, so a time taken in the parent can be
// compared with a mark made in the child.
std::int64_t steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Stripe 2 holds bit 21 and stripe 23 bit 0. A mark of 5 ms (binary 101) therefore lights stripes
// 21 and 23 and leaves 22 dark, besides the fixed ones at the ends.
bool stripe_lit(int stripe, std::int64_t mark_ms) {
  if (stripe == 0 || stripe == stripes - 1) {
    return true;
  }
  if (stripe == 1 || stripe == stripes - 2) {
    return false;
  }
  return ((mark_ms >> (mark_bits - 1 - (stripe - 2))) & 1) != 0;
}

utils::Image mark_image(std::int64_t mark_ms) {
  utils::Image img(utils::ImgSize{stripes * stripe_texels, 1}, utils::pixel::rgba8);
  for (int x = 0; x < stripes * stripe_texels; ++x) {
    std::uint8_t* p = img.data.data() + 4 * x;
    p[0] = p[1] = p[2] = stripe_lit(x / stripe_texels, mark_ms) ? 255 : 0;
    p[3] = 255;
  }
  return img;
}

// The editor's "HD Ready, 1280x720, 30 FPS" recording.
kelvo::win::WriterInfo editor_settings(const std::string& path) {
  media::VideoInfo v = mp4_test::video_info(1280, 720, 30);
  v.bit_rate = 6'500'000;
  v.reserved = 15;
  return {path, v, {mp4_test::audio_info()}};
}

} // namespace

// Returns the mark in microseconds, or nothing when the face is too small, too flat in contrast or
// has a stripe that is neither light nor dark. A caller has to treat an empty result as an
// unreadable picture, not as time zero.
std::optional<std::int64_t> read_scene_mark(const utils::Image& rgb) {
  // The face is seen whole in the middle of the picture, its stripes across the middle column, the texture's
  // first at the bottom; the lit ends of them first and last.
  const std::uint64_t x = rgb.meta.size.width / 2;
  const auto level = [&](std::uint64_t y) {
    const auto p = mp4_test::rgb_at(rgb, x, y);
    return (p[0] + p[1] + p[2]) / 3;
  };
  // The outermost stripes are lit, so the first and last bright rows bound the face. In a wholly
  // dark picture top runs to the height, bottom stays there, and the size check below rejects it.
  std::uint64_t top = 0, bottom = rgb.meta.size.height;
  while (top < rgb.meta.size.height && level(top) < 128) {
    ++top;
  }
  while (bottom > top && level(bottom - 1) < 128) {
    --bottom;
  }
  if (bottom - top < 4 * stripes) {
    return std::nullopt;
  }
  // Samples the middle of stripe k, counted from the bottom. On a face 260 rows high a stripe has
  // 10 rows; stripe 0 is read 5 rows above the lowest and stripe 25 is read 255 above it, still
  // inside the face.
  const auto stripe = [&](int k) {
    return level(bottom - 1 - (2 * static_cast<std::uint64_t>(k) + 1) * (bottom - top) / (2 * stripes));
  };
  // The darker of the lit references and the brighter of the dark ones, so that uneven light
  // across the face narrows the range instead of shifting it.
  const int lit = std::min(stripe(0), stripe(stripes - 1));
  const int dark = std::max(stripe(1), stripe(stripes - 2));
  if (lit - dark < 60) {
    return std::nullopt;
  }
  std::int64_t ms = 0;
  for (int k = 2; k < stripes - 2; ++k) {
    // With lit = 240 and dark = 20, values from 76 to 184 are refused; 75 and below read as 0, 185
    // and above as 1.
    const int v = stripe(k);
    // A stripe between the two (a blend of two pictures) does not read.
    if (v > dark + (lit - dark) / 4 && v < lit - (lit - dark) / 4) {
      return std::nullopt;
    }
    ms = (ms << 1) | (2 * v > lit + dark ? 1 : 0);
  }
  return ms * 1000;
}

// Draws until until_us after the epoch, or without that limit when it is zero or less. `drawn` may
// be null; otherwise it is called on this thread after each frame, though not for those drawn
// while the recording opens.
void record_scene(const SceneRecording& o, std::int64_t until_us, void (*drawn)(std::int64_t mark_us)) {
  auto device = backend::create_device();
  const auto context = device->create_immediate_context();
  media::MediaManager manager(2);
  const kelvo::win::WriterInfo info = editor_settings(o.path);
  auto streamer = manager.create_media_streamer(kelvo::create_file_media_sink(o.path, info.video, info.audio));
  // The sound of the editor's mix, silence here, reaches the recording at its own pace.
  auto sound = std::make_shared<media::AudioLockBuffer>(10);
  streamer->set_audio_sink_flag(0, 1);
  streamer->get_audio_sink(0)->set_buffer(sound);

  backend::RendererImpl renderer(*device, o.resources + "/materials.json");
  auto recorder = std::make_unique<kelvo::RecordFilter>(streamer, info);
  kelvo::RecordFilter* filter = recorder.get();
  // The editor's camera, drawn at the size its screen and the recording need, at most 1080p; far enough that
  // the box's face is seen whole.
  add_recorded_camera(renderer, {1920, 1080}, -8.0f, {o.screen_width, o.screen_height}, std::move(recorder));

  backend::TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = utils::ImageMetaData(utils::ImgSize{stripes * stripe_texels, 1}, utils::pixel::rgba8, {});
  desc.target = backend::texture::target_type::texture_2D;
  desc.samples = backend::texture::sample_bits::one;
  const auto texture = context->create_texture("Scene Mark", desc, false);
  backend::Material material("default", "mark", 1);
  backend::material::set_ambient(material.properties, {1.0f, 1.0f, 1.0f, 1.0f});
  backend::material::set_diffuse(material.properties, {1.0f, 1.0f, 1.0f, 1.0f});
  backend::material::set_specular(material.properties, {0.0f, 0.0f, 0.0f, 1.0f});
  backend::material::set_diffuse_texture(material.properties, texture);
  backend::material::set_texture_sampler(material.properties, texture, context->create_sampler({}));
  const auto box = backend::make_box_mesh(*context, {2.0f, 2.0f, 2.0f}, {1, 1, 1});
  const auto frame = [&] {
    // Cut to whole milliseconds because the stripes hold no more: 1,234,567 µs becomes 1,234,000
    // and is painted as 1234. The mark reported and the mark read back from the file can then be
    // equal.
    const std::int64_t mark = (steady_us() - o.epoch_us) / 1000 * 1000;
    context->update_texture(texture, mark_image(mark / 1000));
    renderer.push_material(material);
    renderer.push_instance(backend::Instance{});
    renderer.push_mesh(box);
    renderer.render();
    return mark;
  };

  filter->start({});
  const auto opened = std::chrono::steady_clock::now();
  while (!streamer->is_playing() && std::chrono::steady_clock::now() - opened < std::chrono::seconds(10)) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checked before the sound thread exists: leaving by a throw with a std::thread still joinable
  // would end the process.
  if (!streamer->is_playing()) {
    throw std::runtime_error("the recording does not start");
  }
  std::atomic<bool> done{false};
  std::thread mix([&] {
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t first = 0; !done; first += 1024) {
      // A block is pushed when its last sample is due, the first after 21,333 µs and the second
      // after 42,666. Counting from the start each time keeps the rounding and late wake-ups from
      // adding up.
      std::this_thread::sleep_until(start + std::chrono::microseconds((first + 1024) * 1'000'000 / 48'000));
      sound->push(mp4_test::tone_frame(static_cast<std::uint64_t>(first), 1024, 0.0, 0));
    }
  });
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  // steady_us counts from the steady clock's own zero, so the same number makes a valid time point
  // here.
  const auto epoch = Clock::time_point(std::chrono::microseconds(o.epoch_us));
  for (std::size_t k = 0; k < o.rates.size(); ++k) {
    // The last rate has no end of its own; it goes on until until_us or until the process is
    // killed, whatever its for_us says.
    const bool last = k + 1 == o.rates.size();
    const auto end = next + std::chrono::microseconds(o.rates[k].for_us);
    while ((last || next < end) && (until_us <= 0 || next < epoch + std::chrono::microseconds(until_us))) {
      std::this_thread::sleep_until(next);
      const std::int64_t mark = frame();
      if (drawn) {
        drawn(mark);
      }
      // A frame that took longer than its interval is not made up for.
      next = std::max(next + std::chrono::microseconds(static_cast<std::int64_t>(1e6 / o.rates[k].fps)), Clock::now());
    }
  }
  // The sound thread uses this function's locals by reference, so it must be joined before they
  // go.
  done = true;
  mix.join();
  renderer.render_system().wait_submitted();
  filter->stop();
  renderer.render_system().wait_submitted();
}

// The order must match parse_scene_arguments: five fixed values, then one fps:for_us for each
// rate, such as 30.000000:4000000.
std::vector<std::string> scene_arguments(const SceneRecording& o) {
  std::vector<std::string> args{o.path, o.resources, std::to_string(o.screen_width), std::to_string(o.screen_height),
                                std::to_string(o.epoch_us)};
  for (const SceneRate& r : o.rates) {
    args.push_back(std::to_string(r.fps) + ":" + std::to_string(r.for_us));
  }
  return args;
}

SceneRecording parse_scene_arguments(int argc, char** argv) {
  // Seven with the program's name: five fixed values and at least one rate.
  if (argc < 7) {
    throw std::invalid_argument("usage: path resources screen_width screen_height epoch_us fps:for_us...");
  }
  SceneRecording o;
  o.path = argv[1];
  o.resources = argv[2];
  o.screen_width = static_cast<std::uint32_t>(std::stoul(argv[3]));
  o.screen_height = static_cast<std::uint32_t>(std::stoul(argv[4]));
  o.epoch_us = std::stoll(argv[5]);
  // Drops any rates the struct starts with, so that only those from the command line are drawn.
  o.rates.clear();
  for (int k = 6; k < argc; ++k) {
    const std::string rate = argv[k];
    const std::size_t colon = rate.find(':');
    if (colon == std::string::npos) {
      throw std::invalid_argument("a rate is fps:for_us, not " + rate);
    }
    o.rates.push_back({std::stod(rate.substr(0, colon)), std::stoll(rate.substr(colon + 1))});
  }
  return o;
}

// Failures come back in `failure` rather than as exceptions from the decoding. kill_at_us counts
// from the first mark reported, not from the start of the program, so a slow start does not
// shorten the recording.
SceneKill record_scene_killed(const std::string& program, SceneRecording options, std::int64_t kill_at_us,
                              std::int64_t delay_us) {
  SceneKill out;
  // Replaces whatever epoch the caller set, and must come before the arguments are written out,
  // since they carry it to the child.
  options.epoch_us = steady_us();
  int fds[2];
  if (::pipe(fds) != 0) {
    out.failure = "no pipe";
    return out;
  }
  std::vector<std::string> args = scene_arguments(options);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change from here on. All of this is
  // built before the fork, leaving the child little more to do than rearrange descriptors and
  // exec.
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    out.failure = "no child";
    return out;
  }
  if (child == 0) {
    ::close(fds[0]);
    // The marks go to descriptor 3: standard output carries the writer's own lines.
    if (fds[1] != 3) {
      ::dup2(fds[1], 3);
      ::close(fds[1]);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The child writes one line per frame drawn: "drawn <mark in µs>".
  std::string line;
  std::deque<std::int64_t> recent;
  char c = 0;
  // Ends when the child closes its side. If the exec failed, the child leaves with 127 and the
  // failure below shows the raw wait status, 32512.
  while (::read(fds[0], &c, 1) == 1) {
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (line.rfind("drawn ", 0) == 0) {
      const std::int64_t mark = std::stoll(line.substr(6));
      // A negative value means no mark yet, so the shift happens once: with kill_at_us = 5,000,000
      // and a first mark of 1,200,000, the kill is due from mark 6,200,000 on.
      if (out.last_drawn_us < 0) {
        kill_at_us += mark;
      }
      out.last_drawn_us = mark;
      recent.push_back(mark);
      // Keeps the marks of the last second, whose number is taken as the frame rate. The one just
      // pushed always stays, so front() never meets an empty queue.
      while (recent.front() < mark - 1'000'000) {
        recent.pop_front();
      }
      if (mark >= kill_at_us) {
        // Moves the kill to a chosen moment after the frame. The child goes on drawing meanwhile,
        // but its lines are no longer read, so last_drawn_us stays at the mark that set off the
        // kill.
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        ::kill(child, SIGKILL);
        out.killed_at_us = steady_us() - options.epoch_us;
        out.fps_before_kill = static_cast<double>(recent.size());
        break;
      }
    }
    line.clear();
  }
  ::close(fds[0]);
  // Waiting makes sure the child is gone, and no longer writing, before the file is decoded.
  int status = 0;
  ::waitpid(child, &status, 0);
  if (out.killed_at_us < 0) {
    out.failure = "the recorder ended before the kill (status " + std::to_string(status) + ")";
    return out;
  }
  try {
    const mp4_test::Decoded d = mp4_test::decode(options.path);
    out.pictures = d.pictures.size();
    // Searched from the end because the last pictures may not read; the newest legible one counts.
    for (auto it = d.pictures.rbegin(); it != d.pictures.rend(); ++it) {
      if (const auto mark = read_scene_mark(*it)) {
        out.last_mark_us = *mark;
        break;
      }
    }
  } catch (const std::exception& e) {
    out.failure = std::string("the file does not open: ") + e.what();
    return out;
  }
  if (out.last_mark_us < 0) {
    out.failure = "no picture of the file carries a mark (" + std::to_string(out.pictures) + " pictures)";
    return out;
  }
  // Killed at 6,250,000 with a last mark of 5,900,000, the recording has lost 350,000 µs.
  out.lost_us = out.killed_at_us - out.last_mark_us;
  return out;
}

} // namespace clip_test
