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

/// \addtogroup music
/// Pieces are numbered 1..22,000,000; a number outside that range
/// records MusicNumberIllegal (3501) and a number with no piece
/// MusicNotExist (3504). Volumes and speeds are percentages of the piece's
/// own (100). A piece's playing and looping flags follow it as the frame
/// loop sees it end: a looping piece starts again from its beginning.
/// @{

/// Loads the media file (any format the installed GStreamer plugins decode:
/// MP3, Ogg Vorbis, FLAC, WAV, MIDI...) as piece number, stopped, at volume
/// and speed 100. Records MusicAlreadyExists (3503) when the number is taken
/// and MusicNotLoaded (3502) when the file cannot be opened.
void LoadMusic(const char* fileName, int32_t number);
/// Makes piece number the audio CD's track (1..22,000,000). Audio CDs
/// cannot be played on this system, so such a piece stays silent; its
/// volume and speed read 0 until set, and its speed cannot be set. Records
/// MusicAlreadyExists (3503) when the number is taken and MusicTrackIllegal
/// (3508) for a track out of range.
void LoadCdMusic(int32_t track, int32_t number);
/// Plays the piece once from its current position (the start for a new or
/// stopped piece); a paused piece is no longer paused.
void PlayMusic(int32_t number);
/// Plays the piece over and over until it is stopped; a paused piece is no
/// longer paused.
void LoopMusic(int32_t number);
/// Stops the piece and puts it back at its start; a paused piece is no
/// longer paused.
void StopMusic(int32_t number);
/// Holds the piece where it is; ResumeMusic plays on from there.
void PauseMusic(int32_t number);
/// Plays a paused piece on from where it was held.
void ResumeMusic(int32_t number);
/// Stops the piece and frees its number.
void DeleteMusic(int32_t number);
/// Sets the piece's volume in percent: 100 is the file's own loudness,
/// each percent below it takes 0.25 dB off (1 is 24.75 dB down), 0 or
/// less is silence. A volume above 100 changes nothing: the piece keeps
/// the loudness and the volume it had.
void SetMusicVolume(int32_t number, int32_t volume);
/// Sets the speed in percent of the piece's own (100; 200 plays twice as
/// fast; 0 or above 100,000 keeps the rate it had). The piece runs
/// afterwards, whatever it was doing: a stopped or paused piece starts
/// from where it is, MusicPlaying gives 1 and MusicPaused 0 (MusicLooping
/// keeps what it said), and it ends or repeats as when played.
/// Records MusicSpeedIllegal (3506) for a negative speed; a CD track is
/// refused (reported as text).
void SetMusicSpeed(int32_t number, int32_t speed);
/// 1 when piece number exists, else 0 (MusicNumberIllegal for a number out
/// of range).
int32_t MusicExist(int32_t number);
/// 1 while the piece plays (once or looping), else 0.
int32_t MusicPlaying(int32_t number);
/// 1 when the piece was last started by LoopMusic and not stopped, else 0.
int32_t MusicLooping(int32_t number);
/// 1 while the piece is paused, else 0.
int32_t MusicPaused(int32_t number);
/// The volume last set (percent; 100 for a new piece of a file).
int32_t GetMusicVolume(int32_t number);
/// The speed last set (percent; 100 for a new piece of a file).
int32_t GetMusicSpeed(int32_t number);
/// The number of tracks of the audio CD (0: there is none on this system).
int32_t GetCdTrackCount();

/// @}

// The record of a music number (null when there is none); for diagnostics.
const MusicData* FindMusicData(int32_t number);

}  // namespace engine::music
