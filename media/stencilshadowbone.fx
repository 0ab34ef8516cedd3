// Shadow volumes of skinned meshes: each vertex is first moved by its four
// bones (indices in TEXCOORD1, weights in TEXCOORD2, the palette sent
// transposed, one float3x4 a bone), then extruded as in stencilshadow.fx.
row_major float3x4 Bones[60] : BoneMatrixPalette;
float4x4 World : World;
float4x4 ViewProjection : ViewProjection;
float4 LightPosition : PointLight;
float Range : MeshRadius = 1000.0;

float4 ExtrudeBonesVS(float4 position : POSITION, float3 normal : NORMAL, float4 bones : TEXCOORD1,
                      float4 weights : TEXCOORD2) : POSITION {
  float3 p = float3(0.0, 0.0, 0.0);
  float3 n = float3(0.0, 0.0, 0.0);
  for (int i = 0; i < 4; ++i) {
    int b = (int)bones[i];
    p += weights[i] * mul(Bones[b], float4(position.xyz, 1.0));
    n += weights[i] * mul((float3x3)Bones[b], normal);
  }
  float3 worldPosition = mul(float4(p, 1.0), World).xyz;
  float3 worldNormal = normalize(mul(n, (float3x3)World));
  float3 away = normalize(worldPosition - LightPosition.xyz);
  if (dot(worldNormal, away) > 0.0) worldPosition += away * Range;
  return mul(float4(worldPosition, 1.0), ViewProjection);
}

float4 ShadowPS() : COLOR0 { return float4(0.0, 0.0, 0.0, 0.0); }

technique StencilShadowBones {
  pass P0 {
    ColorWriteEnable = 0;
    // Both sides of the volume in one draw: where the depth test passes,
    // faces turned towards the viewer count up (the object manager's
    // stencil states) and faces turned away count down, so the pixels
    // behind a front face of the volume and before its back face, that is
    // inside it, end up non-zero.
    CullMode = None;
    TwoSidedStencilMode = true;
    CCW_StencilFunc = Always;
    CCW_StencilZFail = Keep;
    CCW_StencilFail = Keep;
    CCW_StencilPass = Decr;
    VertexShader = compile vs_2_0 ExtrudeBonesVS();
    PixelShader = compile ps_2_0 ShadowPS();
  }
}
