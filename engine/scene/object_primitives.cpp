// Primitive objects: spheres, planes, triangles, boxes, pyramids, cylinders
// and cones made from geometry generated here or by the object library, and
// objects made from a stored mesh.
#include <cmath>
#include <cstdint>
#include <new>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/model/matrices.h"
#include "engine/model/mesh_data.h"
#include "engine/model/mesh_geometry.h"
#include "engine/model/mesh_render.h"
#include "engine/model/primitives.h"
#include "engine/model/vertex_edit.h"
#include "engine/scene/object_appearance.h"
#include "engine/scene/object_collision.h"
#include "engine/scene/object_textures.h"
#include "engine/scene/object_transform.h"
#include "engine/scene/objects.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/gfxutil/maths.h"

namespace engine::objects {

namespace gfx = platform::gfx;
namespace gu = platform::gfxutil;
using model::MeshData;

namespace {

constexpr uint32_t kTexturedFvf = 0x112;          // position, normal, one texture set
constexpr uint32_t kColouredTexturedFvf = 0x152;  // position, normal, diffuse, one texture set
constexpr uint32_t kWhite = 0xffffffffu;

// The vertex of kTexturedFvf.
struct TexturedVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
// Vertices are written through a cast onto the mesh's raw buffer, so the struct must match the
// format exactly: 8 floats of 4 bytes.
static_assert(sizeof(TexturedVertex) == 32);

// The mesh of the root frame of a just created object.
MeshData* RootMesh(int32_t object) {
  model::ObjectData* data = FindObject(object);
  return data != nullptr && data->rootFrame != nullptr ? data->rootFrame->mesh : nullptr;
}

// Creates the object, lets build write its geometry (7002 when it cannot),
// finishes it and gives it no texture; the steps every maker shares. False
// when the object was not finished.
template <typename Build>
bool MakePrimitive(int32_t object, const char* rootName, float size, Build build,
                   const char* where = __builtin_FUNCTION()) {
  // Creation comes first because it supplies the root frame and mesh that build fills. The
  // geometry has to be complete before FinishNewObject runs. Callers do their collision, texture
  // and culling calls only after true.
  if (!CreateObjectNumber(object, rootName, where)) return false;
  MeshData* mesh = RootMesh(object);
  if (mesh == nullptr || !build(mesh)) {
    SetRunTimeError(errors::kMeshNotCreated, where);
    return false;
  }
  return FinishNewObject(object, size, where);
}

// Valid only for a mesh set up with kTexturedFvf; a format with a colour has a longer vertex, and
// the fields would land in the wrong places.
TexturedVertex* Vertices(MeshData* mesh) { return reinterpret_cast<TexturedVertex*>(mesh->vertices); }

// Scales to unit length, so callers can pass a direction of any length other than zero.
void SetNormal(TexturedVertex* v, float x, float y, float z) {
  const gfx::Vector3 n = gu::Vec3Normalize({x, y, z});
  v->nx = n.x;
  v->ny = n.y;
  v->nz = n.z;
}

// Builds the side wall only, without end caps, as one strip of 30 quads. The height equals the
// diameter, 2 * r.
bool BuildCylinder(MeshData* mesh, float r) {
  // 31 columns of 2 vertices make 62, and a strip needs no indices.
  if (!model::SetupMeshData(mesh, kTexturedFvf, 62, 0)) return false;
  TexturedVertex* v = Vertices(mesh);
  for (int32_t i = 0; i <= 30; ++i) {
    // The step is a full turn divided by 30. Column 30 falls on column 0 again but needs its own
    // vertices, because u is 1 at the start and 0 at the end.
    const float a = static_cast<float>(i) * 0.20943952f;
    const float x = std::sin(a) * r, z = std::cos(a) * r;
    const float u = 1.0f - static_cast<float>(i) * 0.033333335f;
    for (int32_t k = 0; k < 2; ++k) {
      TexturedVertex& p = v[2 * i + k];
      // Top vertex first, then bottom, in every column; the strip depends on this alternation.
      p = {x, k == 0 ? r : -r, z, 0, 0, 0, u, static_cast<float>(k)};
      SetNormal(&p, x, 0.0f, z);
    }
  }
  mesh->primitiveType = gfx::D3DPT_TRIANGLESTRIP;
  mesh->drawVertexCount = 62;
  // A strip makes two triangles fewer than it has vertices: 62 - 2 = 60.
  mesh->drawPrimitiveCount = 60;
  return true;
}

// Builds the sloping side only, without a base, from 11 triangles. The apex is at y = r and the
// base at y = -r, so the height equals size.
bool BuildCone(MeshData* mesh, float size) {
  const float r = size / 2.0f;
  // 11 apex vertices and 12 base vertices make 23; 11 triangles of 3 indices make 33.
  if (!model::SetupMeshData(mesh, kTexturedFvf, 23, 33)) return false;
  const float slope = std::atan(size / r) * 57.295776f;
  // For any size other than 0, size / r is 2, so slope is about 63.4 degrees and normalY about
  // 0.295.
  const float normalY = (90.0f - slope) / 90.0f;
  TexturedVertex* v = Vertices(mesh);
  int32_t k = 0;
  for (int32_t i = 0; i <= 11; ++i) {
    const float a = static_cast<float>(i) * 0.5711987f;
    const float x = std::sin(a) * r, z = std::cos(a) * r;
    // The closing column gets exactly 0, so rounding in the multiplication cannot shift the
    // texture at the seam.
    const float u = i == 11 ? 0.0f : 1.0f - static_cast<float>(i) * 0.09090909f;
    // Each side has an apex vertex of its own, since its u and normal differ from side to side.
    // The closing column adds only a base point, which ends the pattern of two vertices per
    // column.
    if (i <= 10) {
      v[k] = {0.0f, r, 0.0f, 0, 0, 0, u, 0.0f};
      SetNormal(&v[k++], x, normalY, z);
    }
    v[k] = {x, -r, z, 0, 0, 0, u, 1.0f};
    SetNormal(&v[k++], x, normalY, z);
  }
  // Apex i, base i, base i + 1; the last apex is followed by two base points.
  for (int32_t i = 0; i <= 10; ++i) {
    const auto base = static_cast<uint16_t>(2 * i);
    mesh->indices[3 * i] = base;
    mesh->indices[3 * i + 1] = static_cast<uint16_t>(base + 1);
    // Side 0 uses vertices 0, 1 and 3. Side 10 uses 20, 21 and 22, because no apex lies between
    // the last two base points.
    mesh->indices[3 * i + 2] = static_cast<uint16_t>(i == 10 ? base + 2 : base + 3);
  }
  mesh->primitiveType = gfx::D3DPT_TRIANGLELIST;
  mesh->drawVertexCount = 23;
  mesh->drawPrimitiveCount = 11;
  return true;
}

// Destroys the object's frame tree with its meshes, lists and animation
// (whose tracks name the frames), as the record's own destruction does.
void DestroyFrameTree(model::ObjectData* object) {
  if (object->meshList != nullptr) {
    for (int32_t m = 0; m < object->meshCount; ++m) {
      bool heldByFrame = false;
      // Meshes held by a frame go with the frame tree below, so only those no frame holds are
      // deleted here; otherwise a mesh would be freed twice. The search needs the frames, so it
      // has to run before they are deleted.
      for (int32_t f = 0; f < object->frameCount && object->frameList && !heldByFrame; ++f)
        heldByFrame = object->frameList[f] != nullptr && object->frameList[f]->mesh == object->meshList[m];
      if (!heldByFrame) delete object->meshList[m];
    }
  }
  delete[] object->meshList;
  object->meshList = nullptr;
  object->meshCount = 0;
  delete object->rootFrame;
  // The record itself lives on, so each pointer and count is cleared along with what it named.
  object->rootFrame = nullptr;
  // Frees only the array of pointers; the frames themselves went with the root.
  delete[] object->frameList;
  object->frameList = nullptr;
  object->frameCount = 0;
  delete object->animationSets;
  object->animationSets = nullptr;
}

}  // namespace

void MakeObjectSphere(int32_t object, float diameter, int32_t rings, int32_t segments) {
  const float radius = diameter / 2.0f;
  if (!MakePrimitive(object, "sphere", radius, [&](MeshData* mesh) {
        return model::MakeSphereMesh(true, mesh, 0.0f, 0.0f, 0.0f, radius, rings, segments, kTexturedFvf, kWhite);
      }))
    return;
  TextureObject(object, 0);
}

void MakeObjectSphere(int32_t object, float diameter) { MakeObjectSphere(object, diameter, 12, 12); }

void MakeObjectPlane(int32_t object, float width, float height) {
  // The size handed on is the mean of the two half sides: a plane of 200 by 100 gives (100 + 50) /
  // 2 = 75.
  if (!MakePrimitive(object, "plane", (width / 2.0f + height / 2.0f) / 2.0f,
                     [&](MeshData* mesh) { return model::MakePlaneMesh(true, mesh, width / 2.0f, height / 2.0f); }))
    return;
  YRotateObject(object, 180.0f);
  SetObjectCollisionToBoxes(FindObject(object));
  TextureObject(object, 0);
  // Planes and triangles set cull mode 0; the other makers leave the mode alone.
  SetObjectCullMode(object, 0);
}

void MakeObjectPlane(int32_t object, int32_t size) {
  MakeObjectPlane(object, static_cast<float>(size), static_cast<float>(size));
}

void MakeObjectTriangle(int32_t object, float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                        float z3) {
  if (!MakePrimitive(object, "triangle", x2 - x1, [&](MeshData* mesh) {
        if (!model::SetupMeshData(mesh, kTexturedFvf, 3, 0)) return false;
        TexturedVertex* v = Vertices(mesh);
        // The normal is fixed at (0, 0, -1) and does not follow from the corners.
        v[0] = {x1, y1, z1, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
        v[1] = {x2, y2, z2, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f};
        v[2] = {x3, y3, z3, 0.0f, 0.0f, -1.0f, 1.0f, 1.0f};
        mesh->primitiveType = gfx::D3DPT_TRIANGLELIST;
        mesh->drawVertexCount = 3;
        mesh->drawPrimitiveCount = 1;
        return true;
      }))
    return;
  SetObjectCollisionToBoxes(FindObject(object));
  TextureObject(object, 0);
  SetObjectCullMode(object, 0);
}

void MakeObjectBox(int32_t object, float width, float height, float depth) {
  // The box is built around the origin, so it runs from minus to plus half of each side. Depth
  // shapes the mesh but does not enter the size passed on.
  const float w = width / 2.0f, h = height / 2.0f, d = depth / 2.0f;
  if (!MakePrimitive(object, "box", (w + h) / 2.0f, [&](MeshData* mesh) {
        return model::MakeBoxMesh(true, mesh, -w, -h, -d, w, h, d, kTexturedFvf, kWhite);
      }))
    return;
  SetObjectCollisionToBoxes(FindObject(object));
  TextureObject(object, 0);
}

void MakeObjectBox(int32_t object, float size) { MakeObjectBox(object, size, size, size); }

void MakeObjectPyramid(int32_t object, float size) {
  if (!MakePrimitive(object, "pyramid", size / 2.0f, [&](MeshData* mesh) {
        // This format carries a colour in each vertex, filled with white, so TexturedVertex does
        // not fit this mesh.
        return model::MakePyramidMesh(true, mesh, size / 2.0f, kColouredTexturedFvf, kWhite);
      }))
    return;
  SetObjectCollisionToBoxes(FindObject(object));
  TextureObject(object, 0);
}

void MakeObjectCylinder(int32_t object, float size) {
  // BuildCylinder takes a radius, while BuildCone takes the full size and halves it itself.
  if (!MakePrimitive(object, "cylinder", size, [&](MeshData* mesh) { return BuildCylinder(mesh, size / 2.0f); }))
    return;
  SetObjectCollisionToBoxes(FindObject(object));
  TextureObject(object, 0);
}

void MakeObjectCone(int32_t object, float size) {
  if (!MakePrimitive(object, "cone", size / 2.0f, [&](MeshData* mesh) { return BuildCone(mesh, size); })) return;
  TextureObject(object, 0);
}

void MakeObjectFromMesh(int32_t object, int32_t mesh, int32_t image) {
  // Checked before anything is created, so a bad mesh number does not use up the object number.
  if (!CheckMeshNumber(mesh)) return;
  const MeshData* source = FindMesh(mesh);
  const gfx::Matrix identity = gu::MatrixIdentity();
  // The identity matrix copies the vertices where they are. Unlike the box and plane makers, this
  // one does not switch collision to boxes.
  if (!MakePrimitive(object, "mesh", -1.0f,
                     [&](MeshData* target) { return model::MakeMeshFromMesh(true, target, source, &identity); }))
    return;
  TextureObject(object, image);
}

void MakeObjectFromLimb(int32_t object, int32_t sourceNumber, int32_t limb) {
  if (!CheckLimbNumber(sourceNumber, limb, true)) return;
  model::ObjectData* source = FindObject(sourceNumber);
  // An instance shows the limbs and meshes of its source.
  model::ObjectData* owner = source->instanceSource != nullptr ? source->instanceSource : source;
  // Has to come before the mesh is copied, since the copy takes the vertices as they are at that
  // moment.
  model::RestoreObjectVertices(owner);
  // Built for the numbered object and not for owner, so that an instance contributes its own turn
  // and scale.
  model::BuildObjectWorldMatrix(source, nullptr);
  model::FrameData* frame = limb < owner->frameCount && owner->frameList ? owner->frameList[limb] : nullptr;
  const MeshData* mesh = frame != nullptr ? frame->mesh : nullptr;
  // A limb without a mesh falls back to the object's first mesh, still placed by that limb's
  // matrix. The error is left for a missing frame or an object without any mesh.
  if (mesh == nullptr && owner->meshList != nullptr && owner->meshCount > 0) mesh = owner->meshList[0];
  if (mesh == nullptr || frame == nullptr) {
    SetRunTimeError(errors::kLimbNotExist);
    return;
  }
  // The limb's place in the object, turned and scaled as the object is (its
  // world matrix without the translation).
  gfx::Matrix turnAndScale = source->transform.worldMatrix;
  turnAndScale.m[3][0] = turnAndScale.m[3][1] = turnAndScale.m[3][2] = 0.0f;
  // The limb's matrix applies first, then the object's turn and scale. For an unturned object at
  // (10, 0, 0) with scale 2, a limb at (0, 5, 0) ends up at (0, 10, 0) in the new mesh.
  const gfx::Matrix matrix = gu::MatrixMultiply(frame->combinedMatrix, turnAndScale);
  if (!MakePrimitive(object, "limbmesh", -1.0f,
                     [&](MeshData* target) { return model::MakeMeshFromMesh(true, target, mesh, &matrix); }))
    return;
  TextureObject(object, 0);
  // Comes after TextureObject, which would otherwise replace the textures copied from the limb.
  if (MeshData* made = RootMesh(object)) model::CopyMeshTextures(made, mesh);
}

// Replaces everything an existing object consists of with a single mesh of the given format and
// size. The vertices and indices are left for the caller to fill in.
void MakeEmptyObjectMesh(int32_t object, uint32_t fvf, int32_t vertexCount, int32_t indexCount) {
  if (!CheckObjectNumber(object, false)) return;
  // The new mesh is made first: an object whose mesh cannot be made keeps
  // its limbs.
  auto* mesh = new (std::nothrow) MeshData();
  if (mesh == nullptr || !model::SetupMeshData(mesh, fvf, vertexCount, indexCount)) {
    // Covers both failures: deleting null does nothing when the allocation itself failed.
    delete mesh;
    SetRunTimeError(errors::kMeshNotCreated);
    return;
  }
  mesh->primitiveType = gfx::D3DPT_TRIANGLELIST;
  mesh->drawVertexCount = vertexCount;
  // Three indices make a triangle, so 36 give 12, and a remainder of one or two is not drawn.
  mesh->drawPrimitiveCount = indexCount / 3;
  model::ObjectData* data = FindObject(object);
  // The object is taken out of the shared buffers and stencil effects while its old meshes still
  // exist; the next step destroys them.
  Manager().RemoveObjectFromBuffers(data);
  Manager().ClearObjectStencilEffects(data);
  DestroyFrameTree(data);
  data->rootFrame = new model::FrameData();
  // From here the root frame holds the mesh, and it is freed with the frame tree.
  data->rootFrame->mesh = mesh;
  if (!FinishNewObject(object, 100.0f)) return;
  SetObjectCollisionToBoxes(FindObject(object));
  TextureObject(object, 0);
}

}  // namespace engine::objects
