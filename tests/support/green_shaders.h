// Small shaders that the device links into programs of their own, for the
// tests and benchmarks that count what making and deleting them leaves: an
// effect with a vertex and a pixel shader, and one shader of each kind in
// assembly. All draw green.
#pragma once

#include <string_view>

namespace testsupport {

constexpr std::string_view kGreenEffect = R"(
float4x4 Wvp : WorldViewProjection;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, Wvp); }
float4 PS() : COLOR { return float4(0, 1, 0, 1); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";
constexpr std::string_view kGreenPixelShader = "ps_1_1\ndef c0, 0, 1, 0, 1\nmov r0, c0\n";
constexpr std::string_view kPassVertexShader = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";

}  // namespace testsupport
