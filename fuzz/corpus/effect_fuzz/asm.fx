technique T < string a = "x"; > { pass P { ZEnable = <F>; PixelShader = asm { ps_1_1
 mov r0, c0 }; Texture[0] = <T>; } }
