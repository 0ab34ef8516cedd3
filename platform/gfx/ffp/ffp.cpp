// The fixed-function key, the GLSL it generates and the program cache.
#include "platform/gfx/ffp/ffp.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gfx/shader/shader_object.h"
#include "platform/os/trace.h"

namespace platform::gfx::detail {

// Turns Direct3D fixed-function state into GL programs. BuildFfpKey condenses the device state
// that shapes shader text into a key of bytes, the two generators write GLSL from that key alone,
// and FfpProgramCache keeps the compiled program for a key. State that only changes numbers stays
// out of the key and reaches the program through UploadFfpUniforms, which compares change counters
// kept in the program with those of the device. For a draw the order is key, then Get, then the
// program in use, then the upload, because uniform calls act on the program in use. Keys also
// carry the serials of programmable shaders, so that a dropped shader takes its programs along.
extern const char kGlsl_common_lib[];
extern const char kGlsl_vertex_lib[];
extern const char kGlsl_fragment_lib[];

// Byte equality means that a field with no influence on the shaders still tells two keys apart.
// BuildFfpKey therefore leaves or resets such fields to one fixed value; otherwise the same
// program would be compiled several times.
bool FfpKey::operator==(const FfpKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

// Reads the same bytes as operator==, so equal keys have equal hashes. A field of a wider type
// would raise the alignment above 1 and stop the build at the assertion, before padding bytes
// could get into the hash.
size_t FfpKeyHash::operator()(const FfpKey& k) const {
  // FNV-1a over the key's bytes (it has no padding: bytes only).
  static_assert(std::is_trivially_copyable_v<FfpKey> && alignof(FfpKey) == 1);
  const auto* p = reinterpret_cast<const uint8_t*>(&k);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < sizeof k; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return static_cast<size_t>(h);
}

namespace {

// How many components the vertices supply for an element, 0 when the element is absent, which the
// generators take as "not declared". GL_BGRA is passed where GL expects a size but means four
// components; cast straight to a byte, 0x80E1 would become 225.
uint8_t Components(const InputElement* e) {
  if (e == nullptr) return 0;
  const AttributeFormat f = AttributeFormatOf(e->type);
  return static_cast<uint8_t>(f.components == GL_BGRA ? 4 : f.components);
}

}  // namespace

// Works in three passes: the fixed-function state first, then what a pixel shader replaces, then
// what a vertex shader replaces. A serial of 0 stands for the fixed-function half. The later
// passes undo fields of the first, so new fields must be filled before them and reset there if a
// shader makes them irrelevant.
FfpKey BuildFfpKey(const DeviceState& s, const InputLayout& layout, const std::array<TextureKind, 8>& textures,
                   uint32_t primitiveType, uint32_t vertexShader, uint32_t pixelShader) {
  const auto& rs = s.rs;
  FfpKey k;
  // Copied bytewise because the key holds the serials as arrays of four bytes, which keeps its
  // alignment at 1. SerialOf reads them back.
  std::memcpy(k.vertexShader, &vertexShader, 4);
  std::memcpy(k.pixelShader, &pixelShader, 4);
  k.pretransformed = layout.pretransformed;
  k.hasNormal = layout.Find(D3DDECLUSAGE_NORMAL, 0) != nullptr;
  k.hasDiffuse = layout.Find(D3DDECLUSAGE_COLOR, 0) != nullptr;
  k.hasSpecular = layout.Find(D3DDECLUSAGE_COLOR, 1) != nullptr;
  k.hasPointSize = layout.Find(D3DDECLUSAGE_PSIZE, 0) != nullptr;
  for (uint8_t i = 0; i < 8; ++i) k.coordSize[i] = Components(layout.Find(D3DDECLUSAGE_TEXCOORD, i));
  const bool transformed = !layout.pretransformed;
  // Vertex blending: n weights mix n + 1 world matrices, the last weight
  // being one minus the others.
  if (transformed && vertexShader == 0 && rs[D3DRS_VERTEXBLEND] >= D3DVBF_1WEIGHTS &&
      rs[D3DRS_VERTEXBLEND] <= D3DVBF_3WEIGHTS && layout.Find(D3DDECLUSAGE_BLENDWEIGHT, 0) != nullptr) {
    // The count of matrices, not of weights: D3DVBF_2WEIGHTS gives 3. It stays 0 when the vertices
    // carry no weights, and the vertex is then moved by the single world matrix.
    k.blend = static_cast<uint8_t>(rs[D3DRS_VERTEXBLEND] + 1);
  }
  k.lighting = transformed && rs[D3DRS_LIGHTING] != 0;
  if (k.lighting) {
    // Lights that are on are packed together: with lights 0 and 3 on, lightType[0] and
    // lightType[1] are filled and lightCount is 2. UploadFfpUniforms walks the lights in the same
    // order, so that entry n there belongs to type n here.
    for (uint32_t i = 0; i < kMaxLights; ++i) {
      if (s.lightOn[i]) k.lightType[k.lightCount++] = static_cast<uint8_t>(s.lights[i].type);
    }
    k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    k.normalise = rs[D3DRS_NORMALIZENORMALS] != 0;
    const uint32_t sources[4] = {rs[D3DRS_DIFFUSEMATERIALSOURCE], rs[D3DRS_SPECULARMATERIALSOURCE],
                                 rs[D3DRS_AMBIENTMATERIALSOURCE], rs[D3DRS_EMISSIVEMATERIALSOURCE]};
    // A colour is taken from the vertex only if the vertex has it, and from the material
    // otherwise. Without that check the generated shader would name aDiffuse or aSpecular without
    // declaring it.
    for (int i = 0; i < 4; ++i) {
      uint8_t src = D3DMCS_MATERIAL;
      if (rs[D3DRS_COLORVERTEX] != 0) {
        if (sources[i] == D3DMCS_COLOR1 && k.hasDiffuse) src = D3DMCS_COLOR1;
        if (sources[i] == D3DMCS_COLOR2 && k.hasSpecular) src = D3DMCS_COLOR2;
      }
      k.source[i] = src;
    }
  }
  k.specular = rs[D3DRS_SPECULARENABLE] != 0;
  // Table fog wins over vertex fog when both are set, so at most one of fogTable and fogVertex is
  // nonzero and the fragment shader blends the fog in once.
  if (rs[D3DRS_FOGENABLE] != 0) {
    const uint32_t table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
    if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
      k.fogTable = static_cast<uint8_t>(table);
    } else if (!transformed) {
      k.fogVertex = 4;  // pre-transformed: the fog factor is the specular alpha
    } else if (vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR) {
      k.fogVertex = static_cast<uint8_t>(vertex);
    }
    k.rangeFog = transformed && rs[D3DRS_RANGEFOGENABLE] != 0;
  }
  k.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  // Triangles and lines drawn with the point fill mode come out as points too, so they need the
  // point size code as much as a point list does.
  k.points = primitiveType == D3DPT_POINTLIST || rs[D3DRS_FILLMODE] == D3DFILL_POINT;
  k.pointSprite = k.points && rs[D3DRS_POINTSPRITEENABLE] != 0;
  k.pointScale = k.points && transformed && rs[D3DRS_POINTSCALEENABLE] != 0;
  k.clipPlanes = transformed ? static_cast<uint8_t>(rs[D3DRS_CLIPPLANEENABLE] & 0xFF) : 0;
  const uint32_t func = rs[D3DRS_ALPHAFUNC];
  // D3DCMP_ALWAYS is left out because a test that passes everything equals no test: both give
  // alphaFunc 0 and share a program without a discard.
  if (rs[D3DRS_ALPHATESTENABLE] != 0 && func >= D3DCMP_NEVER && func < D3DCMP_ALWAYS) {
    k.alphaFunc = static_cast<uint8_t>(func);
  }
  // The first stage whose colour operation is disabled ends the cascade, whatever the later stages
  // hold. Those keep their default bytes, so leftovers in unused stages do not make new keys. With
  // stage 0 modulating and stage 1 disabled, stageCount is 1.
  for (uint32_t i = 0; i < kTextureStageCount; ++i) {
    const auto& t = s.tss[i];
    if (t[D3DTSS_COLOROP] <= D3DTOP_DISABLE || t[D3DTSS_COLOROP] > D3DTOP_LERP) break;
    FfpStageKey& st = k.stage[i];
    st.colourOp = static_cast<uint8_t>(t[D3DTSS_COLOROP]);
    st.colourArg[0] = static_cast<uint8_t>(t[D3DTSS_COLORARG1]);
    st.colourArg[1] = static_cast<uint8_t>(t[D3DTSS_COLORARG2]);
    st.colourArg[2] = static_cast<uint8_t>(t[D3DTSS_COLORARG0]);
    // Operations past the last supported one become DISABLE, for which the fragment shader passes
    // the current alpha on.
    st.alphaOp = static_cast<uint8_t>(t[D3DTSS_ALPHAOP] > D3DTOP_LERP ? D3DTOP_DISABLE : t[D3DTSS_ALPHAOP]);
    st.alphaArg[0] = static_cast<uint8_t>(t[D3DTSS_ALPHAARG1]);
    st.alphaArg[1] = static_cast<uint8_t>(t[D3DTSS_ALPHAARG2]);
    st.alphaArg[2] = static_cast<uint8_t>(t[D3DTSS_ALPHAARG0]);
    st.resultTemp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
    st.texture = static_cast<uint8_t>(textures[i]);
    // The low bits of the state choose the vertex's coordinate set and the bits from 16 up the
    // generated kind: 0x00020001 gives coordSet 1 and coordGen 2, the eye-space position.
    // Pre-transformed vertices have no eye space, so they keep coordGen and the transform at 0.
    st.coordSet = static_cast<uint8_t>(t[D3DTSS_TEXCOORDINDEX] & 7);
    if (transformed) {
      st.coordGen = static_cast<uint8_t>((t[D3DTSS_TEXCOORDINDEX] >> 16) & 7);
      st.transformCount = static_cast<uint8_t>(t[D3DTSS_TEXTURETRANSFORMFLAGS] & 7);
      if (st.transformCount > 4) st.transformCount = 0;
      // Projection divides by the last transformed component, so it needs at least two. Flags of
      // COUNT3 with PROJECTED give transformCount 3 and a division by the third component.
      st.projected = st.transformCount > 1 && (t[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0;
    }
    ++k.stageCount;
  }
  // Kept apart from stageCount because the vertex half writes coordinates for coordCount stages
  // while the fragment half combines stageCount stages. The two differ once a pixel shader is set.
  k.coordCount = k.stageCount;
  if (pixelShader != 0) {
    // A pixel shader reads the coordinates of all eight stages; the stage
    // operations are its own.
    for (uint32_t i = 0; i < kTextureStageCount; ++i) {
      const auto& t = s.tss[i];
      // Starts from a default stage rather than from k.stage[i], so that the colour and alpha
      // operations found above are wiped and cannot split one pixel shader into several programs.
      FfpStageKey st;
      st.coordSet = static_cast<uint8_t>(t[D3DTSS_TEXCOORDINDEX] & 7);
      if (transformed) {
        st.coordGen = static_cast<uint8_t>((t[D3DTSS_TEXCOORDINDEX] >> 16) & 7);
        st.transformCount = static_cast<uint8_t>(t[D3DTSS_TEXTURETRANSFORMFLAGS] & 7);
        if (st.transformCount > 4) st.transformCount = 0;
        st.projected = st.transformCount > 1 && (t[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0;
      }
      st.texture = static_cast<uint8_t>(textures[i]);
      k.stage[i] = st;
    }
    k.stageCount = 0;
    k.coordCount = 8;
    k.fogVertex = k.fogTable = 0;
    k.specular = 0;
  }
  if (vertexShader != 0) {
    // The vertex shader gives colours, coordinates and the fog factor.
    k.lighting = k.lightCount = 0;
    std::memset(k.lightType, 0, sizeof k.lightType);
    std::memset(k.source, 0, sizeof k.source);
    k.localViewer = k.normalise = k.pointScale = k.rangeFog = 0;
    // A fogVertex of 4 marks a factor that arrives ready made instead of being computed by formula
    // 1 to 3. This runs after the pixel shader's pass, which has cleared both fog fields, so with
    // two shaders set the fog stays 0.
    if (k.fogVertex || k.fogTable) k.fogVertex = 4;
    k.fogTable = 0;
    // The fields cleared from here on steer only the generated vertex shader. Left as they were,
    // they would compile the same vertex shader anew for each vertex layout or texture transform
    // it is drawn with.
    for (auto& st : k.stage) st.coordSet = st.coordGen = st.transformCount = st.projected = 0;
    std::memset(k.coordSize, 0, sizeof k.coordSize);
    k.hasNormal = k.hasPointSize = 0;
  }
  return k;
}

// ---- GLSL ----------------------------------------------------------------------

namespace {

// Declared apart from its definition to carry the format attribute, with which the compiler checks
// the arguments against the format string.
void Append(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, so one call adds at most 511 characters and cuts off the rest
// without a sign. Longer pieces have to be added with += or split over several calls. vsnprintf
// returns the length it wanted to write, hence the clamp; a negative result adds nothing.
void Append(std::string* s, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) s->append(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// The GLSL name that supplies a material colour: a vertex attribute or the uniform given as
// `material`. BuildFfpKey has made sure that the attribute exists.
const char* ColourSource(uint8_t source, const char* material) {
  if (source == D3DMCS_COLOR1) return "aDiffuse";
  if (source == D3DMCS_COLOR2) return "aSpecular";
  return material;
}

}  // namespace

// Writes the text in the order GLSL needs: libraries, attributes, uniforms, outputs, then main.
// Pre-transformed vertices take a short main of their own and return early. Names and conditions
// must agree with GenerateFragmentShader, since both halves are linked from one key.
std::string GenerateVertexShader(const FfpKey& k) {
  std::string s = "#version 330 core\n";
  s += kGlsl_common_lib;
  if (!k.pretransformed) s += kGlsl_vertex_lib;
  s += "layout(location = 0) in vec4 aPosition;\n";
  if (k.blend) {
    Append(&s, "layout(location = 1) in vec4 aBlendWeight;\nuniform mat4 uBlendWorldView[%d];\n"
               "uniform mat3 uBlendNormal[%d];\nuniform mat4 uBlendWorld[%d];\n", k.blend, k.blend, k.blend);
  }
  if (k.hasNormal) s += "layout(location = 2) in vec3 aNormal;\n";
  if (k.hasPointSize) s += "layout(location = 3) in float aPointSize;\n";
  if (k.hasDiffuse) s += "layout(location = 4) in vec4 aDiffuse;\n";
  if (k.hasSpecular) s += "layout(location = 5) in vec4 aSpecular;\n";
  // Set i sits at location 6 + i, so set 7 takes location 13, within the 16 attributes that GL 3.3
  // guarantees.
  for (int i = 0; i < 8; ++i) {
    if (k.coordSize[i]) Append(&s, "layout(location = %d) in vec4 aTex%d;\n", 6 + i, i);
  }
  // Declared whether main uses them or not. The GL drops those without use and reports location -1
  // for them, which the upload copes with.
  s += "uniform mat4 uWorldView;\nuniform mat4 uProjection;\nuniform mat4 uWorld;\nuniform mat3 uNormalMatrix;\n"
       "uniform vec4 uPixel;\nuniform vec4 uAmbient;\nuniform vec4 uMatDiffuse;\nuniform vec4 uMatAmbient;\n"
       "uniform vec4 uMatSpecular;\nuniform vec4 uMatEmissive;\nuniform vec3 uFogParams;\n"
       "uniform vec4 uClipPlane[8];\nuniform vec4 uPointParams[2];\n";
  // In GLSL 3.30 the interpolation qualifier has to be the same on both sides of a varying, so the
  // fragment half derives its own from the same key field.
  const char* qualifier = k.flat ? "flat out" : "out";
  Append(&s, "%s vec4 vDiffuse;\n%s vec4 vSpecular;\n", qualifier, qualifier);
  for (int i = 0; i < k.coordCount; ++i) {
    if (k.stage[i].transformCount) Append(&s, "uniform mat4 uTexMatrix%d;\n", i);
    Append(&s, "out vec4 vTex%d;\n", i);
  }
  if (k.fogVertex) s += "out float vFog;\n";
  if (k.fogTable) s += "out float vEyeDepth;\n";
  // Main writes only the distances whose bit is set in clipPlanes. The others stay undefined, so
  // just the matching clip distances may be enabled in the GL.
  if (k.clipPlanes) s += "out float gl_ClipDistance[8];\n";
  s += "void main() {\n";
  // A set the vertices lack reads as (0, 0, 0, 1), so the text never names an attribute that was
  // not declared.
  auto coord = [&](int set) -> std::string {
    if (set > 7 || k.coordSize[set] == 0) return "vec4(0.0, 0.0, 0.0, 1.0)";
    char b[64];
    std::snprintf(b, sizeof b, "aTex%d", set);
    return b;
  };
  // The vertex holds 1/w in its fourth component. The position is multiplied by w so that the GL's
  // division restores the pixel position while the varyings are still interpolated in perspective;
  // 0 would divide by zero and counts as w = 1. On a target 640 wide, x = 0 becomes (0 + 0.5) * 2
  // / 640 - 1 = -0.9984, the centre of the first pixel.
  if (k.pretransformed) {
    // Pixels in, y down, centres on integer coordinates (uPixel: 2 / size,
    // offset to GL's centres).
    s += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
         "  vec2 ndc = (aPosition.xy + uPixel.zw) * uPixel.xy - 1.0;\n"
         "  gl_Position = vec4(ndc * w, aPosition.z * w, w);\n";
    Append(&s, "  vDiffuse = %s;\n  vSpecular = %s;\n", k.hasDiffuse ? "aDiffuse" : "vec4(1.0)",
           k.hasSpecular ? "aSpecular" : "vec4(0.0)");
    for (int i = 0; i < k.coordCount; ++i) Append(&s, "  vTex%d = %s;\n", i, coord(k.stage[i].coordSet).c_str());
    if (k.fogVertex) s += "  vFog = vSpecular.a;\n";
    if (k.fogTable) s += "  vEyeDepth = aPosition.z;\n";
    if (k.points) Append(&s, "  gl_PointSize = %s;\n", k.hasPointSize ? "aPointSize" : "uPointParams[0].x");
    s += "}\n";
    return s;
  }
  // Row vectors: the matrices arrive transposed, so M * v is Direct3D's v * M.
  // Clip-space y is negated (surfaces are stored top row first) and the
  // position moved by half a pixel (uPixel.xy), so pixel centres fall where
  // Direct3D puts them.
  if (k.blend) {
    // Each world matrix moves the vertex (and its normal) by its weight.
    s += "  float weight[4] = float[4](aBlendWeight.x, aBlendWeight.y, aBlendWeight.z, 0.0);\n";
    // The last weight starts at 1 and loses the others: for three matrices the text is weight[2] =
    // 1.0, less weight[0], less weight[1]. This also overwrites whatever the vertex held in that
    // place, which Direct3D does not read as a weight.
    Append(&s, "  weight[%d] = 1.0;\n", k.blend - 1);
    for (int i = 0; i + 1 < k.blend; ++i) Append(&s, "  weight[%d] -= weight[%d];\n", k.blend - 1, i);
    s += "  vec4 eye = vec4(0.0), worldPosition = vec4(0.0);\n  vec3 N = vec3(0.0);\n";
    for (int i = 0; i < k.blend; ++i) {
      Append(&s, "  eye += weight[%d] * (uBlendWorldView[%d] * aPosition);\n", i, i);
      Append(&s, "  worldPosition += weight[%d] * (uBlendWorld[%d] * aPosition);\n", i, i);
      if (k.hasNormal) Append(&s, "  N += weight[%d] * (uBlendNormal[%d] * aNormal);\n", i, i);
    }
  } else {
    s += "  vec4 eye = uWorldView * aPosition;\n  vec4 worldPosition = uWorld * aPosition;\n";
    Append(&s, "  vec3 N = %s;\n", k.hasNormal ? "uNormalMatrix * aNormal" : "vec3(0.0)");
  }
  // The shift is multiplied by clip.w because the GL divides by w afterwards; without the factor
  // it would shrink with distance instead of staying half a pixel.
  s += "  vec3 P = eye.xyz;\n  vec4 clip = uProjection * eye;\n"
       "  gl_Position = vec4(clip.x + clip.w * uPixel.x, -clip.y + clip.w * uPixel.y, clip.z, clip.w);\n";
  // The zero test is needed because normalize of a zero vector is undefined in GLSL and could
  // spread NaN through the lighting.
  if (k.normalise && k.hasNormal) s += "  if (dot(N, N) > 0.0) N = normalize(N);\n";
  if (k.lighting) {
    // The indices follow the order in which BuildFfpKey lists the sources: diffuse, specular,
    // ambient, emissive. Reordering one side alone would swap the colours.
    Append(&s, "  vec4 Cd = %s;\n  vec4 Cs = %s;\n  vec4 Ca = %s;\n  vec4 Ce = %s;\n",
           ColourSource(k.source[0], "uMatDiffuse"), ColourSource(k.source[1], "uMatSpecular"),
           ColourSource(k.source[2], "uMatAmbient"), ColourSource(k.source[3], "uMatEmissive"));
    s += "  vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);\n";
    // Direction to the viewer: from the vertex to the camera, or straight
    // back along the camera's axis without a local viewer.
    Append(&s, "  vec3 V = %s;\n", k.localViewer ? "length(P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0)"
                                                  : "vec3(0.0, 0.0, -1.0)");
    for (int i = 0; i < k.lightCount; ++i) {
      // Type and specular flag go in as literals, so the GLSL compiler can drop the branches not
      // taken. The second argument is the packed index into the light uniforms, not the number of
      // the device's light.
      Append(&s, "  AddLight(%d, %d, P, N, V, %s, amb, dif, spe);\n", k.lightType[i], i,
             k.specular ? "true" : "false");
    }
    // Lights change only red, green and blue. Alpha is that of the diffuse and specular sources,
    // so transparency does not depend on the lighting.
    s += "  vDiffuse = vec4(clamp(Ce.rgb + Ca.rgb * (uAmbient.rgb + amb) + Cd.rgb * dif, 0.0, 1.0), Cd.a);\n"
         "  vSpecular = vec4(clamp(Cs.rgb * spe, 0.0, 1.0), Cs.a);\n";
  } else {
    Append(&s, "  vDiffuse = %s;\n  vSpecular = %s;\n", k.hasDiffuse ? "aDiffuse" : "vec4(1.0)",
           k.hasSpecular ? "aSpecular" : "vec4(0.0)");
  }
  for (int i = 0; i < k.coordCount; ++i) {
    const FfpStageKey& st = k.stage[i];
    std::string t;
    // Kinds 1 to 3 take the eye-space normal, position and reflection vector instead of a vertex
    // coordinate. The length test in the reflection keeps a vertex at the camera from normalising
    // a zero vector.
    switch (st.coordGen) {
      case 1: t = "vec4(N, 1.0)"; break;
      case 2: t = "vec4(P, 1.0)"; break;
      case 3:
        t = k.localViewer ? "vec4(reflect(length(P) > 0.0 ? normalize(P) : vec3(0.0, 0.0, 1.0), N), 1.0)"
                          : "vec4(reflect(vec3(0.0, 0.0, 1.0), N), 1.0)";
        break;
      default: {
        const int n = k.coordSize[st.coordSet];
        t = n ? "Complete(" + coord(st.coordSet) + ", " + std::to_string(n) + ")" : coord(st.coordSet);
      }
    }
    if (st.transformCount) {
      Append(&s, "  vTex%d = uTexMatrix%d * %s;\n", i, i, t.c_str());
    } else {
      Append(&s, "  vTex%d = %s;\n", i, t.c_str());
    }
  }
  const char* distance = k.rangeFog ? "length(P)" : "P.z";
  // Vertex fog is worked out here and its factor interpolated. For table fog only the distance is
  // handed on, and the fragment shader applies the formula at each pixel.
  if (k.fogVertex) Append(&s, "  vFog = FogFactor(%d, %s, uFogParams);\n", k.fogVertex, distance);
  if (k.fogTable) Append(&s, "  vEyeDepth = %s;\n", distance);
  if (k.clipPlanes) {
    for (int i = 0; i < 8; ++i) {
      // Measured from the world-space position because the planes are uploaded just as the device
      // state holds them, with no change of space.
      if (k.clipPlanes & (1 << i)) Append(&s, "  gl_ClipDistance[%d] = dot(worldPosition, uClipPlane[%d]);\n", i, i);
    }
  }
  if (k.points) {
    Append(&s, "  float size = %s;\n", k.hasPointSize ? "aPointSize" : "uPointParams[0].x");
    // Scaled sizes are fractions of the viewport height: with A = 1, B = C = 0, a size of 0.01 and
    // a height of 600 the point is 6 pixels wide. The 1e-20 keeps factors that are all zero from
    // dividing by zero; the clamp below then limits the result.
    if (k.pointScale) {
      // uPointParams[1]: the scale factors A, B, C and the viewport height.
      s += "  float de = length(P);\n"
           "  vec4 sc = uPointParams[1];\n"
           "  size = sc.w * size * sqrt(1.0 / max(sc.x + sc.y * de + sc.z * de * de, 1e-20));\n";
    }
    s += "  gl_PointSize = clamp(size, uPointParams[0].y, uPointParams[0].z);\n";
  }
  s += "}\n";
  return s;
}

namespace {

// The GLSL for one stage argument. The order of the modifiers matters: the complement is taken
// first and its alpha replicated after, so a texture with both gives vec4((vec4(1.0) - tex).a). At
// stage 0 there is no earlier result, so CURRENT means the diffuse colour.
std::string ArgExpr(uint8_t code, int stage) {
  std::string v;
  switch (code & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "diffuse"; break;
    case D3DTA_CURRENT: v = stage == 0 ? "diffuse" : "current"; break;
    case D3DTA_TEXTURE: v = "tex"; break;
    case D3DTA_TFACTOR: v = "uFactor"; break;
    case D3DTA_SPECULAR: v = "specular"; break;
    case D3DTA_TEMP: v = "temp"; break;
    case D3DTA_CONSTANT: v = "uConstant[" + std::to_string(stage) + "]"; break;
    default: v = "vec4(0.0)"; break;
  }
  if (code & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
  if (code & D3DTA_ALPHAREPLICATE) v = "vec4(" + v + ".a)";
  return v;
}

// The sampler type must fit the target of the texture bound to the unit, or the lookup is
// undefined. That is why the texture kind is part of the key.
const char* SamplerType(uint8_t kind) {
  if (kind == static_cast<uint8_t>(TextureKind::Cube)) return "samplerCube";
  if (kind == static_cast<uint8_t>(TextureKind::Volume)) return "sampler3D";
  return "sampler2D";
}

}  // namespace

// Unrolls the texture stages into straight code, each one overwriting `current` or `temp` for the
// next. After the stages come the specular sum, fog and alpha test in that order, so that fog also
// covers the highlight.
std::string GenerateFragmentShader(const FfpKey& k) {
  std::string s = "#version 330 core\n";
  s += kGlsl_common_lib;
  s += kGlsl_fragment_lib;
  const char* qualifier = k.flat ? "flat in" : "in";
  Append(&s, "%s vec4 vDiffuse;\n%s vec4 vSpecular;\n", qualifier, qualifier);
  for (int i = 0; i < k.stageCount; ++i) {
    Append(&s, "in vec4 vTex%d;\n", i);
    if (k.stage[i].texture) Append(&s, "uniform %s uSampler%d;\n", SamplerType(k.stage[i].texture), i);
  }
  if (k.fogVertex) s += "in float vFog;\n";
  if (k.fogTable) s += "in float vEyeDepth;\n";
  s += "uniform vec4 uFactor;\nuniform vec4 uConstant[8];\nuniform float uAlphaRef;\nuniform vec4 uFogColour;\n"
       "uniform vec3 uFogParams;\nout vec4 fragColour;\nvoid main() {\n"
       "  vec4 diffuse = vDiffuse, specular = vSpecular, current = vDiffuse, temp = vec4(0.0);\n"
       "  vec4 tex, c;\n  float a;\n";
  for (int i = 0; i < k.stageCount; ++i) {
    const FfpStageKey& st = k.stage[i];
    Append(&s, "  // stage %d\n", i);
    // A stage without a texture reads opaque white, so multiplying by it leaves the other argument
    // unchanged.
    if (st.texture) {
      std::string t = k.pointSprite ? "vec4(gl_PointCoord, 0.0, 1.0)" : "vTex" + std::to_string(i);
      if (st.projected) {
        // transformCount is at least 2 whenever projected is set, so the index stays in range: 3
        // picks z. The variable carries the stage number because all stages share one scope.
        const char q = "xyzw"[st.transformCount - 1];
        Append(&s, "  vec4 t%d = %s;\n  t%d /= t%d.%c;\n", i, t.c_str(), i, i, q);
        t = 't' + std::to_string(i);
      }
      const bool flat = st.texture == static_cast<uint8_t>(TextureKind::Flat);
      Append(&s, "  tex = texture(uSampler%d, (%s).%s);\n", i, t.c_str(), flat ? "xy" : "xyz");
    } else {
      s += "  tex = vec4(1.0);\n";
    }
    // Colour and alpha are both computed into c and a before `current` is written. Writing the
    // colour first would hand the alpha operation this stage's result instead of the previous
    // one's.
    Append(&s, "  c = Combine(%d, %s, %s, %s, diffuse, tex, uFactor, current);\n", st.colourOp,
           ArgExpr(st.colourArg[0], i).c_str(), ArgExpr(st.colourArg[1], i).c_str(),
           ArgExpr(st.colourArg[2], i).c_str());
    if (st.colourOp == D3DTOP_DOTPRODUCT3) {
      s += "  a = c.a;\n";  // the dot product goes to alpha too
    } else if (st.alphaOp <= D3DTOP_DISABLE) {
      s += "  a = current.a;\n";
    } else {
      Append(&s, "  a = Combine(%d, %s, %s, %s, diffuse, tex, uFactor, current).a;\n", st.alphaOp,
             ArgExpr(st.alphaArg[0], i).c_str(), ArgExpr(st.alphaArg[1], i).c_str(),
             ArgExpr(st.alphaArg[2], i).c_str());
    }
    // Clamped after each stage, so an operation that overshoots, such as an addition, hands at
    // most 1 to the next stage rather than a larger value.
    Append(&s, "  %s = clamp(vec4(c.rgb, a), 0.0, 1.0);\n", st.resultTemp ? "temp" : "current");
  }
  if (k.specular) s += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (k.fogVertex) s += "  current.rgb = mix(uFogColour.rgb, current.rgb, clamp(vFog, 0.0, 1.0));\n";
  if (k.fogTable) {
    Append(&s, "  current.rgb = mix(uFogColour.rgb, current.rgb, FogFactor(%d, vEyeDepth, uFogParams));\n",
           k.fogTable);
  }
  // Compared in whole steps of 0 to 255, the scale in which uAlphaRef is uploaded: an alpha of 0.5
  // gives floor(127.5 + 0.5) = 128. Comparing the raw fraction would make EQUAL fail through
  // rounding.
  if (k.alphaFunc) {
    Append(&s, "  if (!AlphaPasses(%d, floor(current.a * 255.0 + 0.5), uAlphaRef)) discard;\n", k.alphaFunc);
  }
  s += "  fragColour = current;\n}\n";
  return s;
}

// Returns a linked program that the caller must delete, or 0 after tracing the GL's log. Both
// shaders are compiled even if the first fails, so that one run logs the errors of both.
GLuint CompileProgram(GlApi& gl, const char* vs, const char* fs) {
  auto stage = [&](GLenum type, const char* src) -> GLuint {
    GLuint sh = gl.CreateShader(type);
    gl.ShaderSource(sh, 1, &src, nullptr);
    gl.CompileShader(sh);
    GLint ok = 0;
    gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
      platform::os::Trace(platform::os::TraceArea::kGfx, std::string("shader compile failed: ") + log);
      gl.DeleteShader(sh);
      return 0;
    }
    return sh;
  };
  GLuint v = stage(GL_VERTEX_SHADER, vs);
  GLuint f = stage(GL_FRAGMENT_SHADER, fs);
  // One half may have compiled; it is deleted here because no program will take it over.
  if (v == 0 || f == 0) {
    if (v) gl.DeleteShader(v);
    if (f) gl.DeleteShader(f);
    return 0;
  }
  GLuint p = gl.CreateProgram();
  gl.AttachShader(p, v);
  gl.AttachShader(p, f);
  gl.LinkProgram(p);
  // Detached, the shaders (and what the GL keeps of their compilation) go
  // now; attached, they would live as long as the program.
  gl.DetachShader(p, v);
  gl.DetachShader(p, f);
  gl.DeleteShader(v);
  gl.DeleteShader(f);
  GLint ok = 0;
  // Asked after the shaders are gone, which is fine because the link result belongs to the
  // program.
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    gl.GetProgramInfoLog(p, sizeof log, nullptr, log);
    platform::os::Trace(platform::os::TraceArea::kGfx, std::string("program link failed: ") + log);
    gl.DeleteProgram(p);
    return 0;
  }
  return p;
}

// ---- Program cache ------------------------------------------------------------------

namespace {

uint32_t SerialOf(const uint8_t (&bytes)[4]) {
  uint32_t serial = 0;
  std::memcpy(&serial, bytes, 4);
  return serial;
}

}  // namespace

// Entries with program 0 are failed compilations, which were not counted as live and have nothing
// to delete. The GL context must be current here.
FfpProgramCache::~FfpProgramCache() {
  for (auto& [key, p] : programs_) {
    if (p->program == 0) continue;
    gl_->DeleteProgram(p->program);
    CountLive(LiveKind::Program, -1);
  }
}

// Removes the programs built from one shader. With deleteGl false only the bookkeeping is done,
// for a context that can no longer be made current. An unknown serial does nothing.
void FfpProgramCache::DropShader(uint32_t serial, bool deleteGl) {
  auto found = byShader_.find(serial);
  if (found == byShader_.end()) return;
  // Moved out before the loop because erasing the map entry would destroy the list being walked.
  const std::vector<FfpKey> keys = std::move(found->second);
  byShader_.erase(found);
  for (const FfpKey& key : keys) {
    auto it = programs_.find(key);
    if (it == programs_.end()) continue;
    if (it->second->program != 0) {
      if (deleteGl) gl_->DeleteProgram(it->second->program);
      CountLive(LiveKind::Program, -1);
    }
    // last_ points into the entry about to be erased; left set, the shortcut in Get could return
    // freed memory.
    if (last_ == it->second.get()) last_ = nullptr;
    programs_.erase(it);
    // The key's other shader no longer lists it.
    const uint32_t vertex = SerialOf(key.vertexShader), pixel = SerialOf(key.pixelShader);
    // For a program of vertex shader 5 and pixel shader 9, dropping 5 takes the key out of the
    // list of 9. If the other half is fixed function its serial is 0 and Forget returns at once.
    Forget(key, vertex == serial ? pixel : vertex);
  }
}

// An emptied list is erased as well, so that the map does not keep entries for shaders without
// programs.
void FfpProgramCache::Forget(const FfpKey& key, uint32_t keptSerial) {
  if (keptSerial == 0) return;
  auto it = byShader_.find(keptSerial);
  if (it == byShader_.end()) return;
  std::erase(it->second, key);
  if (it->second.empty()) byShader_.erase(it);
}

void ForgetShaderPrograms(Context* ctx, uint32_t serial) {
  if (ctx == nullptr || ctx->programs == nullptr) return;
  // Without the context its GL objects are gone with it already.
  ctx->programs->DropShader(serial, ctx->MakeCurrent());
}

// The cache owns the result, which stays valid until DropShader removes it or the cache goes.
// `vertex` and `pixel` must be the shaders whose serials are in the key, null for 0, since a hit
// looks at the key alone. Null comes back when the program could not be built.
FfpProgram* FfpProgramCache::Get(const FfpKey& key, const ShaderProgram* vertex, const ShaderProgram* pixel) {
  // Draw after draw asks for the same program: one comparison, no hash.
  if (last_ != nullptr && lastKey_ == key) return last_;
  auto it = programs_.find(key);
  if (it != programs_.end()) {
    // Failures are cached too: without this entry a broken shader would be compiled and logged
    // again at each draw.
    if (it->second->program == 0) return nullptr;
    lastKey_ = key;
    return last_ = it->second.get();
  }
  auto p = std::make_unique<FfpProgram>();
  // Clip distances, flat shading and the alpha test are compiled into translated shaders as well,
  // which is why those key fields survive the shader passes of BuildFfpKey.
  const std::string vs = vertex ? TranslateShader(*vertex, 0, key.clipPlanes, key.flat) : GenerateVertexShader(key);
  const std::string fs =
      pixel ? TranslateShader(*pixel, key.alphaFunc, 0, key.flat) : GenerateFragmentShader(key);
  p->program = CompileProgram(*gl_, vs.c_str(), fs.c_str());
  if (p->program) {
    GlApi& gl = *gl_;
    const GLuint g = p->program;
    auto at = [&](const char* name) { return gl.GetUniformLocation(g, name); };
    auto& u = p->u;
    u.worldView = at("uWorldView");
    u.projection = at("uProjection");
    u.normalMatrix = at("uNormalMatrix");
    u.world = at("uWorld");
    u.blendWorldView = at("uBlendWorldView");
    u.blendNormal = at("uBlendNormal");
    u.blendWorld = at("uBlendWorld");
    u.pixel = at("uPixel");
    u.ambient = at("uAmbient");
    u.matDiffuse = at("uMatDiffuse");
    u.matAmbient = at("uMatAmbient");
    u.matSpecular = at("uMatSpecular");
    u.matEmissive = at("uMatEmissive");
    u.power = at("uPower");
    u.lightDiffuse = at("uLightDiffuse");
    u.lightSpecular = at("uLightSpecular");
    u.lightAmbient = at("uLightAmbient");
    u.lightPosition = at("uLightPosition");
    u.lightDirection = at("uLightDirection");
    u.lightAtten = at("uLightAtten");
    u.lightSpot = at("uLightSpot");
    u.fogColour = at("uFogColour");
    u.fogParams = at("uFogParams");
    u.factor = at("uFactor");
    u.constants = at("uConstant");
    u.alphaRef = at("uAlphaRef");
    u.clipPlanes = at("uClipPlane");
    u.pointParams = at("uPointParams");
    u.vsFloat = at("uVsC");
    u.vsInt = at("uVsI");
    u.vsBool = at("uVsB");
    u.psFloat = at("uPsC");
    u.psInt = at("uPsI");
    u.psBool = at("uPsB");
    // Uniform1i sets values of the program in use, so this one has to be bound first, and it stays
    // bound on return. Sampler i reads texture unit i for the life of the program, so the units
    // are set just this once.
    gl.UseProgram(g);
    for (int i = 0; i < 8; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "uTexMatrix%d", i);
      u.texMatrix[i] = at(name);
      std::snprintf(name, sizeof name, "uSampler%d", i);
      const GLint sampler = at(name);
      if (sampler >= 0) gl.Uniform1i(sampler, i);
    }
  }
  FfpProgram* out = p->program ? p.get() : nullptr;
  if (out != nullptr) CountLive(LiveKind::Program, 1);
  // A key that names shaders is listed under each, so that it goes with
  // the first of them that goes.
  for (const uint32_t serial : {SerialOf(key.vertexShader), SerialOf(key.pixelShader)}) {
    if (serial != 0) byShader_[serial].push_back(key);
  }
  // Moves only the owning pointer; the program itself stays where it is, so `out` and last_ remain
  // valid when the map grows.
  programs_.emplace(key, std::move(p));
  if (out != nullptr) {
    lastKey_ = key;
    last_ = out;
  }
  return out;
}

// ---- Uniforms -----------------------------------------------------------------------

namespace {

void Colour4(GlApi& gl, GLint at, const ColorValue& c) {
  if (at >= 0) gl.Uniform4f(at, c.r, c.g, c.b, c.a);
}

// Splits a 0xAARRGGBB colour into fractions: 0x80FF0000 becomes (1, 0, 0, 0.502).
void Argb4(GlApi& gl, GLint at, uint32_t v) {
  if (at >= 0) {
    gl.Uniform4f(at, static_cast<float>((v >> 16) & 0xFF) / 255.0f, static_cast<float>((v >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(v & 0xFF) / 255.0f, static_cast<float>(v >> 24) / 255.0f);
  }
}

// Direct3D's rows are sent untransposed and the GL reads them as columns. That is the
// transposition the generated M * v relies on; passing GL_TRUE would undo it.
void Matrix4(GlApi& gl, GLint at, const Matrix& m) {
  if (at >= 0) gl.UniformMatrix4fv(at, 1, GL_FALSE, &m.m[0][0]);
}

// Row vector times matrix with w taken as 1, so the fourth row moves the point. The fourth column
// is not read, which suits a view matrix without projection.
Vector3 TransformPoint(const Vector3& v, const Matrix& m) {
  return Vector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                 v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                 v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

// Leaves out the translation and brings the result back to unit length, since a scaling view would
// stretch it. A zero vector stays zero instead of being divided by zero.
Vector3 TransformDirection(const Vector3& v, const Matrix& m) {
  Vector3 r{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
  const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  if (len > 0.0f) r = Vector3{r.x / len, r.y / len, r.z / len};
  return r;
}

}  // namespace

// Program p must be in use and `key` must be the one it was built from. Uniform values belong to a
// program, so each one remembers what it has seen: a program left unused for a while catches up at
// its next draw. Viewport and target sizes must not be zero, as they are divided by.
void UploadFfpUniforms(GlApi& gl, FfpProgram* p, const FfpKey& key, const DeviceState& s, const Viewport& vp,
                       uint32_t targetWidth, uint32_t targetHeight, bool line) {
  // Not a pure test: it also records the group as seen. Ask once per group and keep the answer if
  // it is needed twice, because a second call would say false.
  auto changed = [&](StateGroup g) {
    const size_t i = static_cast<size_t>(g);
    if (!p->fresh && p->seen[i] == s.changes[i]) return false;
    p->seen[i] = s.changes[i];
    return true;
  };
  const auto& u = p->u;
  // The viewport mapping (and for pre-transformed vertices the target size).
  const uint32_t view[7] = {vp.x, vp.y, vp.width, vp.height, targetWidth, targetHeight, line ? 1u : 0u};
  bool viewChanged = false;
  if (p->fresh || std::memcmp(view, p->viewportSeen, sizeof view) != 0) {
    std::memcpy(p->viewportSeen, view, sizeof view);
    viewChanged = true;
    if (key.pretransformed) {
      // Lines are nudged by a small fraction of a pixel so that a line
      // starting exactly on a pixel centre always lights it (Direct3D's
      // diamond-exit rule for the first pixel) whatever its direction.
      const float offset = line ? 0.5f + 1.0f / 128.0f : 0.5f;
      gl.Uniform4f(u.pixel, 2.0f / static_cast<float>(targetWidth), 2.0f / static_cast<float>(targetHeight), offset,
                   offset);
    } else {
      // Clip space spans 2 units over the viewport, so 1 / width is half a pixel: 0.00125 for a
      // width of 800.
      gl.Uniform4f(u.pixel, 1.0f / static_cast<float>(vp.width), 1.0f / static_cast<float>(vp.height), 0.0f, 0.0f);
    }
  }
  // The world moves with every object; the camera (and with it the lights'
  // eye-space positions and directions) once a pass.
  const bool camera = changed(StateGroup::Camera);
  // changed() stands on the left so that it runs even when the camera moved. The other way round
  // it would be skipped, and the next draw would upload the same matrices again.
  const bool transforms = changed(StateGroup::Transforms) || camera;
  if (camera && !key.pretransformed) Matrix4(gl, u.projection, s.projection);
  if (transforms && !key.pretransformed) {
    const Matrix worldView = Multiply(s.world, s.view);
    Matrix4(gl, u.worldView, worldView);
    Matrix4(gl, u.world, s.world);
    // The location is -1 when the shader reads no normal, which saves working out the matrix.
    if (u.normalMatrix >= 0) {
      float n[9];
      NormalMatrix(worldView, n);
      gl.UniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, n);
    }
    if (key.blend) {
      std::array<Matrix, kBlendMatrices> worlds, worldViews;
      float normals[kBlendMatrices * 9];
      for (size_t i = 0; i < key.blend; ++i) {
        // Matrix 0 is the ordinary world matrix; the further ones are stored from index 0, hence i
        // - 1.
        worlds[i] = i == 0 ? s.world : s.blendWorld[i - 1];
        worldViews[i] = Multiply(worlds[i], s.view);
        NormalMatrix(worldViews[i], normals + i * 9);
      }
      // The arrays are sent with one call each from the address of their first float, which needs
      // matrices that follow one another without gaps.
      static_assert(sizeof(Matrix) == 16 * sizeof(float));
      const GLsizei n = key.blend;
      if (u.blendWorldView >= 0) gl.UniformMatrix4fv(u.blendWorldView, n, GL_FALSE, &worldViews[0].m[0][0]);
      if (u.blendWorld >= 0) gl.UniformMatrix4fv(u.blendWorld, n, GL_FALSE, &worlds[0].m[0][0]);
      if (u.blendNormal >= 0) gl.UniformMatrix3fv(u.blendNormal, n, GL_FALSE, normals);
    }
  }
  const bool lights = changed(StateGroup::Lights);
  // Positions and directions are uploaded in eye space, so a moved camera makes them stale even if
  // no light changed.
  if ((lights || camera) && key.lighting) {
    // Room for eight lights: 32 floats of four each, 24 of three each. Raising kMaxLights past 8
    // needs larger arrays here.
    float diffuse[32] = {}, specular[32] = {}, ambient[32] = {}, position[24] = {}, direction[24] = {},
          atten[32] = {}, spot[24] = {};
    int n = 0;
    for (uint32_t i = 0; i < kMaxLights && n < key.lightCount; ++i) {
      if (!s.lightOn[i]) continue;
      const Light& l = s.lights[i];
      const ColorValue* colours[3] = {&l.diffuse, &l.specular, &l.ambient};
      float* targets[3] = {diffuse, specular, ambient};
      for (int c = 0; c < 3; ++c) {
        targets[c][n * 4 + 0] = colours[c]->r;
        targets[c][n * 4 + 1] = colours[c]->g;
        targets[c][n * 4 + 2] = colours[c]->b;
        targets[c][n * 4 + 3] = colours[c]->a;
      }
      const Vector3 pos = TransformPoint(l.position, s.view);
      const Vector3 dir = TransformDirection(l.direction, s.view);
      position[n * 3] = pos.x, position[n * 3 + 1] = pos.y, position[n * 3 + 2] = pos.z;
      direction[n * 3] = dir.x, direction[n * 3 + 1] = dir.y, direction[n * 3 + 2] = dir.z;
      atten[n * 4] = l.attenuation0, atten[n * 4 + 1] = l.attenuation1, atten[n * 4 + 2] = l.attenuation2;
      atten[n * 4 + 3] = l.range;
      // theta and phi are full cone angles, so half of each is measured from the axis: a phi of 90
      // degrees gives cos 45 = 0.707. Cosines spare the shader an inverse cosine per vertex.
      spot[n * 3] = std::cos(l.theta * 0.5f), spot[n * 3 + 1] = std::cos(l.phi * 0.5f), spot[n * 3 + 2] = l.falloff;
      ++n;
    }
    // With no light on there are no arrays to send, but the ambient colour below still counts.
    if (n > 0) {
      gl.Uniform4fv(u.lightDiffuse, n, diffuse);
      gl.Uniform4fv(u.lightSpecular, n, specular);
      gl.Uniform4fv(u.lightAmbient, n, ambient);
      gl.Uniform3fv(u.lightPosition, n, position);
      gl.Uniform3fv(u.lightDirection, n, direction);
      gl.Uniform4fv(u.lightAtten, n, atten);
      gl.Uniform3fv(u.lightSpot, n, spot);
    }
    Argb4(gl, u.ambient, s.rs[D3DRS_AMBIENT]);
  }
  if (changed(StateGroup::Material) && key.lighting) {
    Colour4(gl, u.matDiffuse, s.material.diffuse);
    Colour4(gl, u.matAmbient, s.material.ambient);
    Colour4(gl, u.matSpecular, s.material.specular);
    Colour4(gl, u.matEmissive, s.material.emissive);
    if (u.power >= 0) gl.Uniform1f(u.power, s.material.power);
  }
  if (changed(StateGroup::Fog)) {
    Argb4(gl, u.fogColour, s.rs[D3DRS_FOGCOLOR]);
    if (u.fogParams >= 0) {
      // Float render states are stored as the bits of the float in a 32-bit word; a numeric cast
      // would turn 1.0 into 1065353216.
      gl.Uniform3f(u.fogParams, BitsFloat(s.rs[D3DRS_FOGSTART]), BitsFloat(s.rs[D3DRS_FOGEND]),
                   BitsFloat(s.rs[D3DRS_FOGDENSITY]));
    }
  }
  if (changed(StateGroup::Factor)) {
    Argb4(gl, u.factor, s.rs[D3DRS_TEXTUREFACTOR]);
    // Sent as 0 to 255 and not as a fraction, to match the rounded alpha in the generated test.
    if (u.alphaRef >= 0) gl.Uniform1f(u.alphaRef, static_cast<float>(s.rs[D3DRS_ALPHAREF] & 0xFF));
    if (u.constants >= 0) {
      float c[32];
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t v = s.tss[i][D3DTSS_CONSTANT];
        c[i * 4] = static_cast<float>((v >> 16) & 0xFF) / 255.0f;
        c[i * 4 + 1] = static_cast<float>((v >> 8) & 0xFF) / 255.0f;
        c[i * 4 + 2] = static_cast<float>(v & 0xFF) / 255.0f;
        c[i * 4 + 3] = static_cast<float>(v >> 24) / 255.0f;
      }
      gl.Uniform4fv(u.constants, 8, c);
    }
  }
  if (changed(StateGroup::TextureTransforms)) {
    for (int i = 0; i < 8; ++i) Matrix4(gl, u.texMatrix[i], s.textureMatrix[static_cast<size_t>(i)]);
  }
  if (changed(StateGroup::ClipPlanes) && u.clipPlanes >= 0) {
    gl.Uniform4fv(u.clipPlanes, 8, &s.clipPlanes[0][0]);
  }
  // The viewport height is the last parameter, so a new viewport needs an upload even when no
  // point state changed. changed() again comes first so that it is not skipped.
  if ((changed(StateGroup::Points) || viewChanged) && u.pointParams >= 0) {
    const float params[8] = {BitsFloat(s.rs[D3DRS_POINTSIZE]),    BitsFloat(s.rs[D3DRS_POINTSIZE_MIN]),
                             BitsFloat(s.rs[D3DRS_POINTSIZE_MAX]), 0.0f,
                             BitsFloat(s.rs[D3DRS_POINTSCALE_A]),  BitsFloat(s.rs[D3DRS_POINTSCALE_B]),
                             BitsFloat(s.rs[D3DRS_POINTSCALE_C]),  static_cast<float>(vp.height)};
    gl.Uniform4fv(u.pointParams, 2, params);
  }
  if (changed(StateGroup::VertexConstants)) {
    if (u.vsFloat >= 0) gl.Uniform4fv(u.vsFloat, 256, s.vsFloat.data());
    if (u.vsInt >= 0) gl.Uniform4iv(u.vsInt, 16, s.vsInt.data());
    if (u.vsBool >= 0) gl.Uniform1iv(u.vsBool, 16, s.vsBool.data());
  }
  if (changed(StateGroup::PixelConstants)) {
    // The array is shorter in earlier pixel shader versions: GL ignores the
    // values past its end.
    if (u.psFloat >= 0) gl.Uniform4fv(u.psFloat, 224, s.psFloat.data());
    if (u.psInt >= 0) gl.Uniform4iv(u.psInt, 16, s.psInt.data());
    if (u.psBool >= 0) gl.Uniform1iv(u.psBool, 16, s.psBool.data());
  }
  // Cleared last because changed() reads it for each group. Cleared earlier, a later group whose
  // counter happened to match would keep the GL's initial zeros.
  p->fresh = false;
}

}  // namespace platform::gfx::detail
