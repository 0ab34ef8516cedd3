// Helpers of the fixed-function vertex programs. The generated main calls
// them with constant arguments, so each program keeps only what it uses.

// Lights in camera space. Direction: where the light travels. atten: the
// three attenuation factors and the range. spot: cos(theta / 2),
// cos(phi / 2), falloff.
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec3 uLightPosition[8];
uniform vec3 uLightDirection[8];
uniform vec4 uLightAtten[8];
uniform vec3 uLightSpot[8];
uniform float uPower;

// Adds light i of the given type (1 point, 2 spot, 3 directional) to the
// ambient, diffuse and specular sums at camera-space P with normal N, V the
// direction to the viewer.
void AddLight(const int type, int i, vec3 P, vec3 N, vec3 V, const bool specular, inout vec3 amb,
              inout vec3 dif, inout vec3 spe) {
  vec3 L;
  float att = 1.0;
  if (type == 3) {
    L = -uLightDirection[i];
  } else {
    vec3 d = uLightPosition[i] - P;
    float dist = length(d);
    if (dist > uLightAtten[i].w) return;
    L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
    float a = uLightAtten[i].x + uLightAtten[i].y * dist + uLightAtten[i].z * dist * dist;
    att = a > 0.0 ? 1.0 / a : 1.0;
    if (type == 2) {
      float rho = dot(-uLightDirection[i], L);
      float cosTheta = uLightSpot[i].x, cosPhi = uLightSpot[i].y;
      float s;
      if (rho > cosTheta) s = 1.0;
      else if (rho <= cosPhi) s = 0.0;
      else s = pow((rho - cosPhi) / max(cosTheta - cosPhi, 1e-6), uLightSpot[i].z);
      att *= s;
    }
  }
  amb += att * uLightAmbient[i].rgb;
  float nl = dot(N, L);
  if (nl > 0.0) {
    dif += att * nl * uLightDiffuse[i].rgb;
    if (specular) {
      vec3 H = normalize(L + V);
      float nh = max(dot(N, H), 0.0);
      if (nh > 0.0) spe += att * pow(nh, uPower) * uLightSpecular[i].rgb;
    }
  }
}

// A texture coordinate set read with count components, completed as
// Direct3D completes it for a texture transform: the component after the
// last one read is 1, the rest 0.
vec4 Complete(vec4 t, const int count) {
  if (count == 1) return vec4(t.x, 1.0, 0.0, 0.0);
  if (count == 2) return vec4(t.xy, 1.0, 0.0);
  if (count == 3) return vec4(t.xyz, 1.0);
  return t;
}
