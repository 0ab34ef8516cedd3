// Bump mapping: the base texture (stage 0) lit per pixel by light 0 through
// the normal map of stage 1 (tangent space: red, green and blue hold x, y
// and z of the normal, scaled to 0..1). Both textures come from the mesh's
// stages.
texture BaseTexture < string ResourceName = "base.dds"; >;
texture BumpTexture < string ResourceName = "bump.dds"; >;
float4x4 WorldViewProjection : WorldViewProjection;
float4 LightDirection : UIDirectionalInv;
float4 Ambient = { 0.25, 0.25, 0.25, 1.0 };

sampler2D BaseSampler = sampler_state { Texture = <BaseTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
sampler2D BumpSampler = sampler_state { Texture = <BumpTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };

struct BumpVertex {
  float4 position : POSITION;
  float2 uv : TEXCOORD0;
  float3 light : TEXCOORD1;  // towards the light, in tangent space
};

BumpVertex BumpVS(float4 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0,
                  float3 tangent : TANGENT) {
  float3 binormal = cross(normal, tangent);
  BumpVertex o;
  o.position = mul(position, WorldViewProjection);
  o.uv = uv;
  float3 towards = -LightDirection.xyz;
  o.light = float3(dot(towards, tangent), dot(towards, binormal), dot(towards, normal));
  return o;
}

float4 BumpPS(float2 uv : TEXCOORD0, float3 light : TEXCOORD1) : COLOR0 {
  float3 n = tex2D(BumpSampler, uv).xyz * 2.0 - 1.0;
  float lit = saturate(dot(normalize(n), normalize(light)));
  float4 base = tex2D(BaseSampler, uv);
  return float4(base.rgb * saturate(Ambient.rgb + lit), base.a);
}

technique Bump {
  pass P0 {
    VertexShader = compile vs_2_0 BumpVS();
    PixelShader = compile ps_2_0 BumpPS();
  }
}
