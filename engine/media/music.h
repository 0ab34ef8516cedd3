// Music module: numbered pieces of music, media files played through the
// platform's media player and tracks of an audio CD addressed by the CD audio
// device's command strings.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::mediaplayer {
struct Player;
}

namespace engine::music {

// One piece. A media file has a player; a CD track has none.
struct MusicData {
  int32_t type = 0;  // 0 media file, 1 CD track
  platform::mediaplayer::Player* player = nullptr;
  int32_t track = 0;
  uint8_t paused = 0;
  uint8_t playing = 0;
  uint8_t looping = 0;
  int32_t volume = 0;  // percent
  int32_t speed = 0;   // percent
};

// Commands.
void LoadMusic(const char* fileName, int32_t number);
void LoadCdMusic(int32_t track, int32_t number);
void PlayMusic(int32_t number);
void LoopMusic(int32_t number);
void StopMusic(int32_t number);
void PauseMusic(int32_t number);
void ResumeMusic(int32_t number);
void DeleteMusic(int32_t number);
void SetMusicVolume(int32_t number, int32_t volume);
void SetMusicSpeed(int32_t number, int32_t speed);
int32_t MusicExist(int32_t number);
int32_t MusicPlaying(int32_t number);
int32_t MusicLooping(int32_t number);
int32_t MusicPaused(int32_t number);
int32_t GetMusicVolume(int32_t number);
int32_t GetMusicSpeed(int32_t number);
int32_t GetCdTrackCount();

// The record of a music number (null when there is none); for diagnostics.
const MusicData* FindMusicData(int32_t number);

}  // namespace engine::music
