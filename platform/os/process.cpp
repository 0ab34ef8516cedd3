#include "platform/os/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os/files.h"
#include "platform/os/os.h"

extern char** environ;

namespace platform::os {

namespace {

// Reaps the child whenever it ends, so that it leaves no zombie behind.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Children of SpawnProcess that have not been reaped or let go.
std::mutex g_childrenMutex;
std::set<pid_t> g_children;

bool IsTrackedChild(pid_t pid) {
  std::lock_guard lock(g_childrenMutex);
  return g_children.count(pid) != 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& workingFolder) {
  if (argv.empty() || argv[0].empty()) return 0;
  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  pointers.reserve(copies.size() + 1);
  for (auto& text : copies) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : 0;
}

}  // namespace

bool StartProcess(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv, "");
  if (pid == 0) return false;
  ReapInBackground(pid);
  return true;
}

bool OpenWithDesktop(std::string_view target) { return StartProcess({"xdg-open", std::string(target)}); }

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

int32_t SpawnProcess(const std::vector<std::string>& argv, const std::string& workingFolder, bool highPriority) {
  const pid_t pid = Spawn(argv, workingFolder);
  if (pid == 0) return 0;
  // Raising priority needs the right to; without it the child runs at normal
  // priority.
  if (highPriority) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -5);
  std::lock_guard lock(g_childrenMutex);
  g_children.insert(pid);
  return pid;
}

bool ProcessRunning(int32_t pid) {
  if (pid <= 0) return false;
  if (IsTrackedChild(pid)) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    std::lock_guard lock(g_childrenMutex);
    g_children.erase(pid);
    return false;
  }
  // Another process: alive while /proc lists it and it is not a zombie.
  auto stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  const std::string text(stat->begin(), stat->end());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

bool AskProcessToEnd(int32_t pid) {
  if (pid <= 0 || !ProcessRunning(pid) || !IsTrackedChild(pid)) return false;
  return kill(pid, SIGTERM) == 0;
}

void ReleaseProcess(int32_t pid) {
  {
    std::lock_guard lock(g_childrenMutex);
    if (g_children.erase(pid) == 0) return;
  }
  ReapInBackground(pid);
}

bool IsExecutableFile(std::string_view path) {
  const std::string native = NativePath(path);
  struct stat st {};
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(native.c_str(), X_OK) == 0;
}

}  // namespace platform::os
