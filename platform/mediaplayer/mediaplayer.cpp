#include "platform/mediaplayer/mediaplayer.h"

#include <string>
#include <unordered_map>

#include "platform/mediaplayer/media_library.h"
#include "platform/os/files.h"
#include "platform/os/own_module.h"

namespace platform::mediaplayer {

namespace {

// The music module, loaded the first time GStreamer is asked for; null when
// it cannot be loaded (GStreamer then counts as missing). A player exists
// only once it is loaded.
const MediaModule* Module() {
  static const auto* module = static_cast<const MediaModule*>(
      platform::os::LoadOwnModule(kMediaModuleFile, kMediaModuleEntry, kMediaModuleVersion, os::TraceArea::kMedia));
  return module;
}

// The file each player plays, opened by the one reader's rules (without
// blocking, regular files only) and open for as long as the player is: the
// music libraries open it again through /proc/self/fd, so the name cannot be
// swapped for a FIFO between the check and their own open.
std::unordered_map<Player*, os::File>& PlayedFiles() {
  static std::unordered_map<Player*, os::File> files;
  return files;
}

}  // namespace

bool ModuleLoaded() { return Module() != nullptr; }

bool Initialise() { return Module() && Module()->initialise(); }

Player* OpenPlayer(const char* path) {
  if (!Module() || path == nullptr) return nullptr;
  os::File file = os::File::Open(path, os::File::Mode::kRead);
  if (!file.IsOpen()) return nullptr;
  const std::string opened = "/proc/self/fd/" + std::to_string(file.Descriptor());
  // Without /proc the libraries open the name itself.
  Player* player = Module()->openPlayer(os::PathExists(opened) ? opened.c_str() : path);
  if (player != nullptr) PlayedFiles()[player] = std::move(file);
  return player;
}

void ClosePlayer(Player* player) {
  if (player == nullptr) return;
  Module()->closePlayer(player);
  PlayedFiles().erase(player);
}

bool Run(Player* player) { return player != nullptr && Module()->run(player); }
bool Pause(Player* player) { return player != nullptr && Module()->pause(player); }
bool Stop(Player* player) { return Pause(player); }

bool SetPosition(Player* player, double seconds) { return player != nullptr && Module()->setPosition(player, seconds); }
double GetPosition(Player* player) { return player != nullptr ? Module()->getPosition(player) : 0.0; }
double GetLength(Player* player) { return player != nullptr ? Module()->getLength(player) : 0.0; }

bool SetVolume(Player* player, int32_t hundredthsOfDecibel) {
  return player != nullptr && Module()->setVolume(player, hundredthsOfDecibel);
}
int32_t GetVolume(Player* player) { return player != nullptr ? Module()->getVolume(player) : 0; }

bool SetRate(Player* player, double rate) { return player != nullptr && Module()->setRate(player, rate); }
double GetRate(Player* player) { return player != nullptr ? Module()->getRate(player) : 0.0; }

bool IsRunning(Player* player) { return player != nullptr && Module()->isRunning(player); }

bool TakeEvent(Player* player, int32_t* code) { return player != nullptr && Module()->takeEvent(player, code); }

// Without the module no player was ever made.
int32_t CountLivePlayerObjects() { return Module() ? Module()->countLivePlayerObjects() : 0; }

bool SendCdCommand(const char* command, char* reply, size_t replyCapacity) {
  (void)command;
  if (reply != nullptr && replyCapacity > 0) reply[0] = '\0';
  return false;
}

uint32_t GetMixerDeviceCount() { return 0; }

}  // namespace platform::mediaplayer
