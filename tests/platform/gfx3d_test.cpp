// The graphics device's transformed drawing and fixed-function pipeline on
// real OpenGL (Mesa, headless): pixels are read back and compared with
// values worked out by hand from Direct3D's formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/device_window.h"

namespace gfx = platform::gfx;
namespace win = platform::window;

namespace {

// With a target of 32 pixels one unit of clip space is 16 pixels: x lands at (x + 1) * 16, and y
// at (1 - y) * 16. The expected boxes in these tests come from that: -0.5 gives 8 and 0.5 gives
// 24, where the last pixel covered is 23.
constexpr int kSize = 32;

// The members must lie in the order and at the offsets the vertex format implies: the position at
// 0 and the colour at 12, 16 bytes in all. The draws pass sizeof as the stride.
struct ColourVertex {  // XYZ | DIFFUSE
  float x, y, z;
  uint32_t colour;
};
constexpr uint32_t kColourFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE;

struct NormalVertex {  // XYZ | NORMAL
  float x, y, z;
  float nx, ny, nz;
};
constexpr uint32_t kNormalFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL;

// Positions are already in pixels, so the transforms and the viewport's mapping are not applied.
// With rhw 1 nothing is divided by depth.
struct ScreenVertex {  // XYZRHW | DIFFUSE
  float x, y, z, rhw;
  uint32_t colour;
};
constexpr uint32_t kScreenFvf = gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE;

// Writes the diagonal alone and so relies on a new Matrix starting as all zeros, as
// PerspectiveFovLH does for the elements it leaves out.
gfx::Matrix Identity() {
  gfx::Matrix m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Direct3D's left-handed perspective projection.
gfx::Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
  // For row vectors, m[2][3] = 1 copies camera z into w, the divisor. With a 90 degree field, zn 1
  // and zf 3, ys is 1, m[2][2] is 1.5 and m[3][2] is -1.5: z 1 gives depth 0, z 2 gives (3 - 1.5)
  // / 2 = 0.75 and z 3 gives 1.
  gfx::Matrix m;
  const float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
  m.m[0][0] = xs;
  m.m[1][1] = ys;
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1.0f;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

class Gfx3dTest : public testsupport::DeviceWindowTest {
 protected:
  // A fatal failure inside Open returns from Open alone. The wrapper passes it on, so that no test
  // body runs without a device.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kSize, kSize)); }

  // Resets colour, depth (to the farthest, 1) and stencil (to 0) together, so that draws before it
  // do not decide what the next one shows. It covers the current viewport, which matters to tests
  // that change it.
  void Clear(uint32_t colour = 0xFF000000) {
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL, colour,
                             1.0f, 0),
              gfx::D3D_OK);
  }

  std::vector<uint32_t> Pixels() { return BackBufferPixels(kSize, kSize); }

  // Drops the alpha byte, so results compare as 0xRRGGBB. Every call reads the whole back buffer
  // again and therefore sees the draws made just before.
  uint32_t Pixel(int x, int y) { return Pixels()[y * kSize + x] & 0x00FFFFFF; }

  // Bounding box and count of the pixels of a colour.
  struct Box {
    // Starts turned inside out, so the first match sets all four edges. The edges are inclusive,
    // and a colour that is absent leaves count 0 with left 32 and right -1.
    int left = kSize, top = kSize, right = -1, bottom = -1, count = 0;
  };
  Box Find(uint32_t colour) {
    Box b;
    const std::vector<uint32_t> px = Pixels();
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // Compares without alpha and exactly. Blended or rounded colours are not found this way
        // and go through ExpectNear instead.
        if ((px[y * kSize + x] & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
        b.left = std::min(b.left, x), b.top = std::min(b.top, y), b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y), ++b.count;
      }
    }
    return b;
  }

  // A quad from (x0, y0) to (x1, y1) at depth z as a triangle list.
  void Quad(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    // Both triangles run clockwise on the screen when x0 < x1 and y0 < y1, since y1 is the upper
    // edge. They therefore survive Direct3D's default culling of counter-clockwise triangles, and
    // tests that leave the cull mode alone can use this too.
    const ColourVertex v[6] = {{x0, y1, z, colour}, {x1, y1, z, colour}, {x1, y0, z, colour},
                               {x0, y1, z, colour}, {x1, y0, z, colour}, {x0, y0, z, colour}};
    ASSERT_EQ(device_->SetFVF(kColourFvf), gfx::D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 2, v, sizeof(ColourVertex)), gfx::D3D_OK);
  }

  // Direct3D starts with lighting on. ColourVertex has no normal to light, so it is turned off and
  // the vertex colour reaches the pixel as it is.
  void Unlit() { ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_LIGHTING, 0), gfx::D3D_OK); }

  // Compares channel by channel, so an error in one cannot carry into the next as it would in the
  // packed number. The default tolerance of 1 allows for the rounding of a float to 8 bits.
  static void ExpectNear(uint32_t got, uint32_t want, int tolerance = 1) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
      EXPECT_NEAR(g, w, tolerance) << std::hex << "got 0x" << got << " want 0x" << want;
    }
  }
};

TEST_F(Gfx3dTest, TransformsMapVerticesOntoDirect3DsPixels) {
  Unlit();
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  {
    SCOPED_TRACE("identity: clip space x -0.5..0.5 covers pixel centres 8..23, y up is the screen's up");
    Clear();
    Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF00FF00);
    const Box b = Find(0x00FF00);
    EXPECT_EQ(b.count, 256);
    EXPECT_EQ(b.left, 8);
    EXPECT_EQ(b.right, 23);
    EXPECT_EQ(b.top, 8);
    EXPECT_EQ(b.bottom, 23);
    Clear();
    // The upper half in clip space, y 0 to 1, has to fill rows 0 to 15. A picture turned upside
    // down would pass the centred quad above but fail here.
    Quad(-1.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0xFF00FF00);
    const Box upper = Find(0x00FF00);
    EXPECT_EQ(upper.top, 0);
    EXPECT_EQ(upper.bottom, 15);
  }
  {
    SCOPED_TRACE("row vectors: the world translation lives in the fourth row");
    gfx::Matrix world = Identity();
    // A shift of 0.25 is 0.25 * 16 = 4 pixels, so the box 8 to 23 becomes 12 to 27. Read as column
    // vectors, the same matrix would change w instead and not simply move the quad.
    world.m[3][0] = 0.25f;
    ASSERT_EQ(device_->SetTransform(gfx::D3DTS_WORLD, &world), gfx::D3D_OK);
    gfx::Matrix back;
    ASSERT_EQ(device_->GetTransform(gfx::D3DTS_WORLD, &back), gfx::D3D_OK);
    EXPECT_EQ(std::memcmp(&back, &world, sizeof world), 0);
    Clear();
    Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF00FF00);
    const Box b = Find(0x00FF00);
    EXPECT_EQ(b.left, 12);
    EXPECT_EQ(b.right, 27);
    const gfx::Matrix identity = Identity();
    ASSERT_EQ(device_->SetTransform(gfx::D3DTS_WORLD, &identity), gfx::D3D_OK);
  }
  {
    SCOPED_TRACE("the viewport maps clip space onto its rectangle");
    Clear();  // before: a clear keeps to the viewport
    // In a viewport 16 pixels wide a clip unit is 8 pixels. From x 16, -0.5 lands at 16 + 4 = 20
    // and 0.5 at 16 + 12 = 28, so the last column is 27; the rows are 4 to 11 in the same way.
    const gfx::Viewport vp{16, 0, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), gfx::D3D_OK);
    Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF00FF00);
    const Box b = Find(0x00FF00);
    EXPECT_EQ(b.left, 20);
    EXPECT_EQ(b.right, 27);
    EXPECT_EQ(b.top, 4);
    EXPECT_EQ(b.bottom, 11);
    const gfx::Viewport all{0, 0, kSize, kSize, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&all), gfx::D3D_OK);
  }
  {
    SCOPED_TRACE("left-handed perspective: depth 0..1, nearer wins, in front of the near plane is clipped");
    // The quads below get depths 1.5 - 1.5 / z from this matrix: 0.75 at z 2, 0.9 at z 2.5 and 0.5
    // at z 1.5. At z 0.5 the result is -1.5, below the range 0 to 1, so that quad is clipped and
    // not drawn over the others.
    const gfx::Matrix proj = PerspectiveFovLH(static_cast<float>(M_PI) / 2, 1.0f, 1.0f, 3.0f);
    ASSERT_EQ(device_->SetTransform(gfx::D3DTS_PROJECTION, &proj), gfx::D3D_OK);
    Clear();
    Quad(-1.0f, -1.0f, 1.0f, 1.0f, 2.0f, 0xFFFF0000);  // x / z = +-0.5
    const Box red = Find(0xFF0000);
    EXPECT_EQ(red.left, 8);
    EXPECT_EQ(red.right, 23);
    Quad(-1.0f, -1.0f, 1.0f, 1.0f, 2.5f, 0xFF0000FF);  // behind: hidden
    EXPECT_EQ(Find(0x0000FF).count, 0);
    // The edges fall at 16 * (1 - 1/3) = 10.67 and 16 * (1 + 1/3) = 21.33, which cover the pixel
    // positions 11 to 21, 11 a side.
    Quad(-0.5f, -0.5f, 0.5f, 0.5f, 1.5f, 0xFF00FF00);  // in front: x / z = +-1/3, pixels 11..21
    EXPECT_EQ(Find(0x00FF00).count, 11 * 11);
    Quad(-0.1f, -0.1f, 0.1f, 0.1f, 0.5f, 0xFFFFFF00);  // nearer than the near plane
    EXPECT_EQ(Find(0xFFFF00).count, 0);
    const gfx::Matrix identity = Identity();
    ASSERT_EQ(device_->SetTransform(gfx::D3DTS_PROJECTION, &identity), gfx::D3D_OK);
  }
}

TEST_F(Gfx3dTest, BuffersIndicesAndDeclarationsDrawTheSameQuad) {
  Unlit();
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  // Two junk vertices first, so the base vertex matters.
  const ColourVertex vertices[6] = {{9, 9, 9, 0},
                                    {9, 9, 9, 0},
                                    {-0.5f, -0.5f, 0.5f, 0xFF00FF00},
                                    {0.5f, -0.5f, 0.5f, 0xFF00FF00},
                                    {0.5f, 0.5f, 0.5f, 0xFF00FF00},
                                    {-0.5f, 0.5f, 0.5f, 0xFF00FF00}};
  gfx::VertexBuffer* vb = nullptr;
  ASSERT_EQ(
      device_->CreateVertexBuffer(sizeof vertices, gfx::D3DUSAGE_WRITEONLY, kColourFvf, gfx::D3DPOOL_MANAGED, &vb),
      gfx::D3D_OK);
  void* p = nullptr;
  // A size of 0 locks the whole buffer, here and for the index buffers below.
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), gfx::D3D_OK);
  std::memcpy(p, vertices, sizeof vertices);
  ASSERT_EQ(vb->Unlock(), gfx::D3D_OK);
  // Both index lists name corners 0 to 3 of the quad. The base vertex 2 in the draw adds the two
  // junk vertices, so they read vertices 2 to 5.
  const uint16_t i16[6] = {0, 1, 2, 0, 2, 3};
  const uint32_t i32[6] = {0, 1, 2, 0, 2, 3};
  for (const gfx::Format format : {gfx::D3DFMT_INDEX16, gfx::D3DFMT_INDEX32}) {
    SCOPED_TRACE(format == gfx::D3DFMT_INDEX16 ? "16-bit indices" : "32-bit indices");
    const uint32_t bytes = format == gfx::D3DFMT_INDEX16 ? sizeof i16 : sizeof i32;
    gfx::IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(bytes, gfx::D3DUSAGE_WRITEONLY, format, gfx::D3DPOOL_DEFAULT, &ib),
              gfx::D3D_OK);
    gfx::IndexBufferDesc desc;
    ASSERT_EQ(ib->GetDesc(&desc), gfx::D3D_OK);
    EXPECT_EQ(desc.format, format);
    EXPECT_EQ(desc.size, bytes);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), gfx::D3D_OK);
    std::memcpy(p, format == gfx::D3DFMT_INDEX16 ? static_cast<const void*>(i16) : i32, bytes);
    ASSERT_EQ(ib->Unlock(), gfx::D3D_OK);
    ASSERT_EQ(device_->SetStreamSource(0, vb, 0, sizeof(ColourVertex)), gfx::D3D_OK);
    ASSERT_EQ(device_->SetIndices(ib), gfx::D3D_OK);
    ASSERT_EQ(device_->SetFVF(kColourFvf), gfx::D3D_OK);
    Clear();
    // After the type the arguments are base vertex 2, lowest index 0, four vertices, first index 0
    // and two triangles. The refused draws below change one or two of these at a time.
    ASSERT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), gfx::D3D_OK);
    EXPECT_EQ(Find(0x00FF00).count, 256);
    // Indices past the buffer, vertices past the stream.
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 2, 0, 4, 1, 2), gfx::D3DERR_INVALIDCALL);
    // Base 3 turns index 3 into vertex 6, one past the six in the stream. On the next line base -1
    // turns index 0 into vertex -1.
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 3, 0, 4, 0, 2), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, -1, 0, 4, 0, 2), gfx::D3DERR_INVALIDCALL);
    // Indices outside the vertices the caller declared (index 3 of three,
    // index 0 below the lowest).
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 2, 0, 3, 0, 2), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 1, 1, 4, 0, 2), gfx::D3DERR_INVALIDCALL);
    // New indices are checked again after a lock.
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), gfx::D3D_OK);
    // The last index becomes 4. With base 2 it means vertex 6, which the stream does not have, so
    // the draw that worked before must now fail: a range remembered from before the lock would let
    // it through. With base 1 and five vertices it means vertex 5, the last one, and is accepted.
    if (format == gfx::D3DFMT_INDEX16) {
      static_cast<uint16_t*>(p)[5] = 4;
    } else {
      static_cast<uint32_t*>(p)[5] = 4;
    }
    ASSERT_EQ(ib->Unlock(), gfx::D3D_OK);
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), gfx::D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->DrawIndexedPrimitive(gfx::D3DPT_TRIANGLELIST, 1, 0, 5, 0, 2), gfx::D3D_OK);
    // The device holds its own reference to the bound buffer. It is unbound first, so that the
    // Release below can be the last one and return 0.
    ASSERT_EQ(device_->SetIndices(nullptr), gfx::D3D_OK);
    EXPECT_EQ(ib->Release(), 0u);
  }
  {
    SCOPED_TRACE("from caller memory, with a declaration");
    // Describes the same layout as ColourVertex: the position at 0 and the colour at byte 12. The
    // quad must therefore come out as it does with the vertex format.
    const gfx::VertexElement elements[] = {{0, 0, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, gfx::D3DDECLTYPE_D3DCOLOR, 0, gfx::D3DDECLUSAGE_COLOR, 0},
                                           gfx::kDeclEnd};
    gfx::VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), gfx::D3D_OK);
    uint32_t count = 0;
    // A call without an array gives the number of elements. It is 3, because the end marker is
    // counted along with the two real elements, and the array below must have room for it.
    ASSERT_EQ(decl->GetDeclaration(nullptr, &count), gfx::D3D_OK);
    ASSERT_EQ(count, 3u);
    gfx::VertexElement back[3];
    ASSERT_EQ(decl->GetDeclaration(back, &count), gfx::D3D_OK);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(back[i] == elements[i]);
    ASSERT_EQ(device_->SetVertexDeclaration(decl), gfx::D3D_OK);
    // Starts at 1, so that the 0 checked below must have been written by GetFVF. While a
    // declaration without a vertex format is set there is no format to report.
    uint32_t fvf = 1;
    ASSERT_EQ(device_->GetFVF(&fvf), gfx::D3D_OK);
    EXPECT_EQ(fvf, 0u);
    // Indices count from the start of the vertex data; minIndex is the lowest.
    const uint16_t shifted[6] = {2, 3, 4, 2, 4, 5};
    Clear();
    // Lowest index 2 and four vertices declare vertices 2 to 5, which are exactly the ones the
    // indices name. No base vertex is added in this call.
    ASSERT_EQ(device_->DrawIndexedPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 2, 4, 2, shifted, gfx::D3DFMT_INDEX16, vertices,
                                              sizeof(ColourVertex)),
              gfx::D3D_OK);
    EXPECT_EQ(Find(0x00FF00).count, 256);
    // Index 5 lies past the three vertices declared from 2: only those are
    // copied, so the draw is refused.
    EXPECT_EQ(device_->SetVertexDeclaration(decl), gfx::D3D_OK);
    EXPECT_EQ(device_->DrawIndexedPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 2, 3, 2, shifted, gfx::D3DFMT_INDEX16, vertices,
                                              sizeof(ColourVertex)),
              gfx::D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->SetVertexDeclaration(nullptr), gfx::D3D_OK);
    EXPECT_EQ(decl->Release(), 0u);
    // Declarations that break the rules.
    const gfx::VertexElement twice[] = {{0, 0, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                        gfx::kDeclEnd};
    const gfx::VertexElement stream1[] = {{1, 0, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                          gfx::kDeclEnd};
    // The element starts at 250 and takes 12 bytes, so it would run to byte 262.
    const gfx::VertexElement pastEnd[] = {{0, 250, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                          gfx::kDeclEnd};
    // A full-length list without an end marker. The search for the marker has to stop at the
    // maximum length, since the vector holds nothing beyond it.
    std::vector<gfx::VertexElement> unterminated(gfx::kMaxDeclLength,
                                                 {0, 0, gfx::D3DDECLTYPE_FLOAT1, 0, gfx::D3DDECLUSAGE_TEXCOORD, 0});
    for (const gfx::VertexElement* bad :
         {twice, stream1, pastEnd, static_cast<const gfx::VertexElement*>(unterminated.data())}) {
      gfx::VertexDeclaration* d = nullptr;
      EXPECT_EQ(device_->CreateVertexDeclaration(bad, &d), gfx::D3DERR_INVALIDCALL);
      // A refused declaration leaves the caller's pointer null, so there is nothing to release.
      EXPECT_EQ(d, nullptr);
    }
  }
  {
    SCOPED_TRACE("many draws from caller memory and one larger than the ring all arrive");
    ASSERT_EQ(device_->SetFVF(kScreenFvf), gfx::D3D_OK);
    Clear();
    // Each draw sets one pixel, going along the rows. The first 32 * 32 = 1024 draws cover the
    // target and the other 976 go over it again, so one lost draw among the first 1024 can be made
    // up for only if its pixel is drawn a second time.
    for (int i = 0; i < 2000; ++i) {
      const float x = static_cast<float>(i % kSize), y = static_cast<float>((i / kSize) % kSize);
      const ScreenVertex dot{x, y, 0.5f, 1.0f, 0xFF0000FF};
      ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_POINTLIST, 1, &dot, sizeof dot), gfx::D3D_OK);
    }
    EXPECT_EQ(Find(0x0000FF).count, kSize * kSize);
    std::vector<ScreenVertex> many(300000, ScreenVertex{3, 4, 0.5f, 1.0f, 0xFF00FF00});  // 6 MB
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_POINTLIST, static_cast<uint32_t>(many.size()), many.data(),
                                       sizeof(ScreenVertex)),
              gfx::D3D_OK);
    EXPECT_EQ(Pixel(3, 4), 0x00FF00u);
  }
  // Takes the device's reference to the vertex buffer away, so that the test's own Release brings
  // the count to 0.
  ASSERT_EQ(device_->SetStreamSource(0, nullptr, 0, 0), gfx::D3D_OK);
  EXPECT_EQ(vb->Release(), 0u);
}

// A quad facing the camera (normal towards -z) filling the target at z 0.5,
// with identity transforms: camera space is clip space.
void DrawLitQuad(gfx::Device* device) {
  // The corners run clockwise on the screen, so the default culling keeps both triangles. Every
  // normal points to -z, towards the viewer, which means a light direction of +z hits the quad
  // head-on.
  const NormalVertex v[6] = {{-1, -1, 0.5f, 0, 0, -1}, {-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1},
                             {-1, -1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1},  {1, -1, 0.5f, 0, 0, -1}};
  ASSERT_EQ(device->SetFVF(kNormalFvf), gfx::D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 2, v, sizeof(NormalVertex)), gfx::D3D_OK);
}

TEST_F(Gfx3dTest, LightsFollowDirect3DsLightingFormulas) {
  gfx::Material material;
  material.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
  material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  ASSERT_EQ(device_->SetMaterial(&material), gfx::D3D_OK);
  // The corners are symmetric about the light's axis, so every pixel of the
  // Gouraud-shaded quad has the corners' colour.
  const float cornerDistance = std::sqrt(1.0f + 1.0f + 1.5f * 1.5f);  // light at (0, 0, -1)
  // The light stands 1.5 in front of the quad's plane and each corner is 1 off its axis both ways.
  // The distance is sqrt(4.25) = 2.06 and the cosine between normal and light is 1.5 / 2.06 =
  // 0.728, the same for all four.
  const float cornerNdotL = 1.5f / cornerDistance;
  struct Case {
    const char* name;
    gfx::Light light;
    uint32_t ambient;
    float expected[3];
  };
  // The direction is the way the light travels, not the way to the light: (0, 0, 1) shines along
  // +z into normals that face -z.
  auto directional = [](float dx, float dy, float dz, gfx::ColorValue c) {
    gfx::Light l;
    l.type = gfx::D3DLIGHT_DIRECTIONAL;
    l.diffuse = c;
    l.direction = {dx, dy, dz};
    return l;
  };
  gfx::Light point;
  point.type = gfx::D3DLIGHT_POINT;
  point.diffuse = {1, 1, 1, 1};
  point.position = {0, 0, -1};
  point.range = 10;
  // With the linear term alone the light is divided by the distance. A corner gets 0.8 * 0.728 /
  // 2.06 = 0.282, about 72 of 255.
  point.attenuation1 = 1;
  gfx::Light outOfRange = point;
  outOfRange.range = 2.0f;  // the corners lie 2.06 away
  gfx::Light spot = point;
  spot.type = gfx::D3DLIGHT_SPOT;
  spot.direction = {0, 0, 1};
  spot.attenuation0 = 1;
  spot.attenuation1 = 0;
  // Theta and phi are the full angles of the cones, so their halves are compared with the corner's
  // angle. That angle is acos(0.728), about 43 degrees, between the inner 30 and the outer 60.
  spot.theta = static_cast<float>(M_PI) / 3;    // inner cone 30 degrees from the axis
  spot.phi = 2 * static_cast<float>(M_PI) / 3;  // outer cone 60 degrees
  spot.falloff = 1;
  const float rho = cornerNdotL;  // the corners' angle to the axis, as a cosine
  // The falloff runs between the cosines of the two half angles: (0.728 - 0.5) / (0.866 - 0.5) =
  // 0.62. The corners therefore get 0.8 * 0.728 * 0.62 = 0.36, about 92 of 255.
  const float spotFactor = (rho - 0.5f) / (std::cos(static_cast<float>(M_PI) / 6) - 0.5f);
  // The ambient state 0x202020 as a fraction. The material's ambient colour is 1, so this is added
  // to the diffuse part whole.
  const float ambient = 32.0f / 255.0f;
  const float d45 = std::sqrt(0.5f);
  const Case cases[] = {
      {"directional head-on", directional(0, 0, 1, {1, 0.5f, 0.25f, 1}), 0, {0.8f, 0.4f, 0.2f}},
      {"directional with ambient",
       directional(0, 0, 1, {1, 0.5f, 0.25f, 1}),
       0x00202020,
       {0.8f + ambient, 0.4f + ambient, 0.2f + ambient}},
      {"directional at 45 degrees", directional(0, -d45, d45, {1, 1, 1, 1}), 0, {0.8f * d45, 0.8f * d45, 0.8f * d45}},
      {"directional from behind", directional(0, 0, -1, {1, 1, 1, 1}), 0, {0, 0, 0}},
      {"point, linear attenuation",
       point,
       0,
       {0.8f * cornerNdotL / cornerDistance, 0.8f * cornerNdotL / cornerDistance, 0.8f * cornerNdotL / cornerDistance}},
      {"point out of range", outOfRange, 0, {0, 0, 0}},
      {"spot, corners in the penumbra",
       spot,
       0,
       {0.8f * cornerNdotL * spotFactor, 0.8f * cornerNdotL * spotFactor, 0.8f * cornerNdotL * spotFactor}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(device_->SetLight(0, &c.light), gfx::D3D_OK);
    ASSERT_EQ(device_->LightEnable(0, true), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_AMBIENT, c.ambient), gfx::D3D_OK);
    // Cleared to blue and not to black: the cases that expect black then show that the quad was
    // drawn unlit, not that it was missing.
    Clear(0xFF0000FF);
    DrawLitQuad(device_);
    auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const uint32_t want = byte(c.expected[0]) << 16 | byte(c.expected[1]) << 8 | byte(c.expected[2]);
    // Two pixels away from the centre and from each other. Equal colours there confirm that the
    // light was worked out at the corners and not per pixel, where the spot and the point light
    // would vary.
    ExpectNear(Pixel(3, 5), want);
    ExpectNear(Pixel(20, 27), want);
  }
  gfx::Light back;
  ASSERT_EQ(device_->GetLight(0, &back), gfx::D3D_OK);
  // Light 0 was replaced by each case in turn, so what comes back is the light of the last case.
  EXPECT_EQ(back.type, gfx::D3DLIGHT_SPOT);
  bool on = false;
  ASSERT_EQ(device_->GetLightEnable(0, &on), gfx::D3D_OK);
  EXPECT_TRUE(on);
  {
    SCOPED_TRACE("colour vertex: the diffuse material comes from the vertex colour");
    // Back to the head-on light (1, 0.5, 0.25) without ambient, so the pixel is the diffuse source
    // times that colour.
    ASSERT_EQ(device_->SetLight(0, &cases[0].light), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_AMBIENT, 0), gfx::D3D_OK);
    struct V {
      float x, y, z, nx, ny, nz;
      uint32_t colour;
    };
    // One triangle reaching to 3 on both axes covers the whole target.
    const V v[3] = {
        {-1, -1, 0.5f, 0, 0, -1, 0xFF808080}, {-1, 3, 0.5f, 0, 0, -1, 0xFF808080}, {3, -1, 0.5f, 0, 0, -1, 0xFF808080}};
    ASSERT_EQ(device_->SetFVF(kNormalFvf | gfx::D3DFVF_DIFFUSE), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 1, v, sizeof(V)), gfx::D3D_OK);
    ExpectNear(Pixel(16, 16), 0x804020);  // 128 x (1, 0.5, 0.25)
    // The vertex colour is the default diffuse source. With the source set to the material, the
    // grey in the vertices must no longer count: 0.8 * 255 = 204 is 0xCC for red, with half and a
    // quarter of it for green and blue.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, gfx::D3DMCS_MATERIAL), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 1, v, sizeof(V)), gfx::D3D_OK);
    ExpectNear(Pixel(16, 16), 0xCC6633);  // 0.8 x (1, 0.5, 0.25)
  }
}

// Lights go by any number, and any number of them can be on; the device
// draws the eight lowest-numbered lights that are on.
TEST_F(Gfx3dTest, AnyNumberOfLightsIsOnAndTheLowestNumberedDraw) {
  gfx::Material material;
  material.diffuse = {1, 1, 1, 1};
  ASSERT_EQ(device_->SetMaterial(&material), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_AMBIENT, 0), gfx::D3D_OK);
  // Makes sure that none of the first eight lights is on, so light 100000 is the only one that can
  // colour the quad.
  for (uint32_t i = 0; i < gfx::kMaxLights; ++i) ASSERT_EQ(device_->LightEnable(i, false), gfx::D3D_OK);
  gfx::Light red;
  red.type = gfx::D3DLIGHT_DIRECTIONAL;
  red.diffuse = {1, 0, 0, 1};
  red.direction = {0, 0, 1};
  // A number far beyond the count of lights drawn: it is a name for the light and not a place
  // among the eight.
  ASSERT_EQ(device_->SetLight(100000, &red), gfx::D3D_OK);
  ASSERT_EQ(device_->LightEnable(100000, true), gfx::D3D_OK);
  Clear(0xFF0000FF);
  DrawLitQuad(device_);
  ExpectNear(Pixel(20, 27), 0xFF0000);
  gfx::Light back;
  ASSERT_EQ(device_->GetLight(100000, &back), gfx::D3D_OK);
  EXPECT_EQ(back.diffuse.r, 1.0f);
  bool on = false;
  ASSERT_EQ(device_->GetLightEnable(100000, &on), gfx::D3D_OK);
  EXPECT_TRUE(on);
  // GetLight fails for a number that was neither set nor enabled, even next to one that was.
  EXPECT_EQ(device_->GetLight(99999, &back), gfx::D3DERR_INVALIDCALL) << "never set";

  // Seven more, of lower numbers, fill what the device draws beside light
  // 100000; a ninth, of a lower number still, is on too, and light 100000
  // gives way to it until a lower one goes off.
  gfx::Light dark = red;
  // A black light adds nothing to the picture but still takes one of the eight places. The quad's
  // colour therefore tells whether red light 100000 is among those drawn.
  dark.diffuse = {0, 0, 0, 1};
  // Numbers 10 to 70, seven lights. With 100000 there are eight on, just as many as are drawn, so
  // the quad is still red.
  for (uint32_t i = 1; i < gfx::kMaxLights; ++i) {
    ASSERT_EQ(device_->SetLight(i * 10, &dark), gfx::D3D_OK);
    ASSERT_EQ(device_->LightEnable(i * 10, true), gfx::D3D_OK);
  }
  Clear(0xFF0000FF);
  DrawLitQuad(device_);
  ExpectNear(Pixel(20, 27), 0xFF0000);
  // Now nine are on. The eight lowest are 5 and 10 to 70, all black, so light 100000 is left out
  // and the quad turns black.
  ASSERT_EQ(device_->SetLight(5, &dark), gfx::D3D_OK);
  EXPECT_EQ(device_->LightEnable(5, true), gfx::D3D_OK);
  ASSERT_EQ(device_->GetLightEnable(5, &on), gfx::D3D_OK);
  EXPECT_TRUE(on);
  ASSERT_EQ(device_->GetLightEnable(100000, &on), gfx::D3D_OK);
  EXPECT_TRUE(on) << "on, though not drawn";
  // Drawn twice, so that the choice of lights is shown to hold when nothing has changed between
  // the draws.
  for (int frame = 0; frame < 2; ++frame) {
    Clear(0xFF0000FF);
    DrawLitQuad(device_);
    ExpectNear(Pixel(20, 27), 0x000000);
  }
  EXPECT_EQ(device_->LightEnable(100000, true), gfx::D3D_OK) << "already on";
  // With 5 off, light 100000 is among the eight lowest again and comes back without being set or
  // enabled anew.
  ASSERT_EQ(device_->LightEnable(5, false), gfx::D3D_OK);
  Clear(0xFF0000FF);
  DrawLitQuad(device_);
  ExpectNear(Pixel(20, 27), 0xFF0000);
  ASSERT_EQ(device_->LightEnable(100000, false), gfx::D3D_OK);
  // A light enabled without being set is Direct3D's default white light.
  for (uint32_t i = 1; i < gfx::kMaxLights; ++i) ASSERT_EQ(device_->LightEnable(i * 10, false), gfx::D3D_OK);
  // Enabling counts as making the light, so GetLight succeeds here where it failed for 99999.
  ASSERT_EQ(device_->LightEnable(4242, true), gfx::D3D_OK);
  ASSERT_EQ(device_->GetLight(4242, &back), gfx::D3D_OK);
  EXPECT_EQ(back.type, gfx::D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(back.diffuse.g, 1.0f);
  ASSERT_EQ(device_->LightEnable(4242, false), gfx::D3D_OK);
}

TEST_F(Gfx3dTest, FogBlendsTowardsItsColourByCameraDepth) {
  Unlit();
  // A white quad at camera depth 0.5 (identity transforms), black fog.
  struct Case {
    const char* name;
    uint32_t vertexMode, tableMode;
    float start, end, density;
    float factor;
  };
  // The factor is the share of the quad's own colour that is left. At depth 0.5, linear gives (end
  // - 0.5) / (end - start): 1.5 / 2 and 0.75 / 1, both 0.75. Exp gives e^-(1 * 0.5), and exp2
  // squares the product first: e^-(2 * 0.5)^2 = e^-1.
  const Case cases[] = {
      {"vertex linear", gfx::D3DFOG_LINEAR, gfx::D3DFOG_NONE, 0.0f, 2.0f, 1.0f, 0.75f},
      {"vertex exp", gfx::D3DFOG_EXP, gfx::D3DFOG_NONE, 0.0f, 1.0f, 1.0f, std::exp(-0.5f)},
      {"vertex exp2", gfx::D3DFOG_EXP2, gfx::D3DFOG_NONE, 0.0f, 1.0f, 2.0f, std::exp(-1.0f)},
      {"table linear", gfx::D3DFOG_NONE, gfx::D3DFOG_LINEAR, 0.25f, 1.25f, 1.0f, 0.75f},
  };
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_FOGENABLE, 1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_FOGCOLOR, 0xFF000000), gfx::D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Render states are 32-bit integers, and the fog's float settings go in as the bits of the
    // float. A cast would turn 0.25 into 0.
    auto bits = [](float f) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      return u;
    };
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_FOGVERTEXMODE, c.vertexMode), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_FOGTABLEMODE, c.tableMode), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_FOGSTART, bits(c.start)), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_FOGEND, bits(c.end)), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_FOGDENSITY, bits(c.density)), gfx::D3D_OK);
    Clear();
    Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
    // White fading into black fog leaves factor * 255 in each channel, so 0.75 gives 191.
    const uint32_t v = static_cast<uint32_t>(std::lround(c.factor * 255.0f));
    ExpectNear(Pixel(16, 16), v << 16 | v << 8 | v);
  }
}

TEST_F(Gfx3dTest, TextureStageOperationsCombineAsDirect3DDoes) {
  // Pre-transformed quads: diffuse 0x80 40 C0 with alpha 0x40, texture factor
  // 0x20 80 FF with alpha 0xC0, no texture.
  const uint32_t diffuse = 0x408040C0, factor = 0xC02080FF;
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_TEXTUREFACTOR, factor), gfx::D3D_OK);
  // One channel as a fraction from 0 to 1. Shifts 0, 8 and 16 pick blue, green and red, and 24
  // picks alpha.
  auto ch = [](uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; };
  // The function gives the expected channel from diffuse d, texture factor t and their alphas da
  // and ta, before clamping. It is a plain pointer, so the lambdas in the table may capture
  // nothing.
  struct Case {
    const char* name;
    uint32_t op, arg1, arg2, arg0;
    float (*f)(float d, float t, float da, float ta);
  };
  // The functions are not clamped, the comparison does that. Examples: modulate gives red 128 * 32
  // / 255 = 16; add gives blue 192 + 255, held at 255; subtract is the first argument less the
  // second, so red 32 - 128 is held at 0 and green is 128 - 64 = 64.
  const Case cases[] = {
      {"modulate", gfx::D3DTOP_MODULATE, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, 0,
       [](float d, float t, float, float) { return d * t; }},
      {"modulate 2x", gfx::D3DTOP_MODULATE2X, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, 0,
       [](float d, float t, float, float) { return 2 * d * t; }},
      {"add", gfx::D3DTOP_ADD, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, 0,
       [](float d, float t, float, float) { return d + t; }},
      {"add signed", gfx::D3DTOP_ADDSIGNED, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, 0,
       [](float d, float t, float, float) { return d + t - 0.5f; }},
      {"subtract", gfx::D3DTOP_SUBTRACT, gfx::D3DTA_TFACTOR, gfx::D3DTA_DIFFUSE, 0,
       [](float d, float t, float, float) { return t - d; }},
      {"add smooth", gfx::D3DTOP_ADDSMOOTH, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, 0,
       [](float d, float t, float, float) { return d + t - d * t; }},
      {"blend diffuse alpha", gfx::D3DTOP_BLENDDIFFUSEALPHA, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, 0,
       [](float d, float t, float da, float) { return d * da + t * (1 - da); }},
      {"blend factor alpha", gfx::D3DTOP_BLENDFACTORALPHA, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, 0,
       [](float d, float t, float, float ta) { return d * ta + t * (1 - ta); }},
      {"complement", gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TFACTOR | gfx::D3DTA_COMPLEMENT, 0, 0,
       [](float, float t, float, float) { return 1 - t; }},
      {"alpha replicate", gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE | gfx::D3DTA_ALPHAREPLICATE, 0, 0,
       [](float, float, float da, float) { return da; }},
      {"multiply add", gfx::D3DTOP_MULTIPLYADD, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, gfx::D3DTA_DIFFUSE,
       [](float d, float t, float, float) { return d + d * t; }},
      {"lerp", gfx::D3DTOP_LERP, gfx::D3DTA_DIFFUSE, gfx::D3DTA_TFACTOR, gfx::D3DTA_TFACTOR | gfx::D3DTA_ALPHAREPLICATE,
       [](float d, float t, float, float ta) { return ta * d + (1 - ta) * t; }},
  };
  const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, diffuse},
                                {kSize, 0, 0.5f, 1, diffuse},
                                {0, kSize, 0.5f, 1, diffuse},
                                {kSize, kSize, 0.5f, 1, diffuse}};
  ASSERT_EQ(device_->SetFVF(kScreenFvf), gfx::D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, c.op), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, c.arg1), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, c.arg2), gfx::D3D_OK);
    // Argument 0 is read by the operations with three arguments. Multiply-add adds it to the
    // product of the other two, and lerp uses it as the weight of argument 1.
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG0, c.arg0), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), gfx::D3D_OK);
    uint32_t want = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const float v = c.f(ch(diffuse, shift), ch(factor, shift), ch(diffuse, 24), ch(factor, 24));
      want |= static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) << shift;
    }
    ExpectNear(Pixel(16, 16), want);
  }
  {
    SCOPED_TRACE("dot product 3, then a second stage through the temporary register");
    // Dot product 3 moves each channel to the range around zero and gives 4 * sum((a - 0.5) * (b -
    // 0.5)) in all channels. Here blue makes up nearly all of it: 4 * 0.253 * 0.5, about 0.5, so
    // the second stage should leave about half of the diffuse colour, 0x402060.
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DOTPRODUCT3), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_TFACTOR), gfx::D3D_OK);
    // Sends stage 0's result to the temporary register and leaves the current value alone. Stage 1
    // can then multiply the two, which it could not if the dot product had replaced the current
    // value.
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_RESULTARG, gfx::D3DTA_TEMP), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEMP), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(1, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), gfx::D3D_OK);
    float dot = 0;
    for (int shift = 0; shift < 24; shift += 8) dot += (ch(diffuse, shift) - 0.5f) * (ch(factor, shift) - 0.5f);
    dot = std::clamp(4 * dot, 0.0f, 1.0f);
    uint32_t want = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      // Stage 1's current is still the diffuse colour: stage 0 wrote temp.
      want |= static_cast<uint32_t>(std::lround(dot * ch(diffuse, shift) * 255.0f)) << shift;
    }
    ExpectNear(Pixel(16, 16), want);
  }
}

TEST_F(Gfx3dTest, CullingClipPlanesStencilDepthBiasAndPointSprites) {
  Unlit();
  {
    SCOPED_TRACE("culling: clockwise on the screen is culled by D3DCULL_CW, both vertex kinds");
    // Clockwise on the screen: left-bottom, left-top, right-top in clip space
    // (y up) runs clockwise when seen with y down.
    const ColourVertex cw[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}};
    // Swapping the last two corners turns the winding round and keeps the same area.
    const ColourVertex ccw[3] = {cw[0], cw[2], cw[1]};
    // Pixel coordinates have y down, so top left, top right, bottom left is clockwise. The same
    // visible winding is thus tested with positions that skip the transforms.
    const ScreenVertex scw[3] = {
        {0, 0, 0.5f, 1, 0xFFFFFFFF}, {kSize, 0, 0.5f, 1, 0xFFFFFFFF}, {0, kSize, 0.5f, 1, 0xFFFFFFFF}};
    const ScreenVertex sccw[3] = {scw[0], scw[2], scw[1]};
    struct Case {
      uint32_t cull;
      bool cwDrawn, ccwDrawn;
    };
    // Each mode is tried with both vertex kinds and both windings. A sign lost in the flip from y
    // up to y down would cull the wrong winding for one of the kinds.
    for (const Case c : {Case{gfx::D3DCULL_NONE, true, true}, Case{gfx::D3DCULL_CW, false, true},
                         Case{gfx::D3DCULL_CCW, true, false}}) {
      ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, c.cull), gfx::D3D_OK);
      for (int kind = 0; kind < 2; ++kind) {
        for (int winding = 0; winding < 2; ++winding) {
          Clear();
          if (kind == 0) {
            ASSERT_EQ(device_->SetFVF(kColourFvf), gfx::D3D_OK);
            ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 1, winding ? ccw : cw, sizeof(ColourVertex)),
                      gfx::D3D_OK);
          } else {
            ASSERT_EQ(device_->SetFVF(kScreenFvf), gfx::D3D_OK);
            ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, 1, winding ? sccw : scw, sizeof(ScreenVertex)),
                      gfx::D3D_OK);
          }
          const bool want = winding ? c.ccwDrawn : c.cwDrawn;
          // Asks whether anything was drawn and not how much, since each triangle covers about
          // half of the target.
          EXPECT_EQ(Find(0xFFFFFF).count > 0, want) << "cull " << c.cull << " kind " << kind << " winding " << winding;
        }
      }
    }
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  }
  {
    SCOPED_TRACE("a clip plane in world space keeps the half where it is positive");
    gfx::Matrix world = Identity();
    world.m[3][0] = 0.5f;  // the plane x >= 0.5 cuts the moved quad at its middle
    ASSERT_EQ(device_->SetTransform(gfx::D3DTS_WORLD, &world), gfx::D3D_OK);
    // A point is kept where a*x + b*y + c*z + d >= 0, here x - 0.5 >= 0 in world space. x 0.5 is
    // pixel 24, so of the moved quad's columns 16 to 31 the right half remains.
    const float plane[4] = {1, 0, 0, -0.5f};
    ASSERT_EQ(device_->SetClipPlane(0, plane), gfx::D3D_OK);
    // The state is a bit mask, and bit 0 turns on plane 0.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CLIPPLANEENABLE, 1), gfx::D3D_OK);
    Clear();
    Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF00FF00);  // world x 0..1, screen x 16..31
    const Box b = Find(0x00FF00);
    EXPECT_EQ(b.left, 24);
    EXPECT_EQ(b.right, 31);
    float back[4];
    ASSERT_EQ(device_->GetClipPlane(0, back), gfx::D3D_OK);
    EXPECT_EQ(back[3], -0.5f);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CLIPPLANEENABLE, 0), gfx::D3D_OK);
    const gfx::Matrix identity = Identity();
    ASSERT_EQ(device_->SetTransform(gfx::D3DTS_WORLD, &identity), gfx::D3D_OK);
  }
  {
    SCOPED_TRACE("stencil counts overlapping draws and wraps past 255");
    Clear();
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILENABLE, 1), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILPASS, gfx::D3DSTENCILOP_DECR), gfx::D3D_OK);
    // With colour writes off the next three quads change the stencil alone. They all lie at depth
    // 0.5 and still pass the default depth test, which accepts an equal depth; a failed test would
    // skip the pass operation.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0), gfx::D3D_OK);
    Quad(-1, -1, 0, 1, 0.5f, 0xFFFFFFFF);  // left half: 0 - 1 wraps to 255
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILPASS, gfx::D3DSTENCILOP_INCR), gfx::D3D_OK);
    Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);  // all: left 255 + 1 wraps to 0, right 1
    Quad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);  // left 1, right 2
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0xF), gfx::D3D_OK);
    // The counts are now read and must stay as they are: without KEEP the first quad would count
    // up the pixels it matches and spoil the second comparison.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILPASS, gfx::D3DSTENCILOP_KEEP), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILFUNC, gfx::D3DCMP_EQUAL), gfx::D3D_OK);
    // Reference 1 matches the left half, which wrapped through 255 and 0, and 2 matches the right
    // half. Green on the left and red on the right show both counts.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILREF, 1), gfx::D3D_OK);
    Quad(-1, -1, 1, 1, 0.5f, 0xFF00FF00);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILREF, 2), gfx::D3D_OK);
    Quad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);
    EXPECT_EQ(Pixel(4, 16), 0x00FF00u);
    EXPECT_EQ(Pixel(28, 16), 0xFF0000u);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILENABLE, 0), gfx::D3D_OK);
  }
  {
    SCOPED_TRACE("depth bias moves a coplanar quad behind");
    Clear();
    Quad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);
    auto bits = [](float f) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      return u;
    };
    // With LESS an equal depth fails, so the nearer or farther result comes from the bias. The
    // default LESSEQUAL is set again at the end.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESS), gfx::D3D_OK);
    // The bias is in depth units and is added to the quad's depth: 0.4995 + 0.001 = 0.5005 falls
    // behind 0.5, and with the sign reversed 0.5005 - 0.001 = 0.4995 comes in front of it.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_DEPTHBIAS, bits(0.001f)), gfx::D3D_OK);
    Quad(-1, -1, 1, 1, 0.4995f, 0xFF00FF00);  // nearer by half the bias: pushed behind
    EXPECT_EQ(Pixel(16, 16), 0xFF0000u);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_DEPTHBIAS, bits(-0.001f)), gfx::D3D_OK);
    Quad(-1, -1, 1, 1, 0.5005f, 0xFF0000FF);  // farther by half the bias: pulled in front
    EXPECT_EQ(Pixel(16, 16), 0x0000FFu);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_DEPTHBIAS, 0), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL), gfx::D3D_OK);
  }
  {
    SCOPED_TRACE("point sprites cover their size in pixels");
    auto bits = [](float f) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      return u;
    };
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_POINTSPRITEENABLE, 1), gfx::D3D_OK);
    // The size is the side of a square in pixels around the point. Clip 0 is pixel position 16, so
    // size 8 covers 12 to 19 both ways, 64 pixels.
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_POINTSIZE, bits(8.0f)), gfx::D3D_OK);
    Clear();
    const ColourVertex p{0, 0, 0.5f, 0xFFFFFFFF};
    ASSERT_EQ(device_->SetFVF(kColourFvf), gfx::D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_POINTLIST, 1, &p, sizeof p), gfx::D3D_OK);
    const Box b = Find(0xFFFFFF);
    EXPECT_EQ(b.count, 64);
    EXPECT_EQ(b.left, 12);
    EXPECT_EQ(b.right, 19);
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_POINTSPRITEENABLE, 0), gfx::D3D_OK);
  }
}

// Fills a locked 32-bit rectangle with one colour.
void Fill(const gfx::LockedRect& lr, uint32_t w, uint32_t h, uint32_t colour) {
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are found by the pitch, which counts bytes and may be more than w * 4. The step is
    // therefore made on a byte pointer before the cast to pixels.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch);
    for (uint32_t x = 0; x < w; ++x) row[x] = colour;
  }
}

// The pixels of a render target, through a system-memory copy.
// The automatic depth surface is made when a draw first tests depth, holding
// what whole clears before asked for; a depth clear keeps the stencil, both
// while the stencil is known (cleared with it) and after draws wrote it.
TEST_F(Gfx3dTest, DepthMadeWhenFirstTestedHoldsEarlierClearsAndDepthClearsKeepTheStencil) {
  Unlit();
  // Three clears, each naming one part. The values given for the unnamed parts must be ignored:
  // the stencil clear passes depth 1, yet the quads below have to meet depth 0.5.
  ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, 0, 0.5f, 0), gfx::D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_STENCIL, 0, 1.0f, 7), gfx::D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESS), gfx::D3D_OK);
  // With LESS, 0.6 fails against 0.5 over the whole target and 0.4 passes on the left half. Depth
  // 1 instead of 0.5 would leave the right half red.
  Quad(-1, -1, 1, 1, 0.6f, 0xFFFF0000);  // behind depth 0.5
  Quad(-1, -1, 0, 1, 0.4f, 0xFF00FF00);  // in front, left half
  EXPECT_EQ(Pixel(4, 16), 0x00FF00u);
  EXPECT_EQ(Pixel(28, 16), 0x000000u);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL), gfx::D3D_OK);

  // Colours the pixels whose stencil equals ref. After a depth clear to 1 its quad at 0.5 passes
  // the depth test, and so does a second one at the same depth, so the stencil alone decides.
  const auto stencilShows = [&](uint32_t ref, uint32_t colour) {
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILREF, ref), gfx::D3D_OK);
    Quad(-1, -1, 1, 1, 0.5f, colour);
  };
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILENABLE, 1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILFUNC, gfx::D3DCMP_EQUAL), gfx::D3D_OK);
  // Clears depth alone, though it passes 0 for the stencil. The stencil must keep the 7 from the
  // start: reference 6 then matches nothing and 7 turns the quad blue.
  ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, 0, 1.0f, 0), gfx::D3D_OK);
  stencilShows(6, 0xFFFF0000);
  stencilShows(7, 0xFF0000FF);
  EXPECT_EQ(Pixel(16, 16), 0x0000FFu);
  // The left half counted up to 8 by a draw: the stencil is no longer one value.
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILFUNC, gfx::D3DCMP_ALWAYS), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILPASS, gfx::D3DSTENCILOP_INCR), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0), gfx::D3D_OK);
  // Goes into the left half with the count-up operation, so its stencil becomes 8 while the right
  // half keeps 7. Colour writes are off, which leaves the picture to the checks that follow.
  Quad(-1, -1, 0, 1, 0.5f, 0xFFFFFFFF);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_COLORWRITEENABLE, 0xF), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILPASS, gfx::D3DSTENCILOP_KEEP), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILFUNC, gfx::D3DCMP_EQUAL), gfx::D3D_OK);
  // The same depth clear once more, now with two stencil values on the surface. Writing back one
  // remembered value would lose the 8, and the left half would not turn green.
  ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, 0, 1.0f, 0), gfx::D3D_OK);
  stencilShows(8, 0xFF00FF00);
  stencilShows(7, 0xFFFFFF00);
  EXPECT_EQ(Pixel(4, 16), 0x00FF00u);
  EXPECT_EQ(Pixel(28, 16), 0xFFFF00u);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_STENCILENABLE, 0), gfx::D3D_OK);
}

// Copies the target into a system-memory surface of the same size and format, as
// GetRenderTargetData needs, since a render target in video memory is not locked directly. It
// assumes 4 bytes a pixel, and alpha is left for the caller to mask. The copy is released here;
// target stays the caller's.
std::vector<uint32_t> ReadBack(gfx::Device* device, gfx::Surface* target) {
  gfx::SurfaceDesc d;
  target->GetDesc(&d);
  gfx::Surface* copy = nullptr;
  EXPECT_EQ(device->CreateOffscreenPlainSurface(d.width, d.height, d.format, gfx::D3DPOOL_SYSTEMMEM, &copy),
            gfx::D3D_OK);
  EXPECT_EQ(device->GetRenderTargetData(target, copy), gfx::D3D_OK);
  gfx::LockedRect lr;
  EXPECT_EQ(copy->LockRect(&lr, nullptr, gfx::D3DLOCK_READONLY), gfx::D3D_OK);
  std::vector<uint32_t> out(d.width * d.height);
  // Rows are copied one at a time because the surface's pitch can be larger than the row, while
  // the result is packed: pixel (x, y) is at y * width + x.
  for (uint32_t y = 0; y < d.height; ++y) {
    std::memcpy(&out[y * d.width], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, d.width * 4);
  }
  copy->UnlockRect();
  copy->Release();
  return out;
}

TEST_F(Gfx3dTest, CubeMapsSampledByGeneratedCoordinatesAndRenderedIntoByFace) {
  Unlit();
  // Faces +X, -X, +Y, -Y, +Z, -Z in six colours.
  const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  gfx::CubeTexture* cube = nullptr;
  ASSERT_EQ(device_->CreateCubeTexture(4, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &cube), gfx::D3D_OK);
  for (uint32_t f = 0; f < 6; ++f) {
    gfx::LockedRect lr;
    ASSERT_EQ(cube->LockRect(f, 0, &lr, nullptr, 0), gfx::D3D_OK);
    Fill(lr, 4, 4, faces[f]);
    ASSERT_EQ(cube->UnlockRect(f, 0), gfx::D3D_OK);
  }
  ASSERT_EQ(device_->SetTexture(0, cube), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  // The last member is the index of the expected face in faces, so each case checks which of the
  // six colours was sampled.
  struct Case {
    const char* name;
    uint32_t gen;
    float nx, ny, nz;
    uint32_t face;
  };
  const Case cases[] = {
      {"camera-space normal +x", gfx::D3DTSS_TCI_CAMERASPACENORMAL, 1, 0, 0, 0},
      {"camera-space normal -y", gfx::D3DTSS_TCI_CAMERASPACENORMAL, 0, -1, 0, 3},
      {"camera-space normal -z", gfx::D3DTSS_TCI_CAMERASPACENORMAL, 0, 0, -1, 5},
      // Seen along +z, a surface facing -x reflects the view straight on: +z.
      {"reflection off a surface facing -x", gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, -1, 0, 0, 4},
      // Facing the viewer, it reflects back towards it: -z.
      {"reflection off a surface facing the viewer", gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 0, 0, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, c.gen), gfx::D3D_OK);
    // A small quad round the centre, 0.1 against a depth of 0.5. The direction from the viewer to
    // each corner stays close to +z, so the reflected coordinates do not slip over to a
    // neighbouring face.
    const float e = 0.1f;
    const NormalVertex v[4] = {{-e, -e, 0.5f, c.nx, c.ny, c.nz},
                               {-e, e, 0.5f, c.nx, c.ny, c.nz},
                               {e, -e, 0.5f, c.nx, c.ny, c.nz},
                               {e, e, 0.5f, c.nx, c.ny, c.nz}};
    // The vertices carry no texture coordinates. What picks the face is made from the normal, or
    // from the position and the normal for the reflection.
    ASSERT_EQ(device_->SetFVF(kNormalFvf), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, v, sizeof(NormalVertex)), gfx::D3D_OK);
    EXPECT_EQ(Pixel(16, 16), faces[c.face] & 0xFFFFFF);
  }
  ASSERT_EQ(device_->SetTexture(0, nullptr), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, 0), gfx::D3D_OK);
  EXPECT_EQ(cube->Release(), 0u);

  SCOPED_TRACE("rendering into one face of a render-target cube");
  gfx::CubeTexture* target = nullptr;
  ASSERT_EQ(
      device_->CreateCubeTexture(8, 1, gfx::D3DUSAGE_RENDERTARGET, gfx::D3DFMT_X8R8G8B8, gfx::D3DPOOL_DEFAULT, &target),
      gfx::D3D_OK);
  gfx::Surface* face = nullptr;
  ASSERT_EQ(target->GetCubeMapSurface(gfx::D3DCUBEMAP_FACE_POSITIVE_Y, 0, &face), gfx::D3D_OK);
  gfx::Surface* back = nullptr;
  // Keeps the back buffer to set it again at the end. GetRenderTarget adds a reference, which the
  // Release after the switch gives back.
  ASSERT_EQ(device_->GetRenderTarget(0, &back), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, face), gfx::D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), gfx::D3D_OK);
  // The clear above names the colour alone, so the depth test is off and the depths left by the
  // earlier draws cannot hide the quad.
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_ZENABLE, 0), gfx::D3D_OK);
  Quad(-1, 0, 1, 1, 0.5f, 0xFFFFFFFF);  // the upper half
  std::vector<uint32_t> px = ReadBack(device_, face);
  // The face is 8 pixels wide and the white quad fills rows 0 to 3. Row 1 is therefore white and
  // row 6 still has the clear colour.
  EXPECT_EQ(px[1 * 8 + 3] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(px[6 * 8 + 3] & 0xFFFFFF, 0x102030u);
  gfx::Surface* other = nullptr;
  ASSERT_EQ(target->GetCubeMapSurface(gfx::D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &other), gfx::D3D_OK);
  EXPECT_EQ(ReadBack(device_, other)[0] & 0xFFFFFF, 0u);  // the other faces untouched
  other->Release();
  ASSERT_EQ(device_->SetRenderTarget(0, back), gfx::D3D_OK);
  back->Release();
  face->Release();
  EXPECT_EQ(target->Release(), 0u);
}

TEST_F(Gfx3dTest, TexturesTargetsAndCopies) {
  Unlit();
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  {
    SCOPED_TRACE("render to texture, then draw with it");
    gfx::Texture* tex = nullptr;
    ASSERT_EQ(
        device_->CreateTexture(16, 16, 1, gfx::D3DUSAGE_RENDERTARGET, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_DEFAULT, &tex),
        gfx::D3D_OK);
    gfx::Surface* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), gfx::D3D_OK);
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &back), gfx::D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, level), gfx::D3D_OK);
    gfx::Viewport vp;
    // Setting a render target resets the viewport to the whole of it. The quad below relies on
    // that: with the old 32-pixel viewport its left half would fill all 16 columns.
    ASSERT_EQ(device_->GetViewport(&vp), gfx::D3D_OK);
    EXPECT_EQ(vp.width, 16u);
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0),
              gfx::D3D_OK);
    Quad(-1, -1, 0, 1, 0.5f, 0xFF00FF00);  // left half green
    // The texture must stop being the target before it is sampled. Going back also restores the
    // full viewport for the check on the back buffer.
    ASSERT_EQ(device_->SetRenderTarget(0, back), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, tex), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
    struct V {
      float x, y, z, rhw, u, v;
    };
    // The coordinates run from 0 to 1 across the target, so 16 texels are stretched over 32
    // pixels. Columns 4 and 28 read well inside the green and the red half.
    const V q[4] = {
        {0, 0, 0.5f, 1, 0, 0}, {kSize, 0, 0.5f, 1, 1, 0}, {0, kSize, 0.5f, 1, 0, 1}, {kSize, kSize, 0.5f, 1, 1, 1}};
    ASSERT_EQ(device_->SetFVF(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), gfx::D3D_OK);
    EXPECT_EQ(Pixel(4, 20), 0x00FF00u);
    EXPECT_EQ(Pixel(28, 20), 0xFF0000u);
    ASSERT_EQ(device_->SetTexture(0, nullptr), gfx::D3D_OK);
    // The surface is part of the texture and the back buffer reference came from GetRenderTarget.
    // Both go first, so that the texture's own Release gives 0.
    level->Release();
    back->Release();
    EXPECT_EQ(tex->Release(), 0u);
  }
  {
    SCOPED_TRACE("volume texture slices by the third coordinate");
    gfx::VolumeTexture* vol = nullptr;
    ASSERT_EQ(device_->CreateVolumeTexture(2, 2, 2, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &vol),
              gfx::D3D_OK);
    gfx::LockedBox box;
    ASSERT_EQ(vol->LockBox(0, &box, nullptr, 0), gfx::D3D_OK);
    for (int z = 0; z < 2; ++z) {
      for (int y = 0; y < 2; ++y) {
        // A texel row starts z slices and y rows in, and both pitches count bytes, hence the sum
        // on a byte pointer.
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.bits) + z * box.slicePitch + y * box.rowPitch);
        row[0] = row[1] = z == 0 ? 0xFF112233 : 0xFF445566;
      }
    }
    ASSERT_EQ(vol->UnlockBox(0), gfx::D3D_OK);
    gfx::VolumeDesc vd;
    ASSERT_EQ(vol->GetLevelDesc(0, &vd), gfx::D3D_OK);
    EXPECT_EQ(vd.depth, 2u);
    // The box runs from front 1 to back 3, but the texture has two slices. It is refused as a
    // whole, not cut down to the slice that exists.
    const gfx::Box outside{0, 0, 2, 2, 1, 3};
    EXPECT_EQ(vol->LockBox(0, &box, &outside, 0), gfx::D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->SetTexture(0, vol), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
    struct V {
      float x, y, z, rhw, u, v, w;
    };
    ASSERT_EQ(device_->SetFVF(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1 | (1u << 16)), gfx::D3D_OK);  // 3 coordinates
    // With two slices, 0.25 and 0.75 are the centres of the first and the second, so filtering
    // would not mix the two colours.
    for (const float w : {0.25f, 0.75f}) {
      const V q[4] = {{0, 0, 0.5f, 1, 0.5f, 0.5f, w},
                      {kSize, 0, 0.5f, 1, 0.5f, 0.5f, w},
                      {0, kSize, 0.5f, 1, 0.5f, 0.5f, w},
                      {kSize, kSize, 0.5f, 1, 0.5f, 0.5f, w}};
      Clear();
      ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), gfx::D3D_OK);
      EXPECT_EQ(Pixel(16, 16), w < 0.5f ? 0x112233u : 0x445566u);
    }
    ASSERT_EQ(device_->SetTexture(0, nullptr), gfx::D3D_OK);
    EXPECT_EQ(vol->Release(), 0u);
  }
  {
    SCOPED_TRACE("ColorFill and StretchRect into sub-rectangles; a second render target is cleared too");
    gfx::Surface* a = nullptr;
    gfx::Surface* b = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, gfx::D3DFMT_X8R8G8B8, 0, 0, false, &a), gfx::D3D_OK);
    ASSERT_EQ(device_->CreateRenderTarget(8, 8, gfx::D3DFMT_X8R8G8B8, 0, 0, false, &b), gfx::D3D_OK);
    ASSERT_EQ(device_->ColorFill(a, nullptr, 0xFF0000FF), gfx::D3D_OK);
    const gfx::Rect corner{0, 0, 2, 2};
    ASSERT_EQ(device_->ColorFill(a, &corner, 0xFFFFFFFF), gfx::D3D_OK);
    // One pixel past the 8 by 8 surface. As with the box above, the call is refused and not
    // clipped.
    const gfx::Rect outside{6, 6, 9, 9};
    EXPECT_EQ(device_->ColorFill(a, &outside, 0), gfx::D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->ColorFill(b, nullptr, 0xFF000000), gfx::D3D_OK);
    const gfx::Rect to{4, 4, 8, 8};
    ASSERT_EQ(device_->StretchRect(a, &corner, b, &to, gfx::D3DTEXF_POINT), gfx::D3D_OK);  // 2x2 to 4x4
    std::vector<uint32_t> px = ReadBack(device_, b);
    // Rectangles leave out their right and bottom edge, so the copy fills 4 to 7 both ways. (3, 3)
    // just outside stays black, while the first and the last pixel inside are white.
    EXPECT_EQ(px[3 * 8 + 3] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[4 * 8 + 4] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[7 * 8 + 7] & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_EQ(device_->SetRenderTarget(1, b), gfx::D3D_OK);
    gfx::Surface* got = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(1, &got), gfx::D3D_OK);
    // The very surface that was set comes back, with one more reference, which is released at
    // once.
    EXPECT_EQ(got, b);
    got->Release();
    // No draw is needed: one clear has to reach the second target as well as the first.
    ASSERT_EQ(device_->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), gfx::D3D_OK);
    EXPECT_EQ(ReadBack(device_, b)[0] & 0xFFFFFF, 0x00FF00u);
    ASSERT_EQ(device_->SetRenderTarget(1, nullptr), gfx::D3D_OK);
    EXPECT_EQ(device_->GetRenderTarget(1, &got), gfx::D3DERR_NOTFOUND);
    a->Release();
    b->Release();
  }
  {
    SCOPED_TRACE("depth formats: checked as depth, colour formats refused cleanly");
    for (const gfx::Format f : {gfx::D3DFMT_D24S8, gfx::D3DFMT_D24X8, gfx::D3DFMT_D16, gfx::D3DFMT_D32}) {
      EXPECT_EQ(d3d_->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, gfx::D3DUSAGE_DEPTHSTENCIL,
                                        gfx::D3DRTYPE_SURFACE, f),
                gfx::D3D_OK);
      EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_A8R8G8B8, f),
                gfx::D3D_OK);
      gfx::Surface* z = nullptr;
      ASSERT_EQ(device_->CreateDepthStencilSurface(16, 16, f, 0, 0, false, &z), gfx::D3D_OK);
      ASSERT_EQ(device_->SetDepthStencilSurface(z), gfx::D3D_OK);
      // Released while still set. The device holds its own reference until the next surface, or
      // the null after the loop, takes its place.
      z->Release();
    }
    ASSERT_EQ(device_->SetDepthStencilSurface(nullptr), gfx::D3D_OK);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, gfx::D3DUSAGE_DEPTHSTENCIL,
                                      gfx::D3DRTYPE_SURFACE, gfx::D3DFMT_A8R8G8B8),
              gfx::D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->CheckDepthStencilMatch(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_A8R8G8B8,
                                           gfx::D3DFMT_X8R8G8B8),
              gfx::D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, gfx::D3DDEVTYPE_HAL, gfx::D3DFMT_X8R8G8B8, 0, gfx::D3DRTYPE_CUBETEXTURE,
                                      gfx::D3DFMT_A8R8G8B8),
              gfx::D3D_OK);
  }
}

TEST_F(Gfx3dTest, CapsDescribeWhatTheDeviceDoes) {
  gfx::Caps caps;
  ASSERT_EQ(device_->GetDeviceCaps(&caps), gfx::D3D_OK);
  EXPECT_EQ(caps.maxActiveLights, 8u);
  EXPECT_EQ(caps.maxUserClipPlanes, 8u);
  EXPECT_EQ(caps.maxTextureBlendStages, 8u);
  EXPECT_NE(caps.textureCaps & gfx::D3DPTEXTURECAPS_CUBEMAP, 0u);
  EXPECT_NE(caps.textureCaps & gfx::D3DPTEXTURECAPS_VOLUMEMAP, 0u);
  EXPECT_NE(caps.devCaps & gfx::D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
  EXPECT_EQ(caps.stencilCaps & 0xC7u, 0xC7u);
  EXPECT_GT(caps.maxVolumeExtent, 0u);
  // Shader model 3 in both halves, with the vertex half's 256 registers.
  EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0300u);
  EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0300u);
  EXPECT_EQ(caps.maxVertexShaderConst, 256u);
  // A pool the engine sizes by the vertex index limit can be made, and with
  // 32-bit indices it is reachable.
  gfx::VertexBuffer* pool = nullptr;
  // Asks for 32 bytes for every index the caps allow. A limit set higher than a buffer can really
  // be made would fail here.
  ASSERT_EQ(
      device_->CreateVertexBuffer(caps.maxVertexIndex * 32, gfx::D3DUSAGE_WRITEONLY, 0, gfx::D3DPOOL_DEFAULT, &pool),
      gfx::D3D_OK);
  pool->Release();
  // Past 0xFFFF a 16-bit index cannot name the vertex, so this limit makes sense with 32-bit
  // indices.
  EXPECT_GT(caps.maxVertexIndex, 0xFFFFu);
}

// Records a failure with the assembler's errors and the text, and then returns whatever tokens
// there are. A fatal assertion cannot be used here, because the function returns a value; callers
// check for empty where it matters.
std::vector<uint32_t> Assemble(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string errors;
  EXPECT_TRUE(gfx::AssembleShader(text.data(), text.size(), &tokens, &errors)) << errors << "\n" << text;
  return tokens;
}

TEST_F(Gfx3dTest, ShadersFromAssemblyTextDrawWithTheirConstants) {
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  // A vertex shader that transforms by c0..c3, takes the colour from c4
  // times the vertex colour and passes a texture coordinate; a pixel shader
  // that samples two textures and mixes their channels (tab-separated, as
  // the engine stores its built-in texts).
  const std::vector<uint32_t> vsTokens = Assemble(
      "vs_1_1\n"
      "dcl_position v0\n"
      "dcl_color v1\n"
      "dcl_texcoord0 v2\n"
      "m4x4 oPos, v0, c0\n"
      "mul oD0, v1, c4\n"
      "mov oT0, v2 // coordinates as they are\n");
  const std::vector<uint32_t> psTokens = Assemble(
      "ps_2_0\tdcl t0.xy\tdcl_2d s0\tdcl_2d s1\ttexld r0, t0, s0\ttexld r1, t0, s1\t"
      "mov r2.x, r0.x\tmov r2.y, r1.y\tmov r2.z, r1.z\tmov r2.w, r0.w\tmov oC0, r2");
  ASSERT_FALSE(vsTokens.empty());
  ASSERT_FALSE(psTokens.empty());
  gfx::VertexShader* vs = nullptr;
  gfx::PixelShader* ps = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(vsTokens.data(), vsTokens.size(), &vs), gfx::D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(psTokens.data(), psTokens.size(), &ps), gfx::D3D_OK);
  // The wrong kind is refused.
  gfx::PixelShader* wrong = nullptr;
  // The first token names the kind and version of a shader, so tokens of a vertex shader are
  // recognised and refused here.
  EXPECT_EQ(device_->CreatePixelShader(vsTokens.data(), vsTokens.size(), &wrong), gfx::D3DERR_INVALIDCALL);

  gfx::Texture* a = nullptr;
  gfx::Texture* b = nullptr;
  // The two colours differ in every channel that the pixel shader mixes, so a swap of the textures
  // would show. The first has alpha 0x80, which the cmp case further down needs above zero.
  for (auto [tex, colour] : {std::pair{&a, 0x80FF4020u}, std::pair{&b, 0xFF10C0E0u}}) {
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, tex), gfx::D3D_OK);
    gfx::LockedRect lr;
    ASSERT_EQ((*tex)->LockRect(0, &lr, nullptr, 0), gfx::D3D_OK);
    Fill(lr, 2, 2, colour);
    ASSERT_EQ((*tex)->UnlockRect(0), gfx::D3D_OK);
  }
  ASSERT_EQ(device_->SetTexture(0, a), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTexture(1, b), gfx::D3D_OK);
  // The transform as constants: a row-vector matrix, transposed into the
  // rows m4x4 takes: x scaled by 0.5.
  const float transform[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Four registers, c0 to c3. m4x4 makes each output component from the dot product of the
  // position with one of them, so the 0.5 in c0 halves x.
  ASSERT_EQ(device_->SetVertexShaderConstantF(0, transform, 4), gfx::D3D_OK);
  // Halves green: a white vertex gives 0xFF80FF, the colour the first case searches for.
  const float tint[4] = {1, 0.5f, 1, 1};
  ASSERT_EQ(device_->SetVertexShaderConstantF(4, tint, 1), gfx::D3D_OK);
  float back[4];
  ASSERT_EQ(device_->GetVertexShaderConstantF(4, back, 1), gfx::D3D_OK);
  EXPECT_EQ(back[1], 0.5f);
  // There are 256 registers, 0 to 255, so two starting at 255 run one past the end.
  EXPECT_EQ(device_->SetVertexShaderConstantF(255, transform, 2), gfx::D3DERR_INVALIDCALL);
  const gfx::VertexElement elements[] = {{0, 0, gfx::D3DDECLTYPE_FLOAT3, 0, gfx::D3DDECLUSAGE_POSITION, 0},
                                         {0, 12, gfx::D3DDECLTYPE_D3DCOLOR, 0, gfx::D3DDECLUSAGE_COLOR, 0},
                                         {0, 16, gfx::D3DDECLTYPE_FLOAT2, 0, gfx::D3DDECLUSAGE_TEXCOORD, 0},
                                         gfx::kDeclEnd};
  gfx::VertexDeclaration* decl = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), gfx::D3D_OK);
  ASSERT_EQ(device_->SetVertexDeclaration(decl), gfx::D3D_OK);
  struct V {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  const V quad[4] = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 1},
                     {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                     {1, -1, 0.5f, 0xFFFFFFFF, 1, 1},
                     {1, 1, 0.5f, 0xFFFFFFFF, 1, 0}};
  {
    SCOPED_TRACE("vertex shader with the fixed-function pixel stages");
    ASSERT_EQ(device_->SetVertexShader(vs), gfx::D3D_OK);
    // Texture 0 is taken off and the stage picks the diffuse colour, so the pixel shows what the
    // vertex shader wrote to oD0. The texture is put back for the next case.
    ASSERT_EQ(device_->SetTexture(0, nullptr), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
    ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), gfx::D3D_OK);
    const Box box = Find(0xFF80FF);
    EXPECT_EQ(box.left, 8);  // x halved by the constants
    EXPECT_EQ(box.right, 23);
    EXPECT_EQ(box.top, 0);
    ASSERT_EQ(device_->SetTexture(0, a), gfx::D3D_OK);
  }
  {
    SCOPED_TRACE("vertex and pixel shader together");
    ASSERT_EQ(device_->SetPixelShader(ps), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), gfx::D3D_OK);
    // The pixel shader takes x from the first texture and y and z from the second: 0xFF from
    // 0xFF4020, and 0xC0 and 0xE0 from 0x10C0E0.
    EXPECT_EQ(Pixel(16, 16), 0xFFC0E0u);  // red of A, green and blue of B
  }
  {
    SCOPED_TRACE("pixel shader with fixed-function vertices: constants and cmp");
    // cmp takes its second operand where the first is zero or more, and otherwise the third. Alpha
    // 0x80 negated is below zero, so the pixel must be c0, set from outside, and not the 0.25 of
    // the constant the shader defines itself.
    const std::vector<uint32_t> grey = Assemble(
        "ps_2_0\n def c1, 0.25, 0.5, 0.75, 1\n dcl t0.xy\n dcl_2d s0\n texld r0, t0, s0\n"
        "cmp r1, -r0.w, c1.x, c0\n mov oC0, r1\n");
    gfx::PixelShader* ps2 = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(grey.data(), grey.size(), &ps2), gfx::D3D_OK);
    ASSERT_EQ(device_->SetVertexShader(nullptr), gfx::D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(ps2), gfx::D3D_OK);
    const float c0[4] = {0, 1, 0, 1};
    ASSERT_EQ(device_->SetPixelShaderConstantF(0, c0, 1), gfx::D3D_OK);
    // The fixed-function vertex stage is back in use, with its lighting; the vertices have no
    // normals, so it is turned off.
    Unlit();
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), gfx::D3D_OK);
    EXPECT_EQ(Pixel(16, 16), 0x00FF00u);  // -alpha < 0: the constant c0
    ASSERT_EQ(device_->SetPixelShader(nullptr), gfx::D3D_OK);
    ps2->Release();
  }
  ASSERT_EQ(device_->SetTexture(0, nullptr), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTexture(1, nullptr), gfx::D3D_OK);
  // The device lets go of the declaration, and the shaders were unbound above. The Releases below
  // then return 0, which shows that no reference was left behind.
  ASSERT_EQ(device_->SetVertexDeclaration(nullptr), gfx::D3D_OK);
  gfx::PixelShader* bound = nullptr;
  ASSERT_EQ(device_->GetPixelShader(&bound), gfx::D3D_OK);
  EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(decl->Release(), 0u);
  EXPECT_EQ(vs->Release(), 0u);
  EXPECT_EQ(ps->Release(), 0u);
  a->Release();
  b->Release();
}

// A shader that goes takes the programs the device linked with it: shaders
// made, drawn with and released cycle after cycle (pixel shaders beside a
// vertex shader that stays, and pairs released in either order) leave the
// device's count of programs where the first cycle left it.
TEST_F(Gfx3dTest, ShadersTakeTheProgramsMadeWithThemAlong) {
  const std::vector<uint32_t> green = Assemble("ps_1_1\ndef c0, 0, 1, 0, 1\nmov r0, c0\n");
  const std::vector<uint32_t> pass = Assemble("vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n");
  const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {kSize, 0, 0.5f, 1, 0xFFFFFFFF},
                                {0, kSize, 0.5f, 1, 0xFFFFFFFF}, {kSize, kSize, 0.5f, 1, 0xFFFFFFFF}};
  ASSERT_EQ(device_->SetFVF(kScreenFvf), gfx::D3D_OK);
  gfx::VertexShader* kept = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(pass.data(), pass.size(), &kept), gfx::D3D_OK);
  // Binds a pair, draws and unbinds both. After this the device holds no reference to the shaders,
  // so the Release in cycle is the last one; null stands for the fixed-function half.
  const auto draw = [&](gfx::VertexShader* vs, gfx::PixelShader* ps) {
    ASSERT_EQ(device_->SetVertexShader(vs), gfx::D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(ps), gfx::D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), gfx::D3D_OK);
    ASSERT_EQ(device_->SetVertexShader(nullptr), gfx::D3D_OK);
    ASSERT_EQ(device_->SetPixelShader(nullptr), gfx::D3D_OK);
  };
  // The count may not be zero at this point, so the checks work with differences from it.
  const uint32_t before = gfx::CountLiveObjects().programs;
  uint32_t linked = 0;  // by the first cycle's draws
  const auto cycle = [&](int i) {
    gfx::PixelShader* ps = nullptr;
    gfx::VertexShader* vs = nullptr;
    ASSERT_EQ(device_->CreatePixelShader(green.data(), green.size(), &ps), gfx::D3D_OK);
    ASSERT_EQ(device_->CreateVertexShader(pass.data(), pass.size(), &vs), gfx::D3D_OK);
    // The four draws use four different pairs: fixed with ps, kept with ps, vs with ps, and vs
    // with fixed. Each pair needs a program of its own, hence the 4 expected of the first cycle.
    draw(nullptr, ps);  // with the fixed-function vertices
    draw(kept, ps);     // beside the shader that stays
    draw(vs, ps);       // a pair of its own
    draw(vs, nullptr);
    if (i == 0) linked = gfx::CountLiveObjects().programs - before;
    // Even cycles release the pixel shader first and odd ones the vertex shader. A program shared
    // by the pair has to go with whichever goes first, and must not be taken away twice.
    if (i % 2 == 0) {
      EXPECT_EQ(ps->Release(), 0u);
      EXPECT_EQ(vs->Release(), 0u);
    } else {
      EXPECT_EQ(vs->Release(), 0u);
      EXPECT_EQ(ps->Release(), 0u);
    }
  };
  cycle(0);
  EXPECT_EQ(linked, 4u) << "one program for each pair of shaders drawn";
  const uint32_t after = gfx::CountLiveObjects().programs;
  for (int i = 1; i <= 10; ++i) cycle(i);
  // One program left in each cycle would show up here as 10. The comparison with before then makes
  // sure that the first cycle left nothing either, though kept is still alive.
  EXPECT_EQ(gfx::CountLiveObjects().programs, after) << "programs left by 10 cycles";
  EXPECT_EQ(after, before) << "the first cycle's programs went with its shaders";
  EXPECT_EQ(Find(0x00FF00).count, kSize * kSize) << "the shaders drew";
  EXPECT_EQ(kept->Release(), 0u);
}

// The forms of the DirectX 8 assemblers: constants in brackets, the
// partial-precision results of vs_1_1 expp and logp, and the result
// modifiers of ps_1_x.
TEST_F(Gfx3dTest, ShaderAssemblyOfTheFirstVersionsKeepsItsForms) {
  // The tokens are compared and not the pictures: both spellings must assemble to the same stream.
  EXPECT_EQ(Assemble("vs_1_1\ndcl_position v0\nmov oPos, c[4]\n"),
            Assemble("vs_1_1\ndcl_position v0\nmov oPos, c4\n"));
  Unlit();
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE), gfx::D3D_OK);
  const float quad[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
  // Assembles, draws and reads back the centre pixel in one go. Without pixel shader text the
  // texture stage set above passes oD0 through, so a vertex result can be read as a colour.
  const auto draw = [&](const std::string& vsText, const std::string& psText) -> uint32_t {
    const std::vector<uint32_t> vsTokens = Assemble(vsText);
    gfx::VertexShader* vs = nullptr;
    gfx::PixelShader* ps = nullptr;
    // A value that is no expected colour of any case, so a shader that could not be made fails the
    // comparison.
    if (device_->CreateVertexShader(vsTokens.data(), vsTokens.size(), &vs) != gfx::D3D_OK) return 0xDEAD;
    if (!psText.empty()) {
      const std::vector<uint32_t> psTokens = Assemble(psText);
      if (device_->CreatePixelShader(psTokens.data(), psTokens.size(), &ps) != gfx::D3D_OK) return 0xDEAD;
    }
    device_->SetVertexShader(vs);
    device_->SetPixelShader(ps);
    device_->SetFVF(gfx::D3DFVF_XYZ);
    Clear();
    device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    // The shaders were unbound two lines earlier, so they can be released before the pixel is
    // read; the picture is already drawn.
    vs->Release();
    if (ps) ps->Release();
    return Pixel(16, 16);
  };
  const std::string head = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
  struct Case {
    const char* what;
    std::string vs, ps;
    uint32_t want;
  };
  // The constants bring each result into 0 to 1, where a pixel can show it: 2 * 0.25 = 0.5 is
  // 0x80, 1 * 0.25 is 0x40 and 1.5 * 0.25 = 0.375 is 0x60. The modifiers all end at 0.5: 0.25 * 2,
  // 0.125 * 4 and 1 / 2.
  const Case cases[] = {
      // expp of 1.5: y is the fraction 0.5 (exp2 would give 2.83).
      {"expp y", head + "def c0, 1.5, 0, 0, 0\nexpp r0, c0.x\nmov oD0, r0.yyyy\n", "", 0x808080},
      // expp x is 2 to the whole part: 2 x 0.25.
      {"expp x", head + "def c0, 1.5, 0.25, 0, 0\nexpp r0, c0.x\nmul oD0, r0.xxxx, c0.y\n", "", 0x808080},
      // logp of 3: x is the exponent 1 (log2 would give 1.58), y the mantissa 1.5.
      {"logp x", head + "def c0, 3, 0.25, 0, 0\nlogp r0, c0.x\nmul oD0, r0.xxxx, c0.y\n", "", 0x404040},
      {"logp y", head + "def c0, 3, 0.25, 0, 0\nlogp r0, c0.x\nmul oD0, r0.yyyy, c0.y\n", "", 0x606060},
      {"_x2", head, "ps_1_1\ndef c0, 0.25, 0.25, 0.25, 1\nmov_x2 r0, c0\n", 0x808080},
      {"_x4", head, "ps_1_1\ndef c0, 0.125, 0.125, 0.125, 1\nmov_x4 r0, c0\n", 0x808080},
      {"_d2", head, "ps_1_1\ndef c0, 1, 1, 1, 1\nmov_d2 r0, c0\n", 0x808080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNear(draw(c.vs, c.ps), c.want);
  }
}

TEST_F(Gfx3dTest, BadShaderTextAndTokensGiveErrorsNotCrashes) {
  struct TextCase {
    const char* text;
    const char* error;  // part of the error text
  };
  // Each text has one mistake, and the error must contain the given words. It is therefore refused
  // for that reason and not for another one.
  const TextCase texts[] = {
      {"", "version"},
      {"ps_9_0\nmov oC0, r0", "version"},
      {"ps_2_0\nfrobnicate r0, r1", "unknown instruction"},
      {"ps_2_0\nmov r0, q7", "unknown register"},
      {"ps_2_0\nmov r0.zx, r1", "order"},
      {"ps_2_0\nmov r0, r99", "out of range"},
      {"vs_1_1\nmov r0, c[a0.x + ]", "relative"},
      {"ps_2_0\nmov r0,", "missing operand"},
      {"ps_2_0\ndef c0, 1, 2, x, 4", "bad number"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.text);
    std::vector<uint32_t> tokens;
    std::string errors;
    EXPECT_FALSE(gfx::AssembleShader(c.text, std::strlen(c.text), &tokens, &errors));
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
  }
  const std::vector<uint32_t> good = Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
  ASSERT_GE(good.size(), 4u);
  std::vector<std::vector<uint32_t>> streams;
  // The good stream cut off after 0, 1, 2 and so on tokens, up to one short of the whole. Each cut
  // must be noticed from the size passed in, without reading on to find the end token.
  for (size_t n = 0; n < good.size(); ++n) streams.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  std::vector<uint32_t> longLength = good;
  // Token 1 is the first instruction after the version. The added bits raise its length beyond the
  // tokens that follow.
  longLength[1] |= 0x0F000000u;  // an instruction longer than the stream
  streams.push_back(longLength);
  std::vector<uint32_t> comment = {0xFFFE0200u, 0x7FFFFFFEu, 0x0000FFFFu};  // comment past the end
  streams.push_back(comment);
  std::vector<uint32_t> relative = Assemble("vs_2_0\ndcl_position v0\nmov oPos, c[a0.x + 3]\n");
  // The last token ends the stream, so the one before it is the address register of c[a0.x + 3]. A
  // register of another kind in its place must be refused.
  relative[relative.size() - 2] = 0x80000000u;  // the address token replaced by a temp register
  streams.push_back(relative);
  for (const auto& s : streams) {
    gfx::VertexShader* vs = nullptr;
    EXPECT_EQ(device_->CreateVertexShader(s.data(), s.size(), &vs), gfx::D3DERR_INVALIDCALL) << s.size();
    EXPECT_EQ(vs, nullptr);
  }
  gfx::VertexShader* vs = nullptr;
  // The undamaged stream is still accepted, so the refusals above came from the damage.
  ASSERT_EQ(device_->CreateVertexShader(good.data(), good.size(), &vs), gfx::D3D_OK);
  vs->Release();
}

TEST_F(Gfx3dTest, VertexBlendingMixesTheWorldMatricesByTheWeights) {
  Unlit();
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE), gfx::D3D_OK);
  // Three worlds: a half to the left, a half to the right, a half up.
  gfx::Matrix worlds[3] = {Identity(), Identity(), Identity()};
  worlds[0].m[3][0] = -0.5f;
  worlds[1].m[3][0] = 0.5f;
  worlds[2].m[3][1] = 0.5f;
  // The blending matrices are numbered world transforms, and number 0 is the ordinary world
  // matrix. That is why the case with blending off lands where the first world puts it.
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(device_->SetTransform(gfx::D3DTS_WORLDMATRIX(i), &worlds[i]), gfx::D3D_OK);
  }
  gfx::Matrix back;
  ASSERT_EQ(device_->GetTransform(gfx::D3DTS_WORLDMATRIX(1), &back), gfx::D3D_OK);
  EXPECT_EQ(back.m[3][0], 0.5f);
  gfx::Caps caps;
  ASSERT_EQ(device_->GetDeviceCaps(&caps), gfx::D3D_OK);
  EXPECT_EQ(caps.maxVertexBlendMatrices, 4u);

  // A quad of 4 x 4 pixels at the centre (16 pixels a unit), moved by
  // w0 * world0 + w1 * world1 + (1 - w0 - w1) * world2.
  struct V {
    float x, y, z, w0, w1;
    uint32_t colour;
  };
  const uint32_t fvf = gfx::D3DFVF_XYZB2 | gfx::D3DFVF_DIFFUSE;
  // The half side of 0.125 is 2 pixels, so the unmoved quad starts at 14 both ways, and a move of
  // 0.5 is 8 pixels. The vertices carry two weights in every case, whatever number of them the
  // blend state uses.
  auto draw = [&](uint32_t blend, float w0, float w1) {
    const float h = 0.125f;
    const V quad[4] = {{-h, -h, 0.5f, w0, w1, 0xFFFFFFFF},
                       {-h, h, 0.5f, w0, w1, 0xFFFFFFFF},
                       {h, -h, 0.5f, w0, w1, 0xFFFFFFFF},
                       {h, h, 0.5f, w0, w1, 0xFFFFFFFF}};
    EXPECT_EQ(device_->SetRenderState(gfx::D3DRS_VERTEXBLEND, blend), gfx::D3D_OK);
    EXPECT_EQ(device_->SetFVF(fvf), gfx::D3D_OK);
    Clear();
    EXPECT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), gfx::D3D_OK);
    return Find(0xFFFFFF);
  };
  struct Case {
    uint32_t blend;
    float w0, w1;
    int left, top;  // where the quad lands
  };
  // With n weights used, matrix n gets what is left to make 1. One weight of 0 puts all on the
  // second world (14 + 8 = 22) and ignores the 0.7. Weights 0 and 0.5 with two used are half right
  // and half up: 14 + 4 = 18 and 14 - 4 = 10. Equal shares of left and right cancel out at 14.
  const Case cases[] = {
      {gfx::D3DVBF_DISABLE, 0.0f, 0.0f, 6, 14},  // the world matrix alone
      {gfx::D3DVBF_1WEIGHTS, 1.0f, 0.0f, 6, 14},
      {gfx::D3DVBF_1WEIGHTS, 0.0f, 0.7f, 22, 14},  // one weight: the second world gets the rest
      {gfx::D3DVBF_1WEIGHTS, 0.5f, 0.0f, 14, 14},
      {gfx::D3DVBF_2WEIGHTS, 0.0f, 0.0f, 14, 6},  // all on the third world
      {gfx::D3DVBF_2WEIGHTS, 0.5f, 0.5f, 14, 14},
      {gfx::D3DVBF_2WEIGHTS, 0.0f, 0.5f, 18, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blend " << c.blend << " weights " << c.w0 << ", " << c.w1);
    const Box box = draw(c.blend, c.w0, c.w1);
    EXPECT_EQ(box.count, 16);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
  }
  // Lit, the normals turn with the blended worlds: the first world turns
  // the square a quarter about z (into itself), so its +x normal faces +y,
  // where the light comes from; the second leaves it.
  gfx::Matrix turn = Identity();
  // For row vectors (1, 0) times this matrix is (0, 1), so +x turns to +y.
  turn.m[0][0] = 0, turn.m[0][1] = 1, turn.m[1][0] = -1, turn.m[1][1] = 0;
  ASSERT_EQ(device_->SetTransform(gfx::D3DTS_WORLDMATRIX(0), &turn), gfx::D3D_OK);
  const gfx::Matrix still = Identity();
  ASSERT_EQ(device_->SetTransform(gfx::D3DTS_WORLDMATRIX(1), &still), gfx::D3D_OK);
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_LIGHTING, 1), gfx::D3D_OK);
  gfx::Light light{};
  light.type = gfx::D3DLIGHT_DIRECTIONAL;
  light.diffuse = {1, 1, 1, 1};
  light.direction = {0, -1, 0};  // shines down: lights normals that face +y
  ASSERT_EQ(device_->SetLight(0, &light), gfx::D3D_OK);
  ASSERT_EQ(device_->LightEnable(0, true), gfx::D3D_OK);
  gfx::Material material{};
  material.diffuse = {1, 1, 1, 1};
  ASSERT_EQ(device_->SetMaterial(&material), gfx::D3D_OK);
  ASSERT_EQ(device_->SetFVF(gfx::D3DFVF_XYZB1 | gfx::D3DFVF_NORMAL), gfx::D3D_OK);
  // The one weight stands between position and normal, as the format XYZB1 lays it out.
  struct NV {
    float x, y, z, w0, nx, ny, nz;
  };
  // Weight 1 turns the normal fully to +y, and the pixel is white. Weight 0.5 gives the normal
  // (0.5, 0.5, 0), whose y of 0.5 is the brightness; brought back to unit length it would give
  // 0.71. Weight 0 leaves +x, at right angles to the light, which is black.
  const std::pair<float, uint32_t> lit[] = {{1.0f, 0xFFFFFF}, {0.5f, 0x808080}, {0.0f, 0x000000}};
  for (const auto& [weight, colour] : lit) {
    SCOPED_TRACE(testing::Message() << "lit, weight " << weight);
    const NV square[4] = {{-1, -1, 0.5f, weight, 1, 0, 0},
                          {-1, 1, 0.5f, weight, 1, 0, 0},
                          {1, -1, 0.5f, weight, 1, 0, 0},
                          {1, 1, 0.5f, weight, 1, 0, 0}};
    ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_VERTEXBLEND, gfx::D3DVBF_1WEIGHTS), gfx::D3D_OK);
    Clear();
    ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, square, sizeof(NV)), gfx::D3D_OK);
    ExpectNear(Pixel(16, 16), colour);
  }
}

TEST_F(Gfx3dTest, ShaderLoopsBranchesSubroutinesAndPredicates) {
  ASSERT_EQ(device_->SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1), gfx::D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE), gfx::D3D_OK);
  // red: c20 (defined) + c21 + c22 (set) through the loop counter;
  // green: 0.25 twice by rep; blue: b1 chooses between 1 and a subroutine
  // that gives 0.25.
  const std::vector<uint32_t> vsTokens = Assemble(
      "vs_2_0\n"
      "defi i0, 3, 0, 1, 0\n"
      "defi i1, 2, 0, 0, 0\n"
      "def c20, 0.1, 0, 0, 0\n"
      "def c31, 0.25, 1, 0, 0\n"
      "dcl_position v0\n"
      "mov oPos, v0\n"
      "mov r0, c31.z\n"
      "loop aL, i0\n"
      "  add r0.x, r0.x, c[aL + 20].x\n"
      "endloop\n"
      "rep i1\n"
      "  add r0.y, r0.y, c31.x\n"
      "endrep\n"
      "if b1\n"
      "  mov r0.z, c31.y\n"
      "else\n"
      "  call l0\n"
      "endif\n"
      "mov r0.w, c31.y\n"
      "mov oD0, r0\n"
      "ret\n"
      "label l0\n"
      "  mov r0.z, c31.x\n"
      "ret\n");
  ASSERT_FALSE(vsTokens.empty());
  gfx::VertexShader* vs = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(vsTokens.data(), vsTokens.size(), &vs), gfx::D3D_OK);
  // Fills c21.x and c22.x. The loop counter runs over 0, 1, 2 and reads c20 to c22, so red is 0.1
  // + 0.2 + 0.3 = 0.6, or 0x99, and both the defined and the set constants are read through the
  // same index.
  const float c21[8] = {0.2f, 0, 0, 0, 0.3f, 0, 0, 0};
  ASSERT_EQ(device_->SetVertexShaderConstantF(21, c21, 2), gfx::D3D_OK);
  const float quad[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
  ASSERT_EQ(device_->SetFVF(gfx::D3DFVF_XYZ), gfx::D3D_OK);
  ASSERT_EQ(device_->SetVertexShader(vs), gfx::D3D_OK);
  // b1 has not been set yet and counts as false, so this draw takes the else branch and calls the
  // subroutine. Blue is 0.25, or 0x40.
  Clear();
  ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), gfx::D3D_OK);
  ExpectNear(Pixel(16, 16), 0x998040);  // 0.6, 0.5, 0.25
  // Turns b1 on without making the shader again. Blue alone may change, from 0x40 to 0xFF.
  const int32_t on[1] = {1};
  ASSERT_EQ(device_->SetVertexShaderConstantB(1, on, 1), gfx::D3D_OK);
  Clear();
  ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), gfx::D3D_OK);
  ExpectNear(Pixel(16, 16), 0x9980FF);
  ASSERT_EQ(device_->SetVertexShader(nullptr), gfx::D3D_OK);

  // Per-component predicates, a negated one, and a loop left by break_ge:
  // red 1 and blue 1 (predicate true), green 0.25 (predicate false,
  // negated), blue times the 0.5 the loop stopped at.
  const std::vector<uint32_t> psTokens = Assemble(
      "ps_3_0\n"
      "def c0, 0.5, 0.25, 0.75, 1\n"
      "def c1, 0, 0, 0, 0\n"
      "defi i0, 10, 0, 1, 0\n"
      "mov r0, c1\n"
      "setp_gt p0, c0, c0.y\n"
      "(p0) mov r0, c0.w\n"
      "(!p0.y) mov r0.y, c0.y\n"
      "mov r1, c1\n"
      "rep i0\n"
      "  add r1.x, r1.x, c0.y\n"
      "  break_ge r1.x, c0.x\n"
      "endrep\n"
      "mul r0.z, r0.z, r1.x\n"
      "mov oC0, r0\n");
  ASSERT_FALSE(psTokens.empty());
  gfx::PixelShader* ps = nullptr;
  ASSERT_EQ(device_->CreatePixelShader(psTokens.data(), psTokens.size(), &ps), gfx::D3D_OK);
  Unlit();
  ASSERT_EQ(device_->SetPixelShader(ps), gfx::D3D_OK);
  Clear();
  ASSERT_EQ(device_->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), gfx::D3D_OK);
  // setp_gt compares (0.5, 0.25, 0.75, 1) with 0.25: true, false, true, true. Red and blue become
  // 1, and the negated predicate gives green 0.25, or 0x40. The loop adds 0.25 until it reaches
  // 0.5, so it leaves in the second of ten rounds and blue becomes 0.5, or 0x80; running on would
  // make it 1.
  ExpectNear(Pixel(16, 16), 0xFF4080);
  ASSERT_EQ(device_->SetPixelShader(nullptr), gfx::D3D_OK);
  EXPECT_EQ(vs->Release(), 0u);
  EXPECT_EQ(ps->Release(), 0u);
}

TEST_F(Gfx3dTest, FlowControlThatDoesNotNestIsRefused) {
  struct TextCase {
    const char* text;
    const char* error;  // part of the error text
  };
  // Each text breaks one rule of flow control: blocks that open and close in pairs, jumps to
  // labels that exist once, no recursion, and no code after ret. The error must name that rule, as
  // in the test of bad shader text.
  const TextCase texts[] = {
      {"vs_2_0\nendif", "endif without if"},
      {"vs_2_0\ndefb b0, true\nelse", "else without if"},
      {"vs_2_0\nbreak", "break outside a loop"},
      {"vs_2_0\ndefi i0, 1, 0, 0, 0\nrep i0\nendloop", "not open"},
      {"vs_2_0\ndefb b0, true\nif b0\nmov r0, c0", "not closed"},
      {"vs_2_0\ncall l1\nret\nlabel l0\nret", "not defined"},
      {"vs_2_0\ncall l0\nret\nlabel l0\ncall l1\nret\nlabel l1\ncall l0\nret", "recursive"},
      {"vs_2_0\nret\nlabel l0\nret\nlabel l0\nret", "twice"},
      {"vs_2_0\nmov r0, c0\nret\nmov r1, c0", "after ret"},
      {"vs_2_0\ndefb b0, true\nif b0\nlabel l0\nendif", "label inside a block"},
      {"vs_2_0\nrep b0\nendrep", "wrong kind"},
      {"ps_2_0\ndefb b0, true\nif b0\nendif", "flow control in a version"},
      {"vs_2_0\nsetp_gt p0, r0, c0", "out of range"},  // vs_2_0 has no predicate
      {"ps_3_0\nmov r0, !c0", "not of a register"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.text);
    std::vector<uint32_t> tokens;
    std::string errors;
    EXPECT_FALSE(gfx::AssembleShader(c.text, std::strlen(c.text), &tokens, &errors));
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
  }
  // Nested deeper than 24 blocks.
  std::string deep = "vs_2_0\ndefb b0, true\n";
  // One level more than is allowed. The blocks are all closed again below, so the depth is the
  // only thing wrong with the text.
  for (int i = 0; i < 25; ++i) deep += "if b0\n";
  for (int i = 0; i < 25; ++i) deep += "endif\n";
  std::vector<uint32_t> tokens;
  std::string errors;
  EXPECT_FALSE(gfx::AssembleShader(deep.data(), deep.size(), &tokens, &errors));
  EXPECT_NE(errors.find("too deep"), std::string::npos) << errors;
}

}  // namespace
