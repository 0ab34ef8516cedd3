// The sweeper: calls commands of the call layer with hostile values, one
// after the other in this one process, and says on a pipe which call it is
// about to make, so that the driver (sweep_test.cpp) can name the call a
// crash, a sanitizer report or a hang happened in, and go on with the next
// command in a new process.
//
//   engine_calls_sweeper --count
//   engine_calls_sweeper SHARD SHARDS STATE FROM [NAME]
// sweeps the commands whose index is SHARD modulo SHARDS, from index FROM
// in state STATE (0: right after EngineStart; 1: with resource 1 of every
// kind made; 2: after the program closed the engine's window, resource 1
// of every kind made before) and then every one of the shard in each later
// state. Each call is
// announced on descriptor 3 as "C <state> <index> <name>(<arguments>)"
// and, once it returned, "R <microseconds>": the processor time the
// process spent in it (on every thread; what a call costs however loaded
// the machine is, where its time waiting is held by the driver's hang
// bound), followed by " sized" for a command whose work the caller sizes;
// "D" when the range is done. --count prints the number of commands, then
// "not a command: NAME" for each name of the lists below that is none. With NAME, only the commands whose name
// starts with it (to look
// into one the sweep named: engine_calls_sweeper 0 1 0 0 strings::SpaceString
// 3>&1). Network use is held to the loopback address
// (the guard below); the driver gives the process its folders.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/calls/call_layer.h"
#include "engine/core/engine_strings.h"
#include "tests/engine/calls/sweeper.h"

namespace sweep {

const char* Text(int index) {
  static const std::string kLong(70000, 'a');
  static const char* const kTexts[kValueCount] = {nullptr, "", kLong.c_str(), "../../x", "%s%n%x", "x"};
  return kTexts[index];
}

char* EngineText(int index) {
  const char* text = Text(index);
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  return engine::NewEngineString(text, length + 1 + 2 * 70001);
}

void FreeEngineText(char* text) { engine::FreeEngineString(text); }

std::string ShowText(const char* text) {
  if (text == nullptr) return "null";
  const size_t length = std::strlen(text);
  if (length > 64) return "<" + std::to_string(length) + " characters>";
  return "\"" + std::string(text) + "\"";
}

std::string ShowReal(double value) {
  if (std::isnan(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace sweep

namespace {

// ---- The network guard --------------------------------------------------
// Hostile texts reach the FTP and session commands as host names; a sweep
// must not send anything off this machine or ask a name server. These
// definitions stand in front of the C library's for the whole program:
// a name resolves only when it is a loopback literal or "localhost", and
// a socket reaches only loopback (or a local socket).

int g_progress = 3;

int64_t ProcessorMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

void Note(const std::string& line) {
  const std::string text = line + "\n";
  (void)!write(g_progress, text.data(), text.size());
}

bool Loopback(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return true;  // a connected socket: connect was checked
  switch (address->sa_family) {
    case AF_UNIX:
    case AF_NETLINK:
    case AF_UNSPEC:  // undoes a datagram socket's connect
      return true;
    case AF_INET:
      return length >= sizeof(sockaddr_in) &&
             (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    case AF_INET6: {
      if (length < sizeof(sockaddr_in6)) return false;
      const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
      if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
      return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    default: return false;
  }
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int connect(int fd, const sockaddr* address, socklen_t length) {
  if (!Loopback(address, length)) {
    errno = ENETUNREACH;
    return -1;
  }
  static auto real = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  return real(fd, address, length);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* address, socklen_t length) {
  if (!Loopback(address, length)) {
    errno = ENETUNREACH;
    return -1;
  }
  static auto real = Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  return real(fd, data, size, flags, address, length);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  if (message != nullptr && !Loopback(static_cast<const sockaddr*>(message->msg_name), message->msg_namelen)) {
    errno = ENETUNREACH;
    return -1;
  }
  static auto real = Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  return real(fd, message, flags);
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (node != nullptr) {
    const std::string_view name(node);
    in_addr v4{};
    in6_addr v6{};
    const bool loopback = name == "localhost" ||
                          (inet_pton(AF_INET, node, &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) ||
                          (inet_pton(AF_INET6, node, &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
    if (!loopback) return EAI_NONAME;
  }
  static auto real = Next<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
  return real(node, service, hints, result);
}

}  // extern "C"

namespace {

// ---- Commands left out, and commands the caller sizes -------------------
struct Listed {
  const char* name;
  const char* reason;
};

// Left out: only commands that wait for the user or sleep for their
// argument.
constexpr Listed kLeftOut[] = {
    {"WaitMilliseconds", "sleeps for its argument"},
    {"platform::window::WaitMessageTimeout", "waits for a window message as long as its argument"},
    {"WaitForKey", "waits for a key press"},
    {"WaitForMouse", "waits for a mouse click"},
    {"InputString", "waits for the user to type a line"},
    {"InputInteger", "waits for the user to type a line"},
    {"InputFloat", "waits for the user to type a line"},
    {"ShowEarlyExitError", "shows a message box and waits for the user"},
    {"platform::dialog::RunDialog", "shows a dialog and waits for the user"},
    {"platform::dialog::ShowMessageBox", "shows a message box and waits for the user"},
};

// The few commands whose work the caller sizes: a program may ask them for
// that much, and they do it. The driver holds their calls only to its hang
// bound, not to its bounds of what a call costs.
constexpr Listed kSizedByTheCaller[] = {
    {"strings::SpaceString", "fills a string of as many characters as it is asked for, up to 2^31 - 1"},
    {"MakeArrayBlock", "zeroes a block of as many elements as it is asked for, up to half the free memory"},
    {"AllocateMemory", "zeroes a block of as many bytes as it is asked for, up to half the free memory"},
    {"AllocateGlobalBlockA", "zeroes a block of as many bytes as it is asked for, up to half the free memory"},
    {"AllocateGlobalBlockB", "zeroes a block of as many bytes as it is asked for, up to half the free memory"},
    {"strings::EnsureWorkBuffer", "zeroes a buffer of as many bytes as it is asked for, up to 4 GiB"},
    {"file::ListDir", "lists every entry of the current folder, which the sweep's calls fill"},
    // The frame commands draw the scene the program built; the first frame
    // after the sweep's calls changed its states compiles the device
    // programs for them (seconds under the sanitizers).
    {"RenderFrame", "draws the scene the program built"},
    {"Sync", "draws the scene the program built"},
    {"FastSync", "draws the scene the program built"},
    {"FastSyncWithHooks", "draws the scene the program built"},
};

template <size_t N>
bool IsListed(const Listed (&list)[N], std::string_view name) {
  for (const Listed& entry : list) {
    if (name == entry.name) return true;
  }
  return false;
}

// The listed names that are no command of the table (a command renamed or
// gone), each on a line of its own.
template <size_t N>
void PrintUnknown(const Listed (&list)[N]) {
  for (const Listed& entry : list) {
    bool known = false;
    for (size_t i = 0; i < sweep::kCommandCount; ++i)
      known = known || entry.name == std::string_view(sweep::kCommands[i].name);
    if (!known) std::printf("not a command: %s\n", entry.name);
  }
}

// ---- Resource 1 of every kind -------------------------------------------
// A kind: whether resource 1 exists, how to make it, how to delete it.
struct Kind {
  const char* name;
  bool (*exists)();
  void (*make)();
  void (*remove)();
};

const char kSoundFile[] = "sweep-sound.wav";

// A 16-bit mono wave file of 800 samples of silence.
void WriteSoundFile() {
  std::FILE* f = std::fopen(kSoundFile, "wb");
  if (!f) return;
  const uint32_t samples = 800, rate = 8000, bytes = samples * 2;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  for (uint32_t i = 0; i < samples; ++i) u16(0);
  std::fclose(f);
}

const Kind kKinds[] = {
    {"image", [] { return engine::ImageExist(1) != 0; }, [] { engine::MakeImage(1, 32, 32); },
     [] { engine::DeleteImage(1); }},
    {"bitmap", [] { return engine::BitmapExist(1) != 0; },
     [] {
       engine::CreateBitmap(1, 32, 32);
       engine::SetCurrentBitmap(0);
     },
     [] { engine::DeleteBitmap(1); }},
    {"sprite", [] { return engine::SpriteExist(1) != 0; }, [] { engine::DrawSprite(1, 0, 0, 1); },
     [] { engine::DeleteSprite(1); }},
    {"object", [] { return engine::ObjectExist(1) != 0; }, [] { engine::MakeObjectBox(1, 10); },
     [] { engine::DeleteObject(1); }},
    {"mesh", [] { return engine::MeshExist(1) != 0; }, [] { engine::MakeMeshFromObjectNumber(1, 1); },
     [] { engine::DeleteMesh(1); }},
    {"limb", [] { return engine::ObjectExist(1) != 0 && engine::LimbExist(1, 1) != 0; },
     [] { engine::AddLimb(1, 1, 1); }, [] {}},
    {"camera", [] { return engine::CameraExist(1) != 0; }, [] { engine::MakeCamera(1); },
     [] { engine::DeleteCamera(1); }},
    {"light", [] { return engine::LightExist(1) != 0; }, [] { engine::MakeLight(1); }, [] { engine::DeleteLight(1); }},
    {"memory block", [] { return engine::MemblockExist(1) != 0; }, [] { engine::CreateMemblock(1, 1024); },
     [] { engine::DeleteMemblock(1); }},
    {"sound", [] { return engine::SoundExist(1) != 0; }, [] { engine::LoadSound(kSoundFile, 1); },
     [] { engine::DeleteSound(1); }},
    {"music", [] { return engine::MusicExist(1) != 0; }, [] { engine::LoadMusic(kSoundFile, 1); },
     [] { engine::DeleteMusic(1); }},
    {"vector", [] { return engine::VectorExist(1) != 0; }, [] { engine::CreateVector3(1); },
     [] { engine::DeleteVector3(1); }},
    {"terrain grid", [] { return engine::MatrixExist(1) != 0; }, [] { engine::MakeMatrix(1, 100, 100, 4, 4); },
     [] { engine::DeleteMatrix(1); }},
    {"particles", [] { return engine::ParticlesExist(1) != 0; }, [] { engine::MakeParticles(1, 1, 16, 1); },
     [] { engine::DeleteParticles(1); }},
    {"file handle", [] { return engine::FileOpen(1) != 0; }, [] { engine::OpenToWrite(1, "sweep-file"); },
     [] { engine::CloseFile(1); }},
};

// The first frame of a scene with every kind of resource compiles the
// device's programs for it, a second or more under the sanitizers: the
// harness draws it, so that no command's call is charged with it.
bool g_sceneDrawn = false;

void MakeResources() {
  for (const Kind& kind : kKinds) {
    if (!kind.exists()) kind.make();
  }
  if (!g_sceneDrawn && engine::EngineStarted()) {
    engine::FastSync();
    g_sceneDrawn = true;
  }
  engine::SetRunTimeError(0);
}

void DeleteResources() {
  for (auto it = std::rbegin(kKinds); it != std::rend(kKinds); ++it) {
    if (it->exists()) it->remove();
  }
  engine::SetRunTimeError(0);
}

std::filesystem::path g_workFolder;

constexpr int kClosedState = 2;

// What a command may change that the sweep itself stands on: the current
// folder (hostile texts are relative names, and must stay inside the
// sweep's folder), the engine being started (or, in the closed state,
// closed), message boxes being recorded rather than shown.
void RestoreHarness(int state) {
  std::error_code ignored;
  std::filesystem::current_path(g_workFolder, ignored);
  if (state != kClosedState && !engine::EngineStarted()) engine::EngineStart();
  platform::dialog::RecordMessageBoxes(true);
}

// The state a call is made in. The closed state is entered from a running
// engine (its first call, or after a command started the engine again).
void EnterState(int state) {
  if (state == 0) {
    DeleteResources();
  } else if (state == 1) {
    MakeResources();
  } else if (engine::EngineStarted()) {
    MakeResources();
    engine::CloseDisplayWindow();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--count") {
    std::printf("%zu\n", sweep::kCommandCount);
    PrintUnknown(kLeftOut);
    PrintUnknown(kSizedByTheCaller);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--left-out") {
    for (const Listed& entry : kLeftOut) std::printf("%s: %s\n", entry.name, entry.reason);
    for (const Listed& entry : kSizedByTheCaller)
      std::printf("%s (sized by the caller): %s\n", entry.name, entry.reason);
    return 0;
  }
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s SHARD SHARDS STATE FROM [NAME] | --count | --left-out\n", argv[0]);
    return 2;
  }
  const size_t shard = std::strtoul(argv[1], nullptr, 10), shards = std::strtoul(argv[2], nullptr, 10);
  const int firstState = std::atoi(argv[3]);
  const size_t from = std::strtoul(argv[4], nullptr, 10);
  const std::string_view only = argc == 6 ? argv[5] : "";
  g_workFolder = std::filesystem::current_path();

  Note("P start");
  if (engine::EngineStart() != 1) {
    Note("X EngineStart failed");
    return 1;
  }
  platform::dialog::RecordMessageBoxes(true);
  WriteSoundFile();
  for (int state = firstState; state <= kClosedState; ++state) {
    for (size_t index = shard; index < sweep::kCommandCount; index += shards) {
      if (state == firstState && index < from) continue;
      const sweep::Command& command = sweep::kCommands[index];
      if (IsListed(kLeftOut, command.name) || !std::string_view(command.name).starts_with(only)) continue;
      const bool sized = IsListed(kSizedByTheCaller, command.name);
      std::set<std::string> done;
      const int combinations = command.parameters == 0 ? 1 : sweep::kCombinationCount;
      for (int combination = 0; combination < combinations; ++combination) {
        const std::string arguments = command.describe(combination);
        if (!done.insert(arguments).second) continue;
        EnterState(state);
        Note("C " + std::to_string(state) + " " + std::to_string(index) + " " + command.name + "(" + arguments + ")");
        const int64_t start = ProcessorMicroseconds();
        command.call(command.function, combination, command.givesBack);
        Note("R " + std::to_string(ProcessorMicroseconds() - start) + (sized ? " sized" : ""));
        RestoreHarness(state);
      }
    }
  }
  Note("D");
  return 0;
}
