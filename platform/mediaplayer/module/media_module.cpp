// The music module: media files played through GStreamer's playbin.
// Loaded by platform/mediaplayer on first use.
#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/module/sound_files.h"
#include "platform/mediaplayer/media_library.h"

namespace platform::mediaplayer {

namespace {

namespace audio = platform::audio;

// How long opening a file may take before it counts as unplayable.
constexpr GstClockTime kOpenTimeout = 5 * GST_SECOND;

// playbin's flags: audio only, so that a file that also carries pictures
// never opens a video output. The volume is an element of the player's own
// output (playbin's soft volume keeps its element alive after the pipeline
// is gone, one per player ever made).
constexpr guint kPlayFlagAudio = 1u << 1;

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

// An audio sink that keeps memory of every stream it was offered (the
// OpenAL sink keeps the caps of each query): a player closed would leave
// part of itself behind, so it is never chosen.
bool KeepsWhatItIsGiven(const char* factory) { return std::strcmp(factory, "openalsink") == 0; }

// The audio output: the factory of the best-ranked audio sink that opens a
// device here (READY), found by the first player and kept for the process,
// since a library that fails to open a device may keep some memory each
// time it tries. Empty when none opens (no sound card): the players then
// play on a fake sink on the clock.
const std::string& AudioOutputFactory() {
  static const std::string chosen = [] {
    std::string found;
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
    for (GList* item = factories; item != nullptr && found.empty(); item = item->next) {
      auto* factory = GST_ELEMENT_FACTORY(item->data);
      const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
      if (KeepsWhatItIsGiven(name) || std::strcmp(name, "fakesink") == 0) continue;
      GstElement* sink = gst_element_factory_create(factory, nullptr);
      if (sink == nullptr) continue;
      gst_object_ref_sink(sink);
      if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) found = name;
      gst_element_set_state(sink, GST_STATE_NULL);
      gst_object_unref(sink);
    }
    gst_plugin_feature_list_free(factories);
    return found;
  }();
  return chosen;
}

// The real audio output when one can be opened, else a fake sink on the clock.
GstElement* MakeAudioSink() {
  const char* wanted = std::getenv("VANTREL_AUDIO_SINK");
  if (wanted != nullptr && std::strcmp(wanted, "fake") == 0) return MakeFakeSink();
  const std::string& output = AudioOutputFactory();
  GstElement* sink = output.empty() ? nullptr : gst_element_factory_make(output.c_str(), nullptr);
  return sink != nullptr ? sink : MakeFakeSink();
}

// The player's output: its volume, a converter and the sink, in one bin
// that playbin takes as its audio sink. Null when an element is missing.
GstElement* MakeOutput(GstElement** volume) {
  GstElement* parts[] = {gst_element_factory_make("volume", nullptr), gst_element_factory_make("audioconvert", nullptr),
                         MakeAudioSink()};
  GstElement* bin = gst_bin_new(nullptr);
  bool complete = bin != nullptr;
  for (GstElement* part : parts) complete = complete && part != nullptr;
  if (!complete) {
    for (GstElement* part : parts) {
      if (part == nullptr) continue;
      gst_object_ref_sink(part);
      gst_object_unref(part);
    }
    if (bin != nullptr) {
      gst_object_ref_sink(bin);
      gst_object_unref(bin);
    }
    return nullptr;
  }
  gst_bin_add_many(GST_BIN(bin), parts[0], parts[1], parts[2], nullptr);
  GstPad* input = gst_element_get_static_pad(parts[0], "sink");
  const bool linked = gst_element_link_many(parts[0], parts[1], parts[2], nullptr) &&
                      gst_element_add_pad(bin, gst_ghost_pad_new("sink", input));
  gst_object_unref(input);
  if (!linked) {
    gst_object_ref_sink(bin);
    gst_object_unref(bin);
    return nullptr;
  }
  *volume = GST_ELEMENT(gst_object_ref(parts[0]));
  return bin;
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

// A wave file of a compressed kind (ADPCM and the like), decoded whole into
// a 16-bit PCM wave file held in memory. The wave parser times such files by
// their header's byte rate, which for some (mono MS ADPCM among them) gives
// half their length and ends the piece halfway; a PCM file it times exactly.
// The player reads the decoded file through an application source.
struct DecodedWave {
  std::shared_ptr<const std::vector<uint8_t>> file;
  double seconds = 0.0;  // the length of the decoded samples
  std::mutex mutex;      // guards offset: the source's callbacks run on its thread
  uint64_t offset = 0;   // where the next read of the source begins
};

// True for a wave file that libsndfile reads and that holds another encoding
// than plain PCM or floating point.
bool IsCompressedWave(const char* path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) return false;
  sf_close(file);
  const int type = info.format & SF_FORMAT_TYPEMASK;
  if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) return false;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return false;
    default: return true;
  }
}

uint32_t LittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The sample count per channel that a wave file's "fact" chunk states, or -1
// when it has none before its "data" chunk. Compressed data comes in whole
// blocks, so the last block may carry padding past the last real sample:
// the count says where the samples end.
int64_t FactSampleCount(const char* path) {
  // Opened without waiting (a FIFO in the file's place has no writer), and
  // read only when it is a regular file.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return -1;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return -1;
  }
  int64_t count = -1;
  uint8_t header[12];
  if (std::fread(header, 1, 12, file) == 12 && std::memcmp(header, "RIFF", 4) == 0 &&
      std::memcmp(header + 8, "WAVE", 4) == 0) {
    // A bounded walk over the chunks; a size that runs past the file ends it.
    uint8_t chunk[8];
    for (int walked = 0; walked < 64 && std::fread(chunk, 1, 8, file) == 8; ++walked) {
      const uint32_t size = LittleEndian32(chunk + 4);
      if (std::memcmp(chunk, "data", 4) == 0) break;
      if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4) {
        uint8_t value[4];
        if (std::fread(value, 1, 4, file) == 4) count = LittleEndian32(value);
        break;
      }
      if (std::fseek(file, static_cast<long>(size + (size & 1u)), SEEK_CUR) != 0) break;
    }
  }
  std::fclose(file);
  return count;
}

// The decoded form of a compressed wave file; null for any other file, or
// when it cannot be decoded within the sound library's size limit (the
// player then reads the file itself).
std::unique_ptr<DecodedWave> DecodeCompressedWave(const char* path) {
  if (!IsCompressedWave(path)) return nullptr;
  audio::WaveData wave;
  if (!audio::sound_files::ReadFile(path, &wave) || wave.format.avgBytesPerSec == 0) return nullptr;
  // The padding of the last block goes; a count that claims more samples
  // than there are is not believed.
  const int64_t samples = FactSampleCount(path);
  const size_t frameBytes = wave.format.blockAlign;
  if (samples > 0 && static_cast<uint64_t>(samples) < wave.samples.size() / frameBytes)
    wave.samples.resize(static_cast<size_t>(samples) * frameBytes);
  auto decoded = std::make_unique<DecodedWave>();
  decoded->seconds = static_cast<double>(wave.samples.size()) / wave.format.avgBytesPerSec;
  decoded->file = std::make_shared<const std::vector<uint8_t>>(
      audio::BuildWaveFile(wave.format, wave.samples.data(), wave.samples.size()));
  return decoded;
}

void ReleaseFile(gpointer file) { delete static_cast<std::shared_ptr<const std::vector<uint8_t>>*>(file); }

// The application source asks for bytes at its offset: the next piece of
// the decoded file, or the end.
void NeedData(GstAppSrc* source, guint length, gpointer data) {
  auto* decoded = static_cast<DecodedWave*>(data);
  const std::vector<uint8_t>& file = *decoded->file;
  std::lock_guard<std::mutex> lock(decoded->mutex);
  if (decoded->offset >= file.size()) {
    gst_app_src_end_of_stream(source);
    return;
  }
  const size_t start = static_cast<size_t>(decoded->offset);
  const size_t size = std::min<size_t>(length ? length : 4096, file.size() - start);
  // The buffer keeps the decoded file alive for as long as it lives.
  GstBuffer* buffer =
      gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(file.data()), file.size(), start, size,
                                  new std::shared_ptr<const std::vector<uint8_t>>(decoded->file), ReleaseFile);
  GST_BUFFER_OFFSET(buffer) = start;
  decoded->offset += size;
  gst_app_src_push_buffer(source, buffer);
}

gboolean SeekData(GstAppSrc*, guint64 offset, gpointer data) {
  auto* decoded = static_cast<DecodedWave*>(data);
  std::lock_guard<std::mutex> lock(decoded->mutex);
  if (offset > decoded->file->size()) return FALSE;
  decoded->offset = offset;
  return TRUE;
}

// playbin made its source for "appsrc://": it reads the decoded file.
void SetUpSource(GstElement*, GstElement* source, gpointer data) {
  auto* decoded = static_cast<DecodedWave*>(data);
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-wav");
  g_object_set(source, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "format", GST_FORMAT_BYTES, "size",
               static_cast<gint64>(decoded->file->size()), "caps", caps, nullptr);
  gst_caps_unref(caps);
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = NeedData;
  callbacks.seek_data = SeekData;
  gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, decoded, nullptr);
}

}  // namespace

// The players' pipelines and every element ever placed in one, while
// GStreamer still holds them: a weak reference on each counts it down when
// it is freed, whoever held it last. Elements are added on streaming
// threads and freed on any thread.
std::atomic<int32_t> g_livePlayerObjects{0};

void PlayerObjectFinalised(gpointer, GObject*) { --g_livePlayerObjects; }

// Counts an object once, however often it is met.
void CountPlayerObject(GObject* object) {
  static std::mutex mutex;
  static const GQuark counted = g_quark_from_static_string("vantrel-player-object");
  std::lock_guard<std::mutex> lock(mutex);
  if (g_object_get_qdata(object, counted) != nullptr) return;
  g_object_set_qdata(object, counted, GINT_TO_POINTER(1));
  ++g_livePlayerObjects;
  g_object_weak_ref(object, PlayerObjectFinalised, nullptr);
}

void PlayerElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) { CountPlayerObject(G_OBJECT(element)); }

// Every element inside the pipeline now (also those placed inside a bin
// before that bin joined it).
void CountPipelineElements(GstElement* pipeline) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    CountPlayerObject(G_OBJECT(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

struct Player {
  GstElement* playbin = nullptr;
  GstElement* gain = nullptr;  // the volume element of the player's output
  GstBus* bus = nullptr;
  int32_t volume = 0;
  double rate = 1.0;
  bool running = false;
  std::unique_ptr<DecodedWave> decoded;  // set when the player reads a decoded wave file
};

// What the table holds: the player calls, as mediaplayer.h describes them.
namespace gstreamer {

void ClosePlayer(Player* player);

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
  if (!gstreamer::Initialise() || !IsRegularFile(path)) return nullptr;
  std::unique_ptr<DecodedWave> decoded = DecodeCompressedWave(path);
  gchar* uri = nullptr;
  if (decoded) {
    uri = g_strdup("appsrc://");
  } else {
    GError* error = nullptr;
    uri = gst_filename_to_uri(path, &error);
    if (error != nullptr) g_error_free(error);
  }
  if (uri == nullptr) return nullptr;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (playbin == nullptr) {
    g_free(uri);
    return nullptr;
  }
  gst_object_ref_sink(playbin);
  CountPlayerObject(G_OBJECT(playbin));
  g_signal_connect(playbin, "deep-element-added", G_CALLBACK(PlayerElementAdded), nullptr);
  g_object_set(playbin, "uri", uri, "flags", kPlayFlagAudio, nullptr);
  g_free(uri);
  GstElement* volume = nullptr;
  GstElement* output = MakeOutput(&volume);
  if (output == nullptr) {
    gst_object_unref(playbin);
    return nullptr;
  }
  // playbin takes a reference of its own to the output; ours goes once it is set.
  gst_object_ref_sink(output);
  g_object_set(playbin, "audio-sink", output, nullptr);
  gst_object_unref(output);

  auto* player = new Player;
  player->playbin = playbin;
  player->gain = volume;
  player->bus = gst_element_get_bus(playbin);
  if (decoded) {
    player->decoded = std::move(decoded);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(SetUpSource), player->decoded.get());
  }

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
    gstreamer::ClosePlayer(player);
    return nullptr;
  }
  return player;
}

void ClosePlayer(Player* player) {
  if (player == nullptr) return;
  CountPipelineElements(player->playbin);
  gst_element_set_state(player->playbin, GST_STATE_NULL);
  if (player->bus != nullptr) gst_object_unref(player->bus);
  if (player->gain != nullptr) gst_object_unref(player->gain);
  gst_object_unref(player->playbin);
  delete player;
}

// Sets the pipeline playing or paused and lets it settle.
bool SetPlaying(Player* player, bool playing) {
  if (player == nullptr) return false;
  player->running = playing;
  const bool ok = gst_element_set_state(player->playbin, playing ? GST_STATE_PLAYING : GST_STATE_PAUSED) !=
                  GST_STATE_CHANGE_FAILURE;
  Settle(player->playbin);
  return ok;
}

bool Run(Player* player) { return SetPlaying(player, true); }
bool Pause(Player* player) { return SetPlaying(player, false); }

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
  if (player != nullptr && player->decoded) return player->decoded->seconds;
  gint64 length = 0;
  if (player == nullptr || !gst_element_query_duration(player->playbin, GST_FORMAT_TIME, &length) || length < 0)
    return 0.0;
  return static_cast<double>(length) / static_cast<double>(GST_SECOND);
}

bool SetVolume(Player* player, int32_t hundredthsOfDecibel) {
  if (player == nullptr || hundredthsOfDecibel > 0 || hundredthsOfDecibel < -10000) return false;
  double linear = hundredthsOfDecibel <= -10000 ? 0.0 : std::pow(10.0, hundredthsOfDecibel / 2000.0);
  g_object_set(player->gain, "volume", linear, nullptr);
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

int32_t CountLivePlayerObjects() { return g_livePlayerObjects; }

}  // namespace gstreamer

namespace {

namespace g = gstreamer;

const MediaModule kModule = {
    .version = kMediaModuleVersion,
    .initialise = g::Initialise,
    .openPlayer = g::OpenPlayer,
    .closePlayer = g::ClosePlayer,
    .run = g::Run,
    .pause = g::Pause,
    .setPosition = g::SetPosition,
    .getPosition = g::GetPosition,
    .getLength = g::GetLength,
    .setVolume = g::SetVolume,
    .getVolume = g::GetVolume,
    .setRate = g::SetRate,
    .getRate = g::GetRate,
    .isRunning = g::IsRunning,
    .takeEvent = g::TakeEvent,
    .countLivePlayerObjects = g::CountLivePlayerObjects,
};

}  // namespace

}  // namespace platform::mediaplayer

extern "C" __attribute__((visibility("default"))) const void* vantrel_media_module() {
  return &platform::mediaplayer::kModule;
}
