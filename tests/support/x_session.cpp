/*
 * Runs helper programs and a virtual X server for tests, and reads back what that server shows.
 * Spawn starts the processes for both ChildProcess, which owns a pid, two pipe ends and a buffer
 * of unread output, and the one-shot RunCommand. XvfbDisplay keeps its server in a ChildProcess
 * and learns the display name from it; TakeScreenshot and Xdotool then reach the server by that
 * name. Waiting is done by polling against steady-clock deadlines, so a stuck child cannot hang a
 * test.
 */
#include "tests/support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
// Last: Xlib's macros (None, Bool) clash with other names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace testsupport {

namespace {

// Entries are keyed by the name before '=', so an extra one replaces the inherited one: DISPLAY=:0
// with an extra DISPLAY=:7 leaves just DISPLAY=:7.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    entries[entry.substr(0, entry.find('='))] = entry;
  }
  for (const auto& entry : extra) entries[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> merged;
  for (auto& [name, entry] : entries) merged.push_back(entry);
  return merged;
}

// The pointers borrow the strings' storage, so texts must outlive them unchanged; the closing null
// is what exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extra, int stdoutFd, int keepFd,
            int stdinFd = -1) {
  std::vector<std::string> env = MergedEnvironment(extra);
  auto argvPointers = Pointers(argv);
  auto envPointers = Pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so the child keeps its standard streams while the
  // O_CLOEXEC pipe ends vanish at exec.
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  (void)keepFd;
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
  // A child still running from an earlier start is ended first, so one object holds one process at
  // a time.
  Kill();
  pid_ = Spawn(argv, extraEnvironment, -1, -1);
  reaped_ = false;
  return pid_ > 0;
}

bool ChildProcess::StartPiped(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
  Kill();
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  pid_ = Spawn(argv, extraEnvironment, fromChild[1], -1, toChild[0]);
  reaped_ = false;
  // The child has its own copies of these ends. Keeping fromChild's write end open here would hide
  // the end of file when the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  input_ = toChild[1];
  output_ = fromChild[0];
  buffered_.clear();
  if (pid_ <= 0) ClosePipes();
  return pid_ > 0;
}

bool ChildProcess::ReadLine(std::string* line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched before the clock is read, so a line that has already arrived is
    // returned even with a timeout of 0. Bytes after the newline wait for the next call.
    size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      *line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || output_ < 0) return false;
    pollfd p{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above ends the
    // loop.
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(output_, buffer, sizeof buffer);
    // At end of file an unfinished last line stays in the buffer and is not returned.
    if (n <= 0) return false;
    buffered_.append(buffer, static_cast<size_t>(n));
  }
}

bool ChildProcess::WriteLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::ClosePipes() {
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  input_ = output_ = -1;
}

// Gives the raw wait status, to be read with WIFEXITED and its kin. Without a child it returns
// true and leaves exitStatus untouched; a timeout of 0 looks exactly once.
bool ChildProcess::WaitForExit(int timeoutMs, int* exitStatus) {
  if (pid_ <= 0) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      if (exitStatus) *exitStatus = status;
      reaped_ = true;
      // Once reaped, the pid may be given to another process, so it is forgotten before a later
      // Signal or Kill could use it.
      pid_ = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Finding the child gone also reaps it, so its exit status can't be had from WaitForExit
// afterwards.
bool ChildProcess::Running() { return pid_ > 0 && !WaitForExit(0); }

bool ChildProcess::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

// Closing the pipes first lets a child that reads its input see the end of it. SIGTERM then gets 2
// seconds before SIGKILL.
void ChildProcess::Kill() {
  ClosePipes();
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(2000)) {
    kill(pid_, SIGKILL);
    WaitForExit(2000);
  }
  pid_ = -1;
}

int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment, int timeoutMs,
               std::string* output) {
  int fds[2] = {-1, -1};
  // Without an output string no pipe is made, and the child writes to the test's own standard
  // output.
  if (output && pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = Spawn(argv, extraEnvironment, output ? fds[1] : -1, -1);
  if (output) close(fds[1]);
  if (pid <= 0) {
    if (output) close(fds[0]);
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Output is drained before the wait, since a child blocked on a full pipe would never exit.
  // Reading and waiting share one deadline.
  if (output) {
    char buffer[65536];
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      // Running out of time here leads to the loop below, which kills the child and returns -1.
      if (left <= 0 || poll(&p, 1, left) <= 0) break;
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      output->append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
  }
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // This wait may block: after SIGKILL the child is about to end, and it must be reaped.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

XvfbDisplay::XvfbDisplay(int width, int height) {
  // Servers started at the same moment can race for one display number; the
  // loser exits at once ("server already running"), so try a few times.
  for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) {
    // The pauses grow from 50 to 200 ms, half a second in all over the four retries.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
    TryStart(width, height);
  }
}

void XvfbDisplay::TryStart(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return;  // the write end must reach Xvfb
  // The read end stays with the test; just the write end, whose number goes on the command line,
  // is inherited.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  if (!server_.Start(
          {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"})) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  // With the test's copy closed, a server that exits early shows up as end of file instead of a
  // 10-second wait.
  close(fds[1]);
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // The server reports its number and a newline: "7" becomes ":7". With no digits the name stays
  // empty, which makes the constructor try again.
  if (!number.empty()) name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() { server_.Kill(); }

int Screenshot::CountLit() const {
  int lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] | rgb[i + 1] | rgb[i + 2]) ++lit;
  return lit;
}

// The bounds are inclusive: a single lit pixel at (3, 5) gives 3, 5, 3, 5. They start inside out,
// so a dark picture leaves right at -1 and returns false.
bool Screenshot::LitBounds(int& left, int& top, int& right, int& bottom) const {
  left = width;
  top = height;
  right = -1;
  bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (At(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return right >= 0;
}

std::optional<Screenshot> TakeScreenshot(const XvfbDisplay& display) {
  // Read through a connection of our own: starting a screenshot program for
  // each look cost the loaded machine more than the saver it watched.
  Display* x = XOpenDisplay(display.name().c_str());
  if (x == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(x);
  XWindowAttributes attributes{};
  XImage* image = nullptr;
  if (XGetWindowAttributes(x, root, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
    image = XGetImage(x, root, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                      AllPlanes, ZPixmap);
  std::optional<Screenshot> result;
  if (image != nullptr) {
    // Each channel scaled from its mask's width to 8 bits.
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
      if (mask == 0) return 0;
      // For a mask of 0xF800 the shift is 11 and top is 31, so a channel value of 31 becomes 255
      // and 16 becomes 131.
      const int shift = __builtin_ctzl(mask);
      const unsigned long top = mask >> shift;
      return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
    };
    Screenshot shot;
    shot.width = image->width;
    shot.height = image->height;
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    uint8_t* out = shot.rgb.data();
    for (int y = 0; y < shot.height; ++y)
      for (int x0 = 0; x0 < shot.width; ++x0) {
        const unsigned long pixel = XGetPixel(image, x0, y);
        *out++ = channel(pixel, image->red_mask);
        *out++ = channel(pixel, image->green_mask);
        *out++ = channel(pixel, image->blue_mask);
      }
    XDestroyImage(image);
    result = std::move(shot);
  }
  // Both outcomes pass through here, so the connection is closed even when no image could be read.
  XCloseDisplay(x);
  return result;
}

int Xdotool(const XvfbDisplay& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The display's entry overrides an inherited one, so the input goes to the test's server and not
  // to the user's screen.
  return RunCommand(argv, {display.EnvironmentEntry()});
}

}  // namespace testsupport
