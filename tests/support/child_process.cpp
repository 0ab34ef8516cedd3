/*
 * Runs a program with pipes on its standard input and output, and provides temporary folders and
 * whole-file reads and writes. After Start, WriteLine and ReadLine exchange lines, with buffered_
 * keeping output that arrived beyond the line returned. WaitForExit closes the input and waits,
 * turning to Kill at its deadline. Kill resets the process id and both descriptors, so calling it
 * again does nothing.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
  // input open and never see it end. The dup2 copies lose the flag and survive.
  if (pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // These pointers lead into argv and env, so neither may change before execve.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    execve(args[0], args.data(), envp.data());
    // Start has already returned true by then; a program that cannot be run shows up as exit
    // status 127.
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  return pid_ > 0;
}

bool ChildProcess::ReadLine(std::string* line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      *line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check decides.
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    // An unfinished last line stays in buffered_ and is not returned.
    if (n <= 0) return false;
    buffered_.append(buffer, static_cast<size_t>(n));
  }
}

bool ChildProcess::WriteLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
}

int ChildProcess::WaitForExit(int timeoutMs) {
  if (in_ >= 0) close(in_);
  in_ = -1;
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Already reaped: a later Kill must not signal a process that has since got this number.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
  // mkdtemp fills in the name in place. On failure path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PathExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace testsupport
