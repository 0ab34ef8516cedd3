/*
 * Turns a 3DS model into X text in memory, hands that text to the X converter and packs the
 * resulting object into a model block. The same bytes are read twice by two separate readers. The
 * first run writes nothing and only fills the parent and pivot tables from the keyframer nodes, so
 * that the second has them while it writes frames, meshes and materials, wherever the keyframer
 * stands in the file. Animation tracks are collected in the second run and appended after the
 * frames. Chunk readers share one position and one stop flag; a bad length ends all enclosing
 * loops, yet the text written so far is still used.
 */
#include "engine/model/3ds_converter.h"

#include "engine/model/x_converter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/model_bytes.h"
#include "engine/model/object_files.h"
#include "engine/model/x_converter.h"
#include "engine/model/zmx.h"
#include "platform/gfxutil/maths.h"
#include "platform/os/os.h"
#include "platform/os/trace.h"

namespace engine::model {

namespace {

using platform::gfxutil::MatrixIdentity;

// Nodes past this count still have their tracks read but get no entry. Objects past it are treated
// as having parent 0 and a zero pivot.
constexpr int kTableSize = 5000;  // keyframer nodes entering the parent and pivot tables
constexpr size_t kNameBuffer = 260;
// Characters of an object name that are kept; ReadName still consumes the rest, so that the
// position ends up behind the terminator.
constexpr size_t kObjectNameLength = 11;

const CoreData* gCore = nullptr;

// ---- Text -------------------------------------------------------------------

// The X text of one conversion; writes are ignored while it is closed.
struct XTextBuffer {
  std::string text;
  bool open = false;
  void Add(std::string_view piece) {
    if (open) text += piece;
  }
  // Writes six decimals whatever the locale. The buffer is ample: the largest float has 39 digits
  // before the point, so sign, point and decimals bring it to 47 characters.
  void Float(float value) {
    if (!open) return;
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    text.append(digits, result.ptr);
  }
  void Int(int64_t value) {
    if (!open) return;
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
  }
};

// A name as an X name: characters an X name cannot hold become "_", and a
// name that a reader would take for a number gets an "x" in front.
std::string XName(std::string_view name) {
  // "Box 01#" becomes "Box_01_", "3door" becomes "x3door" and an empty name becomes "x". Frames
  // and the animations that refer to them both go through here, so a change to the rule reaches
  // both sides.
  std::string out;
  for (char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '+' || c == '.';
    out += word ? c : '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9') || out[0] == '-' || out[0] == '+' || out[0] == '.')
    out.insert(out.begin(), 'x');
  return out;
}

// Material names: "#" and "-" become "_" and digits the letters a to j.
std::string MaterialName(std::string_view name) {
  // "Mat-01#2" becomes "Mat_ab_c". WriteMaterial and the material list of WriteMesh must both use
  // this function, because the list refers to a material by its written name.
  std::string out(name);
  for (char& c : out) {
    if (c == '#' || c == '-') c = '_';
    if (c >= '0' && c <= '9') c = static_cast<char>('a' + (c - '0'));
  }
  return XName(out);
}

// The format must hold exactly one integer conversion, as one value is passed. Nothing is
// formatted while model tracing is off.
void TraceLine(const char* format, unsigned value) {
  if (!platform::os::TraceEnabled(platform::os::TraceArea::kModel)) return;
  char line[160];
  std::snprintf(line, sizeof line, format, value);
  platform::os::Trace(platform::os::TraceArea::kModel, line);
}

// ---- Scene records ------------------------------------------------------------

struct KeyframerKey {
  int16_t frame = 0;
  float value[4] = {};  // rotation: w, x, y, z; position and scale: x, y, z in the last three
};

// One keyframer node. Its tracks are filled in pass 2 only; ReadTrack walks the keys in pass 1 too
// but keeps none.
struct KeyframerNodeRecord {
  int32_t nodeId = -1;
  std::string name;
  std::vector<KeyframerKey> position, rotation, scale;
  bool dropped = false;  // an instance: no animation is written for it
};

// Gathered while the sub-chunks are read and written out once the material chunk ends, so their
// order in the file does not matter.
struct MaterialRecord {
  std::string name;
  ColorValue diffuse, specular;
  float power = 0;
  std::string texture;
};

// One mesh, gathered from its sub-chunks before any of it is written. Vertices, matrix and faces
// are already converted to y-up here; the second texture coordinate is still as stored and gets
// its sign changed in WriteMesh.
struct MeshWork {
  std::vector<Vector3> vertices;
  std::vector<uint32_t> faces;  // three corners per face, as stored (a, c, b)
  std::vector<float> mapping;   // u, v
  // For each face, an index into materialNames. Empty until the first material group is read;
  // faces that no group lists keep 0.
  std::vector<int32_t> faceMaterials;
  std::vector<std::string> materialNames;
  // The name of the last group read; when it is not empty, WriteMesh writes a material list.
  std::string materialName;
  Matrix local = MatrixIdentity();
  bool hasLocal = false;
};

// ---- The reader -------------------------------------------------------------

class Reader3DS {
 public:
  // The pointers become references at once, so they must not be null and their targets must
  // outlive the reader. Both tables must have kTableSize entries, as the bounds checks go by that
  // constant and not by the vector sizes.
  Reader3DS(const ModelBytes& file, int pass, XTextBuffer* text, std::vector<int16_t>* parents,
            std::vector<Vector3>* pivots)
      : file_(file), pass_(pass), text_(*text), parents_(*parents), pivots_(*pivots) {}

  void ReadMainChunk();
  bool failed() const { return failed_; }
  std::vector<KeyframerNodeRecord>& nodes() { return nodes_; }

 private:
  // Chunk plumbing. Begin reads the length after an id at start and gives
  // the chunk's end; a length that runs past the file (or cannot hold its
  // own header) stops the reading of every enclosing chunk.
  bool ReadId(uint16_t* id) {
    if (stop_ || !file_.Has(static_cast<int64_t>(pos_), 2)) {
      stop_ = true;
      return false;
    }
    *id = file_.U16(pos_);
    pos_ += 2;
    return true;
  }
  // The length counts the six header bytes: a chunk at 100 with length 26 ends at 126 and its data
  // starts at 106.
  bool Begin(size_t start, size_t* end) {
    if (!file_.Has(static_cast<int64_t>(start) + 2, 4)) {
      stop_ = true;
      return false;
    }
    const uint32_t length = file_.U32(start + 2);
    // A length below 6 must stop the reading: with 0 the end would equal the start, Skip would go
    // back to the same id and the caller's loop would not finish.
    if (length < 6 || !file_.Has(static_cast<int64_t>(start), length)) {
      stop_ = true;
      return false;
    }
    *end = start + length;
    pos_ = start + 6;
    return true;
  }
  // Data of the chunk: false (and the reading stopped) when it is not there.
  bool Need(size_t bytes, size_t end) {
    // pos_ > end is tested before the subtraction, because both are unsigned and the difference
    // would wrap to a huge number.
    if (stop_ || pos_ > end || end - pos_ < bytes) {
      stop_ = true;
      return false;
    }
    return true;
  }
  void Skip(size_t start) {
    size_t end;
    if (Begin(start, &end)) pos_ = end;
  }
  // Neither this nor U16 checks bounds itself; callers make sure of the bytes first, mostly with
  // Need.
  float Float() {
    const float value = file_.F32(pos_);
    pos_ += 4;
    return value;
  }
  uint16_t U16() {
    const uint16_t value = file_.U16(pos_);
    pos_ += 2;
    return value;
  }
  std::string ReadName(size_t end, size_t keep);

  void ReadEditor(size_t start);
  void ReadObject(size_t start);
  void ReadMesh(size_t start);
  void ReadFaceList(size_t start, MeshWork* mesh);
  void ReadMaterial(size_t start);
  void ReadColourChunk(size_t start, uint16_t id);
  void ReadColourContainer(size_t start);
  void ReadPercentageContainer(size_t start);
  void ReadLight(size_t start);
  void ReadKeyframer(size_t start);
  void ReadNode(size_t start);
  void ReadTrack(size_t start, std::vector<KeyframerKey>* keys, bool rotation);

  void OpenFrame(const std::string& name);
  void CloseObjectFrame();
  void WriteMesh(const MeshWork& mesh);
  void WriteMaterial(const MaterialRecord& material);
  // Entries are matched to objects by order alone: entry n belongs to the n-th frame opened. An
  // entry no node filled holds 0, the same as a number outside the table.
  int16_t Parent(int32_t object) const {
    return object >= 0 && object < kTableSize ? parents_[static_cast<size_t>(object)] : 0;
  }

  const ModelBytes& file_;
  int pass_;
  XTextBuffer& text_;
  std::vector<int16_t>& parents_;
  std::vector<Vector3>& pivots_;
  size_t pos_ = 0;
  bool stop_ = false;
  bool failed_ = false;

  // The last name read from any chunk. ReadMaterial starts from it until the material's own name
  // chunk comes.
  std::string name_;
  std::string objectName_;
  // ReadColourChunk leaves its result here, and percentage_ serves ReadPercentageContainer the
  // same way. The next such chunk overwrites it, so ReadMaterial copies the value right after each
  // container.
  ColorValue colour_;
  float percentage_ = 0;
  int32_t nodeCount_ = 0;  // non-dummy nodes entered in pass 1
  std::vector<KeyframerNodeRecord> nodes_;

  // Frames of pass 2.
  int32_t object_ = -1;
  // Frames open in the text, that is, closing braces still owed. The frame of the object being
  // read is counted only when CloseObjectFrame runs.
  int32_t depth_ = 0;
  // The local matrix of the last mesh handled, which is the parent matrix for a frame opened next.
  // CloseObjectFrame sets it back when it closes frames.
  Matrix current_ = MatrixIdentity();
  Matrix parentWorld_ = MatrixIdentity();
  // For each object, the depth before its own frame was opened.
  std::vector<int32_t> startDepth_;
  // For each depth, the value of current_ when a frame was last opened there.
  std::vector<Matrix> stack_;
};

// Reads up to a zero byte or the chunk's end. Characters beyond keep are consumed but dropped, and
// spaces become "_". An empty name yields "Default name", whose space no stored name can produce,
// so ReadObject can tell it apart.
std::string Reader3DS::ReadName(size_t end, size_t keep) {
  std::string name;
  while (pos_ < end && file_.data[pos_] != 0) {
    const char c = static_cast<char>(file_.data[pos_++]);
    if (name.size() < keep) name += c == ' ' ? '_' : c;
  }
  if (pos_ < end) ++pos_;  // the terminator
  name_ = name.empty() ? "Default name" : name;
  return name_;
}

void Reader3DS::ReadMainChunk() {
  uint16_t id;
  // A file that does not start with this id yields no frames but also no error; the conversion
  // then returns just the header text.
  if (!ReadId(&id) || id != 0x4D4D) return;
  size_t end;
  if (!Begin(0, &end)) return;
  TraceLine("> Found Main chunk id of %0X", id);
  while (!stop_ && pos_ < end) {
    const size_t start = pos_;
    if (!ReadId(&id)) break;
    if (id == 0x3D3D) {
      ReadEditor(start);
    } else if (id == 0xB000) {
      ReadKeyframer(start);
    }
    // Other ids at this level are passed over two bytes at a time.
  }
}

void Reader3DS::ReadEditor(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  TraceLine(">> Found *Editor* chunk id of %0X", 0x3D3D);
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    switch (id) {
      case 0x4000: ReadObject(at); break;
      case 0xAFFF: ReadMaterial(at); break;
      case 0x1200:
      case 0x2100: ReadColourContainer(at); break;
      case 0x7001:
        TraceLine("Reading viewport information with id:%d", id);
        Skip(at);
        break;
      case 0x1100:
      case 0x1201:
      case 0x1300:
      case 0x1400:
      case 0x1420:
      case 0x1450:
      case 0x1500:
      case 0x2200:
      case 0x2201:
      case 0x2210:
      case 0x2300:
      case 0x2302:
      case 0x3000: Skip(at); break;
      default: break;  // passed over two bytes at a time
    }
  }
  // Every frame still open is closed.
  for (; depth_ > 0; --depth_) text_.Add("}\n");
  if (!stop_) pos_ = end;
}

void Reader3DS::OpenFrame(const std::string& name) {
  // Counts opened frames, in step with the entries ReadNode made in pass 1.
  ++object_;
  text_.Add("Frame ");
  text_.Add(XName(name));
  text_.Add(" {\n");
  // Saved now because WriteMesh replaces current_ with the object's own matrix, while the frame's
  // matrix must be made relative to the parent's.
  parentWorld_ = current_;
  startDepth_.resize(static_cast<size_t>(object_) + 1, 0);
  startDepth_[static_cast<size_t>(object_)] = depth_;
  if (stack_.size() <= static_cast<size_t>(depth_)) stack_.resize(static_cast<size_t>(depth_) + 1, MatrixIdentity());
  stack_[static_cast<size_t>(depth_)] = current_;
}

// The frame of object j ends: the next object nests inside it when its
// keyframer parent number is greater; otherwise frames are closed down to
// the depth at which the next object's parent started its children.
void Reader3DS::CloseObjectFrame() {
  // From here on the object's own frame counts as open. Past the last node the table gives 0, so
  // frames may stay open after the last object; ReadEditor closes those.
  ++depth_;
  const int16_t here = Parent(object_), next = Parent(object_ + 1);
  if (next > here) return;
  int32_t target = 0;
  if (next != -1) {
    // Objects stand in depth-first order, so the first child of object n is object n + 1, and the
    // depth at which that child was opened is where its siblings belong. A next parent of -1 skips
    // this and closes everything.
    const int64_t follower = static_cast<int64_t>(next) + 1;
    if (follower >= 0 && follower < static_cast<int64_t>(startDepth_.size()))
      target = startDepth_[static_cast<size_t>(follower)];
  }
  // With parents -1, 0, 1, 0 the depth is 3 after object 2. The next parent is 0, so the target is
  // startDepth_[1] = 1: two braces are written, current_ becomes object 0's matrix again and
  // object 3 opens inside object 0.
  for (; depth_ > target; --depth_) text_.Add("}\n");
  if (depth_ < static_cast<int32_t>(stack_.size())) current_ = stack_[static_cast<size_t>(depth_)];
}

void Reader3DS::ReadObject(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  const std::string name = ReadName(end, kObjectNameLength);
  objectName_ = name;
  if (name == "Default name") TraceLine("Found a dummy object (id %0X)", 0x4000);
  TraceLine(">>> Found Object chunk id of %0X", 0x4000);
  bool opened = false;
  // The frame opens at the first chunk that calls for one. An object with only a light or skipped
  // chunks opens none and so takes no object number, which would shift the table entries of all
  // later objects.
  auto open = [&] {
    if (!opened && pass_ == 2) OpenFrame(name);
    opened = true;
  };
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    switch (id) {
      case 0x4010:
      case 0x4012:
      case 0xB000:
        open();
        Skip(at);
        break;
      case 0x4100:
        open();
        ReadMesh(at);
        break;
      case 0x4600: ReadLight(at); break;
      default:
        Skip(at);  // cameras and what is not understood
        break;
    }
  }
  if (opened && pass_ == 2) CloseObjectFrame();
  if (!stop_) pos_ = end;
}

void Reader3DS::ReadLight(size_t start) {
  size_t end;
  if (!Begin(start, &end) || !Need(12, end)) return;
  pos_ += 12;  // the light's position is only traced
  // Nothing of a light reaches the text; its colours only overwrite colour_.
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    if (id == 0x0010 || id == 0x0011) {
      ReadColourChunk(at, id);
    } else if (id == 0x4610 || id == 0x4620 || id == 0x465A) {
      Skip(at);
    }
  }
  if (!stop_) pos_ = end;
}

void Reader3DS::ReadColourChunk(size_t start, uint16_t id) {
  size_t end;
  if (!Begin(start, &end)) return;
  if (id == 0x0010 && Need(12, end)) {
    colour_.r = Float();
    colour_.g = Float();
    colour_.b = Float();
  } else if (id == 0x0011 && Need(3, end)) {
    // Byte colours are scaled to 0..1, so 51 becomes 0.2; the float form above is taken as stored.
    colour_.r = file_.data[pos_] / 255.0f;
    colour_.g = file_.data[pos_ + 1] / 255.0f;
    colour_.b = file_.data[pos_ + 2] / 255.0f;
  }
  if (!stop_) pos_ = end;
}

// Containers hold colour or percentage chunks; what else they hold is
// passed over two bytes at a time.
void Reader3DS::ReadColourContainer(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    // Of several colour chunks in one container, the last one stays in colour_.
    if (id == 0x0010 || id == 0x0011) ReadColourChunk(at, id);
  }
  if (!stop_) pos_ = end;
}

void Reader3DS::ReadPercentageContainer(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    if (id != 0x0030 && id != 0x0031) continue;
    size_t chunkEnd;
    if (!Begin(at, &chunkEnd)) break;
    if (id == 0x0030 && Need(2, chunkEnd)) {
      // Both forms keep their scale: a stored 35 becomes 35.0, not 0.35, and goes into the
      // material's power unchanged.
      percentage_ = static_cast<float>(U16());
    } else if (id == 0x0031 && Need(4, chunkEnd)) {
      percentage_ = Float();
    }
    if (!stop_) pos_ = chunkEnd;
  }
  if (!stop_) pos_ = end;
}

void Reader3DS::ReadMaterial(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  MaterialRecord material;
  material.name = name_;
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    size_t chunkEnd;
    switch (id) {
      case 0xA000:
        if (Begin(at, &chunkEnd)) {
          material.name = ReadName(chunkEnd, kNameBuffer - 1);
          // Drops whatever follows the name's terminator inside the chunk.
          pos_ = chunkEnd;
        }
        break;
      case 0xA020:
      case 0xA030:
        ReadColourContainer(at);
        (id == 0xA020 ? material.diffuse : material.specular) = colour_;
        break;
      case 0xA040:
        ReadPercentageContainer(at);
        material.power = percentage_;
        break;
      case 0xA200:
        if (!Begin(at, &chunkEnd)) break;
        while (!stop_ && pos_ < chunkEnd) {
          const size_t inner = pos_;
          uint16_t innerId;
          if (!ReadId(&innerId)) break;
          size_t innerEnd;
          if (innerId == 0xA300 && Begin(inner, &innerEnd)) {
            material.texture = ReadName(innerEnd, kNameBuffer - 1);
            pos_ = innerEnd;
          } else {
            Skip(inner);  // the map's percentage is not used
          }
        }
        if (!stop_) pos_ = chunkEnd;
        break;
      default: Skip(at); break;
    }
  }
  // Also reached when the reading has stopped midway; the material is then written with what was
  // read up to there.
  if (pass_ == 2) WriteMaterial(material);
  if (!stop_) pos_ = end;
}

void Reader3DS::WriteMaterial(const MaterialRecord& material) {
  XTextBuffer& t = text_;
  t.Add("Material ");
  t.Add(MaterialName(material.name));
  t.Add(" {\n");
  // The order is fixed by the X material layout: face colour with alpha (here 1), power, specular
  // colour, then emissive colour (here black).
  t.Float(material.diffuse.r), t.Add(","), t.Float(material.diffuse.g), t.Add(","), t.Float(material.diffuse.b);
  t.Add(","), t.Float(1.0f), t.Add(";;\n");
  t.Float(material.power), t.Add(";\n");
  t.Float(material.specular.r), t.Add(","), t.Float(material.specular.g), t.Add(",");
  t.Float(material.specular.b), t.Add(";;\n");
  t.Float(0), t.Add(","), t.Float(0), t.Add(","), t.Float(0), t.Add(";;\n");
  // A texture name keeps only its last path part; a quote would end the
  // text early.
  std::string texture = LocalFileName(material.texture).substr(0, 255);
  for (char& c : texture)
    if (c == '"') c = '_';
  t.Add("TextureFilename {\n\"");
  t.Add(texture);
  t.Add("\";\n}\n}\n");
}

void Reader3DS::ReadMesh(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  TraceLine(">>>> Found triangle mesh chunk id of %0X", 0x4100);
  MeshWork mesh;
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    size_t chunkEnd;
    switch (id) {
      case 0x4110:
        if (!Begin(at, &chunkEnd) || !Need(2, chunkEnd)) break;
        {
          const uint16_t count = U16();
          // Checked before the resize, so the memory asked for is bounded by bytes that are really
          // in the chunk.
          if (!Need(12 * size_t{count}, chunkEnd)) break;
          TraceLine("      Found (%d) number of vertices", count);
          mesh.vertices.resize(count);
          for (Vector3& v : mesh.vertices) {
            // The file's axes are z-up: a stored (1, 2, 3) becomes x = 1, y = 3, z = 2. Matrix,
            // pivots and tracks are converted the same way and must stay in agreement with this.
            v.x = Float();
            v.z = Float();
            v.y = Float();
          }
        }
        pos_ = chunkEnd;
        break;
      case 0x4120: ReadFaceList(at, &mesh); break;
      case 0x4140:
        if (!Begin(at, &chunkEnd) || !Need(2, chunkEnd)) break;
        {
          const uint16_t count = U16();
          if (!Need(8 * size_t{count}, chunkEnd)) break;
          mesh.mapping.resize(2 * size_t{count});
          for (float& f : mesh.mapping) f = Float();
        }
        pos_ = chunkEnd;
        break;
      case 0x4160:
        if (!Begin(at, &chunkEnd) || !Need(48, chunkEnd)) break;
        {
          Matrix m = MatrixIdentity();
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] = Float();
          // The file's axes are z-up: exchange the y and z columns and rows.
          for (int r = 0; r < 4; ++r) std::swap(m.m[r][1], m.m[r][2]);
          // Both exchanges are needed: the columns convert the matrix's result and the rows its
          // input. A stored translation of (10, 20, 30) ends up as (10, 30, 20), the same as a
          // vertex.
          for (int c = 0; c < 4; ++c) std::swap(m.m[1][c], m.m[2][c]);
          m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
          m.m[3][3] = 1;
          mesh.local = m;
          mesh.hasLocal = true;
        }
        pos_ = chunkEnd;
        break;
      default: Skip(at); break;
    }
  }
  // Written only after all sub-chunks, as matrix, faces and vertices may come in any order.
  if (pass_ == 2) WriteMesh(mesh);
  if (!stop_) pos_ = end;
}

void Reader3DS::ReadFaceList(size_t start, MeshWork* mesh) {
  size_t end;
  if (!Begin(start, &end) || !Need(2, end)) return;
  const uint16_t count = U16();
  if (!Need(8 * size_t{count}, end)) return;
  mesh->faces.resize(3 * size_t{count});
  mesh->faceMaterials.clear();
  mesh->materialNames.clear();
  mesh->materialName.clear();
  for (size_t f = 0; f < count; ++f) {
    const uint16_t a = U16(), b = U16(), c = U16();
    pos_ += 2;  // flags
    mesh->faces[3 * f] = a;
    // Exchanging y and z reverses a cross product, so two corners change places to make up for it.
    // Stored corners (0,0,0), (1,0,0), (0,1,0) have the normal (0,0,1); converted and read as a,
    // c, b they give (0,1,0), the same direction in y-up axes.
    mesh->faces[3 * f + 1] = c;
    mesh->faces[3 * f + 2] = b;
  }
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    size_t chunkEnd;
    if (id == 0x4130 && Begin(at, &chunkEnd)) {
      const std::string name = ReadName(chunkEnd, kNameBuffer - 1);
      if (pass_ == 2 && count > 0 && Need(2, chunkEnd)) {
        // All faces start with material 0, so those that no group lists take the first one.
        if (mesh->faceMaterials.empty()) mesh->faceMaterials.assign(count, 0);
        mesh->materialNames.push_back(name);
        const int32_t number = static_cast<int32_t>(mesh->materialNames.size()) - 1;
        const uint16_t listed = U16();
        if (Need(2 * size_t{listed}, chunkEnd)) {
          for (uint16_t i = 0; i < listed; ++i) {
            const uint16_t face = U16();
            // Face numbers past the list are ignored, and a face listed by several groups keeps
            // the last.
            if (face < count) mesh->faceMaterials[face] = number;
          }
        }
        mesh->materialName = name;
      }
      if (!stop_) pos_ = chunkEnd;
    } else {
      Skip(at);  // smoothing groups and what is not understood
    }
  }
  if (!stop_) pos_ = end;
}

// Entries are separated by ";," and the last one ends in ";;", as in
// "1.000000;2.000000;3.000000;;". An empty list writes only its count.
void AddVectorList(XTextBuffer& t, const std::vector<Vector3>& list) {
  t.Int(static_cast<int64_t>(list.size())), t.Add(";\n");
  for (size_t i = 0; i < list.size(); ++i) {
    t.Float(list[i].x), t.Add(";"), t.Float(list[i].y), t.Add(";"), t.Float(list[i].z);
    t.Add(i + 1 < list.size() ? ";,\n" : ";;\n");
  }
}

void AddFaceList(XTextBuffer& t, const std::vector<uint32_t>& corners) {
  const size_t count = corners.size() / 3;
  t.Add("\n"), t.Int(static_cast<int64_t>(count)), t.Add(";\n");
  for (size_t f = 0; f < count; ++f) {
    t.Add("3;"), t.Int(corners[3 * f]), t.Add(","), t.Int(corners[3 * f + 1]), t.Add(","), t.Int(corners[3 * f + 2]);
    t.Add(f + 1 < count ? ";,\n" : ";;\n");
  }
}

// Written row by row, four values to a line: i = 13 is m[3][1], the y part of the translation.
void AddMatrix(XTextBuffer& t, const Matrix& m) {
  t.Add("FrameTransformMatrix {\n");
  for (int i = 0; i < 16; ++i) {
    t.Float(m.m[i / 4][i % 4]);
    if (i == 15) {
      t.Add(";;\n}\n");
    } else {
      t.Add(i % 4 == 3 ? ",\n" : ",");
    }
  }
}

// The mesh in its local space; the frame takes the local matrix relative
// to its parent's world.
void Reader3DS::WriteMesh(const MeshWork& mesh) {
  // This check comes before any text is written and covers the indexing of vertices by corner in
  // the normals below. Setting failed_ makes the whole conversion return false.
  for (uint32_t corner : mesh.faces) {
    if (corner >= mesh.vertices.size()) {
      failed_ = true;  // a face past the vertices cannot be written
      return;
    }
  }
  using namespace platform::gfxutil;
  Matrix inverse = MatrixIdentity();
  // The stored vertices are in world space and the inverse brings them into the mesh's own space.
  // A matrix without an inverse leaves them where they are.
  if (!MatrixInverse(&inverse, nullptr, mesh.local)) inverse = MatrixIdentity();
  const Vector3 pivot = object_ >= 0 && object_ < kTableSize ? pivots_[static_cast<size_t>(object_)] : Vector3{};
  // Subtracting from the translation row moves the points after the inverse has been applied. With
  // a local translation of 10 and a pivot of 1 along x, a vertex at 12 ends up at 12 - 10 - 1 = 1.
  inverse.m[3][0] -= pivot.x;
  inverse.m[3][1] -= pivot.y;
  inverse.m[3][2] -= pivot.z;
  std::vector<Vector3> vertices(mesh.vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Vector3& v = mesh.vertices[i];
    const Vector4 p = Vec3Transform(v, inverse);
    vertices[i] = std::fabs(p.w) < 0.00001f ? Vector3{p.x, p.y, p.z} : Vector3{p.x / p.w, p.y / p.w, p.z / p.w};
  }
  Matrix parentInverse = MatrixIdentity();
  if (!MatrixInverse(&parentInverse, nullptr, parentWorld_)) parentInverse = MatrixIdentity();
  // Multiplied by the parent's matrix this gives the mesh's own again: a mesh at x = 15 under a
  // parent at x = 10 gets a frame translation of 5.
  const Matrix frame = MatrixMultiply(mesh.local, parentInverse);
  // Set before the return below, so that an object without vertices still passes its matrix on to
  // its children.
  current_ = mesh.local;
  if (vertices.empty()) return;

  XTextBuffer& t = text_;
  if (mesh.hasLocal) AddMatrix(t, frame);
  t.Add("Mesh "), t.Add(XName(objectName_)), t.Add(" {\n");
  AddVectorList(t, vertices);
  AddFaceList(t, mesh.faces);
  const size_t faceCount = mesh.faces.size() / 3;
  if (!mesh.materialName.empty()) {
    t.Add("MeshMaterialList {\n"), t.Int(static_cast<int64_t>(mesh.materialNames.size())), t.Add(";\n");
    t.Int(static_cast<int64_t>(faceCount)), t.Add(";\n");
    for (size_t f = 0; f < faceCount; ++f) {
      t.Int(mesh.faceMaterials.empty() ? 0 : mesh.faceMaterials[f]);
      t.Add(f + 1 < faceCount ? ",\n" : ";;\n");
    }
    for (const std::string& name : mesh.materialNames) t.Add("{"), t.Add(MaterialName(name)), t.Add("}\n");
    t.Add("}\n");
  }
  if (faceCount > 0) {
    // One normal per corner: the face's normal at that corner.
    std::vector<Vector3> normals(3 * faceCount);
    std::vector<uint32_t> normalFaces(3 * faceCount);
    for (size_t f = 0; f < faceCount; ++f) {
      for (int k = 0; k < 3; ++k) {
        const Vector3& p = vertices[mesh.faces[3 * f + k]];
        // The corners are taken in cyclic order (2, 0, 1 for k = 2), so all three normals of a
        // face point the same way and the face is shaded flat.
        const Vector3& q = vertices[mesh.faces[3 * f + (k + 1) % 3]];
        const Vector3& r = vertices[mesh.faces[3 * f + (k + 2) % 3]];
        const Vector3 n = Vec3Cross(q - p, r - p);
        const float length = Vec3Length(n);
        const float third = 0.57735026919f;
        // A face without area has no direction; it gets the unit vector along (1, 1, 1) instead of
        // a division by zero.
        normals[3 * f + k] = length > 0 ? n * (1 / length) : Vector3{third, third, third};
        normalFaces[3 * f + k] = static_cast<uint32_t>(3 * f + k);
      }
    }
    t.Add("MeshNormals  {\n");
    AddVectorList(t, normals);
    AddFaceList(t, normalFaces);
    t.Add("}\n");
  }
  if (!mesh.mapping.empty()) {
    // One pair per vertex; a vertex the mapping does not reach gets (0, 0).
    t.Add("MeshTextureCoords {\n"), t.Int(static_cast<int64_t>(vertices.size())), t.Add(";\n");
    for (size_t i = 0; i < vertices.size(); ++i) {
      const bool mapped = 2 * i + 1 < mesh.mapping.size();
      // The second coordinate changes its sign: 0.25 becomes -0.25, which samples the same place
      // as 0.75 when the texture wraps.
      t.Float(mapped ? mesh.mapping[2 * i] : 0), t.Add(";"), t.Float(mapped ? -mesh.mapping[2 * i + 1] : -0.0f);
      t.Add(i + 1 < vertices.size() ? ";,\n" : ";;\n");
    }
    t.Add("}\n");
  }
  t.Add("}\n");
}

// ---- Keyframer ------------------------------------------------------------

void Reader3DS::ReadKeyframer(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  TraceLine(">> Found *Keyframer* chunk id of %0X", 0xB000);
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    if (id == 0xB002) {
      ReadNode(at);
    } else {
      Skip(at);  // viewports, segments and what is not understood
    }
  }
  if (!stop_) pos_ = end;
}

void Reader3DS::ReadNode(size_t start) {
  size_t end;
  if (!Begin(start, &end)) return;
  KeyframerNodeRecord record;
  int32_t entry = -1;  // the node's entry in the parent and pivot tables (pass 1)
  while (!stop_ && pos_ < end) {
    const size_t at = pos_;
    uint16_t id;
    if (!ReadId(&id)) break;
    size_t chunkEnd;
    switch (id) {
      case 0xB010:
        if (!Begin(at, &chunkEnd)) break;
        record.name = ReadName(chunkEnd, kNameBuffer - 1);
        // The six bytes are four that are passed over and the parent number. Dummy nodes take no
        // entry, as an entry for one would shift the match between entries and opened frames.
        if (pass_ == 1 && record.name != "$$$DUMMY" && Need(6, chunkEnd)) {
          pos_ += 4;
          const int16_t parent = static_cast<int16_t>(U16());
          if (nodeCount_ < kTableSize) {
            entry = nodeCount_++;
            parents_[static_cast<size_t>(entry)] = parent;
            pivots_[static_cast<size_t>(entry)] = Vector3{};
          }
        }
        if (!stop_) pos_ = chunkEnd;
        break;
      case 0xB011:
        record.dropped = true;
        Skip(at);
        break;
      case 0xB013:
        if (!Begin(at, &chunkEnd)) break;
        // Needs the entry made by the node's name chunk, so a pivot that comes before the name is
        // passed over.
        if (pass_ == 1 && entry >= 0 && Need(12, chunkEnd)) {
          Vector3& pivot = pivots_[static_cast<size_t>(entry)];
          pivot.x = Float();
          pivot.z = Float();
          pivot.y = Float();
        }
        if (!stop_) pos_ = chunkEnd;
        break;
      case 0xB020: ReadTrack(at, &record.position, false); break;
      case 0xB021: ReadTrack(at, &record.rotation, true); break;
      case 0xB022: ReadTrack(at, &record.scale, false); break;
      case 0xB030:
        if (!Begin(at, &chunkEnd)) break;
        if (Need(2, chunkEnd)) record.nodeId = U16();
        if (!stop_) pos_ = chunkEnd;
        break;
      default: Skip(at); break;
    }
  }
  // Instances were entered in the tables in pass 1 like other nodes; only their tracks are left
  // out here.
  if (pass_ == 2 && !record.dropped) nodes_.push_back(std::move(record));
  if (!stop_) pos_ = end;
}

// A track: its keys as far as the chunk holds them. Rotation keys
// accumulate: each stores the previous rotation followed by its own.
void Reader3DS::ReadTrack(size_t start, std::vector<KeyframerKey>* keys, bool rotation) {
  size_t end;
  if (!Begin(start, &end) || !Need(14, end)) return;
  pos_ += 10;
  // Only the low 16 bits count, and they are signed: 0x8000 and above is negative and gives no
  // keys.
  const int16_t count = static_cast<int16_t>(file_.U32(pos_) & 0xFFFF);
  pos_ += 4;
  const size_t keySize = 6 + (rotation ? 16 : 12);
  platform::gfxutil::Quaternion previous;
  // The bytes present limit the keys as well as the count does: a position key takes 6 + 12 = 18
  // bytes, so 36 bytes of keys give two even when the count says 5.
  for (int32_t k = 0; k < count && pos_ <= end && end - pos_ >= keySize; ++k) {
    KeyframerKey key;
    key.frame = static_cast<int16_t>(file_.U32(pos_) & 0xFFFF);
    pos_ += 6;
    if (rotation) {
      const float angle = Float();
      const float x = Float(), y = Float(), z = Float();
      // Exchanging y and z mirrors space and so reverses the sense of a rotation; negating the
      // axis makes up for that.
      platform::gfxutil::Quaternion q =
          platform::gfxutil::QuaternionRotationAxis(platform::gfxutil::Vec3Normalize(Vector3{-x, -z, -y}), angle);
      // Stored keys are relative to the one before: two turns of 30 degrees about one axis are
      // written as 30 and 60.
      if (k > 0) q = platform::gfxutil::QuaternionMultiply(previous, q);
      previous = q;
      key.value[0] = q.w, key.value[1] = q.x, key.value[2] = q.y, key.value[3] = q.z;
    } else {
      // Read in file order x, y, z into slots 1, 3 and 2, which is the same axis exchange as for
      // vertices.
      key.value[1] = Float();
      key.value[3] = Float();
      key.value[2] = Float();
    }
    if (pass_ == 2) keys->push_back(key);
  }
  pos_ = end;
}

// Type 0 is rotation with four values, w first; 1 is scale and 2 is position, with three values
// from slot 1 on. A position key at frame 10 reads "10; 3; 1.000000, 2.000000, 3.000000;;" and
// then a comma, or a semicolon for the last key.
void AddKeys(XTextBuffer& t, int type, const std::vector<KeyframerKey>& keys) {
  const bool rotation = type == 0;
  t.Add("AnimationKey {\n"), t.Int(type), t.Add(";\n"), t.Int(static_cast<int64_t>(keys.size())), t.Add(";\n");
  for (size_t i = 0; i < keys.size(); ++i) {
    const KeyframerKey& key = keys[i];
    t.Int(key.frame), t.Add("; "), t.Int(rotation ? 4 : 3), t.Add("; ");
    for (int v = rotation ? 0 : 1; v < 4; ++v) {
      t.Float(key.value[v]);
      t.Add(v < 3 ? ", " : ";;");
    }
    t.Add(i + 1 < keys.size() ? ",\n" : ";\n");
  }
  t.Add("}\n");
}

void WriteAnimationSet(XTextBuffer& t, const std::vector<KeyframerNodeRecord>& nodes) {
  if (nodes.empty()) return;
  t.Add("AnimationSet x3ds_animset_0 {\n");
  int n = 0;
  for (const KeyframerNodeRecord& node : nodes) {
    if (platform::os::CompareNoCase(node.name.c_str(), "$$$DUMMY") == 0) continue;
    t.Add("Animation x3ds_anim_"), t.Int(n++), t.Add(" {\n");
    t.Add("{"), t.Add(XName(node.name)), t.Add("}\n");
    if (!node.rotation.empty()) AddKeys(t, 0, node.rotation);
    // A lone scale key of 1 in all three axes changes nothing and is left out.
    const bool unitScale = node.scale.size() == 1 && node.scale[0].value[1] == 1 && node.scale[0].value[2] == 1 &&
                           node.scale[0].value[3] == 1;
    if (!node.scale.empty() && !unitScale) AddKeys(t, 1, node.scale);
    if (!node.position.empty()) AddKeys(t, 2, node.position);
    t.Add("}\n");
  }
  t.Add("}\n");
}

}  // namespace

bool Convert3DSToXText(const char* fileName, std::string* text) {
  if (text == nullptr) return false;
  text->clear();
  std::vector<uint8_t> image;
  return ReadModelFile(fileName, &image) && Convert3DSImageToXText(image.data(), image.size(), text);
}

// The text is filled only at the very end, so each failure leaves it empty.
bool Convert3DSImageToXText(const uint8_t* data, size_t size, std::string* text) {
  if (text == nullptr) return false;
  text->clear();
  if (data == nullptr) return false;
  const ModelBytes file{data, size};
  std::vector<int16_t> parents(kTableSize, 0);
  std::vector<Vector3> pivots(kTableSize);

  XTextBuffer collect;  // stays closed: pass 1 writes nothing
  Reader3DS first(file, 1, &collect, &parents, &pivots);
  first.ReadMainChunk();

  XTextBuffer buffer;
  buffer.open = true;
  buffer.Add("xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n");
  Reader3DS second(file, 2, &buffer, &parents, &pivots);
  second.ReadMainChunk();
  // Only a face that points past its vertices fails the conversion; a file cut short still yields
  // what could be read.
  if (second.failed()) return false;
  WriteAnimationSet(buffer, second.nodes());
  *text = std::move(buffer.text);
  return true;
}

namespace {

// The X text goes to the X converter in memory: no file lies in between.
bool Load3DSViaX(const char* fileName, ObjectData** object) {
  std::string text;
  if (!Convert3DSToXText(fileName, &text)) return false;
  uint8_t* block = nullptr;
  size_t size = 0;
  const bool loaded =
      ConvertXModelFromMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &block, &size) &&
      ZMXBlockToObject(block, size, object);
  // The block is only a step between the X converter and the object, so it is released whether or
  // not the loading worked.
  FreeXModelBlock(block);
  return loaded;
}

}  // namespace

void Pass3DSCoreData(const CoreData* core) { gCore = core; }

// On success the caller owns the block and releases it with Free3DSModelBlock, which uses
// delete[]. Both outputs are cleared before anything can fail, and the object is released here
// when either step does.
bool Convert3DSModel(const char* fileName, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ObjectData* object = nullptr;
  if (!Load3DSViaX(fileName, &object) || !FinishModelBlock(&object, block, size)) {
    FreeObjectData(&object);
    Free3DSModelBlock(nullptr);
    return false;
  }
  return true;
}

void Free3DSModelBlock(uint8_t* block) { delete[] block; }

}  // namespace engine::model
