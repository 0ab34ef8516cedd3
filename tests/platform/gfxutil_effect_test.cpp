// Effect files: what the front end lists (parameters, annotations,
// techniques, passes), its error texts, and effects drawing on the real
// device (read back): the screen quad, matrix packing, asm blocks, and the
// states saved by Begin and restored by End.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfxutil/effect.h"
#include "platform/os/files.h"
#include "platform/window/window.h"
#include "tests/support/device_window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;
using namespace platform::gfxutil;

namespace {

// Both parse tests read this text and count on its order. Parameters are numbered as declared:
// WorldViewProj 0, Bones 1, Alpha 2, Count 3, Flag 4, Light 5, XFile 6, BaseTexture 7, BaseSampler
// 8. A declaration inserted among them shifts the rows of the table below and the reference
// numbers 4 and 7 that the states test expects.
const char* kTable = R"(// parameters of every kind
float4x4 WorldViewProj : WorldViewProjection < string UIName = "wvp"; >;
row_major float3x4 Bones[4] : BoneMatrixPalette;
float Alpha = 0.5;
int Count = 3;
bool Flag = true;
float3 Light : UIDirectional < string Object = "DirectionaLight"; int Steps = 7; float Scale = 1.5; > = {1, -2, 0.25};
string XFile = "models/ship.x";
texture BaseTexture < string ResourceName = "base.png"; string ResourceType = "2D"; int width = 64; >;
sampler2D BaseSampler = sampler_state { Texture = <BaseTexture>; MinFilter = Linear; AddressU = Clamp; };
static float hidden = 2.0;

float4 VS(float4 p : POSITION, float3 n : NORMAL, float4 c : COLOR0) : POSITION {
  return mul(p, WorldViewProj) + float4(n * Light * Alpha + c.xyz * hidden, 0.0);
}
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(BaseSampler, uv) * Alpha; }

technique First < string Note = "one"; > {
  pass P0 < int Order = 0; > { ZEnable = true; CullMode = CCW; SrcBlend = SrcAlpha; FogStart = 2.5;
                               VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
  pass P1 { AlphaBlendEnable = <Flag>; ColorOp[1] = Modulate; MinFilter[2] = Point; Texture[0] = <BaseTexture>; }
}
technique Second { pass { StencilPass = Incr; StencilFunc = Always; } }
)";

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The effect is created with a null device, so parsing, compiling and listing are tested without a
// window.
TEST(EffectParse, ListsParametersAnnotationsTechniquesAndPassesExactly) {
  std::string errors;
  auto e = Effect::Create(nullptr, kTable, "table.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  const EffectDesc d = e->GetDesc();
  // The text declares ten globals, but the static one, hidden, is not listed as a parameter, which
  // leaves nine.
  EXPECT_EQ(d.parameters, 9u);
  EXPECT_EQ(d.techniques, 2u);
  EXPECT_EQ(d.functions, 2u);

  // One expected row per parameter. A float3 counts as 1 row by 3 columns, and elements is 0 for
  // anything that is not an array, so Bones, a float3x4[4], gives 3, 4 and 4.
  struct Row {
    const char* name;
    const char* semantic;
    uint32_t cls, type, rows, columns, elements, annotations;
  };
  const Row rows[] = {
      {"WorldViewProj", "WorldViewProjection", kClassMatrixColumns, kTypeFloat, 4, 4, 0, 1},
      {"Bones", "BoneMatrixPalette", kClassMatrixRows, kTypeFloat, 3, 4, 4, 0},
      {"Alpha", "", kClassScalar, kTypeFloat, 1, 1, 0, 0},
      {"Count", "", kClassScalar, kTypeInt, 1, 1, 0, 0},
      {"Flag", "", kClassScalar, kTypeBool, 1, 1, 0, 0},
      {"Light", "UIDirectional", kClassVector, kTypeFloat, 1, 3, 0, 3},
      {"XFile", "", kClassObject, kTypeString, 1, 1, 0, 0},
      {"BaseTexture", "", kClassObject, kTypeTexture, 1, 1, 0, 3},
      {"BaseSampler", "", kClassObject, kTypeSampler2D, 1, 1, 0, 0},
  };
  for (uint32_t i = 0; i < 9; ++i) {
    EffectParameterDesc p;
    // The name is not looked up first: the handle comes from the index alone, so this also proves
    // that parameters are numbered in declaration order.
    ASSERT_TRUE(e->GetParameterDesc(e->GetParameter(nullptr, i), &p)) << i;
    EXPECT_EQ(p.name, rows[i].name);
    EXPECT_EQ(p.semantic, rows[i].semantic) << p.name;
    EXPECT_EQ(p.cls, rows[i].cls) << p.name;
    EXPECT_EQ(p.type, rows[i].type) << p.name;
    EXPECT_EQ(p.rows, rows[i].rows) << p.name;
    EXPECT_EQ(p.columns, rows[i].columns) << p.name;
    EXPECT_EQ(p.elements, rows[i].elements) << p.name;
    EXPECT_EQ(p.annotations, rows[i].annotations) << p.name;
  }
  // An index one past the end gives a null handle. The device test further down walks an effect's
  // parameters until it meets this null.
  EXPECT_EQ(e->GetParameter(nullptr, 9), nullptr);

  // By name and semantic without regard to case; initial values.
  EXPECT_EQ(e->GetParameterByName(nullptr, "alpha"), e->GetParameter(nullptr, 2));
  EXPECT_EQ(e->GetParameterBySemantic(nullptr, "worldviewprojection"), e->GetParameter(nullptr, 0));
  // These start at values other than the expected ones, so a getter that returned true without
  // writing its result would still fail the test.
  float alpha = 0;
  int32_t count = 0;
  bool flag = false;
  std::string text;
  gfx::Vector4 light;
  EXPECT_TRUE(e->GetFloat(e->GetParameterByName(nullptr, "Alpha"), &alpha));
  EXPECT_EQ(alpha, 0.5f);
  EXPECT_TRUE(e->GetInt(e->GetParameterByName(nullptr, "Count"), &count));
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(e->GetBool(e->GetParameterByName(nullptr, "Flag"), &flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(e->GetVector(e->GetParameterByName(nullptr, "Light"), &light));
  EXPECT_EQ(light.x, 1.0f);
  EXPECT_EQ(light.y, -2.0f);
  EXPECT_EQ(light.z, 0.25f);
  EXPECT_TRUE(e->GetString(e->GetParameterByName(nullptr, "XFILE"), &text));
  EXPECT_EQ(text, "models/ship.x");

  // Annotations by index and by name; strings and ints of annotations.
  EffectHandle lightParam = e->GetParameterByName(nullptr, "Light");
  EffectParameterDesc a;
  ASSERT_TRUE(e->GetParameterDesc(e->GetAnnotation(lightParam, 0), &a));
  EXPECT_EQ(a.name, "Object");
  EXPECT_EQ(a.type, kTypeString);
  EXPECT_TRUE(e->GetString(e->GetAnnotationByName(lightParam, "object"), &text));
  EXPECT_EQ(text, "DirectionaLight");
  EXPECT_TRUE(e->GetInt(e->GetAnnotationByName(lightParam, "STEPS"), &count));
  EXPECT_EQ(count, 7);
  // Scale is the float 1.5, read here as an int. The fraction is cut off, giving 1, where rounding
  // would give 2; count still holds 7 from the line before, so the 1 must really have been
  // written.
  EXPECT_TRUE(e->GetInt(e->GetAnnotationByName(lightParam, "Scale"), &count));
  EXPECT_EQ(count, 1);
  // Light has three annotations, numbered 0 to 2, so index 3 is the first that yields null.
  EXPECT_EQ(e->GetAnnotation(lightParam, 3), nullptr);
  EffectHandle texture = e->GetParameterByName(nullptr, "BaseTexture");
  EXPECT_TRUE(e->GetString(e->GetAnnotationByName(texture, "resourcename"), &text));
  EXPECT_EQ(text, "base.png");
  EXPECT_TRUE(e->GetInt(e->GetAnnotationByName(texture, "Width"), &count));
  EXPECT_EQ(count, 64);
  EXPECT_EQ(e->GetAnnotationByName(texture, "height"), nullptr);

  // Techniques, passes, their annotations and the vertex inputs.
  EffectTechniqueDesc t;
  ASSERT_TRUE(e->GetTechniqueDesc(e->GetTechnique(0), &t));
  EXPECT_EQ(t.name, "First");
  EXPECT_EQ(t.passes, 2u);
  EXPECT_EQ(t.annotations, 1u);
  EXPECT_EQ(e->GetTechniqueByName("second"), e->GetTechnique(1));
  EXPECT_EQ(e->GetTechnique(2), nullptr);
  EffectPassDesc p;
  ASSERT_TRUE(e->GetPassDesc(e->GetPass(e->GetTechnique(0), 0), &p));
  EXPECT_EQ(p.name, "P0");
  EXPECT_EQ(p.annotations, 1u);
  EXPECT_TRUE(p.vertexShader);
  EXPECT_TRUE(p.pixelShader);
  // The inputs follow the parameters of VS, the function this pass compiles: POSITION, NORMAL,
  // COLOR0. The table text has no vertex declaration; the list comes from the shader.
  ASSERT_EQ(p.vertexInputs.size(), 3u);
  EXPECT_EQ(p.vertexInputs[0].usage, gfx::D3DDECLUSAGE_POSITION);
  EXPECT_EQ(p.vertexInputs[1].usage, gfx::D3DDECLUSAGE_NORMAL);
  EXPECT_EQ(p.vertexInputs[2].usage, gfx::D3DDECLUSAGE_COLOR);
  // The same desc is filled a second time on purpose. P1 sets no shaders, so the flag and the
  // three inputs left over from P0 must be cleared by the call.
  ASSERT_TRUE(e->GetPassDesc(e->GetPass(e->GetTechnique(0), 1), &p));
  EXPECT_FALSE(p.vertexShader);
  EXPECT_TRUE(p.vertexInputs.empty());
  EffectHandle next = nullptr;
  // A null start asks for the first valid technique, and passing the last result asks for the one
  // after it. After the final technique the call returns false, which is how a caller's loop ends.
  EXPECT_TRUE(e->FindNextValidTechnique(nullptr, &next));
  EXPECT_EQ(next, e->GetTechnique(0));
  EXPECT_TRUE(e->FindNextValidTechnique(next, &next));
  EXPECT_EQ(next, e->GetTechnique(1));
  EXPECT_FALSE(e->FindNextValidTechnique(next, &next));
}

// This test goes below Effect and looks at the parsed document itself, where states are already
// turned into Direct3D 9 numbers or into references to parameters.
TEST(EffectParse, StatesOfPassesAndSamplers) {
  FxDocument doc;
  std::string errors;
  ASSERT_TRUE(ParseEffect(kTable, "table.fx", &doc, &errors)) << errors;
  const auto& p0 = doc.techniques[0].passes[0].states;
  // States keep the order in which the pass writes them, with the two compile statements among
  // them, so p0[3] is FogStart and p0[4] and p0[5] are the shaders.
  ASSERT_EQ(p0.size(), 6u);
  EXPECT_EQ(p0[0].number, 7u);  // ZEnable
  EXPECT_EQ(p0[0].value, 1u);
  EXPECT_EQ(p0[1].number, 22u);  // CullMode CCW
  EXPECT_EQ(p0[1].value, 3u);
  EXPECT_EQ(p0[2].value, 5u);  // SrcAlpha
  EXPECT_EQ(p0[3].value, Bits(2.5f));
  EXPECT_EQ(p0[4].kind, FxStateKind::kVertexShader);
  EXPECT_EQ(p0[5].kind, FxStateKind::kPixelShader);
  const auto& p1 = doc.techniques[0].passes[1].states;
  ASSERT_EQ(p1.size(), 4u);
  // A value in angle brackets is not resolved while parsing. It is kept as an index into the
  // document's parameters, here Flag at 4, and <BaseTexture> below gives 7 in the same way.
  EXPECT_EQ(p1[0].reference, 4);  // <Flag>
  EXPECT_EQ(p1[1].kind, FxStateKind::kTextureStage);
  // The number in brackets after a state name selects the stage or sampler: ColorOp[1] = Modulate
  // is stage 1 with value 4 (D3DTOP_MODULATE), and MinFilter[2] = Point is sampler 2 with value 1.
  EXPECT_EQ(p1[1].index, 1u);
  EXPECT_EQ(p1[1].value, 4u);
  EXPECT_EQ(p1[2].kind, FxStateKind::kSampler);
  EXPECT_EQ(p1[2].index, 2u);
  EXPECT_EQ(p1[2].value, 1u);
  EXPECT_EQ(p1[3].kind, FxStateKind::kTexture);
  EXPECT_EQ(p1[3].reference, 7);
  // A sampler_state block is parsed into the same kind of state list as a pass, but stored on its
  // parameter. BaseSampler holds the texture reference, MinFilter and AddressU, in that order.
  const auto& sampler = doc.parameters[8].sampler;
  ASSERT_EQ(sampler.size(), 3u);
  EXPECT_EQ(sampler[0].reference, 7);
  EXPECT_EQ(sampler[1].number, 6u);  // MinFilter Linear
  EXPECT_EQ(sampler[1].value, 2u);
  EXPECT_EQ(sampler[2].value, 3u);  // Clamp
  // The compiler's text: techniques, annotations, textures and sampler
  // blocks are blank, lines kept.
  EXPECT_EQ(doc.hlsl.find("technique"), std::string::npos);
  EXPECT_EQ(doc.hlsl.find("sampler_state"), std::string::npos);
  EXPECT_EQ(doc.hlsl.find("ResourceName"), std::string::npos);
  EXPECT_NE(doc.hlsl.find("sampler2D BaseSampler"), std::string::npos);
  // Equal counts of line breaks mean that blanking a block does not move the code after it, so a
  // line number in the blanked text still names the same line of the effect.
  EXPECT_EQ(std::count(doc.hlsl.begin(), doc.hlsl.end(), '\n'), std::count(kTable, kTable + strlen(kTable), '\n'));
}

TEST(EffectParse, ErrorsGivePositionCodeAndMessage) {
  // Positions are line and column, both counted from 1. In "float a = ;" the semicolon is the
  // eleventh character, hence (1,11); at the end of the text the column is one past the last
  // character, so 40 characters give 41. In the size case the second array is static, which shows
  // that statics count towards the limit although they are not listed as parameters.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"float a = ;", "bad.fx(1,11): error X3000: syntax error: expected a value near ';'"},
      {"float a;\nfloat a;", "bad.fx(2,7): error X3003: redefinition of 'a'"},
      {"floot a;", "bad.fx(1,1): error X3004: unrecognized identifier 'floot'"},
      {"float2 a = {1, 2, 3};", "bad.fx(1,12): error X3017: initializer does not match the type of 'a'"},
      {"technique T { pass P { ZEnabel = true; } }", "bad.fx(1,24): error X3049: unknown state 'ZEnabel'"},
      {"technique T { pass P { CullMode = Sideways; } }",
       "bad.fx(1,35): error X3004: undeclared identifier 'Sideways'"},
      {"technique T { pass P { VertexShader = compile vs_9_0 F(); } }",
       "bad.fx(1,47): error X3505: invalid profile 'vs_9_0'"},
      {"float a[100000];", "bad.fx(1,9): error X3059: array dimension is too large"},
      // Each is as large as one parameter may be; together they are more
      // than one effect may hold.
      {"float4x4 a0[65536];\nstatic float4 a1[2];", "bad.fx(2,15): error X3059: 'a1' makes the effect's parameters too large"},
      {"technique T { pass P { ZEnable = true; }",
       "bad.fx(1,41): error X3000: syntax error: expected 'pass' at end of file"},
      {"string s = \"open", "bad.fx(1,12): error X3017: a string is expected for 's'"},
  };
  for (const auto& c : cases) {
    std::string errors;
    EXPECT_EQ(Effect::Create(nullptr, c.text, "bad.fx", &errors), nullptr) << c.text;
    // The whole text is compared, closing line break included, so one mistake must produce exactly
    // one message.
    EXPECT_EQ(errors, std::string(c.error) + "\n") << c.text;
  }
  // Errors of the shader compiler and of asm blocks in the same form.
  std::string errors;
  EXPECT_EQ(Effect::Create(nullptr,
                           "float4 F() : COLOR { return undefinedThing; }\n"
                           "technique T { pass P { PixelShader = compile ps_2_0 F(); } }",
                           "hlsl.fx", &errors),
            nullptr);
  // rfind with position 0 tests for a prefix. The wording after it comes from the shader compiler,
  // so it is checked only for the name at fault; the column is 1 although undefinedThing stands
  // further along the line.
  EXPECT_EQ(errors.rfind("hlsl.fx(1,1): error X3000: ", 0), 0u) << errors;
  EXPECT_NE(errors.find("undefinedThing"), std::string::npos) << errors;
  EXPECT_EQ(Effect::Create(nullptr, "technique T { pass P { VertexShader = asm { vs_1_1\n bogus r0, v0 }; } }",
                           "asm.fx", &errors),
            nullptr);
  EXPECT_EQ(errors.rfind("asm.fx(1,39): error X3500: asm: ", 0), 0u) << errors;
}

// A resource name may come with either slash and with "." steps, and is rebuilt with forward
// slashes below the folder. Absolute names, drive letters and names that climb out are refused:
// a/../../b enters a, returns to the folder and then leaves it. An empty name and "./" are refused
// too, as no file name remains.
TEST(EffectParse, ResourceNamesStayInTheirFolder) {
  const struct {
    const char* name;
    bool ok;
    const char* path;
  } cases[] = {
      {"ship.x", true, "/fx/ship.x"},
      {"models\\ship.x", true, "/fx/models/ship.x"},
      {"./a/./b.png", true, "/fx/a/b.png"},
      {"../secret", false, ""},
      {"a/../../b", false, ""},
      {"/etc/passwd", false, ""},
      {"\\share\\x", false, ""},
      {"C:\\x.png", false, ""},
      {"", false, ""},
      {"./", false, ""},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(ResolveEffectResource("/fx", c.name, &path), c.ok) << c.name;
    // The path is compared only on success; for a refused name the test makes no promise about
    // what the output holds.
    if (c.ok) {
      EXPECT_EQ(path, c.path);
    }
  }
}

TEST(EffectParse, EveryMediaEffectCompiles) {
  // The test run must set this variable to the root of the source tree. The check comes first
  // because building a std::string from a null pointer is undefined behaviour.
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // The list must be extended by hand when an effect is added to the media folder.
  // stencilshadowbone.fx is only compiled here; the drawing test leaves it out.
  for (const char* name :
       {"quad.fx", "bump.fx", "cartoon.fx", "rainbow.fx", "stencilshadow.fx", "stencilshadowbone.fx"}) {
    std::string errors;
    auto e = Effect::CreateFromFile(nullptr, std::string(source) + "/media/" + name, &errors);
    ASSERT_NE(e, nullptr) << name << ": " << errors;
    EffectHandle t = nullptr;
    EXPECT_TRUE(e->FindNextValidTechnique(nullptr, &t)) << name;
  }
}

// ---- On the device ------------------------------------------------------------------

constexpr int kSize = 32;

// Gives each device test a 32 by 32 target cleared to opaque black with depth 1.0, so a pixel that
// nothing drew on reads 0 once its alpha is masked off.
class EffectDeviceTest : public testsupport::DeviceWindowTest {
 protected:
  void SetUp() override {
    // A fatal failure inside Open returns from Open alone. The wrapper makes SetUp stop as well,
    // before it uses device_.
    ASSERT_NO_FATAL_FAILURE(Open(kSize, kSize));
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
              gfx::D3D_OK);
  }

  // Rows follow each other without padding, so pixel (x, y) is at y * kSize + x, as 0xAARRGGBB.
  // Every call reads the back buffer again.
  std::vector<uint32_t> Pixels() { return BackBufferPixels(kSize, kSize); }

  // A full-target quad in clip space with texture coordinates 0..1.
  void DrawQuad(Effect& e) {
    // The members must match the FVF set below in order and size: three floats of position, then
    // two of texture coordinates, 20 bytes, which is also the stride given to the draw call.
    struct V {
      float x, y, z, u, v;
    };
    // Both triangles run clockwise on screen, so they survive culling of counter-clockwise faces
    // but not D3DCULL_CW. The v coordinate is 0 at the top, y = 1, because texture rows run
    // downwards.
    const V v[6] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0},
                    {-1, -1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 0},  {1, -1, 0.5f, 1, 1}};
    ASSERT_EQ(device_->SetFVF(gfx::D3DFVF_XYZ | gfx::D3DFVF_TEX1), gfx::D3D_OK);
    EffectHandle t = nullptr;
    ASSERT_TRUE(e.FindNextValidTechnique(nullptr, &t));
    ASSERT_TRUE(e.SetTechnique(t));
    uint32_t passes = 0;
    // The order is fixed: SetTechnique, Begin, then BeginPass, draw and EndPass for each pass,
    // then End. Flags of 0 ask Begin to save the device states. The caller sets the parameters
    // beforehand and calls BeginScene and EndScene around this.
    ASSERT_TRUE(e.Begin(&passes, 0));
    for (uint32_t i = 0; i < passes; ++i) {
      ASSERT_TRUE(e.BeginPass(i));
      ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 2, v, sizeof(V)), gfx::D3D_OK);
      ASSERT_TRUE(e.EndPass());
    }
    ASSERT_TRUE(e.End());
  }
};

TEST_F(EffectDeviceTest, QuadDrawsATextureThroughUnchangedAndEndRestoresStates) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string errors;
  auto e = Effect::CreateFromFile(device_, std::string(source) + "/media/quad.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  gfx::Texture* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &texture),
            gfx::D3D_OK);
  std::vector<uint32_t> want(kSize * kSize);
  gfx::LockedRect lr;
  ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), gfx::D3D_OK);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Red grows with x, green with y, and blue mixes the two, so a shifted, mirrored or swapped
      // image cannot match. Pixel (5,9) is 0x28, 0x48 and 35 + 117 = 152 = 0x98, thus 0xFF284898.
      // The largest step, 31 * 8 = 248, still fits a byte.
      want[y * kSize + x] = 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 |
                            static_cast<uint32_t>((x * 7 + y * 13) & 0xFF);
      // Rows of the locked texture are lr.pitch bytes apart, which may be more than kSize * 4,
      // whereas want is packed tightly.
      std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &want[y * kSize + x], 4);
    }
  }
  texture->UnlockRect(0);
  ASSERT_TRUE(e->SetTexture(e->GetParameterByName(nullptr, "QuadTexture"), texture));
  // Half a texel is 0.5 / 32 = 0.015625. Direct3D 9 puts pixel centres on whole coordinates, so an
  // unshifted quad samples on the border between texels; the shift moves the sample to a texel's
  // middle. The temporary vector lives until the call has returned.
  ASSERT_TRUE(e->SetFloatArray(e->GetParameterByName(nullptr, "TexelShift"),
                               std::vector<float>{0.5f / kSize, 0.5f / kSize}.data(), 2));
  // These must be set before Begin, as they are the values End has to bring back. D3DCULL_CW would
  // also remove the clockwise quad, so the image can appear only if the pass sets a cull mode of
  // its own.
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_CW), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ZENABLE, 1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetSamplerState(0, gfx::D3DSAMP_MINFILTER, gfx::D3DTEXF_LINEAR), gfx::D3D_OK);
  ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
  DrawQuad(*e);
  ASSERT_EQ(device_->EndScene(), gfx::D3D_OK);
  const std::vector<uint32_t> got = Pixels();
  int wrong = 0;
  // Mismatches are counted rather than checked one by one, so a failure prints one message instead
  // of up to 1024. Alpha is left out of the comparison.
  for (int i = 0; i < kSize * kSize; ++i) wrong += (got[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF);
  EXPECT_EQ(wrong, 0) << std::hex << "first pixel 0x" << got[0] << " want 0x" << want[0] << ", pixel (5,9) 0x"
                      << got[9 * kSize + 5] << " want 0x" << want[9 * kSize + 5];
  // Begin(0) saved what the pass set; End put it back.
  uint32_t value = 0;
  device_->GetRenderState(gfx::D3DRS_CULLMODE, &value);
  EXPECT_EQ(value, gfx::D3DCULL_CW);
  device_->GetRenderState(gfx::D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, 1u);
  device_->GetSamplerState(0, gfx::D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, gfx::D3DTEXF_LINEAR);
  // No vertex shader and no texture were set before Begin, so null is the restored state for both.
  gfx::VertexShader* vs = nullptr;
  device_->GetVertexShader(&vs);
  EXPECT_EQ(vs, nullptr);
  gfx::BaseTexture* bound = nullptr;
  device_->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  // The effect goes first, so that any reference it holds is dropped. A count of 0 from Release
  // then shows that neither the effect nor the device still keeps the texture.
  e.reset();
  EXPECT_EQ(texture->Release(), 0u);
}

// The library's effects draw on the device with what the engine feeds
// them: identity matrices, light 0 shining along +z onto a face turned
// towards it, white textures. The shadow effect writes no colour and End
// gives the colour mask back.
TEST_F(EffectDeviceTest, TheLibrarysEffectsDrawOnTheDevice) {
  const char* source = std::getenv("VANTREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  gfx::Texture* white = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &white), gfx::D3D_OK);
  gfx::LockedRect lr;
  ASSERT_EQ(white->LockRect(0, &lr, nullptr, 0), gfx::D3D_OK);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      const uint32_t w = 0xFFFFFFFF;
      std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &w, 4);
    }
  }
  white->UnlockRect(0);
  // Expected colour, without alpha, at the middle of the target. For stencilshadow.fx black is
  // simply the clear colour showing through.
  const struct {
    const char* file;
    uint32_t centre;
  } cases[] = {{"quad.fx", 0xFFFFFF},
               {"cartoon.fx", 0xFF0000},
               {"rainbow.fx", 0xFFFFFF},
               {"bump.fx", 0xD3D3D3},
               {"stencilshadow.fx", 0x000000}};
  for (const auto& c : cases) {
    std::string errors;
    auto e = Effect::CreateFromFile(device_, std::string(source) + "/media/" + c.file, &errors);
    ASSERT_NE(e, nullptr) << c.file << ": " << errors;
    // Only the diagonal is written, so this counts on a new Matrix being zero elsewhere.
    gfx::Matrix identity;
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    // Parameters are recognised by class, type and semantic instead of by name, so one loop can
    // feed five different effects. It ends at the null handle past the last parameter.
    for (uint32_t i = 0;; ++i) {
      EffectHandle h = e->GetParameter(nullptr, i);
      if (h == nullptr) break;
      EffectParameterDesc d;
      e->GetParameterDesc(h, &d);
      if (d.cls == kClassMatrixColumns || d.cls == kClassMatrixRows) e->SetMatrix(h, identity);
      if (d.type == kTypeTexture) e->SetTexture(h, white);
      if (d.semantic == "UIDirectional" || d.semantic == "UIDirectionalInv") e->SetVector(h, gfx::Vector4{0, 0, 1, 0});
      // Camera and point light both sit at z = -5, on the side the quad's normals (0, 0, -1) point
      // to.
      if (d.semantic == "CameraPosition") e->SetVector(h, gfx::Vector4{0, 0, -5, 1});
      if (d.semantic == "PointLight") e->SetVector(h, gfx::Vector4{0, 0, -5, 1});
    }
    // The order position, normal, diffuse colour, texture coordinates is the one the FVF flags
    // prescribe; together they make 36 bytes.
    struct V {
      float x, y, z, nx, ny, nz;
      uint32_t colour;
      float u, v;
    };
    // Half-size quad: clip space -0.5 to 0.5 covers pixels 8 to 23 both ways, so (16,16) lies
    // inside it and (2,2) outside.
    const V v[6] = {{-0.5f, -0.5f, 0.5f, 0, 0, -1, 0xFFFF0000, 0, 1}, {-0.5f, 0.5f, 0.5f, 0, 0, -1, 0xFFFF0000, 0, 0},
                    {0.5f, 0.5f, 0.5f, 0, 0, -1, 0xFFFF0000, 1, 0},   {-0.5f, -0.5f, 0.5f, 0, 0, -1, 0xFFFF0000, 0, 1},
                    {0.5f, 0.5f, 0.5f, 0, 0, -1, 0xFFFF0000, 1, 0},   {0.5f, -0.5f, 0.5f, 0, 0, -1, 0xFFFF0000, 1, 1}};
    // The target is shared by all the cases. Without this clear, stencilshadow.fx would show the
    // middle pixel left by bump.fx instead of black, and old depth values would remain.
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0),
              gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
    ASSERT_EQ(device_->SetFVF(gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1),
              gfx::D3D_OK);
    EffectHandle t = nullptr;
    ASSERT_TRUE(e->FindNextValidTechnique(nullptr, &t));
    ASSERT_TRUE(e->SetTechnique(t));
    uint32_t passes = 0;
    ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
    ASSERT_TRUE(e->Begin(&passes, 0));
    ASSERT_EQ(passes, 1u);
    ASSERT_TRUE(e->BeginPass(0));
    EXPECT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 2, v, sizeof(V)), gfx::D3D_OK) << c.file;
    ASSERT_TRUE(e->EndPass());
    ASSERT_TRUE(e->End());
    ASSERT_EQ(device_->EndScene(), gfx::D3D_OK);
    const uint32_t got = Pixels()[16 * kSize + 16] & 0xFFFFFF;
    // Each channel is compared on its own with a tolerance of 3, so lighting may round
    // differently: for 0xD3 = 211 anything from 208 to 214 passes.
    for (int shift = 0; shift < 24; shift += 8) {
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.centre >> shift) & 0xFF), 3)
          << c.file << std::hex << " got 0x" << got;
    }
    EXPECT_EQ(Pixels()[2 * kSize + 2] & 0xFFFFFF, 0u) << c.file;
    uint32_t mask = 0;
    device_->GetRenderState(gfx::D3DRS_COLORWRITEENABLE, &mask);
    // 0xF means that red, green, blue and alpha are all writable again.
    EXPECT_EQ(mask, 0xFu) << c.file;
  }
  EXPECT_EQ(white->Release(), 0u);
}

// SetMatrix, SetMatrixTransposeArray and vectors reach the HLSL globals as
// the shader reads them: column-major and row_major matrices, an array of
// 4x3 matrices, and a position moved by a matrix.
TEST_F(EffectDeviceTest, MatricesArePackedAsTheShaderReadsThem) {
  // Each output channel carries one element of a differently stored parameter: red from the
  // column-major M, green from the row_major R, blue from the second matrix of the array A. A
  // wrong colour thus tells which packing went wrong.
  const char* text = R"(
float4x4 Move;
float4x4 M;
row_major float4x4 R;
float4x3 A[2];
float4 V;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, Move); }
float4 PS() : COLOR0 { return float4(M[2][1], R[1][2], A[1][3][0], V.w); }
technique T { pass P { CullMode = None; VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";
  std::string errors;
  auto e = Effect::Create(device_, text, "pack.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  gfx::Matrix move;  // scales to a quarter and moves right by half the target
  move.m[0][0] = move.m[1][1] = 0.25f;
  move.m[2][2] = move.m[3][3] = 1.0f;
  // mul(p, Move) treats p as a row vector, so the translation belongs in row 3. x becomes 0.25 * x
  // + 0.5, taking -1 to 0.25 and 1 to 0.75.
  move.m[3][0] = 0.5f;
  gfx::Matrix m, r, a[2];
  m.m[2][1] = 0.25f;
  m.m[1][2] = 0.9f;  // the transposed place must not be read
  // R's transposed place, [2][1], stays zero, so reading it by mistake would turn green to 0
  // instead of 0x80.
  r.m[1][2] = 0.5f;
  a[1].m[0][3] = 0.75f;  // sent transposed: lands at A[1][3][0]
  ASSERT_TRUE(e->SetMatrix(e->GetParameterByName(nullptr, "Move"), move));
  ASSERT_TRUE(e->SetMatrix(e->GetParameterByName(nullptr, "M"), m));
  ASSERT_TRUE(e->SetMatrix(e->GetParameterByName(nullptr, "R"), r));
  ASSERT_TRUE(e->SetMatrixTransposeArray(e->GetParameterByName(nullptr, "A"), a, 2));
  ASSERT_TRUE(e->SetVector(e->GetParameterByName(nullptr, "V"), gfx::Vector4{0, 0, 0, 1}));
  ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
  DrawQuad(*e);
  ASSERT_EQ(device_->EndScene(), gfx::D3D_OK);
  const std::vector<uint32_t> got = Pixels();
  // The quad covers x 0.25..0.75 and y -0.25..0.25 of clip space: pixels
  // 20..27 across and 12..19 down.
  EXPECT_EQ(got[16 * kSize + 24] & 0xFFFFFF, 0x4080BFu) << std::hex << got[16 * kSize + 24];
  // The middle of the target, and below it a pixel above the quad, must stay black; a quad that
  // Move had not shrunk and shifted would cover both.
  EXPECT_EQ(got[16 * kSize + 16] & 0xFFFFFF, 0u);
  EXPECT_EQ(got[8 * kSize + 24] & 0xFFFFFF, 0u);
}

// asm blocks through the device's assembler, constants from parameters.
TEST_F(EffectDeviceTest, AsmBlocksDrawWithTheirConstants) {
  // The bracketed <Colour> feeds pixel shader constant 0, which the ps_1_1 code reads as c0. Its
  // initial value is green, so that a later change can be told apart from it.
  const char* text = R"(
float4 Colour = { 0.0, 1.0, 0.0, 1.0 };
technique T {
  pass P {
    CullMode = None;
    PixelShaderConstant[0] = <Colour>;
    VertexShader = asm { vs_1_1
      dcl_position v0
      mov oPos, v0 };
    PixelShader = asm { ps_1_1
      mov r0, c0 };
  }
}
)";
  std::string errors;
  auto e = Effect::Create(device_, text, "asm.fx", &errors);
  ASSERT_NE(e, nullptr) << errors;
  EffectPassDesc p;
  ASSERT_TRUE(e->GetPassDesc(e->GetPass(e->GetTechnique(0), 0), &p));
  // An asm shader has no function signature to read; its single input comes from the dcl_position
  // line.
  ASSERT_EQ(p.vertexInputs.size(), 1u);
  EXPECT_EQ(p.vertexInputs[0].usage, gfx::D3DDECLUSAGE_POSITION);
  // Magenta replaces the initial green after the effect was created. Finding 0xFF00FF in the
  // target shows that the constant is taken from the parameter's current value when the pass is
  // applied.
  ASSERT_TRUE(e->SetVector(e->GetParameterByName(nullptr, "Colour"), gfx::Vector4{1, 0, 1, 1}));
  ASSERT_EQ(device_->BeginScene(), gfx::D3D_OK);
  DrawQuad(*e);
  ASSERT_EQ(device_->EndScene(), gfx::D3D_OK);
  EXPECT_EQ(Pixels()[5 * kSize + 7] & 0xFFFFFF, 0xFF00FFu);
}

}  // namespace
