/*
 * Turns an object with its frames, meshes and animation into one ZMX block and back, and loads and
 * saves such blocks as files. After a short header a block is made of nested chunks, each an int32
 * code, an int32 payload size and the payload; a pair of zeros ends a list. Writing walks the
 * object twice, first to count and then to fill a buffer of that size, so both walks must give the
 * same bytes. Reading shares one position and one lasting failure flag, and frees what it built
 * when that flag is set. Counts come before the arrays they describe, and the reader relies on
 * that order.
 */
#include "engine/model/zmx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/gfx/gfx_types.h"
#include "platform/gfxutil/mesh.h"
#include "platform/os/os.h"

namespace engine::model {

namespace {

// ---- Writer ----------------------------------------------------------------

// Keys, declarations and vertex data go to and from files as they lie in
// memory: the build is little-endian like the format.
static_assert(std::endian::native == std::endian::little);
// The matrix and material chunks state their sizes as 64 and 68, and vertex elements are copied as
// whole structs. A type that grew or gained padding would no longer match the format.
static_assert(sizeof(float) == 4 && sizeof(Matrix) == 64 && sizeof(Material) == 68 && sizeof(VertexElement) == 8);

// Writes the ZMX bytes into a buffer of the size a first, counting pass
// over the same object found (a null buffer counts only), so the block is
// written once, without growing or copying.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}

  // A failure does not stop the writing; it is asked for at the end. Sizes are tested in the
  // counting pass too, so an object too large is refused before a buffer is made.
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  size_t size() const { return pos_; }

  void Bytes(const void* data, size_t n) {
    if (out_ != nullptr && n > 0) {
      // A missing array is written as zeros, so that the payload still has the size its chunk has
      // already stated.
      if (data == nullptr) {
        std::memset(out_ + pos_, 0, n);
      } else {
        std::memcpy(out_ + pos_, data, n);
      }
    }
    // Moves on without a buffer too; this is all the counting pass does.
    pos_ += n;
  }
  // Lowest byte first: 258 goes out as 02 01 00 00.
  void Int(int32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(static_cast<uint32_t>(v) >> 24)};
    Bytes(b, 4);
  }
  void Float(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    Int(v);
  }
  void Floats(const float* f, int n) {
    for (int i = 0; i < n; ++i) Float(f[i]);
  }
  void Vec(const Vector3& v) { Floats(&v.x, 3); }
  void Mat(const Matrix& m) { Floats(&m.m[0][0], 16); }
  void Mat(const Material& m) {
    for (const ColorValue* c : {&m.diffuse, &m.ambient, &m.specular, &m.emissive}) Floats(&c->r, 4);
    Float(m.power);
  }

  // Code 0 and size 0, eight bytes in all. Reader::Header takes them as the end of a list.
  void End() {
    Int(0);
    Int(0);
  }
  // A chunk whose size is only known after its payload: size 0 now, patched
  // by Close with the bytes written after the size field.
  size_t Open(int32_t code) {
    Int(code);
    Int(0);
    // This is where the payload starts, just past the size field. Close needs exactly this
    // position.
    return pos_;
  }
  // A chunk opened at byte 100 has its code at 100 and its size at 104, and Open returned 108.
  // Closed at 120, it gets 12 written at 104. Nested chunks have to be closed from the inside out,
  // so that an outer size covers the inner ones.
  void Close(size_t start) {
    const uint64_t size = pos_ - start;
    if (size > INT32_MAX) {
      ok_ = false;
      return;
    }
    // The counting pass has no bytes to patch, but it has already made the size test above.
    if (out_ == nullptr) return;
    const int32_t s = static_cast<int32_t>(size);
    uint8_t* p = out_ + start - 4;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * i));
  }

  void IntChunk(int32_t code, int32_t v) {
    Int(code);
    Int(4);
    Int(v);
  }
  void FloatChunk(int32_t code, float v) {
    Int(code);
    Int(4);
    Float(v);
  }
  void FlagChunk(int32_t code, uint8_t v) {
    Int(code);
    Int(1);
    const uint8_t b = v;
    Bytes(&b, 1);
  }
  void VecChunk(int32_t code, const Vector3& v) {
    Int(code);
    Int(12);
    Vec(v);
  }
  void MatChunk(int32_t code, const Matrix& m) {
    Int(code);
    Int(64);
    Mat(m);
  }
  void MaterialChunk(int32_t code, const Material& m) {
    Int(code);
    Int(68);
    Mat(m);
  }
  // The payload is an int32 length and the characters, without a terminator: "door" makes a chunk
  // of 8 bytes. Looking no further than room keeps a field filled to its last byte from being read
  // past its end.
  void StringChunk(int32_t code, const char* text, size_t room) {
    const size_t n = strnlen(text, room);
    const size_t start = Open(code);
    Int(static_cast<int32_t>(n));
    Bytes(text, n);
    Close(start);
  }
  // A chunk of count records of recordSize bytes, written as little-endian
  // 32-bit words (every record here is made of them).
  template <typename T>
  void RecordChunk(int32_t code, const T* records, int64_t count) {
    // Worked out in 64 bits, so that a large count cannot wrap round to a small size. A negative
    // count is written as an empty chunk.
    const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(count, 0)) * sizeof(T);
    if (bytes > INT32_MAX) {
      ok_ = false;
      return;
    }
    Int(code);
    Int(static_cast<int32_t>(bytes));
    WordsOf(records, bytes);
  }
  void WordsOf(const void* data, uint64_t bytes) {
    // The build is little-endian, so 32-bit words go out as they are.
    Bytes(data, static_cast<size_t>(bytes));
  }

 private:
  uint8_t* out_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The field has to be passed as the array itself, by reference: for a pointer, sizeof would give
// the pointer's size and cut the name short.
template <typename T>
void Name(Writer& w, int32_t code, const T& field) {
  w.StringChunk(code, field, sizeof field);
}

// Declared ahead because the two call each other: a frame writes its mesh, and a mesh writes its
// animation frames.
void WriteFrame(Writer& w, const FrameData* frame);

// A null mesh becomes a bare end mark, which ReadMesh gives back as null. The counts and sizes go
// out before the arrays, because ReadMesh tests an array's size against the counts it has read so
// far.
void WriteMesh(Writer& w, const MeshData* mesh) {
  if (mesh == nullptr) {
    w.End();
    return;
  }
  w.IntChunk(111, static_cast<int32_t>(mesh->fvf));
  w.IntChunk(112, mesh->vertexSize);
  w.IntChunk(113, mesh->vertexCount);
  w.IntChunk(114, mesh->indexCount);
  // The declaration describes the vertices only when there is no FVF code.
  if (mesh->fvf == 0) w.RecordChunk(120, mesh->declaration, kDeclarationLength);
  const int32_t frames = mesh->animationFrames ? mesh->animationFrameCount : 0;
  // The frame lists follow this chunk directly, with no chunk around them. The reader has to take
  // exactly this many of them at once to find the next chunk header.
  w.IntChunk(138, frames);
  for (int32_t i = 0; i < frames; ++i) WriteFrame(w, &mesh->animationFrames[i]);
  // Multiplied in 64 bits, with negative values as zero, so that the limit below is tested on the
  // true size.
  const uint64_t vertexBytes =
      static_cast<uint64_t>(std::max(mesh->vertexCount, 0)) * static_cast<uint64_t>(std::max(mesh->vertexSize, 0));
  if (vertexBytes > INT32_MAX) {
    w.Fail();
    return;
  }
  w.Int(115);
  w.Int(static_cast<int32_t>(vertexBytes));
  w.Bytes(mesh->vertices, static_cast<size_t>(vertexBytes));
  if (mesh->indexCount != 0) {
    w.Int(116);
    w.Int(std::max(mesh->indexCount, 0) * 2);
    w.Bytes(mesh->indices, static_cast<size_t>(std::max(mesh->indexCount, 0)) * 2);
  }
  w.IntChunk(117, mesh->primitiveType);
  w.IntChunk(118, mesh->drawVertexCount);
  w.IntChunk(119, mesh->drawPrimitiveCount);
  // A count is written only if its array exists. The reader refuses or drops counts without
  // arrays, so a stale one must not go out.
  const int32_t bones = mesh->bones ? mesh->boneCount : 0;
  w.IntChunk(121, bones);
  // Names make the elements differ in length, so the size of the list is patched in afterwards.
  // Each element ends with its own mark and the list with one more.
  size_t list = w.Open(122);
  for (int32_t b = 0; b < bones; ++b) {
    const BoneData& bone = mesh->bones[b];
    Name(w, 301, bone.boneName);
    // The two arrays share one count, and ReadBones refuses a count that either array does not
    // match, so a bone lacking one of them is written without influences.
    const int32_t influences = bone.vertexIndices && bone.weights ? bone.influenceCount : 0;
    w.IntChunk(302, influences);
    if (influences != 0) {
      w.RecordChunk(303, bone.vertexIndices, influences);
      w.RecordChunk(304, bone.weights, influences);
    }
    w.MatChunk(305, bone.offsetMatrix);
    w.End();
  }
  w.End();
  w.Close(list);
  w.FlagChunk(125, mesh->materialOn);
  w.MaterialChunk(126, mesh->material);
  const int32_t stages = mesh->stages ? mesh->stageCount : 0;
  w.IntChunk(127, stages);
  list = w.Open(128);
  for (int32_t s = 0; s < stages; ++s) {
    const TextureStageData& t = mesh->stages[s];
    Name(w, 141, t.fileName);
    // The order is part of the format: the word at place i goes out under code 142 + i, and
    // ReadStages has the same table.
    const int32_t words[12] = {t.stage,     t.colourOp,  t.colourArg1, t.colourArg2,   t.addressU,   t.addressV,
                               t.magFilter, t.minFilter, t.mipFilter,  t.texCoordMode, t.stageWord1, t.stageWord2};
    for (int i = 0; i < 12; ++i) w.IntChunk(142 + i, words[i]);
    w.End();
  }
  w.End();
  w.Close(list);
  w.FlagChunk(123, mesh->materialGroupsOn);
  const int32_t groups = mesh->materialGroups ? mesh->materialGroupCount : 0;
  w.IntChunk(124, groups);
  list = w.Open(139);
  for (int32_t g = 0; g < groups; ++g) {
    const MaterialGroupData& group = mesh->materialGroups[g];
    Name(w, 161, group.groupName);
    w.MaterialChunk(162, group.groupMaterial);
    w.IntChunk(163, group.groupStartIndex);
    w.IntChunk(164, group.groupIndexCount);
    w.IntChunk(165, group.groupPrimitiveCount);
    w.End();
  }
  w.End();
  w.Close(list);
  w.FlagChunk(129, mesh->wireframe);
  w.FlagChunk(130, mesh->lighting);
  w.FlagChunk(131, mesh->culling);
  w.FlagChunk(132, mesh->fog);
  w.FlagChunk(133, mesh->ambient);
  w.FlagChunk(134, mesh->transparency);
  w.FlagChunk(135, mesh->ghost);
  w.IntChunk(136, mesh->ghostMode);
  w.FlagChunk(140, mesh->visible);
  w.FlagChunk(137, mesh->followsLastWorld);
  // There is no separate chunk for shaderOn: ReadMesh sets it when it meets an effect file.
  if (mesh->shaderOn) Name(w, 154, mesh->effectFile);
  w.IntChunk(155, mesh->bounds.fileWord);
  w.FlagChunk(156, mesh->depthBiasOn);
  w.FloatChunk(157, mesh->slopeScaleBias);
  w.FloatChunk(158, mesh->depthBias);
  w.FlagChunk(159, mesh->depthTest);
  w.FlagChunk(160, mesh->depthWrite);
  w.IntChunk(166, mesh->alphaTestLevel);
  w.End();
}

// A frame's chunk list up to its sibling chunk, which is left open.
size_t WriteFrameHead(Writer& w, const FrameData* frame) {
  Name(w, 101, frame->name);
  w.MatChunk(102, frame->baseMatrix);
  size_t nested = w.Open(103);
  WriteMesh(w, frame->mesh);
  w.Close(nested);
  nested = w.Open(104);
  // Recursion goes one level deeper per generation of children. Siblings are handled in a loop by
  // WriteFrame.
  WriteFrame(w, frame->firstChild);
  w.Close(nested);
  // The sibling chunk stays open so that the next frame can be written inside it. The position
  // goes back to WriteFrameTail, which closes it.
  return w.Open(105);
}

// Closes the sibling chunk and writes what the format puts after it. All later siblings must be
// complete by now, since they lie inside that chunk.
void WriteFrameTail(Writer& w, const FrameData* frame, size_t sibling) {
  w.Close(sibling);
  w.VecChunk(106, frame->offset);
  w.VecChunk(107, frame->limbAngles);
  w.VecChunk(108, frame->limbScale);
  w.End();
}

// The format keeps each sibling inside the list of the frame before it; the
// chain is written in a loop (heads forwards, then tails backwards), so a
// long chain of siblings does not run the writer's recursion deep.
void WriteFrame(Writer& w, const FrameData* frame) {
  if (frame == nullptr) {
    // An absent child or sibling is an empty list, not a missing chunk.
    w.End();
    return;
  }
  // A frame without siblings needs no list of open chunks, so the common short case allocates
  // nothing.
  if (frame->nextSibling == nullptr) {
    const size_t sibling = WriteFrameHead(w, frame);
    w.End();
    WriteFrameTail(w, frame, sibling);
    return;
  }
  std::vector<std::pair<const FrameData*, size_t>> open;
  // For siblings A, B, C the output is head A, head B, head C, an end mark for the missing fourth,
  // then tail C, tail B, tail A. Each tail closes the chunk its own head left open.
  for (const FrameData* f = frame; f; f = f->nextSibling) open.emplace_back(f, WriteFrameHead(w, f));
  w.End();
  for (auto it = open.rbegin(); it != open.rend(); ++it) WriteFrameTail(w, it->first, it->second);
}

// Writes one track and, nested in its last chunk, the tracks after it. The recursion is as deep as
// the chain is long.
void WriteTrack(Writer& w, const FrameAnimationData* track) {
  Name(w, 211, track->frameName);
  const int32_t positions = track->positionKeys ? track->positionKeyCount : 0;
  const int32_t rotations = track->rotationKeys ? track->rotationKeyCount : 0;
  const int32_t scales = track->scaleKeys ? track->scaleKeyCount : 0;
  const int32_t matrices = track->matrixKeys ? track->matrixKeyCount : 0;
  w.IntChunk(212, positions);
  if (positions != 0) w.RecordChunk(213, track->positionKeys, positions);
  w.IntChunk(214, rotations);
  if (rotations != 0) w.RecordChunk(215, track->rotationKeys, rotations);
  w.IntChunk(216, scales);
  if (scales != 0) w.RecordChunk(217, track->scaleKeys, scales);
  w.IntChunk(218, matrices);
  if (matrices != 0) w.RecordChunk(219, track->matrixKeys, matrices);
  // Chunk 400 appears only with the value 0, followed by the sampled matrices. Without it,
  // ReadTrack leaves hasKeys at the value a new record starts with.
  if (track->hasKeys == 0) {
    w.IntChunk(400, 0);
    const int32_t vertexBones = track->vertexBones ? track->vertexBoneCount : 0;
    w.IntChunk(402, vertexBones);
    // Written even when empty: a payload of 0 bytes agrees with a count of 0, and the reader makes
    // no array for it.
    w.RecordChunk(401, track->vertexBones, vertexBones);
    const int32_t frames = track->sampledMatrices ? track->sampledFrameCount : 0;
    // Without frames no matrices are written. Chunk 404 still carries the track's own bone count,
    // which ReadTrack keeps.
    const int32_t bones = frames > 0 ? track->boneCount : 0;
    w.IntChunk(403, frames);
    w.IntChunk(404, track->boneCount);
    // Each matrix takes 64 bytes: 30 frames of 20 bones make 38400.
    const uint64_t bytes = static_cast<uint64_t>(std::max(frames, 0)) * static_cast<uint64_t>(std::max(bones, 0)) * 64;
    if (bytes > INT32_MAX) {
      w.Fail();
    } else {
      w.Int(405);
      w.Int(static_cast<int32_t>(bytes));
      for (int32_t f = 0; f < frames; ++f) {
        const Matrix* row = track->sampledMatrices[f];
        for (int32_t b = 0; b < bones; ++b) {
          // A frame without a row is filled with default matrices, because the stated size counts
          // every frame.
          if (row) {
            w.Mat(row[b]);
          } else {
            w.Mat(Matrix{});
          }
        }
      }
    }
  }
  if (track->next) {
    const size_t nested = w.Open(220);
    WriteTrack(w, track->next);
    w.Close(nested);
  }
  w.End();
}

void WriteSet(Writer& w, const AnimationSetData* set) {
  if (set == nullptr) {
    w.End();
    return;
  }
  Name(w, 201, set->setName);
  w.IntChunk(202, set->length);
  const size_t nested = w.Open(203);
  if (set->animations) {
    WriteTrack(w, set->animations);
  } else {
    // An empty list inside the chunk, which ReadTrack gives back as null.
    w.End();
  }
  w.Close(nested);
  w.End();
}

// ---- Reader ----------------------------------------------------------------

// Frames, tracks and lists nest one level per child, sibling and track: the
// reader refuses files nested deeper than this, so that a crafted file cannot
// exhaust the stack.
constexpr int kMaxNesting = 4096;

// A window on the block: pos and end are offsets from data, and pos never passes end while the
// reader moves through it.
struct Range {
  const uint8_t* data;
  size_t pos;
  size_t end;
};

// Reads at one position inside a window that Enter narrows and Leave widens again. The first
// failure lasts: from then on reads give zeros and nothing remains, so a caller may read several
// values in a row and ask once whether they were there.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : r_{data, 0, size} {}

  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }
  size_t Remaining() const { return failed_ ? 0 : r_.end - r_.pos; }

  bool Take(void* out, size_t n) {
    // Compares with the bytes left instead of adding n to the position, which could overflow.
    if (failed_ || n > r_.end - r_.pos) {
      failed_ = true;
      // A failed read still gives defined values, since Int and others use the buffer without
      // testing the result.
      if (out) std::memset(out, 0, n);
      return false;
    }
    if (out) std::memcpy(out, r_.data + r_.pos, n);
    r_.pos += n;
    return true;
  }
  int32_t Int() {
    uint8_t b[4];
    Take(b, 4);
    // The bytes are joined as unsigned numbers, because shifting a set top bit into a signed one
    // is not portable.
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  }
  float Float() {
    const int32_t v = Int();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // A chunk header; false at the end mark or a failure.
  bool Header(int32_t* code, int32_t* size) {
    *code = Int();
    *size = Int();
    // The end mark and a failure both give false, so a caller has to ask failed() to tell a
    // finished list from a broken one.
    if (failed_) return false;
    // A payload has to lie within the current window. Enter, Skip and the range noted for a
    // sibling frame rely on this test and do not repeat it.
    if (*size < 0 || static_cast<size_t>(*size) > r_.end - r_.pos) {
      failed_ = true;
      return false;
    }
    return *code != 0;
  }
  // Narrows reading to the next size bytes; Leave moves past them whatever
  // was read inside.
  Range Enter(int32_t size) {
    const Range outer = r_;
    r_.end = r_.pos + static_cast<size_t>(size);
    return outer;
  }
  void Leave(const Range& outer) {
    // The position after the payload is the end of the inner window, so bytes left unread inside
    // it cannot shift what follows.
    const size_t inner = r_.end;
    r_ = Range{outer.data, inner, outer.end};
  }
  // A negative size becomes a huge number in the cast and fails the read.
  void Skip(int32_t size) { Take(nullptr, static_cast<size_t>(size)); }
  // Where reading stands, and going back there (or into a range noted
  // earlier).
  Range Here() const { return r_; }
  void Return(const Range& at) { r_ = at; }

  // Goes up by one for each frame, mesh or track list entered, with a call of Shallower when that
  // list is done. After a refusal the count is not lowered again, which is harmless because the
  // failure lasts.
  bool Deeper() {
    if (++depth_ > kMaxNesting) failed_ = true;
    return !failed_;
  }
  void Shallower() { --depth_; }

 private:
  Range r_;
  bool failed_ = false;
  int depth_ = 0;
};

// A string payload: int32 n then n bytes, n within the chunk; at most 255
// characters are kept.
void ReadString(Reader& r, int32_t size, char* out, size_t room) {
  const Range outer = r.Enter(size);
  const int32_t n = r.Int();
  // The length may not reach past the chunk: a payload of 8 bytes allows at most 4 characters.
  if (n < 0 || static_cast<int64_t>(n) > static_cast<int64_t>(size) - 4) {
    r.Fail();
  } else {
    // Clearing the whole field ends the text, since the file stores no terminator, and leaves
    // nothing of an earlier name behind it.
    std::memset(out, 0, room);
    // Keeps one byte free for the terminator: 300 characters for a 256-byte field are read as 255
    // and the other 45 are skipped.
    const size_t keep = std::min<size_t>(static_cast<size_t>(n), std::min<size_t>(room - 1, kNameLength - 1));
    r.Take(out, keep);
    r.Skip(static_cast<int32_t>(n - static_cast<int32_t>(keep)));
  }
  r.Leave(outer);
}

int32_t ReadIntChunk(Reader& r, int32_t size) {
  // The failure comes before the read, so a chunk of the wrong size gives 0 and not four bytes of
  // something else.
  if (size != 4) r.Fail();
  return r.Int();
}

float ReadFloatChunk(Reader& r, int32_t size) {
  if (size != 4) r.Fail();
  return r.Float();
}

uint8_t ReadFlag(Reader& r, int32_t size) {
  if (size != 1) r.Fail();
  uint8_t b = 0;
  r.Take(&b, 1);
  // Any byte but 0 counts as set and is stored as 1.
  return b != 0 ? 1 : 0;
}

void ReadFloats(Reader& r, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = r.Float();
}

void ReadVecChunk(Reader& r, int32_t size, Vector3* v) {
  if (size != 12) r.Fail();
  ReadFloats(r, &v->x, 3);
}

void ReadMatChunk(Reader& r, int32_t size, Matrix* m) {
  if (size != 64) r.Fail();
  ReadFloats(r, &m->m[0][0], 16);
}

void ReadMaterialChunk(Reader& r, int32_t size, Material* m) {
  if (size != 68) r.Fail();
  // The order of the colours has to stay that of Writer::Mat for materials.
  for (ColorValue* c : {&m->diffuse, &m->ambient, &m->specular, &m->emissive}) ReadFloats(r, &c->r, 4);
  m->power = r.Float();
}

// count records of T filling exactly the chunk; null for count 0.
template <typename T>
T* ReadRecords(Reader& r, int32_t size, int64_t count) {
  // Null can mean a failure or an empty array, which callers tell apart by failed(). The array
  // belongs to the caller.
  if (r.failed()) return nullptr;
  // The size must match exactly: 10 floats need a chunk of 40 bytes. Header has already found
  // those bytes in the file, so this also keeps the allocation below within the size of the data.
  if (count < 0 || static_cast<uint64_t>(count) * sizeof(T) != static_cast<uint64_t>(size)) {
    r.Fail();
    return nullptr;
  }
  if (count == 0) return nullptr;
  T* records = new (std::nothrow) T[static_cast<size_t>(count)];
  if (records == nullptr) {
    r.Fail();
    return nullptr;
  }
  r.Take(records, static_cast<size_t>(size));
  return records;
}

// An array chunk that may appear once: a second one fails the read (and
// leaves the first array in place to be freed with its record).
template <typename T>
void ReadOnce(Reader& r, T*& slot, int32_t size, int64_t count) {
  // The slot is the only trace of an earlier array; overwriting it would lose that memory.
  if (slot) {
    r.Fail();
    return;
  }
  slot = ReadRecords<T>(r, size, count);
}

// The element count of a list read before the list: each element takes at
// least its end mark, so no more than the list's bytes / 8.
bool PlausibleCount(int32_t count, int32_t listSize) {
  // A list of 80 bytes can hold at most 10 elements. This keeps a small file with a huge count
  // from asking for a huge array.
  return count >= 0 && static_cast<int64_t>(count) * 8 <= listSize;
}

bool ReadFrameInto(Reader& r, FrameData* frame);
FrameData* ReadFrame(Reader& r);

// Runs element(i) for each of count elements of a nested list, each ended by
// its own end mark; element reads the chunks of one element through chunk.
template <typename Chunk>
bool ReadElements(Reader& r, int32_t count, Chunk chunk) {
  // The callback has to use up the payload it is given, by reading or skipping it, because the
  // next header is looked for right after it.
  int32_t code, size;
  for (int32_t i = 0; i < count; ++i) {
    while (r.Header(&code, &size)) chunk(i, code, size);
    if (r.failed()) return false;
  }
  // The list's own end mark.
  if (r.Header(&code, &size)) r.Fail();
  return !r.failed();
}

void ReadBones(Reader& r, int32_t size, MeshData* mesh) {
  // The count from chunk 121 has to be read before the list. A second list is refused, as it would
  // replace the first array.
  if (mesh->bones || !PlausibleCount(mesh->boneCount, size)) {
    r.Fail();
    return;
  }
  const Range outer = r.Enter(size);
  if (mesh->boneCount > 0) {
    mesh->bones = new (std::nothrow) BoneData[mesh->boneCount];
    if (mesh->bones == nullptr) r.Fail();
  }
  if (!r.failed()) {
    ReadElements(r, mesh->bones ? mesh->boneCount : 0, [&](int32_t i, int32_t code, int32_t chunkSize) {
      BoneData& bone = mesh->bones[i];
      switch (code) {
        case 301: ReadString(r, chunkSize, bone.boneName, sizeof bone.boneName); break;
        case 302:
          bone.influenceCount = ReadIntChunk(r, chunkSize);
          // The count sizes both arrays, so it may not change once either of them exists.
          if (bone.influenceCount < 0 || bone.vertexIndices || bone.weights) r.Fail();
          break;
        case 303: ReadOnce<int32_t>(r, bone.vertexIndices, chunkSize, bone.influenceCount); break;
        case 304: ReadOnce<float>(r, bone.weights, chunkSize, bone.influenceCount); break;
        case 305: ReadMatChunk(r, chunkSize, &bone.offsetMatrix); break;
        default: r.Skip(chunkSize);
      }
    });
    // An influence count must be matched by both arrays.
    for (int32_t b = 0; b < mesh->boneCount && mesh->bones && !r.failed(); ++b) {
      BoneData& bone = mesh->bones[b];
      if (bone.influenceCount != 0 && (!bone.vertexIndices || !bone.weights)) r.Fail();
    }
  }
  r.Leave(outer);
}

void ReadStages(Reader& r, int32_t size, MeshData* mesh) {
  if (mesh->stages || !PlausibleCount(mesh->stageCount, size)) {
    r.Fail();
    return;
  }
  const Range outer = r.Enter(size);
  if (mesh->stageCount > 0) {
    mesh->stages = new (std::nothrow) TextureStageData[mesh->stageCount];
    if (mesh->stages == nullptr) r.Fail();
  }
  if (!r.failed()) {
    ReadElements(r, mesh->stages ? mesh->stageCount : 0, [&](int32_t i, int32_t code, int32_t chunkSize) {
      TextureStageData& t = mesh->stages[i];
      // Must keep the order of the table in WriteMesh: code 143, for example, lands on place 1,
      // colourOp.
      int32_t* words[12] = {&t.stage,     &t.colourOp,  &t.colourArg1, &t.colourArg2,   &t.addressU,   &t.addressV,
                            &t.magFilter, &t.minFilter, &t.mipFilter,  &t.texCoordMode, &t.stageWord1, &t.stageWord2};
      if (code == 141) {
        ReadString(r, chunkSize, t.fileName, sizeof t.fileName);
      } else if (code >= 142 && code <= 153) {
        *words[code - 142] = ReadIntChunk(r, chunkSize);
      } else {
        r.Skip(chunkSize);
      }
    });
  }
  r.Leave(outer);
}

// Works like ReadBones and ReadStages: the count comes first in its own chunk, the list may appear
// once, and unknown chunks of an element are skipped.
void ReadGroups(Reader& r, int32_t size, MeshData* mesh) {
  if (mesh->materialGroups || !PlausibleCount(mesh->materialGroupCount, size)) {
    r.Fail();
    return;
  }
  const Range outer = r.Enter(size);
  if (mesh->materialGroupCount > 0) {
    mesh->materialGroups = new (std::nothrow) MaterialGroupData[mesh->materialGroupCount];
    if (mesh->materialGroups == nullptr) r.Fail();
  }
  if (!r.failed()) {
    ReadElements(r, mesh->materialGroups ? mesh->materialGroupCount : 0,
                 [&](int32_t i, int32_t code, int32_t chunkSize) {
                   MaterialGroupData& g = mesh->materialGroups[i];
                   switch (code) {
                     case 161: ReadString(r, chunkSize, g.groupName, sizeof g.groupName); break;
                     case 162: ReadMaterialChunk(r, chunkSize, &g.groupMaterial); break;
                     case 163: g.groupStartIndex = ReadIntChunk(r, chunkSize); break;
                     case 164: g.groupIndexCount = ReadIntChunk(r, chunkSize); break;
                     case 165: g.groupPrimitiveCount = ReadIntChunk(r, chunkSize); break;
                     default: r.Skip(chunkSize);
                   }
                 });
  }
  r.Leave(outer);
}

// The vertex layout a mesh read from a file claims must fit its vertices:
// every later reader of the vertices relies on it.
bool MeshIsConsistent(const MeshData* mesh, uint64_t vertexBytes, int32_t indicesRead) {
  // The counts and sizes may come again after the arrays: they must still
  // describe the arrays read.
  if (static_cast<uint64_t>(std::max(mesh->vertexCount, 0)) * static_cast<uint64_t>(std::max(mesh->vertexSize, 0)) !=
          vertexBytes ||
      (mesh->indices != nullptr && mesh->indexCount != indicesRead))
    return false;
  // Vertices are addressed as floats by their layout, so a vertex has to be a whole number of
  // 4-byte words.
  if (mesh->vertexSize < 0 || mesh->vertexSize % 4 != 0 || mesh->vertexCount < 0 || mesh->indexCount < 0 ||
      mesh->indexCount > kMaxIndexCount)
    return false;
  // The array must exist exactly when the counts call for one. The index loop at the end relies on
  // the same rule for the indices.
  if ((mesh->vertexCount > 0 && mesh->vertexSize > 0) != (mesh->vertices != nullptr)) return false;
  if ((mesh->indexCount > 0) != (mesh->indices != nullptr)) return false;
  if (mesh->fvf != 0) {
    // Vertices may be larger than the FVF code needs, but not smaller, or the last fields of the
    // last vertex would lie outside the array. A code with no size is refused.
    const uint32_t size = platform::gfx::FvfVertexSize(mesh->fvf);
    if (size == 0 || static_cast<uint32_t>(mesh->vertexSize) < size) return false;
  } else if (mesh->vertexCount > 0) {
    if (platform::gfxutil::DeclarationVertexSize(mesh->declaration, 0) > static_cast<uint32_t>(mesh->vertexSize))
      return false;
  }
  // Checked once here, so that drawing code can use the indices on the vertices as they are.
  for (int32_t k = 0; k < mesh->indexCount; ++k)
    if (mesh->indices[k] >= mesh->vertexCount) return false;
  return true;
}

// Null without a failure means the list was empty, so the frame has no mesh. On a failure the
// unfinished mesh is deleted and null returned.
MeshData* ReadMesh(Reader& r) {
  int32_t code, size;
  if (!r.Header(&code, &size)) return nullptr;
  if (!r.Deeper()) return nullptr;
  MeshData* mesh = new (std::nothrow) MeshData();
  if (mesh == nullptr) {
    r.Fail();
    return nullptr;
  }
  // These note what the arrays were really read with, as the count chunks may come again later and
  // change the fields. MeshIsConsistent compares the two at the end.
  uint64_t vertexBytes = 0;
  int32_t indicesRead = 0;
  do {
    switch (code) {
      case 111: mesh->fvf = static_cast<uint32_t>(ReadIntChunk(r, size)); break;
      case 112: mesh->vertexSize = ReadIntChunk(r, size); break;
      case 113: mesh->vertexCount = ReadIntChunk(r, size); break;
      case 114: mesh->indexCount = ReadIntChunk(r, size); break;
      case 120: {
        // Read into a temporary array first, so the mesh's own declaration changes only when all
        // its elements were there.
        VertexElement* elements = ReadRecords<VertexElement>(r, size, kDeclarationLength);
        if (elements) std::copy(elements, elements + kDeclarationLength, mesh->declaration);
        delete[] elements;
        break;
      }
      case 138: {
        const int32_t n = ReadIntChunk(r, size);
        // Each frame list takes at least its end mark.
        if (n < 0 || mesh->animationFrames || static_cast<uint64_t>(n) * 8 > r.Remaining()) {
          r.Fail();
          break;
        }
        if (n > 0) {
          mesh->animationFrames = new (std::nothrow) FrameData[n];
          if (mesh->animationFrames == nullptr) {
            r.Fail();
            break;
          }
          // Set after the allocation, so the count does not run ahead of the array.
          mesh->animationFrameCount = n;
          for (int32_t i = 0; i < n && !r.failed(); ++i) ReadFrameInto(r, &mesh->animationFrames[i]);
        }
        break;
      }
      case 115: {
        const uint64_t bytes = static_cast<uint64_t>(mesh->vertexCount) * static_cast<uint64_t>(mesh->vertexSize);
        // The payload has to be exactly vertexCount times vertexSize, so chunks 112 and 113 must
        // come before this one.
        if (mesh->vertices || mesh->vertexCount < 0 || mesh->vertexSize < 0 || bytes != static_cast<uint64_t>(size)) {
          r.Fail();
          break;
        }
        if (size > 0) mesh->vertices = ReadRecords<uint8_t>(r, size, size);
        vertexBytes = bytes;
        break;
      }
      case 116:
        // Index data without a count has no use and is passed over without failing the file.
        if (mesh->indexCount == 0) {
          r.Skip(size);
        } else if (mesh->indices || mesh->indexCount < 0 || mesh->indexCount > kMaxIndexCount) {
          r.Fail();
        } else {
          mesh->indices = ReadRecords<uint16_t>(r, size, mesh->indexCount);
          indicesRead = mesh->indexCount;
        }
        break;
      case 117: mesh->primitiveType = ReadIntChunk(r, size); break;
      case 118: mesh->drawVertexCount = ReadIntChunk(r, size); break;
      case 119: mesh->drawPrimitiveCount = ReadIntChunk(r, size); break;
      case 121:
        // Once the list is read, its count may not change, or the array would be shorter than the
        // mesh says. Chunks 127 and 124 follow the same rule.
        if (mesh->bones) {
          r.Fail();
          break;
        }
        mesh->boneCount = ReadIntChunk(r, size);
        break;
      case 122: ReadBones(r, size, mesh); break;
      case 125: mesh->materialOn = ReadFlag(r, size); break;
      case 126: ReadMaterialChunk(r, size, &mesh->material); break;
      case 127:
        if (mesh->stages) {
          r.Fail();
          break;
        }
        mesh->stageCount = ReadIntChunk(r, size);
        break;
      case 128: ReadStages(r, size, mesh); break;
      case 123: mesh->materialGroupsOn = ReadFlag(r, size); break;
      case 124:
        if (mesh->materialGroups) {
          r.Fail();
          break;
        }
        mesh->materialGroupCount = ReadIntChunk(r, size);
        break;
      case 139: ReadGroups(r, size, mesh); break;
      case 129: mesh->wireframe = ReadFlag(r, size); break;
      case 130: mesh->lighting = ReadFlag(r, size); break;
      case 131: mesh->culling = ReadFlag(r, size); break;
      case 132: mesh->fog = ReadFlag(r, size); break;
      case 133: mesh->ambient = ReadFlag(r, size); break;
      case 134: mesh->transparency = ReadFlag(r, size); break;
      case 135: mesh->ghost = ReadFlag(r, size); break;
      case 136: mesh->ghostMode = ReadIntChunk(r, size); break;
      case 140: mesh->visible = ReadFlag(r, size); break;
      case 137: mesh->followsLastWorld = ReadFlag(r, size); break;
      case 154:
        ReadString(r, size, mesh->effectFile, sizeof mesh->effectFile);
        // The presence of the chunk is the flag, as in WriteMesh.
        mesh->shaderOn = 1;
        break;
      case 155: mesh->bounds.fileWord = ReadIntChunk(r, size); break;
      case 156: mesh->depthBiasOn = ReadFlag(r, size); break;
      case 157: mesh->slopeScaleBias = ReadFloatChunk(r, size); break;
      case 158: mesh->depthBias = ReadFloatChunk(r, size); break;
      case 159: mesh->depthTest = ReadFlag(r, size); break;
      case 160: mesh->depthWrite = ReadFlag(r, size); break;
      case 166: mesh->alphaTestLevel = ReadIntChunk(r, size); break;
      // Unknown codes are skipped by their size, so extra chunks do not stop a file from loading.
      default: r.Skip(size);
    }
  } while (!r.failed() && r.Header(&code, &size));
  r.Shallower();
  // Counts without their arrays describe nothing.
  if (mesh->bones == nullptr) mesh->boneCount = 0;
  if (mesh->stages == nullptr) mesh->stageCount = 0;
  if (mesh->materialGroups == nullptr) mesh->materialGroupCount = 0;
  // Runs only when all chunks were read, because it goes through the arrays and needs them
  // complete.
  if (!r.failed() && !MeshIsConsistent(mesh, vertexBytes, indicesRead)) r.Fail();
  if (r.failed()) {
    delete mesh;
    return nullptr;
  }
  return mesh;
}

// A nested chunk list read inside its payload.
template <typename Read>
auto Nested(Reader& r, int32_t size, Read read) {
  // The callback sees only the payload, so a broken list inside cannot read into the chunks after
  // it.
  const Range outer = r.Enter(size);
  auto result = read();
  r.Leave(outer);
  return result;
}

// Reads one frame chunk list into frame, its sibling chunk only noted (its
// payload range); false when the list is absent.
bool ReadFrameList(Reader& r, FrameData* frame, Range* sibling, bool* hasSibling) {
  int32_t code, size;
  *hasSibling = false;
  // An empty list ends here with nothing changed in frame. Once a first chunk is found the result
  // is true even if reading fails later, so callers have to ask failed() as well.
  if (!r.Header(&code, &size)) return false;
  if (!r.Deeper()) return false;
  do {
    switch (code) {
      case 101: ReadString(r, size, frame->name, sizeof frame->name); break;
      case 102: ReadMatChunk(r, size, &frame->baseMatrix); break;
      case 103:
        // A second mesh would replace the pointer to the first and lose it, so it is refused. The
        // children below are guarded in the same way.
        if (frame->mesh) {
          r.Fail();
          break;
        }
        frame->mesh = Nested(r, size, [&] { return ReadMesh(r); });
        break;
      case 104:
        if (frame->firstChild) {
          r.Fail();
          break;
        }
        frame->firstChild = Nested(r, size, [&] { return ReadFrame(r); });
        // The file keeps no parent links: the children get theirs here.
        for (FrameData* child = frame->firstChild; child; child = child->nextSibling) child->parent = frame;
        break;
      case 105: {
        if (*hasSibling) {
          r.Fail();
          break;
        }
        // Notes where the sibling lies and steps over it, so that the rest of this frame is read
        // first. ReadFrameInto comes back for it, with no recursion.
        const Range here = r.Here();
        *sibling = Range{here.data, here.pos, here.pos + static_cast<size_t>(size)};
        *hasSibling = true;
        r.Skip(size);
        break;
      }
      case 106: ReadVecChunk(r, size, &frame->offset); break;
      case 107: ReadVecChunk(r, size, &frame->limbAngles); break;
      case 108: ReadVecChunk(r, size, &frame->limbScale); break;
      default: r.Skip(size);
    }
  } while (!r.failed() && r.Header(&code, &size));
  r.Shallower();
  return true;
}

// Reads one frame chunk list into frame, then the chain of siblings nested
// in it one after the other: siblings are not levels of the tree, and a
// long chain must not run the reader's recursion deep. False when the list
// is absent.
bool ReadFrameInto(Reader& r, FrameData* frame) {
  Range sibling;
  bool hasSibling;
  if (!ReadFrameList(r, frame, &sibling, &hasSibling)) return false;
  // The place behind the first frame's list. The loop jumps back into sibling chunks, so the
  // caller's position has to be put back afterwards.
  const Range after = r.Here();
  for (FrameData* last = frame; hasSibling && !r.failed();) {
    // Moves into the noted payload, whose end becomes the end of reading; ReadFrameList then
    // replaces the note with the next sibling's.
    r.Return(sibling);
    FrameData* next = new (std::nothrow) FrameData();
    if (next == nullptr) {
      r.Fail();
      break;
    }
    const bool present = ReadFrameList(r, next, &sibling, &hasSibling);
    // An empty list is how the writer closes the chain, so it ends the loop without a failure.
    // Frames linked so far stay with the first one.
    if (!present || r.failed()) {
      delete next;
      break;
    }
    last->nextSibling = next;
    last = next;
  }
  if (!r.failed()) r.Return(after);
  return true;
}

FrameData* ReadFrame(Reader& r) {
  FrameData* frame = new (std::nothrow) FrameData();
  if (frame == nullptr) {
    r.Fail();
    return nullptr;
  }
  // Null without a failure means there is no such frame. The caller owns a frame that is returned,
  // with its whole tree.
  if (!ReadFrameInto(r, frame) || r.failed()) {
    delete frame;
    return nullptr;
  }
  return frame;
}

// Reads a track and, through chunk 220, the tracks after it. Unlike sibling frames these are read
// by recursion, so each track in the chain counts as one level towards kMaxNesting.
FrameAnimationData* ReadTrack(Reader& r) {
  int32_t code, size;
  if (!r.Header(&code, &size)) return nullptr;
  if (!r.Deeper()) return nullptr;
  FrameAnimationData* track = new (std::nothrow) FrameAnimationData();
  if (track == nullptr) {
    r.Fail();
    return nullptr;
  }
  do {
    switch (code) {
      case 211: ReadString(r, size, track->frameName, sizeof track->frameName); break;
      case 212:
        // The count is fixed once its keys are read. The other key kinds, the vertex bones and the
        // sampled matrices keep the same rule.
        if (track->positionKeys) {
          r.Fail();
          break;
        }
        track->positionKeyCount = ReadIntChunk(r, size);
        break;
      case 213: ReadOnce<PositionKey>(r, track->positionKeys, size, track->positionKeyCount); break;
      case 214:
        if (track->rotationKeys) {
          r.Fail();
          break;
        }
        track->rotationKeyCount = ReadIntChunk(r, size);
        break;
      case 215: ReadOnce<RotationKey>(r, track->rotationKeys, size, track->rotationKeyCount); break;
      case 216:
        if (track->scaleKeys) {
          r.Fail();
          break;
        }
        track->scaleKeyCount = ReadIntChunk(r, size);
        break;
      case 217: ReadOnce<ScaleKey>(r, track->scaleKeys, size, track->scaleKeyCount); break;
      case 218:
        if (track->matrixKeys) {
          r.Fail();
          break;
        }
        track->matrixKeyCount = ReadIntChunk(r, size);
        break;
      case 219: ReadOnce<MatrixKey>(r, track->matrixKeys, size, track->matrixKeyCount); break;
      case 400: track->hasKeys = ReadIntChunk(r, size); break;
      case 402:
        if (track->vertexBones) {
          r.Fail();
          break;
        }
        track->vertexBoneCount = ReadIntChunk(r, size);
        break;
      case 401: ReadOnce<int32_t>(r, track->vertexBones, size, track->vertexBoneCount); break;
      case 403:
        if (track->sampledMatrices) {
          r.Fail();
          break;
        }
        track->sampledFrameCount = ReadIntChunk(r, size);
        break;
      case 404:
        if (track->sampledMatrices) {
          r.Fail();
          break;
        }
        track->boneCount = ReadIntChunk(r, size);
        break;
      case 405: {
        const int32_t frames = track->sampledFrameCount, bones = track->boneCount;
        const uint64_t bytes =
            static_cast<uint64_t>(std::max(frames, 0)) * static_cast<uint64_t>(std::max(bones, 0)) * 64;
        // Chunks 403 and 404 have to come first, as this payload is measured by their product.
        if (track->sampledMatrices || frames < 0 || bones < 0 || bytes != static_cast<uint64_t>(size)) {
          r.Fail();
          break;
        }
        // Frames without bones hold no matrices and take no bytes: their
        // count alone must not size an allocation.
        if (frames == 0 || bones == 0) break;
        // The row pointers start as null, so a table filled only in part can still be deleted with
        // the track.
        track->sampledMatrices = new (std::nothrow) Matrix*[frames]();
        if (track->sampledMatrices == nullptr) {
          r.Fail();
          break;
        }
        for (int32_t f = 0; f < frames && !r.failed(); ++f) {
          track->sampledMatrices[f] = new (std::nothrow) Matrix[static_cast<size_t>(bones)];
          if (track->sampledMatrices[f] == nullptr) {
            r.Fail();
            break;
          }
          for (int32_t b = 0; b < bones; ++b) ReadFloats(r, &track->sampledMatrices[f][b].m[0][0], 16);
        }
        break;
      }
      case 220:
        if (track->next) {
          r.Fail();
          break;
        }
        track->next = Nested(r, size, [&] { return ReadTrack(r); });
        break;
      default: r.Skip(size);
    }
  } while (!r.failed() && r.Header(&code, &size));
  r.Shallower();
  // A count left without its array would lead later users to a null pointer, so it goes back to 0.
  if (!track->positionKeys) track->positionKeyCount = 0;
  if (!track->rotationKeys) track->rotationKeyCount = 0;
  if (!track->scaleKeys) track->scaleKeyCount = 0;
  if (!track->matrixKeys) track->matrixKeyCount = 0;
  if (!track->vertexBones) track->vertexBoneCount = 0;
  if (!track->sampledMatrices) track->sampledFrameCount = 0;
  // The bone count is kept without matrices, because WriteTrack writes it in its own right; only a
  // negative one is put to 0.
  if (track->boneCount < 0) track->boneCount = 0;
  if (r.failed()) {
    delete track;
    return nullptr;
  }
  return track;
}

// An empty list gives null, an object without animation. Sets do not contain sets, so no nesting
// is counted here.
AnimationSetData* ReadSet(Reader& r) {
  int32_t code, size;
  if (!r.Header(&code, &size)) return nullptr;
  AnimationSetData* set = new (std::nothrow) AnimationSetData();
  if (set == nullptr) {
    r.Fail();
    return nullptr;
  }
  do {
    switch (code) {
      case 201: ReadString(r, size, set->setName, sizeof set->setName); break;
      case 202: set->length = ReadIntChunk(r, size); break;
      case 203:
        if (set->animations) {
          r.Fail();
          break;
        }
        set->animations = Nested(r, size, [&] { return ReadTrack(r); });
        break;
      default: r.Skip(size);
    }
  } while (!r.failed() && r.Header(&code, &size));
  if (r.failed()) {
    delete set;
    return nullptr;
  }
  return set;
}

bool ReadCustomData(Reader& r, ObjectData* object, int32_t version) {
  delete[] object->customData;
  object->customData = nullptr;
  object->customDataSize = 0;
  int32_t code, size;
  if (version <= 1) {
    // Up to version 1 the data is one plain chunk whose code is not looked at. Header is not used,
    // as it would take a code of 0 for the end of a list.
    code = r.Int();
    size = r.Int();
    if (r.failed() || size < 0 || static_cast<size_t>(size) > r.Remaining()) return false;
    if (size > 0) {
      object->customData = ReadRecords<uint8_t>(r, size, size);
      object->customDataSize = object->customData ? size : 0;
    }
    return !r.failed();
  }
  while (r.Header(&code, &size)) {
    // Later versions keep a list of chunks, in which the custom data has its own code. When 406
    // comes twice, the later one replaces the earlier.
    if (code != 406) {
      r.Skip(size);
      continue;
    }
    const Range outer = r.Enter(size);
    const int32_t n = r.Int();
    // The payload starts with its own length, which may not reach past the chunk. If it is
    // shorter, Leave steps over the rest.
    if (n < 0 || static_cast<int64_t>(n) > static_cast<int64_t>(size) - 4) {
      r.Fail();
    } else {
      delete[] object->customData;
      object->customData = nullptr;
      object->customDataSize = 0;
      if (n > 0) {
        object->customData = ReadRecords<uint8_t>(r, n, n);
        object->customDataSize = object->customData ? n : 0;
      }
    }
    r.Leave(outer);
  }
  return !r.failed();
}

// The header takes 24 bytes: the length of the magic, its 8 characters, the version and two zero
// words. Then come frame tree, animation set and custom data. ReadZMXObject finds the first two by
// their place, so their order must not change.
void WriteObject(Writer& w, const ObjectData* object) {
  w.Int(8);
  w.Bytes("MAGICZMX", 8);
  w.Int(kZmxVersion);
  w.Int(0);
  w.Int(0);
  size_t chunk = w.Open(1);
  WriteFrame(w, object->rootFrame);
  w.Close(chunk);
  chunk = w.Open(2);
  WriteSet(w, object->animationSets);
  w.Close(chunk);
  // A missing array counts as no data, and the chunk is still written with length 0.
  const int32_t custom = object->customData ? std::max(object->customDataSize, 0) : 0;
  chunk = w.Open(406);
  w.Int(custom);
  w.Bytes(object->customData, static_cast<size_t>(custom));
  w.Close(chunk);
  w.End();
}

// The object's bytes into the buffer that allocate(size) gives: counted
// first, then written once.
template <typename Allocate>
bool WriteObjectInto(const ObjectData* object, Allocate allocate) {
  // Without a buffer the writer only counts. The result is the exact size to ask for, and allocate
  // is not called at all when the object cannot be written.
  Writer count(nullptr);
  WriteObject(count, object);
  if (!count.ok() || count.size() > INT32_MAX) return false;
  uint8_t* out = allocate(count.size());
  if (out == nullptr) return false;
  Writer w(out);
  WriteObject(w, object);
  // Both passes must agree. The object therefore must not change between them.
  return w.ok() && w.size() == count.size();
}

}  // namespace

bool WriteZMXObject(const ObjectData* object, std::vector<uint8_t>* out) {
  if (object == nullptr || out == nullptr) return false;
  out->clear();
  // The vector serves as the buffer. It is emptied again on failure, so the caller does not get
  // half a block.
  const bool written = WriteObjectInto(object, [&](size_t size) {
    out->resize(size);
    return out->data();
  });
  if (!written) out->clear();
  return written;
}

// On success the caller owns the block, made with new[]. On failure block is null and size is 0.
bool ObjectToZMXBlock(const ObjectData* object, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  if (object == nullptr) return false;
  uint8_t* made = nullptr;
  size_t length = 0;
  const bool written = WriteObjectInto(object, [&](size_t bytes) {
    length = bytes;
    made = new (std::nothrow) uint8_t[bytes];
    return made;
  });
  if (!written) {
    // Covers a second pass that failed after the buffer was made; if there is none, deleting null
    // does nothing.
    delete[] made;
    return false;
  }
  *block = made;
  *size = length;
  return true;
}

// On success the caller owns the object, whose root frame and animation set may be null. On
// failure object is null and all that was read is deleted.
bool ReadZMXObject(const uint8_t* block, size_t size, ObjectData** object) {
  if (object == nullptr) return false;
  *object = nullptr;
  if (block == nullptr) return false;
  Reader r(block, size);
  char magic[8];
  if (r.Int() != 8 || !r.Take(magic, 8)) return false;
  static constexpr char kMagic[8] = {'M', 'A', 'G', 'I', 'C', 'Z', 'M', 'X'};
  for (int i = 0; i < 8; ++i) {
    // Letters are compared without regard to case, so "MagicZmx" is accepted too.
    const char c = magic[i] >= 'a' && magic[i] <= 'z' ? static_cast<char>(magic[i] - 'a' + 'A') : magic[i];
    if (c != kMagic[i]) return false;
  }
  const int32_t version = r.Int();
  // The two words after the version are read only to get past them.
  r.Int();
  r.Int();
  if (r.failed()) return false;
  ObjectData* made = new (std::nothrow) ObjectData();
  if (made == nullptr) return false;
  int32_t code, size1;
  // The first two chunks go by position, so neither the code nor the result of Header is looked
  // at: a code of 0 is no end mark here. Only a failure counts.
  r.Header(&code, &size1);
  if (!r.failed()) made->rootFrame = Nested(r, size1, [&] { return ReadFrame(r); });
  if (!r.failed()) {
    r.Header(&code, &size1);
    if (!r.failed()) made->animationSets = Nested(r, size1, [&] { return ReadSet(r); });
  }
  // A block may end after the animation chunk, and then simply has no custom data.
  if (!r.failed() && r.Remaining() > 0) ReadCustomData(r, made, version);
  if (r.failed()) {
    delete made;
    return false;
  }
  *object = made;
  return true;
}

bool ZMXBlockToObject(const uint8_t* block, size_t size, ObjectData** object) {
  return ReadZMXObject(block, size, object);
}

// Loads the bytes as they are, without looking at the format; ReadZMXObject tests that later. The
// caller owns the block, made with new[].
bool ReadZMXFile(const char* fileName, uint8_t** block, size_t* size) {
  if (fileName == nullptr || block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  auto bytes = platform::os::ReadWholeFile(fileName);
  if (!bytes) return false;
  *block = new (std::nothrow) uint8_t[std::max<size_t>(bytes->size(), 1)];
  if (*block == nullptr) return false;
  // An empty file is a success with size 0 and a block of one byte, so a null block always means a
  // failure. There is nothing to copy then.
  if (!bytes->empty()) std::memcpy(*block, bytes->data(), bytes->size());
  *size = bytes->size();
  return true;
}

bool WriteZMXFile(const char* fileName, const uint8_t* block, size_t size) {
  // A null block is accepted only together with size 0, which makes an empty file.
  if (fileName == nullptr || (block == nullptr && size > 0)) return false;
  // Object files are only ever made, never written over: the name is taken
  // by a rename that fails when it is taken meanwhile (errno EEXIST).
  platform::os::ReplaceOptions options;
  options.newNameOnly = true;
  return platform::os::WriteWholeFile(fileName, block, size, options);
}

}  // namespace engine::model
