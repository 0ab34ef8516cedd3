// Effects: an effect file (.fx) compiled for the device, with the calls the
// engine makes of an effect object. Parameters, annotations, techniques and
// passes are reached by index or by name (names compared without regard to
// case) and named by handles that stay valid while the effect lives.
//
// How it differs from the effect interface it stands for:
// - Handles are only the ones these calls return (never names as handles).
// - HLSL bodies are compiled by glslang and SPIRV-Cross to GLSL that the
//   device runs; asm {} blocks go through the device's shader assembler.
//   Globals reach a shader through its own float registers; asm shaders get
//   parameters only through VertexShaderConstant / PixelShaderConstant
//   states.
// - Begin(0) saves every state, texture and shader the technique's passes
//   set and End restores them; Begin(kDoNotSaveState) saves nothing and
//   kDoNotSaveShaderState leaves the shaders out. Shader constants are not
//   saved.
// - Names an effect file gives (an "XFile" string, a texture's file) are
//   resolved by ResolveEffectResource, never by changing the process's
//   current folder.
// The effect keeps references to its shaders and textures, not to the
// device: release it before the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfxutil/effect_parse.h"
#include "platform/gfxutil/shader_compiler.h"

namespace platform::gfxutil {

using EffectHandle = const void*;

inline constexpr uint32_t kDoNotSaveState = 1, kDoNotSaveShaderState = 2;

struct EffectDesc {
  std::string creator;
  uint32_t parameters = 0, techniques = 0, functions = 0;
};

struct EffectParameterDesc {
  std::string name, semantic;
  uint32_t cls = 0, type = 0, rows = 0, columns = 0, elements = 0, annotations = 0, structMembers = 0;
  uint32_t bytes = 0;
};

struct EffectTechniqueDesc {
  std::string name;
  uint32_t passes = 0, annotations = 0;
};

struct EffectPassDesc {
  std::string name;
  uint32_t annotations = 0;
  bool vertexShader = false, pixelShader = false;
  std::vector<CompiledShader::Semantic> vertexInputs;  // the vertex shader's inputs by usage
};

class Effect {
 public:
  // Compiles an effect from its text. device null: parsed and compiled but
  // no device shaders are made (nothing can be drawn). Errors: lines
  // "sourceName(line,col): error Xnnnn: message".
  static std::unique_ptr<Effect> Create(gfx::Device* device, std::string_view text, std::string_view sourceName,
                                        std::string* errors);
  // The same from a file; the messages name the file part of the path.
  static std::unique_ptr<Effect> CreateFromFile(gfx::Device* device, const std::string& path, std::string* errors);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  EffectDesc GetDesc() const;
  // parent null: the top-level parameters (structure members are not reached).
  EffectHandle GetParameter(EffectHandle parent, uint32_t index) const;
  EffectHandle GetParameterByName(EffectHandle parent, std::string_view name) const;
  EffectHandle GetParameterBySemantic(EffectHandle parent, std::string_view semantic) const;
  bool GetParameterDesc(EffectHandle parameter, EffectParameterDesc* desc) const;
  // Annotations of a parameter, technique or pass (an annotation is a
  // parameter: its desc, string, int and float are read the same way).
  EffectHandle GetAnnotation(EffectHandle object, uint32_t index) const;
  EffectHandle GetAnnotationByName(EffectHandle object, std::string_view name) const;
  EffectHandle GetTechnique(uint32_t index) const;
  EffectHandle GetTechniqueByName(std::string_view name) const;
  bool GetTechniqueDesc(EffectHandle technique, EffectTechniqueDesc* desc) const;
  EffectHandle GetPass(EffectHandle technique, uint32_t index) const;
  bool GetPassDesc(EffectHandle pass, EffectPassDesc* desc) const;

  // A technique is valid when the device made every shader of its passes.
  bool ValidateTechnique(EffectHandle technique) const;
  // The first valid technique after `after` (null: from the first).
  bool FindNextValidTechnique(EffectHandle after, EffectHandle* next) const;
  bool SetTechnique(EffectHandle technique);
  EffectHandle GetCurrentTechnique() const { return current_; }

  bool Begin(uint32_t* passes, uint32_t flags);
  bool BeginPass(uint32_t pass);
  // Sends parameter values changed inside a pass.
  bool CommitChanges();
  bool EndPass();
  bool End();

  bool SetMatrix(EffectHandle parameter, const gfx::Matrix& matrix);
  bool SetMatrixTranspose(EffectHandle parameter, const gfx::Matrix& matrix);
  bool SetMatrixArray(EffectHandle parameter, const gfx::Matrix* matrices, uint32_t count);
  // Each matrix transposed; at most 256 and at most the array's elements.
  bool SetMatrixTransposeArray(EffectHandle parameter, const gfx::Matrix* matrices, uint32_t count);
  bool SetVector(EffectHandle parameter, const gfx::Vector4& vector);
  bool SetFloat(EffectHandle parameter, float value);
  bool SetFloatArray(EffectHandle parameter, const float* values, uint32_t count);
  bool SetBool(EffectHandle parameter, bool value);
  bool SetInt(EffectHandle parameter, int32_t value);
  bool SetTexture(EffectHandle parameter, gfx::BaseTexture* texture);  // null: none

  bool GetString(EffectHandle parameter, std::string* text) const;
  bool GetInt(EffectHandle parameter, int32_t* value) const;
  bool GetFloat(EffectHandle parameter, float* value) const;
  bool GetBool(EffectHandle parameter, bool* value) const;
  bool GetVector(EffectHandle parameter, gfx::Vector4* vector) const;
  bool GetMatrix(EffectHandle parameter, gfx::Matrix* matrix) const;
  bool GetTexture(EffectHandle parameter, gfx::BaseTexture** texture) const;  // adds a reference

 private:
  struct Shader;
  struct Saved;
  Effect() = default;
  const FxParameter* Parameter(EffectHandle h) const;  // top-level or annotation
  int ParameterIndex(EffectHandle h) const;            // top level only, else -1
  const FxTechnique* Technique(EffectHandle h) const;
  const FxPass* Pass(EffectHandle h) const;
  bool SetWords(EffectHandle parameter, const std::vector<double>& values, bool numeric);
  uint32_t StateValue(const FxState& s) const;
  void ApplyState(const FxState& s);
  void ApplySampler(uint32_t stage, const FxParameter& sampler);
  void SendShaderValues(const Shader& shader);
  void SaveState(const FxState& s, uint32_t stage);

  gfx::Device* device_ = nullptr;
  FxDocument doc_;
  std::vector<std::unique_ptr<Shader>> shaders_;
  std::vector<gfx::BaseTexture*> textures_;  // per top-level parameter
  const FxTechnique* current_ = nullptr;
  bool begun_ = false;
  int pass_ = -1;
  std::vector<Saved> saved_;
};

// The path of a file that an effect in `folder` names: `name` is taken
// inside that folder only (no absolute path, no drive, no ".." part, no
// empty name); false otherwise.
bool ResolveEffectResource(std::string_view folder, std::string_view name, std::string* path);

}  // namespace platform::gfxutil
