#include "platform/mediaplayer/mediaplayer.h"

#include <gst/gst.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::mediaplayer {

namespace {

// How long opening a file may take before it counts as unplayable.
constexpr GstClockTime kOpenTimeout = 5 * GST_SECOND;

// playbin's flags: audio only, with its own volume element, so that a file
// that also carries pictures never opens a video output.
constexpr guint kPlayFlagAudio = 1u << 1;
constexpr guint kPlayFlagSoftVolume = 1u << 4;

bool g_initialised = false;

bool IsRegularFile(const char* path) {
  struct stat info {};
  return path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

GstElement* MakeFakeSink() {
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  // sync keeps the sink on the clock, so the piece plays in real time.
  if (sink != nullptr) g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

bool HoldsFakeSink(GstElement* bin) {
  if (!GST_IS_BIN(bin)) return false;
  bool fake = false;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* child = static_cast<GstElement*>(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(child);
    if (factory != nullptr && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink") == 0)
      fake = true;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return fake;
}

// The real audio output when one can be opened, else a fake sink on the clock.
// Null lets playbin choose its own.
GstElement* MakeAudioSink() {
  const char* wanted = std::getenv("VANTREL_AUDIO_SINK");
  if (wanted != nullptr && std::strcmp(wanted, "fake") == 0) return MakeFakeSink();
  GstElement* automatic = gst_element_factory_make("autoaudiosink", nullptr);
  if (automatic == nullptr) return MakeFakeSink();
  gst_object_ref_sink(automatic);
  // Opening the device (READY) tells whether any output works here.
  bool usable =
      gst_element_set_state(automatic, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && !HoldsFakeSink(automatic);
  gst_element_set_state(automatic, GST_STATE_NULL);
  if (!usable) {
    gst_object_unref(automatic);
    return MakeFakeSink();
  }
  return automatic;  // playbin takes over this reference
}

// How long a state change or seek may take to settle.
constexpr GstClockTime kSettleTimeout = 2 * GST_SECOND;

// Waits (bounded) until a state change or flushing seek has completed, so
// that the next request is never made while the pipeline is in between.
void Settle(GstElement* pipeline) { gst_element_get_state(pipeline, nullptr, nullptr, kSettleTimeout); }

// Drops every pending message; true when one of them was an error.
bool DrainForError(GstBus* bus) {
  bool error = false;
  while (GstMessage* message = gst_bus_pop(bus)) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) error = true;
    gst_message_unref(message);
  }
  return error;
}

}  // namespace

struct Player {
  GstElement* playbin = nullptr;
  GstBus* bus = nullptr;
  int32_t volume = 0;
  double rate = 1.0;
  bool running = false;
};

bool Initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    GError* error = nullptr;
    g_initialised = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (error != nullptr) g_error_free(error);
  });
  return g_initialised;
}

Player* OpenPlayer(const char* path) {
  if (!Initialise() || !IsRegularFile(path)) return nullptr;
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path, &error);
  if (error != nullptr) g_error_free(error);
  if (uri == nullptr) return nullptr;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (playbin == nullptr) {
    g_free(uri);
    return nullptr;
  }
  gst_object_ref_sink(playbin);
  g_object_set(playbin, "uri", uri, "flags", kPlayFlagAudio | kPlayFlagSoftVolume, nullptr);
  g_free(uri);
  if (GstElement* sink = MakeAudioSink()) g_object_set(playbin, "audio-sink", sink, nullptr);

  auto* player = new Player;
  player->playbin = playbin;
  player->bus = gst_element_get_bus(playbin);

  // Preroll (bounded): a file no installed plugin understands fails here.
  bool ok = gst_element_set_state(playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  if (ok) ok = gst_element_get_state(playbin, nullptr, nullptr, kOpenTimeout) == GST_STATE_CHANGE_SUCCESS;
  if (DrainForError(player->bus)) ok = false;
  if (ok) {
    gint audioStreams = 0;
    g_object_get(playbin, "n-audio", &audioStreams, nullptr);
    ok = audioStreams > 0;
  }
  if (!ok) {
    ClosePlayer(player);
    return nullptr;
  }
  return player;
}

void ClosePlayer(Player* player) {
  if (player == nullptr) return;
  gst_element_set_state(player->playbin, GST_STATE_NULL);
  if (player->bus != nullptr) gst_object_unref(player->bus);
  gst_object_unref(player->playbin);
  delete player;
}

bool Run(Player* player) {
  if (player == nullptr) return false;
  player->running = true;
  bool ok = gst_element_set_state(player->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  Settle(player->playbin);
  return ok;
}

bool Pause(Player* player) {
  if (player == nullptr) return false;
  player->running = false;
  bool ok = gst_element_set_state(player->playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  Settle(player->playbin);
  return ok;
}

bool Stop(Player* player) { return Pause(player); }

bool SetPosition(Player* player, double seconds) {
  if (player == nullptr || !(seconds >= 0.0) || seconds > 1e9) return false;
  auto position = static_cast<gint64>(seconds * static_cast<double>(GST_SECOND));
  bool ok = gst_element_seek(player->playbin, player->rate, GST_FORMAT_TIME,
                             static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                             position, GST_SEEK_TYPE_NONE, 0) != FALSE;
  Settle(player->playbin);
  return ok;
}

double GetPosition(Player* player) {
  gint64 position = 0;
  if (player == nullptr || !gst_element_query_position(player->playbin, GST_FORMAT_TIME, &position) || position < 0)
    return 0.0;
  return static_cast<double>(position) / static_cast<double>(GST_SECOND);
}

double GetLength(Player* player) {
  gint64 length = 0;
  if (player == nullptr || !gst_element_query_duration(player->playbin, GST_FORMAT_TIME, &length) || length < 0)
    return 0.0;
  return static_cast<double>(length) / static_cast<double>(GST_SECOND);
}

bool SetVolume(Player* player, int32_t hundredthsOfDecibel) {
  if (player == nullptr || hundredthsOfDecibel > 0 || hundredthsOfDecibel < -10000) return false;
  double linear = hundredthsOfDecibel <= -10000 ? 0.0 : std::pow(10.0, hundredthsOfDecibel / 2000.0);
  g_object_set(player->playbin, "volume", linear, nullptr);
  player->volume = hundredthsOfDecibel;
  return true;
}

int32_t GetVolume(Player* player) { return player == nullptr ? 0 : player->volume; }

bool SetRate(Player* player, double rate) {
  if (player == nullptr || !(rate > 0.0) || rate > 1000.0) return false;
  gint64 position = 0;
  if (!gst_element_query_position(player->playbin, GST_FORMAT_TIME, &position) || position < 0) position = 0;
  bool ok = gst_element_seek(player->playbin, rate, GST_FORMAT_TIME,
                             static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                             position, GST_SEEK_TYPE_NONE, 0) != FALSE;
  Settle(player->playbin);
  if (ok) player->rate = rate;
  return ok;
}

double GetRate(Player* player) { return player == nullptr ? 0.0 : player->rate; }

bool IsRunning(Player* player) { return player != nullptr && player->running; }

bool TakeEvent(Player* player, int32_t* code) {
  if (player == nullptr || player->bus == nullptr) return false;
  while (GstMessage* message = gst_bus_pop(player->bus)) {
    GstMessageType type = GST_MESSAGE_TYPE(message);
    gst_message_unref(message);
    if (type == GST_MESSAGE_EOS) {
      if (code != nullptr) *code = kEventComplete;
      return true;
    }
    if (type == GST_MESSAGE_ERROR) {
      if (code != nullptr) *code = kEventErrorAbort;
      return true;
    }
  }
  return false;
}

bool SendCdCommand(const char* command, char* reply, size_t replyCapacity) {
  (void)command;
  if (reply != nullptr && replyCapacity > 0) reply[0] = '\0';
  return false;
}

uint32_t GetMixerDeviceCount() { return 0; }

}  // namespace platform::mediaplayer
