// The fixed-function pipeline as generated GLSL. A key holds every state
// that changes the program's code (vertex attributes present, lights and
// their types, material sources, fog modes, texture stages, coordinate
// generation, alpha test, ...); the values that only change its inputs
// (matrices, colours, the fog range, the alpha reference) are uniforms. One
// program is generated per key and kept for the device's life, or, when the
// key names a shader, until that shader goes. Internal.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/gl/gl_api.h"
#include "platform/gfx/resources/resources.h"
#include "platform/gfx/shader/shader.h"
#include "platform/gfx/state/state.h"

namespace platform::gfx::detail {


// Bytes only, so that keys compare and hash as memory.
struct FfpStageKey {
  uint8_t colourOp = 0, colourArg[3] = {}, alphaOp = 0, alphaArg[3] = {};
  uint8_t resultTemp = 0;
  uint8_t texture = 0;     // TextureKind
  uint8_t coordSet = 0;    // texture coordinate set read (0..7)
  uint8_t coordGen = 0;    // D3DTSS_TCI_* >> 16
  uint8_t transformCount = 0, projected = 0;
};

struct FfpKey {
  uint8_t pretransformed = 0, hasNormal = 0, hasDiffuse = 0, hasSpecular = 0, hasPointSize = 0;
  uint8_t blend = 0;          // world matrices the blend weights mix (0: no blending, else 2..4)
  uint8_t coordSize[8] = {};  // components of texture coordinate set i (0: absent)
  uint8_t lighting = 0, lightCount = 0, lightType[8] = {};
  uint8_t localViewer = 0, normalise = 0, specular = 0;
  uint8_t source[4] = {};     // diffuse, specular, ambient, emissive: D3DMCS_* (resolved)
  uint8_t fogVertex = 0, fogTable = 0, rangeFog = 0;
  uint8_t flat = 0;
  uint8_t pointSprite = 0, pointScale = 0, points = 0;
  uint8_t clipPlanes = 0;     // mask
  uint8_t alphaFunc = 0;      // 0: no alpha test
  uint8_t stageCount = 0;     // stages before the first disabled one
  uint8_t coordCount = 0;     // texture coordinate sets the vertex half writes
  uint8_t vertexShader[4] = {}, pixelShader[4] = {};  // serial numbers of the shaders (0: fixed function)
  FfpStageKey stage[8] = {};
  bool operator==(const FfpKey& o) const;
};

struct FfpKeyHash {
  size_t operator()(const FfpKey& k) const;
};

// The key of a draw. textures[i]: what stage i samples; vertexShader,
// pixelShader: serial numbers of the shaders in force (0: none).
FfpKey BuildFfpKey(const DeviceState& s, const InputLayout& layout, const std::array<TextureKind, 8>& textures,
                   uint32_t primitiveType, uint32_t vertexShader = 0, uint32_t pixelShader = 0);

std::string GenerateVertexShader(const FfpKey& key);
std::string GenerateFragmentShader(const FfpKey& key);

// Compiles and links a program from GLSL; 0 on failure (the log goes to the
// device trace's diagnostics).
GLuint CompileProgram(GlApi& gl, const char* vertex, const char* fragment);

// A program of the cache with its uniform locations and the change counters
// of the state groups it last received.
struct FfpProgram {
  GLuint program = 0;
  std::array<uint32_t, static_cast<size_t>(StateGroup::Count)> seen{};
  bool fresh = true;  // nothing uploaded yet
  uint32_t viewportSeen[7] = {};
  struct {
    GLint worldView, projection, normalMatrix, world, blendWorldView, blendNormal, blendWorld, pixel, ambient, matDiffuse, matAmbient, matSpecular,
        matEmissive, power, lightDiffuse, lightSpecular, lightAmbient, lightPosition, lightDirection, lightAtten,
        lightSpot, fogColour, fogParams, factor, constants, alphaRef, texMatrix[8], clipPlanes, pointParams, vsFloat,
        vsInt, vsBool, psFloat, psInt, psBool;
  } u{};
};

class FfpProgramCache {
 public:
  explicit FfpProgramCache(GlApi* gl) : gl_(gl) {}
  ~FfpProgramCache();
  FfpProgramCache(const FfpProgramCache&) = delete;
  FfpProgramCache& operator=(const FfpProgramCache&) = delete;
  // The program of a key, made on first use; null when it does not compile.
  // vertex, pixel: the decoded shaders the key names (null: none).
  FfpProgram* Get(const FfpKey& key, const ShaderProgram* vertex = nullptr,
                  const ShaderProgram* pixel = nullptr);
  size_t size() const { return programs_.size(); }
  // Drops the programs whose key names the shader of this serial number
  // (deleting their GL programs when deleteGl: the context is current).
  void DropShader(uint32_t serial, bool deleteGl);

 private:
  void Forget(const FfpKey& key, uint32_t keptSerial);

  GlApi* gl_;
  std::unordered_map<FfpKey, std::unique_ptr<FfpProgram>, FfpKeyHash> programs_;
  // The keys of the programs made with each shader, by its serial number.
  std::unordered_map<uint32_t, std::vector<FfpKey>> byShader_;
  FfpKey lastKey_;                // the key of the program last given
  FfpProgram* last_ = nullptr;
};

// Uploads what changed since the program last ran: matrices, lights,
// material, fog, factors, clip planes, points, and the viewport mapping.
// target: width and height of the render target; line: a line primitive.
void UploadFfpUniforms(GlApi& gl, FfpProgram* p, const FfpKey& key, const DeviceState& s, const Viewport& viewport,
                       uint32_t targetWidth, uint32_t targetHeight, bool line);

}  // namespace platform::gfx::detail
