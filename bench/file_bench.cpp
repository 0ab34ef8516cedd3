// Reading lines through numbered file handles: one 5 MiB line (of which the
// first 1,023 characters are kept) and a file of many short lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "engine/core/core_data.h"
#include "engine/core/file_services.h"
#include "engine/core/errors.h"
#include "engine/core/startup.h"
#include "engine/data/file.h"
#include "engine/data/file_module.h"
#include "platform/os/os.h"

namespace {

using namespace engine;

// A file in the private temporary folder holding text; removed with the object.
struct TextFile {
  explicit TextFile(const std::string& text)
      : path(platform::os::CreatePrivateTempFile("file_bench", text.data(), text.size())) {}
  ~TextFile() { unlink(path.c_str()); }
  std::string path;
};

void StartFileModule() {
  static bool started = false;
  if (started) return;
  started = true;
  InitialiseCoreData();
  engine::SetErrorHandler(&EngineErrorRecord());
  file::Constructor();
  file::SetErrorHandler(&EngineErrorRecord());
  file::PassCoreData(&Core());
}

// Reads every line of the file through handle 1, the way a program does.
void ReadLines(benchmark::State& state, const std::string& text, int64_t lines) {
  StartFileModule();
  const TextFile file(text);
  if (file.path.empty()) return state.SkipWithError("no private temporary folder");
  for (auto _ : state) {
    file::OpenToRead(1, file.path.c_str());
    for (int64_t i = 0; i < lines; ++i) {
      char* line = file::ReadString(1);
      benchmark::DoNotOptimize(line);
      AllocateEngineString(&line, 0);
    }
    file::CloseFile(1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_ReadStringOneLineOf5MiB(benchmark::State& state) {
  ReadLines(state, std::string(5u << 20, 'x') + "\r\n", 1);
}
BENCHMARK(BM_ReadStringOneLineOf5MiB)->Unit(benchmark::kMillisecond);

void BM_ReadString100000ShortLines(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\r\n";
  ReadLines(state, text, 100000);
}
BENCHMARK(BM_ReadString100000ShortLines)->Unit(benchmark::kMillisecond);

}  // namespace
