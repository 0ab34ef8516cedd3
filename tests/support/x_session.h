// Test support for runs on a real X server: a private Xvfb, child processes
// with their own environment, screenshots and xdotool input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// How long a test waits for an event it needs (a window shown, a program
// ended, dots drawn): generous, so that it holds on two loaded cores under
// the sanitizers. How soon the event comes is a benchmark's figure.
inline constexpr int kEventWaitMs = 30000;

// A child process started without a shell. The destructor kills it if it is
// still running.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // extraEnvironment holds NAME=value entries added to (or replacing those
  // of) this process's environment.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {});
  // As Start, with the child's standard input and output on pipes to this
  // process, for children driven one line at a time.
  bool StartPiped(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {});
  // One line of the child's output without its newline; false when none
  // came within timeoutMs or the output ended.
  bool ReadLine(std::string* line, int timeoutMs = 10000);
  bool WriteLine(std::string_view line);
  // True once the process has ended within timeoutMs; exitStatus gets its
  // wait status.
  bool WaitForExit(int timeoutMs, int* exitStatus = nullptr);
  bool Running();
  // Sends the signal to the child; false, with nothing sent, when there is
  // no child (never started, or already reaped): kill() would take the pid
  // -1 as every process this user may signal.
  bool Signal(int signal);
  void Kill();
  pid_t pid() const { return pid_; }

 private:
  void ClosePipes();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int input_ = -1, output_ = -1;  // the pipes of StartPiped
  std::string buffered_;
};

// Runs a command to its end (at most timeoutMs); returns its exit code, or -1.
int RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
               int timeoutMs = 10000, std::string* output = nullptr);

// A private X server on a free display number, for the life of the object.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(int width = 1024, int height = 768);
  ~XvfbDisplay();
  bool ok() const { return !name_.empty(); }
  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }
  std::string EnvironmentEntry() const { return "DISPLAY=" + name_; }

 private:
  void TryStart(int width, int height);

  ChildProcess server_;
  std::string name_;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  // Pixels that are not black.
  int CountLit() const;
  // Bounding box (left, top, right, bottom, inclusive) of the lit pixels;
  // false when none is lit.
  bool LitBounds(int& left, int& top, int& right, int& bottom) const;
};

// The whole root window of the display.
std::optional<Screenshot> TakeScreenshot(const XvfbDisplay& display);

// xdotool with the display's environment; returns its exit code.
int Xdotool(const XvfbDisplay& display, const std::vector<std::string>& arguments);

}  // namespace testsupport
