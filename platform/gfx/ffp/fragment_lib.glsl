// Helpers of the fixed-function fragment programs: Direct3D's texture-stage
// operations. The generated main calls them with constant operation numbers.

vec4 Combine(const int op, vec4 a1, vec4 a2, vec4 a0, vec4 diffuse, vec4 tex, vec4 factor, vec4 current) {
  if (op == 2) return a1;                        // SELECTARG1
  if (op == 3) return a2;                        // SELECTARG2
  if (op == 4) return a1 * a2;                   // MODULATE
  if (op == 5) return 2.0 * a1 * a2;             // MODULATE2X
  if (op == 6) return 4.0 * a1 * a2;             // MODULATE4X
  if (op == 7) return a1 + a2;                   // ADD
  if (op == 8) return a1 + a2 - 0.5;             // ADDSIGNED
  if (op == 9) return 2.0 * (a1 + a2 - 0.5);     // ADDSIGNED2X
  if (op == 10) return a1 - a2;                  // SUBTRACT
  if (op == 11) return a1 + a2 - a1 * a2;        // ADDSMOOTH
  if (op == 12) return mix(a2, a1, diffuse.a);   // BLENDDIFFUSEALPHA
  if (op == 13) return mix(a2, a1, tex.a);       // BLENDTEXTUREALPHA
  if (op == 14) return mix(a2, a1, factor.a);    // BLENDFACTORALPHA
  if (op == 15) return a1 + a2 * (1.0 - tex.a);  // BLENDTEXTUREALPHAPM
  if (op == 16) return mix(a2, a1, current.a);   // BLENDCURRENTALPHA
  if (op == 17) return a1;                       // PREMODULATE: no next-stage texture product
  if (op == 18) return vec4(a1.rgb + a1.a * a2.rgb, a1.a);            // MODULATEALPHA_ADDCOLOR
  if (op == 19) return vec4(a1.rgb * a2.rgb + a1.a, a1.a);            // MODULATECOLOR_ADDALPHA
  if (op == 20) return vec4((1.0 - a1.a) * a2.rgb + a1.rgb, a1.a);    // MODULATEINVALPHA_ADDCOLOR
  if (op == 21) return vec4((1.0 - a1.rgb) * a2.rgb + a1.a, a1.a);    // MODULATEINVCOLOR_ADDALPHA
  if (op == 22 || op == 23) return current;      // BUMPENVMAP(LUMINANCE): no bump texture step
  if (op == 24) return vec4(clamp(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5), 0.0, 1.0));  // DOTPRODUCT3
  if (op == 25) return a0 + a1 * a2;             // MULTIPLYADD
  if (op == 26) return a0 * a1 + (1.0 - a0) * a2;  // LERP
  return a1 * a2;
}

bool AlphaPasses(const int func, float a, float ref) {
  if (func == 1) return false;
  if (func == 2) return a < ref;
  if (func == 3) return a == ref;
  if (func == 4) return a <= ref;
  if (func == 5) return a > ref;
  if (func == 6) return a != ref;
  if (func == 7) return a >= ref;
  return true;
}
