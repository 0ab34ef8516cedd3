// The front end of effect files (.fx): parameters with their types,
// semantics, annotations and initial values, textures and samplers with
// their sampler_state blocks, techniques with passes and the state
// assignments of each pass, and the shaders the passes name (HLSL entry
// points compiled by profile, or asm {} blocks). It also gives the HLSL text
// of the file with everything the shader compiler does not take (techniques,
// annotations, texture and string declarations, sampler_state blocks)
// blanked out, lines and columns kept. Pure text work, no device: nothing
// in the text is trusted, every error is a message "name(line,col): error
// Xnnnn: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gfxutil {

// Parameter classes and types, numbered as the effect interface numbers them.
enum EffectClass : uint32_t {
  kClassScalar = 0,
  kClassVector = 1,
  kClassMatrixRows = 2,
  kClassMatrixColumns = 3,
  kClassObject = 4,
  kClassStruct = 5,
};
enum EffectType : uint32_t {
  kTypeVoid = 0,
  kTypeBool = 1,
  kTypeInt = 2,
  kTypeFloat = 3,
  kTypeString = 4,
  kTypeTexture = 5,
  kTypeTexture1D = 6,
  kTypeTexture2D = 7,
  kTypeTexture3D = 8,
  kTypeTextureCube = 9,
  kTypeSampler = 10,
  kTypeSampler1D = 11,
  kTypeSampler2D = 12,
  kTypeSampler3D = 13,
  kTypeSamplerCube = 14,
  kTypePixelShader = 15,
  kTypeVertexShader = 16,
};

// Where a state assignment of a pass or a sampler_state block goes.
enum class FxStateKind : uint8_t {
  kRender,         // SetRenderState(number, value)
  kTextureStage,   // SetTextureStageState(index, number, value)
  kSampler,        // SetSamplerState(index, number, value)
  kTexture,        // SetTexture(index, texture parameter)
  kSamplerObject,  // Sampler[index] = (sampler parameter): its states and texture on stage index
  kVertexShader,   // shader number, or none
  kPixelShader,
  kVertexConstant,  // SetVertexShaderConstantF(index, parameter)
  kPixelConstant,
  kTransform,  // SetTransform(number + index, matrix parameter)
};

struct FxState {
  FxStateKind kind = FxStateKind::kRender;
  uint32_t number = 0;   // render, stage, sampler state or transform number
  uint32_t index = 0;    // stage, sampler, register
  uint32_t value = 0;    // literal value (floats as their bits)
  bool isFloat = false;  // value is a float state (bits of a float)
  int reference = -1;    // parameter whose value is used instead (-1: the literal)
  int shader = -1;       // kVertexShader / kPixelShader: index into FxDocument::shaders, -1 none
  uint32_t line = 0;
};

struct FxParameter {
  std::string name, semantic;
  uint32_t cls = kClassScalar, type = kTypeVoid;
  uint32_t rows = 0, columns = 0, elements = 0;  // elements 0: not an array
  std::vector<FxParameter> annotations;
  // Numeric values: rows x columns words per element, row by row; floats as
  // their bits, bools as 0/1, ints as int32.
  std::vector<uint32_t> data;
  std::string text;              // strings
  std::vector<FxState> sampler;  // samplers: the sampler_state block
  uint32_t line = 0;

  uint32_t Count() const { return rows * columns * (elements ? elements : 1); }
};

struct FxPass {
  std::string name;
  std::vector<FxParameter> annotations;
  std::vector<FxState> states;
};

struct FxTechnique {
  std::string name;
  std::vector<FxParameter> annotations;
  std::vector<FxPass> passes;
};

struct FxShader {
  bool pixel = false;
  bool assembly = false;
  std::string profile;  // "vs_2_0", ...; assembly: the version line inside
  std::string entry;    // HLSL entry function
  std::string text;     // assembly text
  uint32_t line = 0, column = 0;
};

struct FxDocument {
  std::vector<FxParameter> parameters;
  std::vector<FxTechnique> techniques;
  std::vector<FxShader> shaders;
  std::string hlsl;  // the file with the effect-only parts blanked
  uint32_t functions = 0;
};

// Parses an effect file; false with the error lines (one or more, each
// "sourceName(line,col): error Xnnnn: message").
bool ParseEffect(std::string_view text, std::string_view sourceName, FxDocument* out, std::string* errors);

// The state numbers and value names the passes take (used by the runtime
// and tests): D3DRS_*, D3DTSS_*, D3DSAMP_* numbers under their effect names.
bool FindRenderStateName(std::string_view name, uint32_t* number);

// Names of effect files compare without regard to ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace platform::gfxutil
