// Basic 3D object module.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace platform::gfx {
struct Texture;
struct BaseTexture;
}  // namespace platform::gfx

namespace engine::objects {

/// \addtogroup objects_primitives
/// Object numbers run 1..22,000,000. Space is left-handed: x to the right,
/// y up, z into the screen; sizes and positions are in world units, angles
/// in degrees. A new object sits at the origin, white, untextured, with its
/// collision set to boxes (to spheres for spheres, cones and objects made
/// from meshes or limbs). Every object
/// made turns camera 0's backdrop on the first time, and while automatic
/// camera placement is on it moves the current camera to look at it.
/// @{

/// Makes a sphere of the diameter from rings x segments quads (each at
/// least 1). Records ObjectNumberIllegal (7006) outside 1..22,000,000,
/// ObjectExists (7007) when the number is taken, MeshNotCreated (7002) when
/// the counts are below 1 or make too large a mesh.
void MakeObjectSphere(int32_t object, float diameter, int32_t rings, int32_t segments);
/// A sphere of the diameter with 12 rings and 12 segments.
void MakeObjectSphere(int32_t object, float diameter);
/// Makes a flat rectangle width across and height up in the x-y plane,
/// turned 180 degrees about y and drawn from both sides. Errors as
/// MakeObjectSphere.
void MakeObjectPlane(int32_t object, float width, float height);
/// A square plane of size x size.
void MakeObjectPlane(int32_t object, int32_t size);
/// Makes one triangle through the three points (in the object's own space),
/// drawn from both sides. Errors as MakeObjectSphere.
void MakeObjectTriangle(int32_t object, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                        float z3);
/// Makes a box of the full sizes along x, y and z, centred on the origin.
/// Errors as MakeObjectSphere.
void MakeObjectBox(int32_t object, float width, float height, float depth);
/// A cube of edge size.
void MakeObjectBox(int32_t object, float size);
/// Makes a four-sided pyramid: a square base of edge size at y = -size / 2,
/// the apex at y = size / 2. Errors as MakeObjectSphere.
void MakeObjectPyramid(int32_t object, float size);
/// Makes an open tube (no end caps) of diameter size and height size along
/// y. Errors as MakeObjectSphere.
void MakeObjectCylinder(int32_t object, float size);
/// Makes a cone with its apex at y = size / 2 and an open base circle of
/// diameter size at y = -size / 2. Errors as MakeObjectSphere.
void MakeObjectCone(int32_t object, float size);
/// Makes an object from a copy of the numbered mesh (see LoadMesh), textured
/// with the image (0: none). Records MeshNumberIllegal (7001) or
/// MeshNotExist (7003) for the mesh, and the errors of MakeObjectSphere.
void MakeObjectFromMesh(int32_t object, int32_t mesh, int32_t image);
/// Makes an object from a copy of one limb's mesh of the source object (or
/// instance), placed, turned and scaled as that limb is drawn, with its
/// textures (a limb without a mesh gives the source's first mesh). Records
/// ObjectNotExist (7008) or LimbNotExist (7023), and the errors of
/// MakeObjectSphere.
void MakeObjectFromLimb(int32_t object, int32_t source, int32_t limb);
/// Replaces all the limbs of an existing object by one empty mesh of the
/// vertex format fvf (flexible-vertex-format bits) with vertexCount vertices
/// and indexCount indices (a list of indexCount / 3 triangles), to be filled
/// with the vertex data commands. Records ObjectNotExist (7008), or
/// MeshNotCreated (7002) when the mesh cannot be made (a negative count, more
/// than 65,535 indices); the object keeps its limbs then.
void MakeEmptyObjectMesh(int32_t object, uint32_t fvf, int32_t vertexCount, int32_t indexCount);

/// Loads an effect file (a shader effect) under the effect number 1..65535
/// so that objects can share it (SetObjectEffect). With keepLayout 1 meshes
/// that take the effect keep their own vertex layout; flag is not used. A
/// file that does not compile still takes the number (its meshes then draw
/// with their own textures). Records EffectNumberIllegal (7721),
/// EffectExists (7723), FileNotExist (105) when the file is missing.
void LoadEffectNumber(const char* fileName, int32_t effect, int32_t flag, int32_t keepLayout);
/// LoadEffectNumber with keepLayout 0.
void LoadEffectNumber(const char* fileName, int32_t effect, int32_t flag);
/// Takes the numbered effect off every mesh and the screen quad that use it,
/// then deletes it. Records EffectNumberIllegal (7721) or EffectNotExist
/// (7722).
void DeleteEffectNumber(int32_t effect);
/// Loads an effect file of the object's own onto every mesh of the object
/// (flag is not used). A number that holds no object gets a pyramid of size
/// 1 first; when a mesh refuses the effect, EffectNotAttached (7703) is
/// recorded and such a pyramid is removed again.
void LoadObjectEffect(int32_t object, const char* fileName, int32_t flag);

/// @}

/// \addtogroup objects_device
/// Each capability answers from the copy of the device's capabilities taken
/// when the object module was set up (or the device was last reset): the
/// yes-or-no ones as 1 or 0.
/// @{

/// Whether the device can blend with operations other than adding.
int32_t DeviceSupportsBlendOp();
/// Whether lines can be alpha-blended.
int32_t DeviceSupportsLineBlend();
/// Whether lines take fog.
int32_t DeviceSupportsLineFog();
/// The kind of device: 1 a hardware device (the only kind there is).
int32_t DeviceType();
/// Whether gamma ramps can be calibrated to the monitor.
int32_t DeviceCanCalibrateGamma();
/// Whether the gamma ramp can be set (it applies windowed as well).
int32_t DeviceSupportsFullscreenGamma();
/// Whether the device copies from system memory into non-local video memory.
int32_t DeviceCanBltSysToNonLocal();
/// Whether the device can draw while a presented frame is being shown.
int32_t DeviceCanRenderAfterFlip();
/// Whether the device draws transformed and lit vertices.
int32_t DeviceDrawsPrimTLVertex();
/// Whether the device transforms and lights vertices itself.
int32_t DeviceHasHardwareTransformAndLight();
/// Whether the device keeps textures of different stages in separate memories.
int32_t DeviceHasSeparateTextureMemories();
/// Whether the device can draw with textures in system memory.
int32_t DeviceTexturesInSystemMemory();
/// Whether the device can draw with textures in video memory.
int32_t DeviceTexturesInVideoMemory();
/// Whether the device can draw with textures in non-local video memory.
int32_t DeviceTexturesInNonLocalVideoMemory();
/// Whether transformed vertex buffers can be in system memory.
int32_t DeviceTLVerticesInSystemMemory();
/// Whether transformed vertex buffers can be in video memory.
int32_t DeviceTLVerticesInVideoMemory();
/// Whether the device clips points by their scaled size.
int32_t DeviceClipPlaneScaledPoints();
/// Whether the device clips transformed vertices.
int32_t DeviceClipsTLVertices();
/// Whether writes to single colour channels can be switched off.
int32_t DeviceSupportsColourWriteEnable();
/// Whether counter-clockwise triangles can be culled.
int32_t DeviceSupportsCullCCW();
/// Whether clockwise triangles can be culled.
int32_t DeviceSupportsCullCW();
/// Whether alpha can blend by factors of its own.
int32_t DeviceSupportsSeparateAlphaBlend();
/// Whether colours are interpolated with perspective.
int32_t DeviceSupportsColourPerspective();
/// Whether the device dithers.
int32_t DeviceSupportsDither();
/// Whether fog can go by the distance from the eye (range fog).
int32_t DeviceSupportsFogRange();
/// Whether the device computes fog per pixel (table fog).
int32_t DeviceSupportsFogTable();
/// Whether the device computes fog per vertex.
int32_t DeviceSupportsFogVertex();
/// Whether mipmap levels can be biased (SetObjectMipBias).
int32_t DeviceSupportsMipMapLODBias();
/// Whether the depth buffer can hold w values.
int32_t DeviceSupportsWBuffer();
/// Whether fog can go by w.
int32_t DeviceSupportsWFog();
/// Whether fog can go by depth (z).
int32_t DeviceSupportsZFog();
/// Whether textures can carry alpha.
int32_t DeviceSupportsTextureAlpha();
/// Whether the device has cube maps.
int32_t DeviceSupportsCubeMap();
/// Whether cube maps can have mipmaps.
int32_t DeviceSupportsMipCubeMap();
/// Whether textures can have mipmaps.
int32_t DeviceSupportsMipMap();
/// Whether volume textures can have mipmaps.
int32_t DeviceSupportsMipVolumeMap();
/// Whether textures of sizes other than powers of two are allowed only with
/// limits.
int32_t DeviceSupportsNonPow2Conditional();
/// Whether textures are mapped with perspective.
int32_t DeviceSupportsTexturePerspective();
/// Whether texture coordinates can be projected.
int32_t DeviceSupportsProjectedTexture();
/// Whether textures must be square.
int32_t DeviceNeedsSquareTextures();
/// Whether the device has volume textures.
int32_t DeviceSupportsVolumeMap();
/// Whether lines take the alpha test.
int32_t DeviceSupportsLineAlphaTest();
/// Whether lines can be textured.
int32_t DeviceSupportsLineTexture();
/// Whether lines take the depth test.
int32_t DeviceSupportsLineDepthTest();
/// The widest texture the device takes, in pixels.
int32_t DeviceMaxTextureWidth();
/// The tallest texture the device takes, in pixels.
int32_t DeviceMaxTextureHeight();
/// The largest edge of a volume texture, in pixels.
int32_t DeviceMaxVolumeExtent();
/// The number of vertex shader constant registers.
int32_t DeviceMaxVertexShaderConstants();
/// The largest value pixel shader arithmetic keeps (the largest float: it is
/// never clamped).
float DevicePixelShader1xMaxValue();
/// The number of lights the device lights a vertex with at once.
int32_t DeviceMaxActiveLights();
/// The vertex shader model the device runs, as major + minor / 10 (3.0);
/// 0.0 on a device without a programmable pipeline.
float VertexShaderVersion();
/// The pixel shader model the device runs, as major + minor / 10 (3.0);
/// 0.0 on a device without a programmable pipeline.
float PixelShaderVersion();
/// Always 1 (kept for programs that ask).
/// @{
int32_t DeviceConstantQuery1();
int32_t DeviceConstantQuery2();
int32_t DeviceConstantQuery3();
int32_t DeviceConstantQuery4();
/// @}

// 1 when the device's depth-stencil surface has stencil bits (D24S8, D15S1
// or D24X4S4) and the device can keep, zero, replace, increase or decrease
// stencil values.
int32_t StencilAvailable();

/// A frame or scene counter: 1 the primitives and 5 the draw calls of the
/// frame being drawn, 2 whether the depth buffer has a usable stencil (1 or
/// 0), 3 the universe node the camera is in (from 1; 0 none), 4 the
/// universe's node count, 6 the primitives and 7 the draw calls of the
/// universe in the frame, 8 the triangles and 9 the calls of universe
/// sliding collision since last asked (asking resets them); 3..9 are 0
/// without a universe, any other number 0.
int32_t Statistic(int32_t which);

/// @}

}  // namespace engine::objects
