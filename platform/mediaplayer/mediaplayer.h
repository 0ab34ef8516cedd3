// Media playback for the engine's music: one player per media file, built on
// GStreamer's playbin (audio only), and the CD audio and mixer services the
// music module addresses by command strings.
//
// GStreamer lives in a module of its own (vantrel-media.so beside the
// program), loaded the first time a player is opened or GStreamer started.
//
// GStreamer runs its streaming threads on its own; every call here is made
// from the engine's window thread and never blocks for longer than a bounded
// wait. Events (the end of a piece, errors) are collected by polling.
//
// The audio output is GStreamer's automatic sink; with the environment
// variable VANTREL_AUDIO_SINK=fake, or when no audio output can be opened, a
// fake sink that keeps real time takes its place, so playback (and the
// position) advances as it would on a sound card.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::mediaplayer {

// Initialises GStreamer once per process; false when it cannot run here.
bool Initialise();

struct Player;

// Event codes taken from a player, numbered as the engine's callers expect.
inline constexpr int32_t kEventComplete = 1;    // the piece reached its end
inline constexpr int32_t kEventErrorAbort = 3;  // the stream stopped on an error

// True when the music module (vantrel-media.so) is loaded, loading it on
// the first call; false when it cannot be loaded (the media trace says why).
bool ModuleLoaded();

// Builds a player for the file and waits (bounded) until it is ready to play.
// Null when the file is missing, is no media the installed plugins can play,
// or GStreamer or its playbin is missing.
Player* OpenPlayer(const char* path);
void ClosePlayer(Player* player);

// State changes and seeks wait (at most two seconds) until the pipeline has
// settled, so that requests made back to back never overlap.
// Stop halts the piece where it is (as a pause does) and keeps it ready.
bool Run(Player* player);
bool Pause(Player* player);
bool Stop(Player* player);

// Position and length in seconds. SetPosition seeks (absolute).
bool SetPosition(Player* player, double seconds);
double GetPosition(Player* player);
double GetLength(Player* player);

// Volume in hundredths of a decibel: 0 is full volume, -10000 is silence.
// Values outside -10000..0 are refused and leave the volume as it was.
bool SetVolume(Player* player, int32_t hundredthsOfDecibel);
int32_t GetVolume(Player* player);

// Playback rate (1.0 normal); rates of 0 or less are refused.
bool SetRate(Player* player, double rate);
double GetRate(Player* player);

// True when the player has run and is not paused or stopped.
bool IsRunning(Player* player);

// Takes one pending event without waiting: true and its code when there was one.
bool TakeEvent(Player* player, int32_t* code);

// What the players made that GStreamer still holds: their pipelines and
// every element that was ever in one. A closed player counts until all of
// it is freed, so a count that grows with players opened and closed shows
// a part of one that is kept.
int32_t CountLivePlayerObjects();

// ---- CD audio and mixer --------------------------------------------------------
// Sends a command string to the CD audio device; reply receives its answer
// (always terminated, empty on failure). This system has no CD audio device:
// every command fails with an empty reply.
bool SendCdCommand(const char* command, char* reply, size_t replyCapacity);
// Number of mixer devices whose speaker volume can be set (none here).
uint32_t GetMixerDeviceCount();

}  // namespace platform::mediaplayer
