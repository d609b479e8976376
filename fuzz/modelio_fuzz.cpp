// The model importer over arbitrary bytes: Assimp's reader for the format the first byte picks,
// then our conversion into game objects, meshes, materials and animation tasks, which are
// played over a few progress values. The device is a checking stand-in: every upload is
// type-checked and index data must stay within the mesh's vertices.
//
// Assimp 5.2's readers crash on many malformed files (found here in its OBJ, Collada and glTF
// binary readers). Each input is first read by a helper process as the import's trial reads it
// (the parse, its faces checked, the post-processing, killed after 5 s); an input that kills it or
// runs past is counted, kept in build-fuzz/findings/modelio/ (the first few of each signal, when
// that folder exists) and not run in-process, nor is one it refuses, so the run goes on looking for
// faults of the conversion.

#include <any>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <spdlog/spdlog.h>

#include "backend/device/device_context.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/material_manager.h"
#include "engine/action_component.h"
#include "engine/scene.h"
#include "engine/skeleton_component.h"
#include "modelio/face_check.h"
#include "modelio/import_context.h"
#include "modelio/logger.h"
#include "modelio/scene_importer.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

class CheckingContext final : public IDeviceContext<0> {
public:
  std::shared_ptr<Mesh> create_mesh(Mesh::DrawMode mode) override {
    auto mesh = std::make_shared<Mesh>(++next_id_, mode);
    vertices_[mesh->id] = 0;
    return mesh;
  }

  void update_attribute(const std::uint32_t& mesh, std::any data, std::uint32_t kind, std::uint32_t component_size,
                        std::uint32_t element_size, std::uint32_t location) override {
    require(vertices_.contains(mesh) && component_size == 4);
    const std::size_t n = element_size / component_size;
    std::size_t count = 0;
    if (kind == 0) {
      count = n == 2 ? size_of<float, 2>(data) : n == 3 ? size_of<float, 3>(data) : size_of<float, 4>(data);
    } else {
      require(kind == 1 && n == 4);
      count = size_of<std::uint32_t, 4>(data);
    }
    if (location == 0) {
      vertices_[mesh] = count;
    } else {
      require(count == vertices_[mesh]);
    }
  }

  void update_indices(const std::uint32_t& mesh, std::any data, std::uint32_t component_size,
                      std::uint32_t element_size) override {
    require(vertices_.contains(mesh) && component_size == 4 && element_size == 12);
    const auto* triangles = std::any_cast<const std::vector<std::array<std::uint32_t, 3>>*>(data);
    for (const auto& triangle : *triangles) {
      for (auto index : triangle) {
        require(index < vertices_[mesh]);
      }
    }
  }

  std::shared_ptr<Sampler> create_sampler(const SamplerDesc&) override { return nullptr; }
  void update_sampler(std::uint32_t, const SamplerDesc&) override {}
  std::uint32_t index_count(std::uint32_t) override { return 0; }
  std::uint32_t primitive_count(std::uint32_t) override { return 0; }
  std::shared_ptr<Texture> create_texture(const std::string&, const TextureDesc&, bool) override { return nullptr; }
  std::shared_ptr<Shader> create_shader(const std::string&, const ShaderDesc&) override { return nullptr; }
  std::shared_ptr<GraphicsPipeline> create_pipeline(const PipelineDesc&) override { return nullptr; }
  std::shared_ptr<IDescriptorSet> create_descriptor_set() override { return nullptr; }
  ImageList read_sub_texture(const ImageView&, Offset3, std::uint32_t, std::uint32_t, std::uint32_t) override {
    return {};
  }
  void update_cube_texture(const std::shared_ptr<Texture>&, const std::vector<utils::Image>&) override {}
  void update_texture(const std::shared_ptr<Texture>&, const utils::Image&) override {}
  void set_uniform(std::any) override {}
  void active_texture(std::uint32_t, const std::shared_ptr<Texture>&) override {}
  void bind_sampler(std::uint32_t, const std::shared_ptr<Sampler>&) override {}
  void bind_descriptor_set(std::int32_t, const std::shared_ptr<IDescriptorSet>&) override {}
  void draw_mesh_range(const std::uint32_t&, std::uint32_t, std::uint32_t) override {}
  void draw_mesh(const std::uint32_t&) override {}
  std::optional<std::uint32_t> try_draw_mesh(const std::uint32_t&) override { return std::nullopt; }
  void set_scissor(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void custom_task(const std::function<void()>&) override {}
  void read_attribute(const std::uint32_t&, std::any, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t) override {}
  void read_indices(const std::uint32_t&, std::any, std::uint32_t, std::uint32_t) override {}
  ImageList read_image_view(const ImageView&) override { return {}; }
  bool copy_image_view(const ImageView&, const ImageView&) override { return false; }

private:
  static void require(bool condition) {
    if (!condition) {
      std::abort();
    }
  }
  // A wrong element type is a bad any cast: the fuzzer sees it as an uncaught exception.
  template <class T, std::size_t N> static std::size_t size_of(const std::any& data) {
    return std::any_cast<const std::vector<std::array<T, N>>*>(data)->size();
  }

  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, std::size_t> vertices_;
};

// The post-processing steps fault on small changes of PLY, OFF and AC files as well.
const char* const hints[] = {"obj", "gltf", "dae", "glb", "ply", "off", "ac"};

// Moves all `size` bytes through `io` (::read or ::write), resuming after signals.
template <class Byte, class Io> bool transfer_all(Io io, int fd, Byte* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = io(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) { return transfer_all(::read, fd, static_cast<char*>(data), size); }

bool write_all(int fd, const void* data, std::size_t size) {
  return transfer_all(::write, fd, static_cast<const char*>(data), size);
}

// What ReaderHelper::check answers for a model the read refused.
constexpr int refused_read = -2;

// A process that reads each model it is sent with Assimp and answers one byte.
class ReaderHelper {
public:
  ~ReaderHelper() { stop(); }

  // 0 when Assimp read the model and lived, refused_read when the read refused it (the editor would not
  // convert it either), else the signal that ended it; a read past the time limit is killed, SIGKILL.
  int check(const std::vector<unsigned char>& model, const std::string& hint) {
    if (pid_ <= 0 || ++served_ > 2000) {
      // A fresh helper now and then keeps Assimp's own leaks from piling up in it.
      stop();
      start();
    }
    const std::uint64_t sizes[2] = {hint.size(), model.size()};
    char answer = 0;
    if (write_all(to_, sizes, sizeof sizes) && write_all(to_, hint.data(), hint.size()) &&
        write_all(to_, model.data(), model.size())) {
      // The trial stops a read that runs on; so does this, short of libFuzzer's own timeout.
      if (!answer_within(std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
      } else if (read_all(from_, &answer, 1)) {
        return answer == 1 ? 0 : refused_read;
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(to_);
    ::close(from_);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }

private:
  // Whether the helper's answer (or its end) comes within `limit`; libFuzzer's alarm interrupts the wait.
  bool answer_within(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd ready{from_, POLLIN, 0};
      const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (n > 0) {
        return true;
      }
      if (n < 0 && errno != EINTR) {
        return true;
      }
    }
  }

  void start() {
    int down[2];
    int up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) {
      std::abort();
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      serve(down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    served_ = 0;
  }

  [[noreturn]] static void serve(int in, int out) {
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
      std::signal(sig, SIG_DFL);
    }
    std::freopen("/dev/null", "w", stderr);
    for (;;) {
      std::uint64_t sizes[2];
      if (!read_all(in, sizes, sizeof sizes)) {
        ::_exit(0);
      }
      std::string hint(sizes[0], '\0');
      std::vector<unsigned char> model(sizes[1]);
      if (!read_all(in, hint.data(), hint.size()) || !read_all(in, model.data(), model.size())) {
        ::_exit(0);
      }
      char done = 1;
      {
        // As the trial reads: the parse, its faces checked, then the editor's post-processing.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(model.data(), model.size(), 0, hint.c_str());
        if (scene != nullptr && !modelIO::trial::index_fault(*scene).empty()) {
          done = 2;
        } else if (scene != nullptr) {
          importer.ApplyPostProcessing(modelIO::ImportContext::read_flags);
        }
      }
      if (!write_all(out, &done, 1)) {
        ::_exit(0);
      }
    }
  }

  void stop() {
    if (pid_ > 0) {
      ::close(to_);
      ::close(from_);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::size_t served_ = 0;
};

ReaderHelper* helper = nullptr;
std::map<int, std::size_t> reader_crashes;

void keep_reader_crash(const std::uint8_t* data, std::size_t size, int sig) {
  const std::size_t n = reader_crashes[sig]++;
  if (n < 5) {
    std::ofstream("build-fuzz/findings/modelio/assimp-signal" + std::to_string(sig) + "-" + std::to_string(n),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
}

void report_reader_crashes() {
  for (const auto& [sig, n] : reader_crashes) {
    std::fprintf(stderr, "Assimp reader died of signal %d on %zu inputs\n", sig, n);
  }
}

} // namespace

// Assimp 5.2's readers leak on some inputs they reject (its Collada reader on a file its own
// exporter wrote, for one); those leaks are Assimp's and would end every run at once. Leaks in
// the conversion have no Assimp frame and are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  helper = new ReaderHelper();
  std::atexit(report_reader_crashes);
  spdlog::set_level(spdlog::level::off);
  ostrel::modelIO::get_logger()->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::string hint = hints[data[0] % std::size(hints)];
  std::vector<unsigned char> model(data + 1, data + size);
  if (const int sig = helper->check(model, hint); sig == refused_read) {
    return 0;
  } else if (sig != 0) {
    keep_reader_crash(data, size, sig);
    return 0;
  }
  CheckingContext context;
  MaterialManager materials;
  engine::Scene scene{{}};
  auto root = modelIO::SceneImporter::import_from_memory(model, hint, [&scene]() -> engine::Scene& { return scene; },
                                                         {}, context, materials, {});
  if (!root) {
    // A failed import adds nothing.
    if (!scene.root_objects().empty()) {
      std::abort();
    }
    return 0;
  }
  for (const auto& action : scene.collect_components<engine::ActionComponent>()) {
    for (const auto& entry : action->get_tasks()) {
      entry.item->reset();
      for (double p : {-0.5, 0.0, 0.3, 0.5, 1.0, 2.0}) {
        entry.item->update(p);
      }
    }
  }
  scene.root_objects().clear();
  return 0;
}
