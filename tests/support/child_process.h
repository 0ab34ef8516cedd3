// A child process driven through its standard input and output, for tests
// that need a server or a second engine beside them. The child is killed
// and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Kill(); }

  // Starts argv[0] (a path) with argv and the environment plus extraEnv
  // ("NAME=value"); its standard error stays the test's.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
  // One line of the child's output without its newline; false when none
  // came within timeoutMs or the output ended.
  bool ReadLine(std::string* line, int timeoutMs = 10000);
  bool WriteLine(std::string_view line);
  // Kills the child (SIGKILL) and waits for it.
  void Kill();
  // Closes the child's input and waits for it to end; its exit status, or -1.
  int WaitForExit(int timeoutMs = 10000);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
};

// A private empty folder for one test run (removed with its content by the
// object's destructor).
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);

}  // namespace testsupport
