// Shadow volumes extruded on the graphics card: a vertex whose face turns
// away from the light is pushed away from it by the extrusion range (the
// mesh radius); the others stay where they are. The pass writes no colour
// and counts the volume's two sides into the stencil buffer.
float4x4 World : World;
float4x4 ViewProjection : ViewProjection;
float4 LightPosition : PointLight;
float Range : MeshRadius = 1000.0;

float4 ExtrudeVS(float4 position : POSITION, float3 normal : NORMAL) : POSITION {
  float3 worldPosition = mul(position, World).xyz;
  float3 worldNormal = normalize(mul(normal, (float3x3)World));
  float3 away = normalize(worldPosition - LightPosition.xyz);
  if (dot(worldNormal, away) > 0.0) worldPosition += away * Range;
  return mul(float4(worldPosition, 1.0), ViewProjection);
}

float4 ShadowPS() : COLOR0 { return float4(0.0, 0.0, 0.0, 0.0); }

technique StencilShadow {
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
    VertexShader = compile vs_2_0 ExtrudeVS();
    PixelShader = compile ps_2_0 ShadowPS();
  }
}
