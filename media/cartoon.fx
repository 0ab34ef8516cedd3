// Cartoon shading: the light falling on a vertex (light 0) picks a band of
// the shading ramp (stage 0, across u), and the angle to the viewer picks
// the edge texture (stage 1, across u; dark at its left for outlines).
texture ShadeTexture < string ResourceName = "shade.dds"; >;
texture EdgeTexture < string ResourceName = "edge.dds"; >;
float4x4 WorldViewProjection : WorldViewProjection;
float4x4 World : World;
float4 LightDirection : UIDirectional;
float4 CameraPosition : CameraPosition;

sampler2D ShadeSampler = sampler_state { Texture = <ShadeTexture>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D EdgeSampler = sampler_state { Texture = <EdgeTexture>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };

struct CartoonVertex {
  float4 position : POSITION;
  float4 colour : COLOR0;
  float2 shade : TEXCOORD0;
  float2 edge : TEXCOORD1;
};

CartoonVertex CartoonVS(float4 position : POSITION, float3 normal : NORMAL, float4 colour : COLOR0) {
  CartoonVertex o;
  o.position = mul(position, WorldViewProjection);
  float3 n = normalize(mul(normal, (float3x3)World));
  float3 toEye = normalize(CameraPosition.xyz - mul(position, World).xyz);
  o.colour = colour;
  o.shade = float2(saturate(dot(n, -LightDirection.xyz)), 0.5);
  o.edge = float2(saturate(dot(n, toEye)), 0.5);
  return o;
}

float4 CartoonPS(float4 colour : COLOR0, float2 shade : TEXCOORD0, float2 edge : TEXCOORD1) : COLOR0 {
  return colour * tex2D(ShadeSampler, shade) * tex2D(EdgeSampler, edge);
}

technique Cartoon {
  pass P0 {
    VertexShader = compile vs_2_0 CartoonVS();
    PixelShader = compile ps_2_0 CartoonPS();
  }
}
