// Shaders given as GLSL: the main function the device writes around their
// fxMain, so they meet the same varyings, position conventions, alpha test
// and clip planes as the shaders it translates from tokens.
#include <string>

#include "platform/gfx/resources/resources.h"
#include "platform/gfx/shader/shader.h"

namespace platform::gfx::detail {

namespace {

std::string Num(uint32_t n) { return std::to_string(n); }

// The first components of a vec4, as a value of the global's own size.
std::string Cut(const std::string& v, uint8_t components) {
  switch (components) {
    case 1: return v + ".x";
    case 2: return v + ".xy";
    case 3: return v + ".xyz";
    default: return v;
  }
}

// The overload is picked by GLSL from the output's declared type, so the generated code can call
// fxPad without knowing a size. Missing components become 0, 0, 1: a float 0.5 gives (0.5, 0, 0,
// 1).
const char* kPad =
    "vec4 fxPad(float v) { return vec4(v, 0.0, 0.0, 1.0); }\n"
    "vec4 fxPad(vec2 v) { return vec4(v, 0.0, 1.0); }\n"
    "vec4 fxPad(vec3 v) { return vec4(v, 1.0); }\n"
    "vec4 fxPad(vec4 v) { return v; }\n";

// An empty result means the usage has no varying. WrapVertex then tries position, fog and point
// size, while WrapPixel feeds the input zeros.
std::string VaryingOf(uint8_t usage, uint8_t index) {
  if (usage == D3DDECLUSAGE_COLOR && index < 2) return index == 0 ? "vDiffuse" : "vSpecular";
  if (usage == D3DDECLUSAGE_TEXCOORD && index < 8) return "vTex" + Num(index);
  return "";
}

// The shader's own code goes in ahead of main, because main assigns its input globals, calls
// fxMain and then reads its output globals.
std::string WrapVertex(const GlslShaderSource& src, uint8_t clipPlanes, bool flat) {
  std::string s = "#version 330 core\n" + src.code + "\n";
  std::string fill;
  int spare = 0;
  for (const auto& in : src.inputs) {
    const int loc = AttributeLocation(in.usage, in.usageIndex);
    if (loc < 0) {
      // No attribute carries this usage: it reads as zero.
      fill += "  " + in.name + " = " + Cut("vec4(0.0)", in.components) + ";\n";
      continue;
    }
    // Names count the inputs that found an attribute rather than using the location, so they stay
    // distinct even if two inputs map to one location.
    const std::string attr = "fxAttr" + Num(static_cast<uint32_t>(spare++));
    s += "layout(location = " + Num(static_cast<uint32_t>(loc)) + ") in vec4 " + attr + ";\n";
    fill += "  " + in.name + " = " + Cut(attr, in.components) + ";\n";
  }
  const char* q = flat ? "flat " : "";
  s += "uniform vec4 uPixel;\nuniform vec4 uClipPlane[8];\nuniform vec4 uPointParams[2];\n";
  s += std::string(q) + "out vec4 vDiffuse;\n" + q + "out vec4 vSpecular;\n";
  for (int i = 0; i < 8; ++i) s += "out vec4 vTex" + std::to_string(i) + ";\n";
  s += "out float vFog;\n";
  if (clipPlanes) s += "out float gl_ClipDistance[8];\n";
  s += kPad;
  // gl_Position gets a value before fxMain because oPos starts from it: a shader without a
  // POSITION0 output keeps either this default or what fxMain wrote there.
  s += "void main() {\n" + fill + "  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n  fxMain();\n";
  s += "  vec4 oPos = gl_Position, oFog = vec4(1.0), oPts = uPointParams[0].xxxx;\n";
  s += "  vDiffuse = vec4(0.0);\n  vSpecular = vec4(0.0);\n";
  // Every varying is set before the outputs are copied, since a varying the shader does not write
  // would otherwise reach the pixel stage undefined.
  for (int i = 0; i < 8; ++i) s += "  vTex" + std::to_string(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
  for (const auto& out : src.outputs) {
    const std::string v = VaryingOf(out.usage, out.usageIndex);
    if (!v.empty()) s += "  " + v + " = fxPad(" + out.name + ");\n";
    else if (out.usage == D3DDECLUSAGE_POSITION && out.usageIndex == 0) s += "  oPos = fxPad(" + out.name + ");\n";
    else if (out.usage == D3DDECLUSAGE_FOG) s += "  oFog = fxPad(" + out.name + ");\n";
    else if (out.usage == D3DDECLUSAGE_PSIZE) s += "  oPts = fxPad(" + out.name + ");\n";
  }
  // The offset is scaled by w so that it survives the perspective divide: with w = 2 and uPixel.x
  // = 0.01, x grows by 0.02, which is 0.01 after the divide. y changes sign here.
  s += "  vFog = oFog.x;\n"
       "  gl_Position = vec4(oPos.x + oPos.w * uPixel.x, -oPos.y + oPos.w * uPixel.y, oPos.z, oPos.w);\n";
  for (int i = 0; i < 8; ++i) {
    // Distances use oPos, the position before the flip and offset above. A mask of 5 writes
    // distances 0 and 2.
    if (clipPlanes & (1 << i)) {
      s += "  gl_ClipDistance[" + std::to_string(i) + "] = dot(oPos, uClipPlane[" + std::to_string(i) + "]);\n";
    }
  }
  s += "  gl_PointSize = clamp(oPts.x, uPointParams[0].y, uPointParams[0].z);\n}\n";
  return s;
}

std::string WrapPixel(const GlslShaderSource& src, uint8_t alphaFunc, bool flat) {
  std::string s = "#version 330 core\n" + src.code + "\n";
  // Must be the same choice as in WrapVertex, so that both stages declare the colour varyings
  // alike.
  const char* q = flat ? "flat " : "";
  s += "uniform float uAlphaRef;\n";
  s += std::string(q) + "in vec4 vDiffuse;\n" + q + "in vec4 vSpecular;\n";
  for (int i = 0; i < 8; ++i) s += "in vec4 vTex" + std::to_string(i) + ";\n";
  std::string fill, take;
  bool colour0 = false;
  for (const auto& in : src.inputs) {
    const std::string v = VaryingOf(in.usage, in.usageIndex);
    fill += "  " + in.name + " = " + Cut(v.empty() ? "vec4(0.0)" : v, in.components) + ";\n";
  }
  for (const auto& out : src.outputs) {
    if (out.usage == D3DDECLUSAGE_COLOR && out.usageIndex < 4) {
      const std::string n = Num(out.usageIndex);
      s += "layout(location = " + n + ") out vec4 fragColour" + n + ";\n";
      take += "  fragColour" + n + " = fxPad(" + out.name + ");\n";
      if (out.usageIndex == 0) {
        colour0 = true;
        // Goes in front of whatever was gathered so far, so oC0 is the first line even when COLOR1
        // is listed before COLOR0.
        take = "  vec4 oC0 = fxPad(" + out.name + ");\n" + take;
      }
    } else if (out.usage == D3DDECLUSAGE_DEPTH) {
      take += "  gl_FragDepth = clamp(fxPad(" + out.name + ").x, 0.0, 1.0);\n";
    }
  }
  s += kPad;
  s += "void main() {\n" + fill + "  fxMain();\n";
  std::string test;
  if (alphaFunc && colour0) {
    static const char* kTests[] = {"", "false", "<", "==", "<=", ">", "!=", ">="};
    if (alphaFunc == 1) {
      test = "  discard;\n";
    } else if (alphaFunc < 8) {
      // Alpha is rounded to a 0 to 255 step before the compare, so uAlphaRef is on that scale:
      // alpha 0.5 becomes floor(128.0) = 128. The test is negated because it names what to keep; 8
      // and above add no test.
      test = std::string("  if (!(floor(clamp(oC0.a, 0.0, 1.0) * 255.0 + 0.5) ") + kTests[alphaFunc] +
             " uAlphaRef)) discard;\n";
    }
  }
  // The alpha test runs on colour 0 before anything is written.
  const size_t split = colour0 ? take.find('\n') + 1 : 0;
  // The first line of take declares oC0, which the test reads, so the test goes right after it.
  // Without colour 0 the test is empty and the split is 0.
  s += take.substr(0, split) + test + take.substr(split);
  s += "}\n";
  return s;
}

}  // namespace

std::string WrapGlslShader(const GlslShaderSource& source, bool pixel, uint8_t alphaFunc, uint8_t clipPlanes,
                           bool flat) {
  return pixel ? WrapPixel(source, alphaFunc, flat) : WrapVertex(source, clipPlanes, flat);
}

}  // namespace platform::gfx::detail
