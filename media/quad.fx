// The screen quad: draws the texture of stage 0 over the whole target,
// unchanged. The quad's corners are already in clip space (-1..1); the
// texture coordinates follow from them (the top left corner of the target
// shows the top left corner of the texture), whatever the quad's own are.
texture QuadTexture < string ResourceName = "quad.dds"; >;

// A shift of the texture coordinates, in texels' fractions, that lines
// texel centres up with pixel centres (half a texel of the target size).
float2 TexelShift < string UIName = "Texel shift"; > = { 0.0, 0.0 };

sampler2D QuadSampler = sampler_state {
  Texture = <QuadTexture>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};

struct QuadVertex {
  float4 position : POSITION;
  float2 uv : TEXCOORD0;
};

QuadVertex QuadVS(float4 position : POSITION, float2 uv : TEXCOORD0) {
  QuadVertex o;
  o.position = float4(position.xy, 0.5, 1.0);
  o.uv = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y) + TexelShift;
  return o;
}

float4 QuadPS(float2 uv : TEXCOORD0) : COLOR0 {
  return tex2D(QuadSampler, uv);
}

technique Quad {
  pass P0 {
    ZEnable = false;
    ZWriteEnable = false;
    CullMode = None;
    AlphaBlendEnable = false;
    VertexShader = compile vs_2_0 QuadVS();
    PixelShader = compile ps_2_0 QuadPS();
  }
}
