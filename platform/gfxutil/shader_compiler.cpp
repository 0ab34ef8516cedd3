// HLSL to the device's GLSL through glslang and SPIRV-Cross.
#include "platform/gfxutil/shader_compiler.h"

#include "platform/gfxutil/effect_parse.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <charconv>
#include <mutex>
#include <regex>
#include <spirv_cross/spirv_glsl.hpp>
#include <sstream>

namespace platform::gfxutil {

namespace {

// glslang needs its process-wide setup before any TShader exists, so CompileHlslShader calls this
// first. The once_flag makes later calls return at once and makes threads racing on the first call
// wait until the setup is done.
void StartGlslang() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

// glslang's "ERROR: 0:12: 'x' : undeclared identifier" lines in the
// effect compiler's form.
std::string TranslateLog(const std::string& log, std::string_view sourceName) {
  std::string out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ERROR: ", 0) != 0) continue;
    std::string rest = line.substr(7);
    uint32_t number = 1;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
      const size_t second = rest.find(':', colon + 1);
      if (second != std::string::npos &&
          std::from_chars(rest.data() + colon + 1, rest.data() + second, number).ec == std::errc()) {
        rest = rest.substr(second + 1);
      } else {
        number = 1;
      }
    }
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    // Leaves out glslang's closing summary with the count of errors, which belongs to no source
    // line.
    if (rest.find("compilation errors") != std::string::npos) continue;
    out += std::string(sourceName) + "(" + std::to_string(number) + ",1): error X3000: " + rest + "\n";
  }
  if (out.empty())
    out = std::string(sourceName) + "(1,1): error X3000: " + (log.empty() ? "compilation failed" : log) + "\n";
  return out;
}

}  // namespace

// Splits the trailing digits off and looks the rest up as a whole name, so "TEXCOORD3" gives usage
// TEXCOORD with index 3, and "COLOR" without digits gets index 0. The outputs are written just on
// a match; callers must not read them after false.
bool SemanticUsage(std::string_view semantic, uint8_t* usage, uint8_t* index) {
  size_t digits = semantic.size();
  while (digits > 0 && semantic[digits - 1] >= '0' && semantic[digits - 1] <= '9') --digits;
  std::string_view name = semantic.substr(0, digits);
  uint32_t n = 0;
  // A digit string too large for uint32_t fails here; the check below turns away smaller numbers
  // above 15, so "TEXCOORD16" is no semantic.
  if (digits < semantic.size() &&
      std::from_chars(semantic.data() + digits, semantic.data() + semantic.size(), n).ec != std::errc())
    return false;
  if (n > 15) return false;
  static const struct {
    const char* name;
    uint8_t usage;
  } kNames[] = {{"POSITION", gfx::D3DDECLUSAGE_POSITION},
                {"SV_POSITION", gfx::D3DDECLUSAGE_POSITION},
                {"BLENDWEIGHT", gfx::D3DDECLUSAGE_BLENDWEIGHT},
                {"BLENDINDICES", gfx::D3DDECLUSAGE_BLENDINDICES},
                {"NORMAL", gfx::D3DDECLUSAGE_NORMAL},
                {"PSIZE", gfx::D3DDECLUSAGE_PSIZE},
                {"TEXCOORD", gfx::D3DDECLUSAGE_TEXCOORD},
                {"TANGENT", gfx::D3DDECLUSAGE_TANGENT},
                {"BINORMAL", gfx::D3DDECLUSAGE_BINORMAL},
                {"POSITIONT", gfx::D3DDECLUSAGE_POSITIONT},
                {"COLOR", gfx::D3DDECLUSAGE_COLOR},
                {"SV_TARGET", gfx::D3DDECLUSAGE_COLOR},
                {"FOG", gfx::D3DDECLUSAGE_FOG},
                {"DEPTH", gfx::D3DDECLUSAGE_DEPTH},
                {"SV_DEPTH", gfx::D3DDECLUSAGE_DEPTH}};
  for (const auto& k : kNames) {
    if (EqualNoCase(name, k.name)) {
      *usage = k.usage;
      *index = static_cast<uint8_t>(n);
      return true;
    }
  }
  return false;
}

// Runs in three stages: glslang parses and links the HLSL to SPIR-V, SPIRV-Cross reflects it and
// writes GLSL while the constants, samplers and varyings are recorded, and a pass over the GLSL
// lines gives it the device's form. Errors are appended to *errors, which may be null, and *out is
// assigned at the very end, so a failed compile leaves it as it was.
bool CompileHlslShader(const std::string& hlsl, std::string_view entry, std::string_view profile,
                       std::string_view sourceName, CompiledShader* out, std::string* errors) {
  // Returns false so that callers can write return fail(...). The place is fixed at (1,1) because
  // these checks have no source line to point to.
  auto fail = [&](const std::string& message) {
    if (errors) *errors += std::string(sourceName) + "(1,1): error X3501: " + message + "\n";
    return false;
  };
  // The prefix alone picks the stage; the version digits after it change nothing, so "ps_2_0" and
  // "ps_3_0" compile alike.
  const bool pixel = profile.rfind("ps_", 0) == 0;
  if (!pixel && profile.rfind("vs_", 0) != 0) return fail("invalid profile '" + std::string(profile) + "'");
  StartGlslang();
  const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(stage);
  // TShader keeps these pointers instead of copying the text, so text, length, name and names must
  // stay alive until parse is done. The string_views are copied to std::string because glslang
  // expects terminated names.
  const char* text = hlsl.c_str();
  const int length = static_cast<int>(hlsl.size());
  const std::string name(sourceName);
  const char* names = name.c_str();
  shader.setStringsWithLengthsAndNames(&text, &length, &names, 1);
  const std::string entryName(entry);
  // One call names the entry point in the SPIR-V, the other the HLSL function to start from; here
  // both are the same.
  shader.setEntryPoint(entryName.c_str());
  shader.setSourceEntryPoint(entryName.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();  // keeps the semantics as decorations
  // Shaders written without explicit bindings and locations would otherwise clash with the Vulkan
  // rules. The numbers do not matter to the device: the decorations are removed again below, and
  // names tie the resources together.
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  const auto messages =
      static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    if (errors) *errors += TranslateLog(shader.getInfoLog(), sourceName);
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    if (errors) *errors += TranslateLog(program.getInfoLog(), sourceName);
    return false;
  }
  std::vector<uint32_t> spirv;
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);

  CompiledShader result;
  result.pixel = pixel;
  std::string glsl;
  // SPIRV-Cross reports what it cannot handle by throwing, so reflection and translation both sit
  // inside the try and end up as an ordinary error.
  try {
    spirv_cross::CompilerGLSL c(std::move(spirv));
    // Only what the entry point uses: every global of the file is declared
    // in every shader.
    spirv_cross::ShaderResources res = c.get_shader_resources(c.get_active_interface_variables());
    const char* registers = pixel ? "uPsC" : "uVsC";
    const uint32_t limit = pixel ? 224 : 256;
    for (const auto& ub : res.uniform_buffers) {
      const spirv_cross::SPIRType& block = c.get_type(ub.base_type_id);
      // The device has one register array per stage, and offsets are recorded from its start, so a
      // second block would have no place to go.
      if (!result.constants.empty()) return fail("more than one constant block");
      for (uint32_t i = 0; i < block.member_types.size(); ++i) {
        const spirv_cross::SPIRType& t = c.get_type(block.member_types[i]);
        CompiledConstant k;
        k.name = c.get_member_name(ub.base_type_id, i);
        k.offset = c.type_struct_member_offset(block, i);
        switch (t.basetype) {
          case spirv_cross::SPIRType::Float: k.baseType = 0; break;
          case spirv_cross::SPIRType::Int: k.baseType = 1; break;
          case spirv_cross::SPIRType::UInt: k.baseType = 2; break;
          case spirv_cross::SPIRType::Boolean: k.baseType = 3; break;
          default: return fail("global '" + k.name + "' has a type the device cannot hold");
        }
        // SPIR-V columns are HLSL rows; its row-major decoration marks the
        // HLSL column-major layout.
        k.rows = t.columns;
        // An HLSL float4x3 arrives as 4 SPIR-V columns of 3 components and is recorded as 4 rows
        // by 3 columns; a float3 has one SPIR-V column and becomes 1 row by 3 columns.
        k.columns = t.vecsize;
        if (!t.array.empty()) {
          if (t.array.size() > 1) return fail("global '" + k.name + "' has more than one array dimension");
          k.arraySize = t.array[0];
          k.arrayStride = c.type_struct_member_array_stride(block, i);
        }
        if (t.columns > 1) {
          k.rowStride = c.type_struct_member_matrix_stride(block, i);
          k.rowsContiguous = !c.has_member_decoration(ub.base_type_id, i, spv::DecorationRowMajor);
        }
        result.constants.push_back(k);
      }
      const size_t size = c.get_declared_struct_size(block);
      // Rounds up to whole 16-byte registers: a block of 20 bytes takes 2, one of 16 bytes takes
      // 1.
      result.registers = static_cast<uint32_t>((size + 15) / 16);
      if (result.registers > limit) return fail("the globals need more than " + std::to_string(limit) + " registers");
      // Block and instance both take the register name before flattening, so that the array comes
      // out as "uniform vec4 uVsC[N];" or its uPsC twin, the form kArray looks for below.
      c.set_name(ub.id, registers);
      c.set_name(ub.base_type_id, registers);
      c.flatten_buffer_block(ub.id);
    }
    for (const auto& s : res.sampled_images) {
      const spirv_cross::SPIRType& t = c.get_type(s.type_id);
      if (!pixel) return fail("vertex shaders cannot sample textures here");
      if (t.image.dim != spv::Dim2D && t.image.dim != spv::DimCube && t.image.dim != spv::Dim3D)
        return fail("sampler '" + s.name + "' is of a kind the device does not sample");
      if (result.samplers.size() >= 8) return fail("more than 8 samplers");
      // The stage number is the position in result.samplers, not the SPIR-V binding: the third
      // sampler found becomes uSampler2, and samplers[2] keeps its HLSL name for the caller.
      c.unset_decoration(s.id, spv::DecorationBinding);
      c.unset_decoration(s.id, spv::DecorationDescriptorSet);
      result.samplers.push_back(s.name);
      c.set_name(s.id, "uSampler" + std::to_string(result.samplers.size() - 1));
    }
    if (!res.separate_images.empty() || !res.separate_samplers.empty() || !res.storage_buffers.empty() ||
        !res.storage_images.empty())
      return fail("textures must be sampled through sampler2D, samplerCUBE or sampler3D");
    // Renames the varyings fxIn0, fxIn1 and so on, or fxOut0 onwards, in list order and records
    // usage, index and width under the same name. The semantic string is there because
    // setEnvTargetHlslFunctionality1 was switched on before parsing. SPIRV-Cross lists builtins
    // such as gl_Position separately, so they get no entry here.
    auto io = [&](const spirv_cross::SmallVector<spirv_cross::Resource>& list, bool input) {
      std::vector<gfx::GlslShaderSource::Varying>& into = input ? result.source.inputs : result.source.outputs;
      for (const auto& r : list) {
        const std::string semantic = c.get_decoration_string(r.id, spv::DecorationHlslSemanticGOOGLE);
        const spirv_cross::SPIRType& t = c.get_type(r.type_id);
        if (t.columns != 1 || !t.array.empty() || t.basetype != spirv_cross::SPIRType::Float)
          return fail("'" + r.name + "' (" + semantic + ") must be a float vector");
        gfx::GlslShaderSource::Varying v;
        if (!SemanticUsage(semantic, &v.usage, &v.usageIndex))
          return fail("'" + r.name + "' has the semantic '" + semantic + "', which the device does not carry");
        v.components = static_cast<uint8_t>(t.vecsize);
        v.name = std::string(input ? "fxIn" : "fxOut") + std::to_string(into.size());
        c.set_name(r.id, v.name);
        c.unset_decoration(r.id, spv::DecorationLocation);
        into.push_back(v);
        if (input && !pixel) result.inputs.push_back({v.usage, v.usageIndex});
      }
      return true;
    };
    // A failing io has already written its message, so nothing is added here.
    if (!io(res.stage_inputs, true) || !io(res.stage_outputs, false)) return false;
    spirv_cross::CompilerGLSL::Options options;
    options.version = 330;
    options.es = false;
    options.vulkan_semantics = false;
    options.enable_420pack_extension = false;
    c.set_common_options(options);
    glsl = c.compile();
  } catch (const std::exception& e) {
    return fail(std::string("the shader cannot be translated: ") + e.what());
  }
  // The device writes the version and the main function: the inputs and
  // outputs become plain globals, main becomes fxMain, and the register
  // array takes the device's full size.
  std::string code;
  std::istringstream lines(glsl);
  std::string line;
  // Group 5 is the type and group 6 the name, so "flat in vec4 fxIn0;" is cut down to "vec4
  // fxIn0;". The pattern depends on the names given in io and has to change with them.
  static const std::regex kIo(
      R"(^(layout\([^)]*\) )?((flat|noperspective|centroid|smooth) )*(in|out) (.*) (fx(In|Out)\d+);$)");
  static const std::regex kArray(R"(^uniform vec4 (uVsC|uPsC)\[\d+\];$)");
  bool mainFound = false;
  while (std::getline(lines, line)) {
    if (line.rfind("#version", 0) == 0) continue;
    std::smatch m;
    if (std::regex_match(line, m, kIo)) {
      line = m[5].str() + " " + m[6].str() + ";";
    } else if (std::regex_match(line, m, kArray)) {
      line = "uniform vec4 " + m[1].str() + "[" + (pixel ? "224" : "256") + "];";
    } else if (line == "void main()") {
      line = "void fxMain()";
      mainFound = true;
    }
    code += line + "\n";
  }
  // Without this check a change in how SPIRV-Cross writes the main line would yield code lacking
  // the fxMain that the device calls.
  if (!mainFound) return fail("the translated shader has no main function");
  result.source.code = std::move(code);
  *out = std::move(result);
  return true;
}

}  // namespace platform::gfxutil
