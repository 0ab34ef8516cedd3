// Member extraction from a level archive: every deflated member of an
// archive of about 40 MB read through the archive table (reopened, checked,
// inflated, CRC-checked), against Info-ZIP's `unzip -p` of the same members
// on the same machine. The rate printed is bytes of member output per
// second. No level archive ships with the project, so the archive is made
// once with `zip` from the machine's shared libraries (binary data that
// compresses about as well as level files do) in the temporary folder.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/world/level/archive.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kArchiveTarget = 40ull << 20;

struct Archive {
  std::string path;
  std::vector<std::string> deflated;  // member names
  uint64_t deflatedBytes = 0;
  std::string error;
};

const Archive& TheArchive() {
  static const Archive archive = [] {
    Archive a;
    if (std::system("command -v zip >/dev/null") != 0) {
      a.error = "zip is not installed";
      return a;
    }
    const fs::path folder = fs::temp_directory_path() / ("vantrel-level-bench-" + std::to_string(getuid()));
    fs::create_directories(folder);
    a.path = (folder / "level.pk3").string();
    if (!fs::exists(a.path)) {
      // Files under 8 MB each, so the archive holds many members as level archives do.
      // Inputs of about three times the target: shared libraries deflate to about a third.
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu"))
        if (entry.is_regular_file() && !entry.is_symlink() && entry.file_size() < (8u << 20))
          files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      std::ofstream list(folder / "files.txt");
      uint64_t total = 0;
      for (const fs::path& file : files) {
        if (total > 3 * kArchiveTarget) break;
        total += fs::file_size(file);
        list << file.string() << '\n';
      }
      list.close();
      const std::string made = a.path + ".part";
      const std::string command = "zip -q -6 '" + made + "' -@ < '" + (folder / "files.txt").string() + "'";
      if (std::system(command.c_str()) != 0) {
        a.error = "zip failed";
        return a;
      }
      fs::rename(made, a.path);
    }
    engine::BSPArchiveTable table;
    engine::BSPPathList members;
    if (!engine::ListBSPArchiveMembers(table, a.path, "", members) || table.slots.empty()) {
      a.error = "the archive could not be read";
      return a;
    }
    for (const auto& entry : table.slots.front().directory) {
      if (entry.facts.method != zipmember::kMethodDeflated) continue;
      a.deflated.push_back(entry.name);
      a.deflatedBytes += entry.facts.size;
    }
    return a;
  }();
  return archive;
}

void ExtractDeflatedMembers(benchmark::State& state) {
  const Archive& archive = TheArchive();
  if (!archive.error.empty()) {
    state.SkipWithError(archive.error.c_str());
    return;
  }
  engine::BSPArchiveTable table;
  std::vector<uint8_t> data;
  for (auto _ : state) {
    for (const std::string& name : archive.deflated) {
      if (!engine::ReadZipDirectory(table, archive.path, name, &data, nullptr)) {
        state.SkipWithError(("member not read: " + name).c_str());
        return;
      }
      benchmark::DoNotOptimize(data.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.deflatedBytes));
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive.path)) / (1 << 20);
  state.counters["members"] = static_cast<double>(archive.deflated.size());
}
BENCHMARK(ExtractDeflatedMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

// `unzip -p archive members...`, its output read and counted.
void UnzipPipeDeflatedMembers(benchmark::State& state) {
  const Archive& archive = TheArchive();
  if (!archive.error.empty() || std::system("command -v unzip >/dev/null") != 0) {
    state.SkipWithError(archive.error.empty() ? "unzip is not installed" : archive.error.c_str());
    return;
  }
  // The table keeps names lower-cased: unzip matches them ignoring case (-C).
  std::vector<std::string> args{"unzip", "-C", "-p", archive.path};
  args.insert(args.end(), archive.deflated.begin(), archive.deflated.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execvp("unzip", argv.data());
      _exit(127);
    }
    close(fds[1]);
    uint64_t got = 0;
    for (ssize_t n; (n = read(fds[0], buffer.data(), buffer.size())) > 0;) got += static_cast<uint64_t>(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != archive.deflatedBytes) return state.SkipWithError("unzip gave other bytes");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.deflatedBytes));
}
BENCHMARK(UnzipPipeDeflatedMembers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
