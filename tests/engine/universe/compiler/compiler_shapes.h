// Polygon soups the compiler tests build trees from: boxes of twelve
// triangles facing out (or in), single triangles and quads, and a convex
// prism of many sides whose tree is a chain as deep as its side count.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/universe/compiler/polygon.h"

namespace compilertest {

using engine::compiler::cFace;
using engine::compiler::CompilerVector3;
using engine::compiler::CompilerVertex;
using engine::compiler::cPolygon;

struct Soup {
  std::vector<std::unique_ptr<cFace>> faces;
  std::vector<cPolygon*> pointers;

  // A convex polygon with its face normal from the first corner's cross
  // product (counter-clockwise seen from the side it faces in a right-handed
  // reading; only the normal matters to the compiler).
  cFace* Add(std::initializer_list<CompilerVector3> corners, CompilerVector3 normal) {
    auto face = std::make_unique<cFace>();
    face->AddVertices(static_cast<int>(corners.size()));
    int k = 0;
    for (const CompilerVector3& c : corners) {
      face->vertices[k] = CompilerVertex(c);
      face->vertices[k++].normal = normal;
    }
    face->faceNormal = normal;
    pointers.push_back(face.get());
    faces.push_back(std::move(face));
    return faces.back().get();
  }
  void Triangle(CompilerVector3 a, CompilerVector3 b, CompilerVector3 c, CompilerVector3 normal) {
    Add({a, b, c}, normal);
  }
  // Two triangles per side of the box lo..hi, normals out (or in).
  void Box(CompilerVector3 lo, CompilerVector3 hi, bool inward = false) {
    const float s = inward ? -1.0f : 1.0f;
    auto quad = [&](CompilerVector3 a, CompilerVector3 b, CompilerVector3 c, CompilerVector3 d, CompilerVector3 n) {
      Triangle(a, b, c, n * s);
      Triangle(a, c, d, n * s);
    };
    quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {1, 0, 0});
    quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {-1, 0, 0});
    quad({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {0, 1, 0});
    quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {0, -1, 0});
    quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {0, 0, 1});
    quad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {0, 0, -1});
  }
  // A convex prism of the given side count and radius around the y axis
  // (height 2), sides and caps facing out. Neighbouring sides stand out of
  // each other's planes by more than the on-plane tolerance only when
  // radius x (2 pi / sides)^2 exceeds 0.01.
  void Prism(int sides, float radius = 1.0f) {
    std::vector<CompilerVector3> ring;
    for (int i = 0; i < sides; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
      ring.push_back({radius * std::cos(a), 0, radius * std::sin(a)});
    }
    for (int i = 0; i < sides; ++i) {
      const CompilerVector3 p = ring[i], q = ring[(i + 1) % sides];
      CompilerVector3 n = (p + q) * 0.5f;
      n.Normalise();
      const CompilerVector3 up(0, 1, 0);
      Triangle(p - up, q - up, q + up, n);
      Triangle(p - up, q + up, p + up, n);
    }
    for (int i = 1; i + 1 < sides; ++i) {
      const CompilerVector3 up(0, 1, 0);
      Triangle(ring[0] + up, ring[i] + up, ring[i + 1] + up, {0, 1, 0});
      Triangle(ring[0] - up, ring[i + 1] - up, ring[i] - up, {0, -1, 0});
    }
  }
  cPolygon* const* data() const { return pointers.data(); }
  int count() const { return static_cast<int>(pointers.size()); }
};

}  // namespace compilertest
