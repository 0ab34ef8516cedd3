// The scene of the object command tests: the display on a window of its
// own, the camera, light, image and 3D object modules started as the engine
// starts them, camera 0 looking down +z from the origin, frames drawn through
// the object module's per-camera hooks and read back from the back buffer;
// and the X model files the tests write (boxes in frames, position keys).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/errors.h"
#include "engine/display/display_setup.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/image_module.h"
#include "engine/scene/camera.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light_module.h"
#include "engine/scene/object_loading.h"
#include "engine/scene/objects_internal.h"
#include "engine/scene/objects_module.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/module_start.h"
#include "tests/support/object_frame.h"
#include "tests/support/temp_folder.h"

namespace objscene {

namespace gfx = platform::gfx;

inline constexpr int kWidth = 160, kHeight = 120;
inline constexpr uint32_t kBackground = 0x000040FFu;  // blue, so that unlit black faces show

class ObjectSceneTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    window_ = testsupport::StartDisplayOnOwnWindow(kWidth, kHeight);
    ASSERT_NE(window_, 0);
    testsupport::StartModules({"vectors", "image", "camera", "light", "basic3d"});
  }

  static void TearDownTestSuite() {
    engine::objects::Destructor();
    engine::light::Destructor();
    engine::camera::Destructor();
    engine::image::Destructor();
    engine::display::Destructor();
    platform::window::DestroyWindow(window_);
  }

  // Every case starts with no object, camera 0 at the origin looking down
  // +z, and no error.
  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    engine::objects::DeleteObjectRange(1, engine::objects::State().objectTableSize);
    engine::camera::AutomaticCameraPlacementOff();
    engine::camera::PositionCamera(0, 0, 0, 0);
    engine::camera::RotateCamera(0, 0, 0, 0);
    engine::SetRunTimeError(0);
  }

  static gfx::Device* Device() { return engine::display::GetDirect3DDevice(); }

  // One frame of the objects as the render loop draws it for camera 0.
  static testsupport::SurfaceImage Render() { return testsupport::RunObjectFrames(1, 0xFF000000u | kBackground); }

  // Pixels that are not the background.
  static int Covered(const testsupport::SurfaceImage& image) {
    int count = 0;
    for (uint32_t p : image.pixels) count += (p & 0xFFFFFFu) != kBackground;
    return count;
  }
  static bool CoveredAt(const testsupport::SurfaceImage& image, int x, int y) {
    return (image.at(x, y) & 0xFFFFFFu) != kBackground;
  }

  static platform::window::Handle window_;
};
inline platform::window::Handle ObjectSceneTest::window_ = 0;

// ---- X files --------------------------------------------------------------------------
inline std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
  return text;
}

// An axis-aligned box mesh from (x0, y0, z0) to (x1, y1, z1) with face
// normals, 24 vertices and 12 triangles, wound for the engine's clockwise
// front faces.
inline std::string BoxMesh(std::string_view name, float x0, float y0, float z0, float x1, float y1, float z1) {
  const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  // Each face: four corners clockwise seen from outside, and its normal.
  const int faces[6][4] = {{0, 3, 2, 1}, {5, 6, 7, 4}, {4, 7, 3, 0}, {1, 2, 6, 5}, {3, 7, 6, 2}, {4, 0, 1, 5}};
  const char* normals[6] = {"0.0; 0.0; -1.0;", "0.0; 0.0; 1.0;", "-1.0; 0.0; 0.0;",
                            "1.0; 0.0; 0.0;",  "0.0; 1.0; 0.0;", "0.0; -1.0; 0.0;"};
  std::string text = "Mesh " + std::string(name) + " {\n24;\n";
  for (int f = 0; f < 6; ++f)
    for (int k = 0; k < 4; ++k) {
      const float* p = c[faces[f][k]];
      text += Number(p[0]) + ";" + Number(p[1]) + ";" + Number(p[2]) + ";" + (f == 5 && k == 3 ? ";\n" : ",\n");
    }
  text += "12;\n";
  for (int f = 0; f < 6; ++f) {
    const int b = 4 * f;
    text += "3;" + std::to_string(b) + "," + std::to_string(b + 1) + "," + std::to_string(b + 2) + ";,\n";
    text += "3;" + std::to_string(b) + "," + std::to_string(b + 2) + "," + std::to_string(b + 3) + ";" +
            (f == 5 ? ";\n" : ",\n");
  }
  text += "MeshNormals {\n6;\n";
  for (int f = 0; f < 6; ++f) text += std::string(normals[f]) + (f == 5 ? ";\n" : ",\n");
  text += "12;\n";
  for (int f = 0; f < 6; ++f) {
    const std::string n = std::to_string(f);
    text += "3;" + n + "," + n + "," + n + ";,\n3;" + n + "," + n + "," + n + ";" + (f == 5 ? ";\n" : ",\n");
  }
  text += "}\n}\n";
  return text;
}

inline std::string Translation(float x, float y, float z) {
  return "FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, " + Number(x) + "," + Number(y) +
         "," + Number(z) + ",1.0;; }\n";
}

// Position keys of one frame: (time, x, y, z) each.
struct PositionKey {
  int time;
  float x, y, z;
};
inline std::string PositionAnimation(std::string_view setName, std::string_view frame,
                                     const std::vector<PositionKey>& keys) {
  std::string text = "AnimationSet " + std::string(setName) + " {\nAnimation {\n{ " + std::string(frame) +
                     " }\nAnimationKey { 2; " + std::to_string(keys.size()) + ";\n";
  for (size_t k = 0; k < keys.size(); ++k)
    text += std::to_string(keys[k].time) + "; 3; " + Number(keys[k].x) + ", " + Number(keys[k].y) + ", " +
            Number(keys[k].z) + ";;" + (k + 1 == keys.size() ? ";\n" : ",\n");
  text += "}\n}\n}\n";
  return text;
}

inline std::string XFile(std::string_view body) { return "xof 0302txt 0032\n" + std::string(body); }

inline void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace objscene
