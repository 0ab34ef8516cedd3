// Helpers both fixed-function program stages use.

// Direct3D's fog factor (1: no fog) for a distance d; params = start, end,
// density.
float FogFactor(const int mode, float d, vec3 params) {
  float f = 1.0;
  if (mode == 3) f = (params.y - d) / (params.y - params.x);  // linear
  else if (mode == 1) f = exp(-d * params.z);                 // exp
  else if (mode == 2) f = exp(-(d * params.z) * (d * params.z));  // exp2
  return clamp(f, 0.0, 1.0);
}

