/*
 * Makes the FIFOs and runs a watcher thread that frees a reader stuck on one. Arm starts the
 * thread, Disarm stops and joins it, and running_ is the signal between them.
 */
#include "tests/support/fifo_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

FifoGuard::FifoGuard(std::vector<std::string> paths) : paths_(std::move(paths)) {
  // Once one mkfifo fails, made_ stays false and the remaining paths are not tried.
  for (const std::string& path : paths_) made_ = made_ && mkfifo(path.c_str(), 0600) == 0;
}

FifoGuard::~FifoGuard() {
  if (watcher_.joinable()) Disarm();
  for (const std::string& path : paths_) unlink(path.c_str());
}

void FifoGuard::Arm(std::chrono::seconds bound) {
  freed_ = false;
  running_ = true;
  watcher_ = std::thread([this, bound] {
    std::unique_lock<std::mutex> hold(mutex_);
    if (done_.wait_for(hold, bound, [this] { return !running_; })) return;
    // A reader still waits: each FIFO opened for writing (it opens only
    // where a reader waits) and closed frees it.
    while (running_) {
      for (const std::string& path : paths_) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          freed_ = true;
          close(fd);
        }
      }
      // A freed reader may block again on the next FIFO, so the round repeats every 50 ms until
      // Disarm.
      done_.wait_for(hold, std::chrono::milliseconds(50), [this] { return !running_; });
    }
  });
}

bool FifoGuard::Disarm() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = false;
  }
  done_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  return !freed_;
}

}  // namespace testsupport
