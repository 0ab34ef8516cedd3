// a comment before everything
textures/base/wall
{
	surfaceparm nomarks
	surfaceParm nonsolid   // a comment after a value
	{
		map $lightmap
		rgbGen identity
	}
	// a comment between stages
	{
		map textures/base/wall.tga
		blendFunc GL_DST_COLOR GL_ZERO
		tcMod scroll 250 -130
		tcmod turb 0 0.1 0 0.2
		tcMod rotate 15
		tcMod scale 2 0.5
	}
}

textures/sky/space {
	surfaceparm sky
	surfaceparm playerclip
	cull none
	{
		animMap 2 textures/sky/a.tga textures/sky/b.tga textures/sky/c.tga
		blendfunc add
		depthFunc equal
		tcGen environment
		alphaFunc GE128 }
	{
		clampmap textures/sky/glow.tga
		blendFunc GL_ONE GL_ZERO
		blendfunc GL_SRC_ALPHA_SATURATE GL_ONE
		alphaFunc LT128
	}
	{ map x.tga
		blendfunc filter
		depthWrite
		alphafunc GT0
		tcgen lightmap
	}
}
textures/cull/front
{
	cull front
	q3map_surfacelight 300
	{
		blendfunc GL_ONE_MINUS_DST_COLOR GL_ONE_MINUS_SRC_COLOR
	}
	{
		blendfunc blend
	}
}
