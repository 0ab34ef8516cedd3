// FIFOs where a reader expects files, with a guard that frees a reader that
// blocks on one: after the bound, each FIFO is opened for writing and closed
// again, which ends a read that waits for a writer (it sees the end of the
// file). The test then knows the reader blocked instead of hanging for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FifoGuard {
 public:
  // Makes a FIFO at each path (mode 0600).
  explicit FifoGuard(std::vector<std::string> paths);
  ~FifoGuard();
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;

  bool made() const { return made_; }
  // Runs body; true when it returned without the guard freeing a reader
  // that blocked on a FIFO for longer than the bound.
  template <typename Body>
  bool ReturnsWithoutBlocking(Body body, std::chrono::seconds bound = std::chrono::seconds(20)) {
    Arm(bound);
    body();
    return Disarm();
  }

 private:
  void Arm(std::chrono::seconds bound);
  bool Disarm();
  std::vector<std::string> paths_;
  bool made_ = true;
  std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = false;
  std::atomic<bool> freed_{false};
  std::thread watcher_;
};

}  // namespace testsupport
