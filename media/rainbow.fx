// Rainbow shading: the angle between the surface and the viewer picks a
// colour across the rainbow texture (stages 0 and 1 hold the same image),
// added over light 0's diffuse shading, as on a film of oil.
texture RainbowTexture < string ResourceName = "rainbow.dds"; >;
float4x4 WorldViewProjection : WorldViewProjection;
float4x4 World : World;
float4 LightDirection : UIDirectional;
float4 CameraPosition : CameraPosition;

sampler2D RainbowSampler = sampler_state { Texture = <RainbowTexture>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

struct RainbowVertex {
  float4 position : POSITION;
  float4 diffuse : COLOR0;
  float2 angle : TEXCOORD0;
};

RainbowVertex RainbowVS(float4 position : POSITION, float3 normal : NORMAL) {
  RainbowVertex o;
  o.position = mul(position, WorldViewProjection);
  float3 n = normalize(mul(normal, (float3x3)World));
  float3 toEye = normalize(CameraPosition.xyz - mul(position, World).xyz);
  float lit = saturate(dot(n, -LightDirection.xyz));
  o.diffuse = float4(lit, lit, lit, 1.0);
  o.angle = float2(saturate(dot(n, toEye)), 0.5);
  return o;
}

float4 RainbowPS(float4 diffuse : COLOR0, float2 angle : TEXCOORD0) : COLOR0 {
  return saturate(diffuse * 0.5 + tex2D(RainbowSampler, angle));
}

technique Rainbow {
  pass P0 {
    VertexShader = compile vs_2_0 RainbowVS();
    PixelShader = compile ps_2_0 RainbowPS();
  }
}
