// How soon the trial read refuses a file of a hundred bytes or so that declares a billion vertices,
// against the trial read of the same file with the count it really holds, in the same iteration.
// The trial's memory follows the file's size, so the refusal is an allocation the reader is
// denied, not a machine's worth of memory filled first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "modelio/trial_read.h"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Format {
  const char* extension;
  std::string (*text)(const std::string& count);
};

std::string x_text(const std::string& count) {
  return "xof 0302txt 0064\nMesh m {\n " + count +
         ";\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n 0.0;1.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n";
}

std::string ply_text(const std::string& count) {
  return "ply\nformat ascii 1.0\nelement vertex " + count +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
}

std::string ase_text(const std::string& count) {
  return "*3DSMAX_ASCIIEXPORT 200\n*GEOMOBJECT {\n*NODE_NAME \"m\"\n*MESH {\n*MESH_NUMVERTEX " + count +
         "\n*MESH_NUMFACES 1\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n"
         "*MESH_VERTEX 2 0 1 0\n}\n*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n}\n}\n";
}

const Format formats[] = {{"x", &x_text}, {"ply", &ply_text}, {"ase", &ase_text}};

fs::path write(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / ("kelvo_bench_huge_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

double seconds_of(const fs::path& path, modelIO::TrialRead::Result expected, benchmark::State& state) {
  const auto start = Clock::now();
  const modelIO::TrialRead trial = modelIO::try_read_file(path.string(), 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (trial.result != expected) {
    state.SkipWithError(("unexpected trial result for " + path.string() + ": " + trial.cause).c_str());
  }
  return seconds;
}

void BM_HugeCountRefusal(benchmark::State& state) {
  modelIO::set_trial_reader(KELVO_MODEL_CHECK);
  const Format& format = formats[state.range(0)];
  const fs::path huge = write(std::string("huge.") + format.extension, format.text("1000000000"));
  const fs::path real = write(std::string("real.") + format.extension, format.text("3"));
  double refusal = 0.0;
  double reference = 0.0;
  for (auto _ : state) {
    refusal = seconds_of(huge, modelIO::TrialRead::Result::too_large, state);
    reference = seconds_of(real, modelIO::TrialRead::Result::survived, state);
    state.SetIterationTime(refusal);
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  state.counters["refusal_ms"] = refusal * 1000.0;
  state.counters["reference_ms"] = reference * 1000.0;
  state.counters["refusal_over_reference"] = refusal / reference;
  state.counters["trial_peak_MiB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
  state.SetLabel(format.extension);
  std::error_code ec;
  fs::remove(huge, ec);
  fs::remove(real, ec);
}
BENCHMARK(BM_HugeCountRefusal)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
