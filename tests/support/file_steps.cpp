/*
 * Runs file-writing code in forked children whose step hook holds them at a step or kills them
 * there. Each child sets the hook and its globals after the fork, so the parent's own writers are
 * not affected. Pipes hold the racing children together, and wait statuses carry the outcomes
 * back.
 */
#include "tests/support/file_steps.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include "platform/os/files_internal.h"

namespace testsupport {

void SetFileStepHook(FileStepHook hook) { platform::os::SetFileStepHook(hook); }

namespace {

int g_ready = -1, g_go = -1;

// Says "at the step" on one pipe, then waits for the word to go on the other.
void WaitForTheOtherProgram(const char* step, size_t) {
  if (std::string_view(step) != "flushed") return;
  char byte = 1;
  (void)!write(g_ready, &byte, 1);
  (void)!read(g_go, &byte, 1);
}

}  // namespace

std::array<int, 2> RaceTwoPrograms(const std::function<int(int i)>& save) {
  std::array<int, 2> results = {-1, -1};
  int ready[2], go[2];
  if (pipe(ready) != 0) return results;
  if (pipe(go) != 0) {
    close(ready[0]);
    close(ready[1]);
    return results;
  }
  pid_t children[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    if (children[i] == 0) {
      close(ready[0]);
      close(go[1]);
      g_ready = ready[1];
      g_go = go[0];
      SetFileStepHook(WaitForTheOtherProgram);
      // _exit skips the exit handlers and the unwritten stdio buffers copied from the parent,
      // which would otherwise take effect twice.
      _exit(save(i));
    }
  }
  // The children's ends only: a child that ends before the step ends the
  // wait for it.
  close(ready[1]);
  close(go[0]);
  // Both children at the step (each sent one byte), then both let go.
  char bytes[2] = {1, 1};
  size_t got = 0;
  while (got < 2 && children[0] > 0 && children[1] > 0) {
    const ssize_t n = read(ready[0], bytes + got, 2 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  (void)!write(go[1], bytes, 2);
  for (int i = 0; i < 2; ++i) {
    int status = 0;
    // A result counts only when both children came to the step. The exit status keeps the low
    // eight bits of what save returned, so 256 would read as 0.
    if (children[i] > 0 && waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status) && got == 2)
      results[i] = WEXITSTATUS(status);
  }
  close(ready[0]);
  close(go[1]);
  return results;
}

namespace {

const char* g_killStep = nullptr;
size_t g_killIndex = 0;

void KillAtStep(const char* step, size_t index) {
  // SIGKILL cannot be caught, so no destructor or exit handler tidies up after the writer.
  if (g_killStep != nullptr && std::string_view(step) == g_killStep && index == g_killIndex) raise(SIGKILL);
}

}  // namespace

bool KilledAt(const char* step, size_t index, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    g_killStep = step;
    g_killIndex = index;
    SetFileStepHook(KillAtStep);
    body();
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

namespace {

int g_stepsLeft = -1;

void KillAtStepNumber(const char*, size_t) {
  // Starting from 2, two calls count down to 0 and the third kills; -1 matches neither test.
  if (g_stepsLeft == 0) raise(SIGKILL);
  if (g_stepsLeft > 0) --g_stepsLeft;
}

}  // namespace

pid_t StartKilledAtStep(int step, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    g_stepsLeft = step;
    SetFileStepHook(KillAtStepNumber);
    _exit(body());
  }
  return child;
}

int DrawKillStep(std::mt19937& random, int steps) {
  // For 30 steps the draw runs from 0 to 40: 0 to 29 are kill steps, and the other 11 values give
  // -1.
  const int drawn = static_cast<int>(random() % static_cast<unsigned>(steps * 4 / 3 + 1));
  return drawn >= steps ? -1 : drawn;
}

int WaitForChild(pid_t child) {
  int status = 0;
  // waitpid would take -1 as any child and 0 as the process group, so a failed fork must not reach
  // it.
  if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testsupport
