#include "engine/media/music.h"
#include "engine/media/music_module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/media_path.h"
#include "engine/core/numbered_table.h"
#include "platform/mediaplayer/mediaplayer.h"

namespace engine::music {

namespace mp = platform::mediaplayer;

namespace {

constexpr int32_t kFile = 0;
constexpr int32_t kCdTrack = 1;

// The module's one state record.
struct MusicState {
  CoreData* core = nullptr;
  WindowHandle window = 0;
  NumberedTable<MusicData> pieces;
  // The piece the last number check found.
  MusicData* current = nullptr;
};
MusicState g;

bool InRange(int32_t number) { return InResourceRange(number); }

MusicData* Find(int32_t number) { return g.pieces.Find(number); }

// The record of a command's number (it becomes the current one), or null
// after recording the range or missing error.
MusicData* Checked(int32_t number, const char* where = __builtin_FUNCTION()) {
  g.current = GetNumbered(g.pieces, number, errors::kMusicNumberIllegal, errors::kMusicNotExist, where);
  return g.current;
}

void ReleaseRecord(MusicData* music) {
  if (music == nullptr) return;
  mp::ClosePlayer(music->player);
  music->player = nullptr;
  if (g.current == music) g.current = nullptr;
}

void Store(int32_t number, const MusicData& music) { g.pieces.Add(number, music); }

void CdCommand(const char* command) {
  char reply[256];
  mp::SendCdCommand(command, reply, sizeof reply);
}

int32_t CdTrackCount() {
  char reply[256];
  mp::SendCdCommand("status cdaudio number of tracks", reply, sizeof reply);
  return std::atoi(reply);
}

// Plays a CD track to the start of the next one, or to the end of the disc
// when it is the last.
void PlayCdTrack(const MusicData& music) {
  char command[96];
  if (music.track < CdTrackCount())
    std::snprintf(command, sizeof command, "play cdaudio from %d to %d", music.track, music.track + 1);
  else
    std::snprintf(command, sizeof command, "play cdaudio from %d", music.track);
  CdCommand(command);
}

// The player's volume in hundredths of a decibel for a volume in percent.
int32_t PlayerVolume(int32_t percent) {
  if (percent <= 0) return -10000;
  int64_t value = (static_cast<int64_t>(percent) - 100) * 25;
  return value > 0 ? static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value) : static_cast<int32_t>(value);
}

}  // namespace

void Constructor(WindowHandle window) {
  // A start begins empty: what was made while the engine was stopped goes.
  Destructor();
  g.window = window;
}

void Destructor() {
  CdCommand("stop cdaudio");
  CdCommand("close cdaudio");
  for (auto& entry : g.pieces) ReleaseRecord(&entry.item);
  g.pieces.Clear();
  g.current = nullptr;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { g.core = core; }
void RefreshD3D(int32_t) {}

void LoadMusic(const char* fileName, int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kMusicNumberIllegal);
    return;
  }
  if (Find(number) != nullptr) {
    SetRunTimeError(errors::kMusicAlreadyExists);
    return;
  }
  mp::Player* player = nullptr;
  {
    ScopedMediaPath path(g.core, fileName, 260);
    player = mp::OpenPlayer(path.c_str());
    if (player == nullptr)
      TraceLoadFailure(fileName ? fileName : "",
                       mp::ModuleLoaded() ? FileReadProblem(path.c_str(), "not a music file it plays")
                                          : "the music module cannot be loaded");
  }
  if (player == nullptr) {
    SetRunTimeError(errors::kMusicNotLoaded);
    return;
  }
  MusicData music;
  music.type = kFile;
  music.player = player;
  music.volume = 100;
  music.speed = 100;
  Store(number, music);
}

void LoadCdMusic(int32_t track, int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kMusicNumberIllegal);
    return;
  }
  if (Find(number) != nullptr) {
    SetRunTimeError(errors::kMusicAlreadyExists);
    return;
  }
  if (!InRange(track)) {
    SetRunTimeError(errors::kMusicTrackIllegal);
    return;
  }
  MusicData music;
  music.type = kCdTrack;
  music.track = track;
  CdCommand("open cdaudio");
  CdCommand("set cdaudio time format tmsf");
  Store(number, music);
}

namespace {

// PlayMusic and LoopMusic: the piece runs on from where it is. A start ends
// a pause, or the update, which passes paused pieces by, would never see
// the piece end or repeat.
void StartPiece(int32_t number, uint8_t looping, const char* where) {
  MusicData* music = Checked(number, where);
  if (music == nullptr) return;
  if (music->type == kCdTrack) {
    PlayCdTrack(*music);
  } else if (music->player == nullptr) {
    ReportTextError("PlayMusic - invalid media control interface");
    return;
  } else {
    mp::Run(music->player);
  }
  music->playing = 1;
  music->looping = looping;
  music->paused = 0;
}

}  // namespace

void PlayMusic(int32_t number) { StartPiece(number, 0, __builtin_FUNCTION()); }

void LoopMusic(int32_t number) { StartPiece(number, 1, __builtin_FUNCTION()); }

void StopMusic(int32_t number) {
  MusicData* music = Checked(number);
  if (music == nullptr) return;
  // A stopped piece is no longer paused: the next start plays it from the
  // beginning and the update follows it again.
  music->playing = 0;
  music->looping = 0;
  music->paused = 0;
  if (music->type == kCdTrack) {
    CdCommand("stop cdaudio");
    return;
  }
  if (music->player == nullptr) {
    ReportTextError("StopMusic - invalid media control interface");
    return;
  }
  // Halted first, then rewound: a rewind of a running piece would let it
  // play on while the halt settles, leaving it stopped past its start.
  mp::Stop(music->player);
  mp::SetPosition(music->player, 0.0);
}

void PauseMusic(int32_t number) {
  MusicData* music = Checked(number);
  if (music == nullptr) return;
  music->playing = 0;
  music->paused = 1;
  if (music->type == kCdTrack)
    CdCommand("pause cdaudio");
  else if (music->player == nullptr)
    ReportTextError("PauseMusic - invalid media control interface");
  else
    mp::Pause(music->player);
}

void ResumeMusic(int32_t number) {
  MusicData* music = Checked(number);
  if (music == nullptr) return;
  music->playing = 1;
  music->paused = 0;
  if (music->type == kCdTrack)
    CdCommand("resume cdaudio");
  else if (music->player == nullptr)
    ReportTextError("ResumeMusic - invalid media control interface");
  else
    mp::Run(music->player);
}

void DeleteMusic(int32_t number) {
  MusicData* music = Checked(number);
  if (music == nullptr) return;
  ReleaseRecord(music);
  g.pieces.Remove(number);
}

void SetMusicVolume(int32_t number, int32_t volume) {
  MusicData* music = Checked(number);
  if (music == nullptr) return;
  // Nothing plays louder than the file's own level (the player takes no
  // level above it), so a volume above 100 changes nothing and the volume
  // in effect stays the one GetMusicVolume gives.
  if (volume > 100) return;
  music->volume = volume;
  if (music->type == kFile) {
    if (music->player == nullptr)
      ReportTextError("SetMusicVolume - invalid basic audio interface");
    else
      mp::SetVolume(music->player, PlayerVolume(volume));
    return;
  }
  // A CD track plays through the mixer's speaker line; without a mixer
  // device the command ends here (the volume stays stored).
  if (mp::GetMixerDeviceCount() == 0) return;
}

void SetMusicSpeed(int32_t number, int32_t speed) {
  MusicData* music = Checked(number);
  if (music == nullptr) return;
  if (speed < 0) {
    SetRunTimeError(errors::kMusicSpeedIllegal);
    return;
  }
  if (music->player == nullptr) {
    ReportTextError("SetMusicSpeed - invalid pMediaPosition interface");
    return;
  }
  music->speed = speed;
  // The rate changes while the piece is held; it runs afterwards whatever
  // its state was, so it plays and is no longer paused (a looping piece
  // goes on looping): the update follows it to its end again.
  mp::Pause(music->player);
  mp::SetRate(music->player, speed / 100.0);
  mp::Run(music->player);
  music->playing = 1;
  music->paused = 0;
}

int32_t MusicExist(int32_t number) {
  if (!InRange(number)) {
    SetRunTimeError(errors::kMusicNumberIllegal);
    return 0;
  }
  return Find(number) != nullptr ? 1 : 0;
}

int32_t MusicPlaying(int32_t number) {
  MusicData* music = Checked(number);
  return music == nullptr ? 0 : music->playing;
}

int32_t MusicLooping(int32_t number) {
  MusicData* music = Checked(number);
  return music == nullptr ? 0 : music->looping;
}

int32_t MusicPaused(int32_t number) {
  MusicData* music = Checked(number);
  return music == nullptr ? 0 : music->paused;
}

int32_t GetMusicVolume(int32_t number) {
  MusicData* music = Checked(number);
  return music == nullptr ? 0 : music->volume;
}

int32_t GetMusicSpeed(int32_t number) {
  MusicData* music = Checked(number);
  return music == nullptr ? 0 : music->speed;
}

int32_t GetCdTrackCount() { return CdTrackCount(); }

const MusicData* FindMusicData(int32_t number) { return g.pieces.Find(number); }

void Update() {
  for (auto& entry : g.pieces) {
    MusicData* music = &entry.item;
    if (music->paused) continue;
    if (music->type == kCdTrack) {
      char reply[256];
      mp::SendCdCommand("status cdaudio mode", reply, sizeof reply);
      if (std::strcmp(reply, "stopped") == 0) {
        if (music->looping)
          PlayCdTrack(*music);
        else
          music->playing = 0;
      }
      continue;
    }
    if (music->player == nullptr) {
      ReportTextError("Update - media event interface invalid");
      return;
    }
    int32_t code = 0;
    while (mp::TakeEvent(music->player, &code)) {
      if (code != mp::kEventComplete) continue;
      if (music->looping) {
        if (!mp::SetPosition(music->player, 0.0)) {
          mp::Stop(music->player);
          mp::Run(music->player);
        }
      } else {
        music->playing = 0;
      }
    }
  }
}

}  // namespace engine::music
