#include "platform/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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

// outputFd, when not -1, becomes the child's standard output and error.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& workingFolder, int outputFd = -1) {
  if (argv.empty() || argv[0].empty()) return 0;
  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  pointers.reserve(copies.size() + 1);
  for (auto& text : copies) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  }
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : 0;
}

}  // namespace

namespace {

// Reads what the pipe holds and traces its whole lines under area, keeping
// an unfinished last one in pending; false once every writer has closed it
// (what is left of a last line is traced then).
bool TraceFromPipe(int fd, TraceArea area, std::string& pending) {
  char buffer[4096];
  ssize_t got;
  do {
    got = read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    if (!pending.empty()) Trace(area, pending);
    pending.clear();
    return false;
  }
  pending.append(buffer, static_cast<size_t>(got));
  for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    Trace(area, pending.substr(0, end));
    pending.erase(0, end + 1);
  }
  return true;
}

// What a program the opener started goes on writing to the pipe, traced
// until the last writer closes it.
void TraceRestInBackground(int fd, TraceArea area, std::string pending) {
  std::thread([fd, area, pending = std::move(pending)]() mutable {
    while (TraceFromPipe(fd, area, pending)) {
    }
    close(fd);
  }).detach();
}

}  // namespace

bool OpenWithDesktop(std::string_view target, TraceArea area, int waitMs) {
  const std::string what = "xdg-open " + std::string(target);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Trace(area, "cannot start " + what + ": " + std::strerror(errno));
    return false;
  }
  const pid_t pid = Spawn({"xdg-open", std::string(target)}, "", fds[1]);
  close(fds[1]);
  if (pid == 0) {
    close(fds[0]);
    Trace(area, "cannot start " + what);
    return false;
  }
  // Until the opener ends (or the time is up), its output is read here and
  // traced; what is left of it after that is traced in the background.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::string pending;
  bool ended = false, closed = false;
  int status = 0;
  for (;;) {
    if (!ended) {
      pid_t reaped;
      do {
        reaped = waitpid(pid, &status, WNOHANG);
      } while (reaped < 0 && errno == EINTR);
      ended = reaped == pid;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (closed && ended) break;
    if (left.count() <= 0) break;
    // Once the opener has ended, only what is in the pipe already is read.
    const int timeout = ended ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 20));
    if (closed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
      continue;
    }
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, timeout) > 0) {
      closed = !TraceFromPipe(fds[0], area, pending);
    } else if (ended) {
      break;
    }
  }
  if (closed) {
    close(fds[0]);
  } else {
    TraceRestInBackground(fds[0], area, std::move(pending));
  }
  if (!ended) {
    // Still running: it has started what opens the page (a browser it
    // waits for), which counts as opened.
    ReapInBackground(pid);
    return true;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  Trace(area, what + " failed: " +
                  (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status))));
  return false;
}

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
  auto stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", 65536);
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
