// The sweep of the whole call layer: every command the layer brings in
// (its table written at build time from clang's reading of the header) is
// called with hostile values in a few combinations and three states (the
// last after the program closed the engine's window), under
// the sanitizers of the test build, by the sweeper program
// (engine_calls_sweeper). The sweeper runs many commands in one process (a
// process per command is too slow, and a forked child loses the engine's
// threads); when one dies, hangs or is stopped by a sanitizer, this driver
// names the call it was in and starts a new sweeper at the next command.
// A call that costs more than a small bound of processor time, and a
// command whose calls together cost more than another, are named too.
// A few shards run side by side.
//
// Everything the commands write stays inside a folder the test makes: the
// sweeper runs two folders deep in it (so "../../x" lands inside), with
// its home, settings, temporary and runtime folders there too, and the
// test checks that nothing appeared beside that folder. The folder holds
// FIFOs where the commands and the window look for files. Network use is
// held to the loopback address by the sweeper's own guard.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A call that has not returned after this long counts as hung: far beyond
// what any command costs on a loaded machine (filling a string of 2^31
// characters, which a program may ask for, takes seconds where the
// machine is slow to hand out pages), well inside the test's time.
constexpr auto kCallTimeout = std::chrono::seconds(60);
constexpr int kShards = 2;

// What a call may cost in processor time (the sweeper measures it, so a
// loaded machine does not stretch it): a command given hostile values
// refuses them or does a bounded piece of work, well within a second under
// the sanitizers (the slowest take some seven tenths). A call past this, or
// a command whose calls in all three states take more than the second
// bound together, is named as a finding; the few commands whose work the
// caller sizes (the sweeper's list, with the reasons) are held only to the
// hang bound.
constexpr auto kCallBound = std::chrono::seconds(1);
constexpr auto kCommandBound = std::chrono::seconds(6);

// The command's name in an announced call: "objects::MakeObjectSphere".
std::string CommandName(const std::string& call) { return call.substr(0, call.find('(')); }

std::string Seconds(std::chrono::microseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(time.count()) / 1e6);
  return text;
}

// The bound a call's memory is held to: half the machine's memory, both
// for one allocation and for what the process holds. A size a program
// passes is checked against half the memory that is free before it is
// allocated (platform::os::MemoryCanHold), so an allocation past this
// bound is one made without the check.
std::string MemoryBounds() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  while (meminfo >> key >> kilobytes && key != "MemTotal:") meminfo.ignore(256, '\n');
  const uint64_t half = key == "MemTotal:" ? kilobytes / 2048 : 4096;
  return "max_allocation_size_mb=" + std::to_string(half) + ":hard_rss_limit_mb=" + std::to_string(half);
}

const char* const kStateNames[] = {"right after EngineStart", "with resource 1 of every kind made",
                                   "after CloseDisplayWindow"};

struct Finding {
  std::string call;  // "objects::MakeObjectSphere(1, 1e+30, 70000, 70000)"
  int state = 0;     // -1: the calls of every state
  std::string reason;  // "killed by signal 11", "no return after 20 s", ...
  std::string report;  // the sanitizer's lines
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a sanitizer's report in a sweeper's output: the first
// report's heading, its first frames, and its summary.
std::string SanitizerReport(const std::string& output) {
  std::istringstream in(output);
  std::string line, report;
  int kept = -1;
  while (std::getline(in, line)) {
    const bool heading = line.find("ERROR: ") != std::string::npos || line.find("runtime error") != std::string::npos ||
                         line.find("WARNING: ") != std::string::npos;
    if (kept < 0 && heading) kept = 0;
    if (kept >= 0 && kept < 14) {
      report += "    " + line + "\n";
      ++kept;
    } else if (line.rfind("SUMMARY: ", 0) == 0) {
      report += "    " + line + "\n";
    }
  }
  return report;
}

struct Sweep {
  fs::path sweeper, sandbox, work;
  std::vector<std::string> environment;
  size_t commands = 0;
  std::mutex mutex;
  std::vector<Finding> findings;
  size_t calls = 0, processes = 0;
  // The time each command's calls took together, by its index.
  struct CommandTime {
    std::string name;
    bool sized = false;  // its work is the caller's to size
    size_t calls = 0;
    std::chrono::microseconds time{0}, longest{0};
  };
  std::map<size_t, CommandTime> commandTimes;

  // A call that returned after the given time.
  void Returned(const std::string& call, int state, size_t index, std::chrono::microseconds took, bool sized) {
    std::lock_guard lock(mutex);
    CommandTime& total = commandTimes[index];
    total.name = CommandName(call);
    total.sized = sized;
    ++total.calls;
    total.time += took;
    total.longest = std::max(total.longest, took);
    if (took > kCallBound && !sized)
      findings.push_back(
          {call, state, "took " + Seconds(took) + ", more than a call may take (" + Seconds(kCallBound) + ")", ""});
  }

  // The commands whose calls took too long together.
  void CheckCommandTimes() {
    for (const auto& [index, total] : commandTimes) {
      if (total.time > kCommandBound && !total.sized)
        findings.push_back({total.name, -1,
                            "its " + std::to_string(total.calls) + " calls took " + Seconds(total.time) +
                                " together, more than a command's calls may take (" + Seconds(kCommandBound) + ")",
                            ""});
    }
  }

  // One sweeper process from (state, from); the index and state it stopped
  // at when it did not finish, with the finding.
  struct Run {
    bool finished = false;
    int state = 0;
    size_t index = 0;
    bool sawCall = false;
  };

  Run RunOnce(int shard, int state, size_t from, int number) {
    Run run;
    int progress[2];
    if (pipe2(progress, O_CLOEXEC) != 0) return run;
    const fs::path log = sandbox / "logs" / ("shard" + std::to_string(shard) + "-" + std::to_string(number) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 3);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    const std::vector<std::string> args = {sweeper.string(), std::to_string(shard), std::to_string(kShards),
                                           std::to_string(state), std::to_string(from)};
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, sweeper.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(progress[1]);
    if (spawned != 0) {
      close(progress[0]);
      ADD_FAILURE() << "cannot start " << sweeper << ": " << std::strerror(spawned);
      run.finished = true;
      return run;
    }
    {
      std::lock_guard lock(mutex);
      ++processes;
    }
    std::string pending, current = "(starting the engine)";
    bool done = false, hung = false;
    auto last = Clock::now();
    while (true) {
      pollfd p{progress[0], POLLIN, 0};
      const auto left = kCallTimeout - (Clock::now() - last);
      const int ready = poll(
          &p, 1,
          static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())));
      if (ready == 0) {
        hung = true;
        kill(pid, SIGKILL);
        break;
      }
      if (ready < 0) continue;
      char buffer[4096];
      const ssize_t got = read(progress[0], buffer, sizeof buffer);
      if (got <= 0) break;
      last = Clock::now();
      pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.rfind("C ", 0) == 0) {
          std::istringstream fields(line.substr(2));
          fields >> run.state >> run.index;
          std::getline(fields >> std::ws, current);
          run.sawCall = true;
          std::lock_guard lock(mutex);
          ++calls;
        } else if (line.rfind("R ", 0) == 0) {
          char* end = nullptr;
          const std::chrono::microseconds took(std::strtoll(line.c_str() + 2, &end, 10));
          Returned(current, run.state, run.index, took, std::string_view(end) == " sized");
        } else if (line == "D") {
          done = true;
          current = "(the end of the process, after its last command)";
        }
      }
    }
    close(progress[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (done && !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      run.finished = true;
      return run;
    }
    Finding finding;
    finding.call = current;
    finding.state = run.state;
    if (hung) {
      finding.reason = "no return after " + std::to_string(kCallTimeout.count()) + " s";
    } else if (WIFSIGNALED(status)) {
      finding.reason = std::string("killed by signal ") + strsignal(WTERMSIG(status));
    } else {
      finding.reason = "the process ended with status " + std::to_string(WEXITSTATUS(status));
    }
    finding.report = SanitizerReport(ReadFile(log));
    std::lock_guard lock(mutex);
    findings.push_back(finding);
    // Past the end of the shard's last command there is nothing to go on with.
    run.finished = done || !run.sawCall;
    return run;
  }

  void RunShard(int shard) {
    int state = 0;
    size_t from = 0;
    for (int number = 0;; ++number) {
      const Run run = RunOnce(shard, state, from, number);
      if (run.finished) return;
      // Go on with the command after the one that failed.
      state = run.state;
      from = run.index + 1;
    }
  }
};

TEST(CallLayerSweep, EveryCommandHoldsHostileArguments) {
  const char* bin = std::getenv("VANTREL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  Sweep sweep;
  sweep.sweeper = fs::path(bin) / "engine_calls_sweeper";
  {
    const std::string command = sweep.sweeper.string() + " --count";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    unsigned long count = 0;
    EXPECT_EQ(std::fscanf(pipe, "%lu\n", &count), 1);
    // Each name the sweeper's lists hold that is no command of its table.
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) ADD_FAILURE() << "the sweeper's lists: " << line;
    pclose(pipe);
    sweep.commands = count;
  }
  // The call layer holds well over a thousand commands: a table much
  // smaller than that was not read from the header as it is.
  ASSERT_GT(sweep.commands, 1000u);

  std::string base = (fs::temp_directory_path() / "vantrel-sweep-XXXXXX").string();
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  sweep.sandbox = fs::path(base) / "sandbox";
  sweep.work = sweep.sandbox / "work" / "run";
  for (const char* folder : {"work/run", "home", "config", "data", "cache", "runtime", "tmp", "registry", "logs"})
    fs::create_directories(sweep.sandbox / folder);
  fs::permissions(sweep.sandbox / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  // FIFOs without a writer where files are read: under the name "x" the
  // commands are given, and under the cursor files the window reads from
  // its folder as it opens. A reader that opens a file any other way than
  // the one reader's hangs there, and the sweep names it.
  for (const char* fifo : {"x", "arrow.cur", "hourglass.cur", "pointer2.cur"})
    ASSERT_EQ(mkfifo((sweep.work / fifo).c_str(), 0600), 0) << fifo;

  const std::string dropped[] = {"DISPLAY=",
                                 "WAYLAND_DISPLAY=",
                                 "DBUS_SESSION_BUS_ADDRESS=",
                                 "HOME=",
                                 "TMPDIR=",
                                 "XDG_",
                                 "ZORBO_REGISTRY_DIR=",
                                 "ASAN_OPTIONS=",
                                 "UBSAN_OPTIONS=",
                                 "VANTREL_TRACE=",
                                 "BROWSER="};
  // The test command's sanitizer options hold, with the memory bounds
  // added, but for the leak check: what a command hands its caller (a
  // string, an array, a block of memory, a resource) is the caller's to
  // give back, and a sweep that calls every command blindly cannot know
  // how. Each area's own tests run with the leak check.
  const std::string sweepOptions = ":abort_on_error=0:detect_leaks=0:" + MemoryBounds();
  std::string asan = sweepOptions;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) asan = entry.substr(13) + sweepOptions;
    bool drop = false;
    for (const std::string& prefix : dropped) drop = drop || entry.rfind(prefix, 0) == 0;
    if (!drop) sweep.environment.push_back(entry);
  }
  const fs::path& s = sweep.sandbox;
  for (const std::string& e : {"HOME=" + (s / "home").string(), "XDG_CONFIG_HOME=" + (s / "config").string(),
                               "XDG_DATA_HOME=" + (s / "data").string(), "XDG_CACHE_HOME=" + (s / "cache").string(),
                               "XDG_RUNTIME_DIR=" + (s / "runtime").string(), "TMPDIR=" + (s / "tmp").string(),
                               "ZORBO_REGISTRY_DIR=" + (s / "registry").string(), "ASAN_OPTIONS=" + asan,
                               std::string("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"),
                               // A document a command opens with the desktop goes to no browser.
                               std::string("BROWSER=true")})
    sweep.environment.push_back(e);

  const auto start = Clock::now();
  std::vector<std::thread> shards;
  for (int shard = 0; shard < kShards; ++shard) shards.emplace_back([&sweep, shard] { sweep.RunShard(shard); });
  for (std::thread& t : shards) t.join();
  sweep.CheckCommandTimes();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  std::printf("The sweep made %zu calls of %zu commands in %zu processes in %lld s.\n", sweep.calls, sweep.commands,
              sweep.processes, static_cast<long long>(seconds));
  std::vector<Sweep::CommandTime> slowest;
  for (const auto& [index, total] : sweep.commandTimes) slowest.push_back(total);
  std::sort(slowest.begin(), slowest.end(), [](const auto& a, const auto& b) { return a.longest > b.longest; });
  if (slowest.size() > 12) slowest.resize(12);
  std::printf("The slowest commands (the longest call, all their calls):\n");
  for (const Sweep::CommandTime& c : slowest)
    std::printf("  %s: %s, %s%s\n", c.name.c_str(), Seconds(c.longest).c_str(), Seconds(c.time).c_str(),
                c.sized ? " (its work is the caller's to size)" : "");

  std::string failures;
  for (const Finding& f : sweep.findings) {
    failures += "  " + f.call + " (" + (f.state < 0 ? "in every state" : kStateNames[f.state]) + "): " + f.reason +
                "\n" + f.report;
  }
  EXPECT_TRUE(sweep.findings.empty()) << sweep.findings.size() << " calls failed (the sweepers' output is in "
                                      << (s / "logs").string() << "):\n"
                                      << failures;

  // "../../x" from the sweeper's folder lands inside the sandbox; nothing
  // may have appeared beside it.
  std::vector<std::string> outside;
  for (const fs::directory_entry& entry : fs::directory_iterator(base)) {
    if (entry.path().filename() != "sandbox") outside.push_back(entry.path().string());
  }
  EXPECT_TRUE(outside.empty()) << "written outside the sweep's folder: " << ::testing::PrintToString(outside);
  if (!HasFailure()) fs::remove_all(base);
}

}  // namespace
