// The music module's table (vantrel-media.so, built from
// platform/mediaplayer/module): the player calls over GStreamer, loaded the
// first time a player is opened (platform/os/own_module.h). Each call is the
// one of mediaplayer.h with the same name; the facade checks the player for
// null before it calls.
#pragma once

#include <cstdint>

#include "platform/mediaplayer/mediaplayer.h"

namespace platform::mediaplayer {

inline constexpr char kMediaModuleFile[] = "vantrel-media.so";
inline constexpr char kMediaModuleEntry[] = "vantrel_media_module";
inline constexpr uint32_t kMediaModuleVersion = 2;

struct MediaModule {
  uint32_t version;
  bool (*initialise)();
  Player* (*openPlayer)(const char* path);
  void (*closePlayer)(Player* player);
  bool (*run)(Player* player);
  bool (*pause)(Player* player);
  bool (*setPosition)(Player* player, double seconds);
  double (*getPosition)(Player* player);
  double (*getLength)(Player* player);
  bool (*setVolume)(Player* player, int32_t hundredthsOfDecibel);
  int32_t (*getVolume)(Player* player);
  bool (*setRate)(Player* player, double rate);
  double (*getRate)(Player* player);
  bool (*isRunning)(Player* player);
  bool (*takeEvent)(Player* player, int32_t* code);
  int32_t (*countLivePlayerObjects)();
};

}  // namespace platform::mediaplayer
