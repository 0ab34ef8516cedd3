/*
 * Turns the bytes of a skeletal model file into an object: a chain of frames with one mesh per
 * triangle strip or fan, plus bone matrices sampled along the first sequence. LoadMDLImage drives
 * the work: bones and textures are read and checked, skins are written as image files to the
 * temporary folder, then the draw commands become slots and the slots become meshes. The order
 * matters, because slots check their vertices against the bones already read and copy the texture
 * names that skin writing has changed. The Convert functions run the same load and pass the object
 * on to be made into one block.
 */
#include "engine/model/mdl_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/mesh_data.h"
#include "engine/model/model_bytes.h"
#include "engine/model/object_files.h"
#include "engine/model/vertex_edit.h"
#include "engine/model/vertex_layout.h"
#include "platform/imagefile/imagefile.h"
#include "platform/os/os.h"

namespace engine::model {

namespace {

// Too many bones or textures fail the load, whereas strips past kMaxSlots are skipped and sampling
// simply stops at kMaxSamples, which at 0.1 frame a step is 200 frames.
constexpr int32_t kMaxSlots = 800, kMaxTextures = 800, kMaxBones = 128, kMaxSamples = 2000;
// The skin files one load may write: each is at most 256 x 256 pixels of 4
// bytes, from a texture of its own pixels (less than four output pixels per
// pixel of the file, so at most 16 bytes per byte). Texture records that
// share one pixel block would otherwise write far more than the file holds.
constexpr int64_t kMaxSkinBytes = int64_t{64} << 20, kSkinBytesPerFileByte = 16;
constexpr int64_t kBoneSize = 112, kTextureSize = 80, kMeshSize = 20, kSequenceSize = 128;
constexpr uint32_t kFvf = 274;  // position, normal, one texture set

// Null until PassMDLCoreData is called; each load hands it to SetupEngineTempFolder.
const CoreData* gCore = nullptr;

// 3 rows of 4: rotation in the first three columns, translation in the fourth.
struct BoneTransform {
  // The default is all zeros, not the identity. The fourth row is implied as 0, 0, 0, 1, and
  // points are columns multiplied from the right.
  float m[3][4] = {};
};

struct MdlBone {
  int32_t parent = -1;
  // The pose without animation. A channel's 16-bit number is multiplied by the matching scale and
  // added to this.
  float value[6] = {};  // position x, y, z, rotation angles x, y, z
  float scale[6] = {};
  // Zero means the component has no channel and stays at its value; without a sequence all six
  // keep that zero.
  uint16_t channel[6] = {};  // offsets into the first sequence's data, from the bone's record
  int64_t record = 0;        // the bone's animation record in the file
};

struct MdlSlot {
  int32_t type = 5;                  // 5 strip, 6 fan
  std::vector<float> positions;      // x, y, z per vertex
  std::vector<float> textureCoords;  // u, v per vertex
  std::string texture;
};

struct MdlModel {
  ModelBytes file;
  std::vector<MdlBone> bones;
  int32_t sequenceFrames = 0;
  std::vector<MdlSlot> slots;
  // One bone number per slot vertex, running through all slots in order, so a slot's first entry
  // lies behind the vertices of the slots before it.
  std::vector<int32_t> vertexBones;
};

// ---- Bone maths ------------------------------------------------------------

Quaternion MDLAnglesToQuaternion(const float angles[3]) {
  // Angles are in radians, and the turn about x applies first, then y, then z. For example, angles
  // 0, 0, pi/2 give x = y = 0 and z = w = 0.707, a quarter turn about z.
  const float sr = std::sin(angles[0] * 0.5f), cr = std::cos(angles[0] * 0.5f);
  const float sp = std::sin(angles[1] * 0.5f), cp = std::cos(angles[1] * 0.5f);
  const float sy = std::sin(angles[2] * 0.5f), cy = std::cos(angles[2] * 0.5f);
  return {sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
          cr * cp * cy + sr * sp * sy};
}

// Expects a unit quaternion and writes the rotation columns alone; the caller fills in the
// translation. A quarter turn about z gives m[1][0] = 1 and m[0][1] = -1, so the x axis turns onto
// y.
void MDLQuaternionToMatrix(const Quaternion& q, BoneTransform* t) {
  t->m[0][0] = 1 - 2 * q.y * q.y - 2 * q.z * q.z;
  t->m[0][1] = 2 * q.x * q.y - 2 * q.w * q.z;
  t->m[0][2] = 2 * q.x * q.z + 2 * q.w * q.y;
  t->m[1][0] = 2 * q.x * q.y + 2 * q.w * q.z;
  t->m[1][1] = 1 - 2 * q.x * q.x - 2 * q.z * q.z;
  t->m[1][2] = 2 * q.y * q.z - 2 * q.w * q.x;
  t->m[2][0] = 2 * q.x * q.z - 2 * q.w * q.y;
  t->m[2][1] = 2 * q.y * q.z + 2 * q.w * q.x;
  t->m[2][2] = 1 - 2 * q.x * q.x - 2 * q.y * q.y;
}

// The result applies b first and then a, which is why a parent's transform goes in as a. For
// column 3 the sum merely rotates b's translation, so a's own translation is added afterwards.
BoneTransform MDLConcatTransforms(const BoneTransform& a, const BoneTransform& b) {
  BoneTransform out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    out.m[r][3] += a.m[r][3];
  }
  return out;
}

Quaternion MDLQuaternionSlerp(const Quaternion& p, Quaternion q, float s) {
  // A quaternion and its negative are the same rotation. a is the squared distance from p to q and
  // b that from p to -q; flipping q when -q is nearer makes the blend take the shorter way round.
  const float a =
      (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z) + (p.w - q.w) * (p.w - q.w);
  const float b =
      (p.x + q.x) * (p.x + q.x) + (p.y + q.y) * (p.y + q.y) + (p.z + q.z) * (p.z + q.z) + (p.w + q.w) * (p.w + q.w);
  if (a > b) q = {-q.x, -q.y, -q.z, -q.w};
  const float c = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
  Quaternion out;
  if (1 + c > 1e-8f) {
    float sp, sq;
    // Nearly equal rotations make sinOmega vanish, so plain linear weights replace the division.
    // The test also keeps a c rounded slightly above 1 away from acos, which would return NaN.
    if (1 - c > 1e-8f) {
      const float omega = std::acos(c), sinOmega = std::sin(omega);
      sp = std::sin((1 - s) * omega) / sinOmega;
      sq = std::sin(s * omega) / sinOmega;
    } else {
      sp = 1 - s;
      sq = s;
    }
    out = {sp * p.x + sq * q.x, sp * p.y + sq * q.y, sp * p.z + sq * q.z, sp * p.w + sq * q.w};
  } else {
    const float halfPi = 1.57079632679f;
    const Quaternion r{-p.y, p.x, -p.w, p.z};
    const float sp = std::sin((1 - s) * halfPi), sq = std::sin(s * halfPi);
    out = {sp * p.x + sq * r.x, sp * p.y + sq * r.y, sp * p.z + sq * r.z, r.w};
  }
  return out;
}

// ---- Run-length channels -------------------------------------------------

// The entries of one channel, read with their bounds checked.
struct Channel {
  // A channel is a list of runs. Entry 0 of a run is its header, with the number of stored values
  // in the low byte and the number of frames covered in the high byte; the values follow from
  // entry 1, and frames beyond them repeat the last one. Header 0x0503 stores three values for
  // five frames, so frames 3 and 4 reuse entry 3.
  const ModelBytes* file;
  int64_t start;  // the run header currently looked at
  bool ok = true;
  int16_t Value(int64_t entry) {
    const int64_t at = start + 2 * entry;
    // A read outside the file yields 0 and clears ok for good, so callers can finish their
    // arithmetic and test ok once at the end.
    if (!file->Has(at, 2)) {
      ok = false;
      return 0;
    }
    return file->I16(static_cast<size_t>(at));
  }
  uint8_t Valid() { return static_cast<uint8_t>(Value(0) & 0xFF); }
  uint8_t Total() { return static_cast<uint8_t>((Value(0) >> 8) & 0xFF); }
  // Moves to the run holding frame k; k becomes the frame within the run.
  // A run that covers no frame is refused: it would not move the search on.
  void Seek(int32_t* k) {
    // With k = 7 and a run of 3 values over 5 frames, k becomes 2 and start moves on by 8 bytes,
    // the header and three values. Each step lowers k by at least 1, so the search ends. ok is
    // tested again after Total because a failed read also looks like a total of 0.
    while (ok) {
      const uint8_t total = Total();
      if (!ok || total > *k) break;
      if (total == 0) {
        ok = false;
        break;
      }
      *k -= total;
      start += 2 * (static_cast<int64_t>(Valid()) + 1);
    }
  }
};

bool RotationValues(const ModelBytes& file, int64_t start, int32_t k, float* a1, float* a2) {
  Channel ch{&file, start};
  ch.Seek(&k);
  const int32_t v = ch.Valid(), n = ch.Total();
  // Fetches the numbers for frame k and the one after it, unblended, since rotations are blended
  // later as quaternions. Entry v + 1 is the next run's header, so v + 2 is that run's first
  // value. With v = 3 and n = 5, frame 2 gives entry 3 twice, while frame 4 gives entry 3 and then
  // entry 5.
  if (v > k) {
    *a1 = ch.Value(k + 1);
    *a2 = v > k + 1 ? ch.Value(k + 2) : (n > k + 1 ? *a1 : ch.Value(v + 2));
  } else {
    *a1 = ch.Value(v);
    *a2 = n > k + 1 ? *a1 : ch.Value(v + 2);
  }
  return ch.ok;
}

bool PositionValue(const ModelBytes& file, int64_t start, int32_t k, float s, float* value) {
  Channel ch{&file, start};
  ch.Seek(&k);
  const int32_t v = ch.Valid(), n = ch.Total();
  // Unlike rotations, positions are blended here by s. With v = 3 and n = 5, frame 1 blends
  // entries 2 and 3, frames 2 and 3 take entry 3 as it is, and frame 4 blends entry 3 with entry
  // 5, the next run's first value.
  if (k >= v) {
    *value = k + 1 >= n ? (1 - s) * ch.Value(v) + s * ch.Value(v + 2) : ch.Value(v);
  } else if (k + 1 < v) {
    *value = (1 - s) * ch.Value(k + 1) + s * ch.Value(k + 2);
  } else {
    *value = ch.Value(k + 1);
  }
  return ch.ok;
}

// The transforms of every bone at time t of the first sequence; false when
// a channel reaches outside the file.
bool SetUpMDLBones(const MdlModel& model, float t, std::vector<BoneTransform>* transforms) {
  // Time 2.3 means frame 2, blended 0.3 of the way to frame 3. Truncation relies on t not being
  // negative.
  const int32_t f = static_cast<int32_t>(t);
  const float s = t - static_cast<float>(f);
  transforms->assign(model.bones.size(), BoneTransform{});
  // Index order is essential: ReadBones accepts just earlier bones as parents, so the parent's
  // entry in transforms is already complete when a child is joined to it.
  for (size_t i = 0; i < model.bones.size(); ++i) {
    const MdlBone& bone = model.bones[i];
    float a1[3], a2[3];
    for (int j = 0; j < 3; ++j) {
      if (bone.channel[j + 3] == 0) {
        a1[j] = a2[j] = bone.value[j + 3];
        continue;
      }
      float d1, d2;
      if (!RotationValues(model.file, bone.record + bone.channel[j + 3], f, &d1, &d2)) return false;
      a1[j] = bone.value[j + 3] + d1 * bone.scale[j + 3];
      a2[j] = bone.value[j + 3] + d2 * bone.scale[j + 3];
    }
    Quaternion q;
    // When all three angles barely change between the two frames, the first frame's rotation is
    // used and the slerp is skipped; components without a channel always count as unchanged.
    if (std::fabs(a1[0] - a2[0]) <= 0.001f && std::fabs(a1[1] - a2[1]) <= 0.001f &&
        std::fabs(a1[2] - a2[2]) <= 0.001f) {
      q = MDLAnglesToQuaternion(a1);
    } else {
      q = MDLQuaternionSlerp(MDLAnglesToQuaternion(a1), MDLAnglesToQuaternion(a2), s);
    }
    BoneTransform local;
    MDLQuaternionToMatrix(q, &local);
    for (int j = 0; j < 3; ++j) {
      float p = bone.value[j];
      if (bone.channel[j] != 0) {
        float d;
        if (!PositionValue(model.file, bone.record + bone.channel[j], f, s, &d)) return false;
        p += d * bone.scale[j];
      }
      local.m[j][3] = p;
    }
    (*transforms)[i] = bone.parent < 0 ? local : MDLConcatTransforms((*transforms)[bone.parent], local);
  }
  return true;
}

// Rows and columns are kept, so the translation ends up in the fourth column, not in the fourth
// row as in the MD3 converter's TagMatrix.
Matrix TransformMatrix(const BoneTransform& t) {
  Matrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = t.m[r][c];
  m.m[3][3] = 1;
  return m;
}

// ---- Reading -----------------------------------------------------------

bool ReadBones(MdlModel* model) {
  const ModelBytes& file = model->file;
  // This and the other fixed header reads rely on LoadMDLImage having checked that the first 212
  // bytes are present.
  const int32_t count = file.I32(140), offset = file.I32(144);
  if (count < 0 || count > kMaxBones || !file.Has(offset, count, kBoneSize)) return false;
  // The first sequence, when the file has one, animates the bones.
  int64_t animation = -1;
  if (file.I32(164) > 0) {
    const int64_t sequence = file.I32(168);
    if (!file.Has(sequence, kSequenceSize)) return false;
    model->sequenceFrames = file.I32(static_cast<size_t>(sequence) + 56);
    animation = file.I32(static_cast<size_t>(sequence) + 124);
    // Each bone has a 12-byte record of six 16-bit channel offsets, three for position and then
    // three for rotation.
    if (!file.Has(animation, count, 12)) return false;
  }
  model->bones.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(offset) + static_cast<size_t>(kBoneSize) * i;
    MdlBone& bone = model->bones[i];
    bone.parent = file.I32(at + 32);
    // Bone 0 can therefore have no parent other than -1. SetUpMDLBones indexes by this number
    // without a check of its own.
    if (bone.parent < -1 || bone.parent >= i) return false;  // parents come first
    for (int j = 0; j < 6; ++j) {
      bone.value[j] = file.F32(at + 64 + 4 * j);
      bone.scale[j] = file.F32(at + 88 + 4 * j);
    }
    if (animation >= 0) {
      // Channel offsets count from this bone's record, not from the start of the table, so the
      // position has to be kept with the bone.
      bone.record = animation + 12 * int64_t{i};
      for (int j = 0; j < 6; ++j) bone.channel[j] = file.U16(static_cast<size_t>(bone.record) + 2 * j);
    }
  }
  return true;
}

struct MdlTexture {
  std::string name;
  int32_t width = 0, height = 0;
  int64_t pixels = 0;
};

bool ReadTextures(const ModelBytes& file, std::vector<MdlTexture>* textures) {
  const int32_t count = file.I32(180), offset = file.I32(184);
  if (count < 0 || count > kMaxTextures || !file.Has(offset, count, kTextureSize)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(offset) + static_cast<size_t>(kTextureSize) * i;
    // The name later becomes part of a path in the temporary folder, so its folders are dropped
    // here.
    MdlTexture texture{LocalFileName(file.Text(at, 64)), file.I32(at + 68), file.I32(at + 72), file.I32(at + 76)};
    // Both sides are divisors for the texture coordinates later, and the size check below needs
    // their product to be positive.
    if (texture.width < 1 || texture.height < 1) return false;
    // One palette index per pixel is followed by 256 colours of 3 bytes, so a 64 x 32 texture
    // needs 2048 + 768 = 2816 bytes. The product is taken in 64 bits because two large sides would
    // overflow 32.
    if (!file.Has(texture.pixels, static_cast<int64_t>(texture.width) * texture.height + 768)) return false;
    textures->push_back(std::move(texture));
  }
  return true;
}

int32_t OutputSide(int32_t side) {
  // The smallest power of two not below the side, capped at 256: 100 gives 128, 128 stays 128 and
  // 300 gives 256.
  int32_t out = 1;
  while (out < side && out < 256) out *= 2;
  return out;
}

// True when the skin files of the textures fit the load's budget.
bool SkinsFit(const std::vector<MdlTexture>& textures, size_t fileBytes) {
  // Textures without a name are left out because ConvertMDLSkin writes no file for them. A 100 x
  // 100 texture counts as 4 * 128 * 128 = 65536 bytes.
  int64_t bytes = 0;
  for (const MdlTexture& texture : textures)
    if (!texture.name.empty()) bytes += int64_t{4} * OutputSide(texture.width) * OutputSide(texture.height);
  return bytes <= ModelOutputBudget(fileBytes, kSkinBytesPerFileByte, kMaxSkinBytes);
}

// The temporary folder is shared by every engine program of the user, and
// models name their skins freely ("skin.bmp"): a skin file carries the
// program's id and a hash of its pixels before the extension
// ("skin.<process>.<hash>.bmp"), so that neither another program nor a load
// of another model overwrites it while an object still names it, and a
// model loaded again writes the same files rather than new ones. The
// texture takes the name as written, for its meshes.
void NameSkinFile(MdlTexture* texture, const platform::imagefile::DecodedImage& image) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the sides and the pixels
  const auto mix = [&hash](uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((word >> shift) & 0xFF)) * 0x100000001B3ull;
  };
  // The sides go in as well, so that equal pixels in another shape, such as 2 x 8 against 4 x 4,
  // give a different hash input.
  mix(image.width);
  mix(image.height);
  for (uint32_t pixel : image.pixels) mix(pixel);
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string& name = texture->name;
  // Without a dot rfind returns npos, and the minimum turns that into the name's length: the id
  // and hash then go at the end and the extension is empty.
  const size_t dot = std::min(name.rfind('.'), name.size());
  std::string named = name.substr(0, dot);
  named += '.';
  named += platform::os::FormatInt64(platform::os::ProcessId());
  named += '.';
  for (int shift = 60; shift >= 0; shift -= 4) named += kDigits[(hash >> shift) & 0xF];
  named += name.substr(dot);
  texture->name = std::move(named);
}

// One skin as a BMP file of power-of-two sides (at most 256), each pixel the
// average of four palette colours of the texture.
bool ConvertMDLSkin(const ModelBytes& file, MdlTexture* skin) {
  const MdlTexture& texture = *skin;
  if (texture.name.empty()) return true;  // nothing to name the file by
  // Without a folder the path would be a bare file name and the skin would land in the current
  // directory.
  if (EngineTempFolder.empty()) return false;
  platform::imagefile::DecodedImage image;
  image.width = static_cast<uint32_t>(OutputSide(texture.width));
  image.height = static_cast<uint32_t>(OutputSide(texture.height));
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  const uint8_t* pixels = file.data + texture.pixels;
  const uint8_t* palette = pixels + static_cast<size_t>(texture.width) * texture.height;
  const float stepX = static_cast<float>(texture.width) / static_cast<float>(image.width);
  const float stepY = static_cast<float>(texture.height) / static_cast<float>(image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    // Samples lie at a quarter and three quarters of each output pixel, which keeps them inside
    // the texture: for width 300 the step is 1.171875 and the last column is 255.75 * 1.171875,
    // cut to 299. r1 and r2 are already offsets of row starts, not row numbers.
    const size_t r1 = static_cast<size_t>(stepY * (y + 0.25f)) * texture.width;
    const size_t r2 = static_cast<size_t>(stepY * (y + 0.75f)) * texture.width;
    for (uint32_t x = 0; x < image.width; ++x) {
      const size_t c1 = static_cast<size_t>(stepX * (x + 0.25f)), c2 = static_cast<size_t>(stepX * (x + 0.75f));
      const uint8_t* p[4] = {palette + 3 * pixels[r1 + c1], palette + 3 * pixels[r1 + c2],
                             palette + 3 * pixels[r2 + c1], palette + 3 * pixels[r2 + c2]};
      uint32_t rgb[3];
      // The colours are averaged, not the indices, as neighbouring palette entries need not be
      // alike. The division rounds down: 10, 10, 20 and 21 give 15.
      for (int k = 0; k < 3; ++k) rgb[k] = (p[0][k] + p[1][k] + p[2][k] + p[3][k]) >> 2;
      image.pixels[static_cast<size_t>(y) * image.width + x] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    }
  }
  // Naming has to wait until the pixels are final, since they are hashed. It changes the name
  // through skin, so the write below already uses the new one.
  NameSkinFile(skin, image);
  return platform::imagefile::WriteImageFile(EngineTempFolder + skin->name, platform::imagefile::FileType::Bmp,
                                             image);
}

// The strips and fans of the first model of the first body part.
bool BuildMDLMeshSlots(MdlModel* model, const std::vector<MdlTexture>& textures) {
  const ModelBytes& file = model->file;
  if (file.I32(204) < 1) return true;  // no body part: no meshes
  const int64_t bodyPart = file.I32(208);
  if (!file.Has(bodyPart, 76)) return false;
  const int64_t modelRecord = file.I32(static_cast<size_t>(bodyPart) + 72);
  if (!file.Has(modelRecord, 100)) return false;
  const size_t m = static_cast<size_t>(modelRecord);
  const int32_t meshCount = file.I32(m + 72), vertexCount = file.I32(m + 80);
  const int64_t meshTable = file.I32(m + 76), vertexBones = file.I32(m + 84), vertexTable = file.I32(m + 88);
  if (meshCount < 0 || vertexCount < 0 || !file.Has(meshTable, meshCount, kMeshSize) ||
      !file.Has(vertexBones, vertexCount, 1) || !file.Has(vertexTable, vertexCount, 12))
    return false;
  const int64_t skinTable = file.I32(200);
  for (int32_t i = 0; i < meshCount; ++i) {
    const size_t mesh = static_cast<size_t>(meshTable) + static_cast<size_t>(kMeshSize) * i;
    int64_t command = file.I32(mesh + 4);
    // The mesh does not name its texture directly: skinRef selects an entry of a table of 16-bit
    // texture numbers, and both steps are checked.
    const int32_t skinRef = file.I32(mesh + 8);
    if (skinRef < 0 || !file.Has(skinTable + 2 * int64_t{skinRef}, 2)) return false;
    const int16_t textureNumber = file.I16(static_cast<size_t>(skinTable) + 2 * static_cast<size_t>(skinRef));
    if (textureNumber < 0 || textureNumber >= static_cast<int32_t>(textures.size())) return false;
    const MdlTexture& texture = textures[textureNumber];
    // Each command is a 16-bit count followed by that many 8-byte vertices: positive for a strip,
    // negative for a fan, zero for the end of the list. Every pass moves command forward, so a
    // list without its zero runs into the bounds check and fails the load.
    while (true) {
      if (!file.Has(command, 2)) return false;
      int32_t count = file.I16(static_cast<size_t>(command));
      command += 2;
      if (count == 0) break;
      const int32_t type = count > 0 ? 5 : 6;
      // The count was widened to 32 bits when read, so even -32768 has a valid absolute value.
      count = std::abs(count);
      if (!file.Has(command, count, 8)) return false;
      const size_t first = static_cast<size_t>(command);
      // Advanced before the test below, so that a skipped strip still leaves command at the next
      // count.
      command += 8 * int64_t{count};
      // A strip or fan of fewer than three vertices draws nothing; past the
      // slot table further ones are ignored.
      if (count < 3 || model->slots.size() >= static_cast<size_t>(kMaxSlots)) continue;
      MdlSlot slot;
      slot.type = type;
      slot.texture = texture.name;
      for (int32_t k = 0; k < count; ++k) {
        const size_t at = first + 8 * static_cast<size_t>(k);
        const int32_t vertex = file.I16(at);
        if (vertex < 0 || vertex >= vertexCount) return false;
        const size_t position = static_cast<size_t>(vertexTable) + 12 * static_cast<size_t>(vertex);
        slot.positions.insert(slot.positions.end(),
                              {file.F32(position), file.F32(position + 4), file.F32(position + 8)});
        // The file gives coordinates in texture pixels. Dividing by the original sides, for
        // instance 32 / 64 = 0.5, makes them independent of the size the skin was resampled to.
        slot.textureCoords.push_back(static_cast<float>(file.I16(at + 4)) / static_cast<float>(texture.width));
        slot.textureCoords.push_back(static_cast<float>(file.I16(at + 6)) / static_cast<float>(texture.height));
        const uint8_t bone = file.data[static_cast<size_t>(vertexBones) + static_cast<size_t>(vertex)];
        // In a file without bones this refuses the first vertex of any strip or fan that is kept.
        if (static_cast<size_t>(bone) >= model->bones.size()) return false;
        model->vertexBones.push_back(bone);
      }
      model->slots.push_back(std::move(slot));
    }
  }
  return true;
}

// Per-vertex normals of a strip or fan: the normalised sum of the normals
// of the faces each vertex is a corner of.
void SetFaceNormals(MeshData* mesh, int32_t type) {
  using platform::gfxutil::operator+;
  using platform::gfxutil::operator-;
  VertexLayoutData layout;
  GetFVFVertexLayout(kFvf, &layout);
  const int32_t n = mesh->vertexCount;
  auto position = [&](int32_t v) {
    const float* p = VertexFloat(mesh->vertices, mesh->vertexSize, v, layout.entry[kLayoutPositionX]);
    return Vector3{p[0], p[1], p[2]};
  };
  std::vector<Vector3> sums(static_cast<size_t>(n));
  // n vertices make n - 2 faces. Four vertices give faces 0 1 2 and 2 1 3 as a strip, or 0 1 2 and
  // 0 2 3 as a fan; swapping two corners in every odd strip face keeps all faces turned the same
  // way.
  for (int32_t i = 0; i + 2 < n; ++i) {
    int32_t corner[3];
    if (type == 6) {
      corner[0] = 0, corner[1] = i + 1, corner[2] = i + 2;
    } else if (i % 2 == 0) {
      corner[0] = i, corner[1] = i + 1, corner[2] = i + 2;
    } else {
      corner[0] = i + 1, corner[1] = i, corner[2] = i + 2;
    }
    const Vector3 a = position(corner[0]);
    // Each face normal is brought to unit length before it is added, so large and small faces
    // weigh the same.
    const Vector3 normal = platform::gfxutil::Vec3Normalize(
        platform::gfxutil::Vec3Cross(position(corner[1]) - a, position(corner[2]) - a));
    for (int32_t c : corner) sums[c] = sums[c] + normal;
  }
  for (int32_t v = 0; v < n; ++v) {
    const Vector3 normal = platform::gfxutil::Vec3Normalize(sums[v]);
    float* out = VertexFloat(mesh->vertices, mesh->vertexSize, v, layout.entry[kLayoutNormalX]);
    out[0] = normal.x, out[1] = normal.y, out[2] = normal.z;
  }
}

bool BuildMDLMesh(FrameData* frame, const MdlSlot& slot, const std::vector<BoneTransform>& bindPose) {
  // Stored in the frame at once, as are the later allocations in their owners, so that after a
  // failure LoadMDLImage can free everything through the object.
  MeshData* mesh = frame->mesh = new (std::nothrow) MeshData;
  if (mesh == nullptr) return false;
  const int32_t count = static_cast<int32_t>(slot.positions.size() / 3);
  mesh->baseFvf = kFvf;
  if (!SetupMeshData(mesh, kFvf, count, 0)) return false;
  mesh->primitiveType = slot.type;
  // At least 1, because BuildMDLMeshSlots drops anything shorter than three vertices.
  mesh->drawPrimitiveCount = count - 2;
  mesh->drawVertexCount = count - 2;
  if (!bindPose.empty()) {
    mesh->bones = new (std::nothrow) BoneData[bindPose.size()];
    if (mesh->bones == nullptr) return false;
    mesh->boneCount = static_cast<int32_t>(bindPose.size());
    // Every mesh gets the whole skeleton, since vertexBones holds the model's bone numbers and not
    // numbers local to a slot.
    for (size_t b = 0; b < bindPose.size(); ++b) mesh->bones[b].offsetMatrix = TransformMatrix(bindPose[b]);
  }
  float* vertices = reinterpret_cast<float*>(mesh->vertices);
  for (int32_t v = 0; v < count; ++v)
    SetFVFVertexPositionUV(kFvf, vertices, v, slot.positions[3 * v], slot.positions[3 * v + 1],
                           slot.positions[3 * v + 2], slot.textureCoords[2 * v], slot.textureCoords[2 * v + 1]);
  SetFaceNormals(mesh, slot.type);
  // Comes after positions, texture coordinates and normals are written, so that the backup is
  // taken from finished vertices.
  BackupMeshVertices(mesh);
  if (mesh->vertexBackup == nullptr) return false;
  mesh->stages = new (std::nothrow) TextureStageData[1];
  if (mesh->stages == nullptr) return false;
  mesh->stageCount = 1;
  CopyName(mesh->stages[0].fileName, slot.texture.c_str());
  mesh->materialOn = 0;
  return true;
}

// The first sequence sampled every 0.1 frame; the last ten samples are
// dropped, as the sequence's end blends towards frames it does not have.
bool SampleMDLAnimation(const MdlModel& model, FrameAnimationData* animation, int32_t boneCount) {
  const double computed = model.sequenceFrames / 0.1;
  std::vector<std::vector<BoneTransform>> rows;
  float t = 0;
  for (int32_t b = 0; b < computed && b < kMaxSamples; ++b, t += 0.1f) {
    rows.emplace_back();
    if (!SetUpMDLBones(model, t, &rows.back())) return false;
  }
  const double kept = model.sequenceFrames / 0.1 - 10;
  // A 30-frame sequence gives 300 samples, of which 290 are kept; one of a single frame keeps
  // none. For 250 frames sampling stops at 2000 rows while kept is 2490, so the minimum prevents
  // reading past the rows.
  int32_t m = kept > 0 ? static_cast<int32_t>(std::min<double>(kept, static_cast<double>(rows.size()))) : 0;
  if (boneCount < 1) m = 0;
  if (m == 0) return true;
  // The trailing parentheses set all row pointers to null, so a failure partway through leaves no
  // wild pointers among the counted rows.
  animation->sampledMatrices = new (std::nothrow) Matrix*[static_cast<size_t>(m)]();
  if (animation->sampledMatrices == nullptr) return false;
  animation->sampledFrameCount = m;
  animation->boneCount = boneCount;
  for (int32_t r = 0; r < m; ++r) {
    Matrix* row = animation->sampledMatrices[r] = new (std::nothrow) Matrix[static_cast<size_t>(boneCount)];
    if (row == nullptr) return false;
    for (int32_t b = 0; b < boneCount; ++b) row[b] = TransformMatrix(rows[r][b]);
  }
  return true;
}

bool BuildMDLObject(MdlModel& model, ObjectData** object) {
  // The bind pose is the first sequence at time 0, or the bones' plain values when the file has no
  // sequence.
  std::vector<BoneTransform> bindPose;
  if (!SetUpMDLBones(model, 0, &bindPose)) return false;
  ObjectData* made = *object = new (std::nothrow) ObjectData;
  if (made == nullptr) return false;
  made->rootFrame = new (std::nothrow) FrameData;
  made->animationSets = new (std::nothrow) AnimationSetData;
  if (made->rootFrame == nullptr || made->animationSets == nullptr) return false;
  FrameAnimationData* animation = made->animationSets->animations = new (std::nothrow) FrameAnimationData;
  if (animation == nullptr) return false;
  animation->hasKeys = 0;
  if (!model.vertexBones.empty()) {
    animation->vertexBones = new (std::nothrow) int32_t[model.vertexBones.size()];
    if (animation->vertexBones == nullptr) return false;
    std::copy(model.vertexBones.begin(), model.vertexBones.end(), animation->vertexBones);
    animation->vertexBoneCount = static_cast<int32_t>(model.vertexBones.size());
  }
  FrameData* frame = made->rootFrame;
  for (size_t i = 0; i < model.slots.size(); ++i) {
    // The first slot uses the root frame and each further one becomes the first child of the frame
    // before. The chain ends at the last mesh, without the empty frame that closes an MD3 chain.
    if (i > 0) {
      frame = frame->firstChild = new (std::nothrow) FrameData;
      if (frame == nullptr) return false;
    }
    if (!BuildMDLMesh(frame, model.slots[i], bindPose)) return false;
  }
  // Without slots the root has no mesh, the count is 0 and no matrices are stored, yet the load
  // still succeeds.
  const int32_t boneCount = made->rootFrame->mesh ? made->rootFrame->mesh->boneCount : 0;
  return SampleMDLAnimation(model, animation, boneCount);
}

}  // namespace

// Keeps the pointer itself, so core must stay valid for as long as models are loaded, and a later
// call replaces it.
void PassMDLCoreData(const CoreData* core) { gCore = core; }

namespace {

// The object of a file image; the skins go to the temporary folder.
bool LoadMDLImage(const ModelBytes& file, ObjectData** object) {
  // Must run before the skins are converted, because ConvertMDLSkin fails when EngineTempFolder is
  // empty.
  SetupEngineTempFolder(gCore);
  MdlModel model;
  model.file = file;
  std::vector<MdlTexture> textures;
  if (!model.file.Has(0, 212) || !ReadBones(&model) || !ReadTextures(model.file, &textures) ||
      !SkinsFit(textures, file.size))
    return false;
  // Has to precede BuildMDLMeshSlots, which copies each texture's name into its slots; in the
  // other order the meshes would name files that were never written.
  for (MdlTexture& texture : textures)
    if (!ConvertMDLSkin(model.file, &texture)) return false;
  if (!BuildMDLMeshSlots(&model, textures) || !BuildMDLObject(model, object)) {
    FreeObjectData(object);
    return false;
  }
  return true;
}

}  // namespace

bool LoadMDLModel(const char* fileName, ObjectData** object) {
  if (object == nullptr) return false;
  *object = nullptr;
  // The file's bytes live just for this call; the object keeps copies of what it needs from them.
  std::vector<uint8_t> image;
  return ReadModelFile(fileName, &image) && LoadMDLImage(ModelBytes{image.data(), image.size()}, object);
}

bool ConvertMDLModel(const char* fileName, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ObjectData* object = nullptr;
  const bool loaded = LoadMDLModel(fileName, &object);
  return FinishModelConversion(loaded, object, block, size, FreeMDLModelBlock);
}

bool ConvertMDLModelFromMemory(const uint8_t* data, size_t dataSize, uint8_t** block, size_t* size) {
  if (block == nullptr || size == nullptr) return false;
  *block = nullptr;
  *size = 0;
  ObjectData* object = nullptr;
  // Null data counts as a failed load with no object, and still goes through FinishModelConversion
  // like any other failure.
  const bool loaded = data != nullptr && LoadMDLImage(ModelBytes{data, dataSize}, &object);
  return FinishModelConversion(loaded, object, block, size, FreeMDLModelBlock);
}

// Takes a block from either conversion function; null is allowed, since delete[] ignores it.
void FreeMDLModelBlock(uint8_t* block) { delete[] block; }

}  // namespace engine::model
