/*
 * Fills the requested attributes of an indexed triangle list by copying what the input has and
 * computing normals, cylindrical texture coordinates, tangents and binormals where they are
 * lacking. One function runs the steps in a fixed order, and the later ones lean on the sizes the
 * early checks establish. The link sets tie the steps together: there is one set per vertex, so
 * their number is the vertex count, and seam copies are tied there to the vertex they came from.
 * Splits add vertices and redirect the indices of the current triangle alone.
 */
#include "engine/model/tangent_space.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace engine::model {

using namespace platform::gfxutil;
using platform::gfx::Vector3;

namespace {

using Places = std::unordered_map<std::string, size_t>;

Places MapNames(const std::vector<VertexAttributeData>& list) {
  Places places;
  for (size_t i = 0; i < list.size(); ++i) places[list[i].name] = i;  // a repeated name: its last place
  return places;
}

Vector3 Get(const std::vector<float>& f, int32_t v) {
  const size_t i = static_cast<size_t>(v) * 3;
  return {f[i], f[i + 1], f[i + 2]};
}

void Set(std::vector<float>& f, int32_t v, const Vector3& value) {
  const size_t i = static_cast<size_t>(v) * 3;
  f[i] = value.x;
  f[i + 1] = value.y;
  f[i + 2] = value.z;
}

// Index of the attribute of that name in the output, appended when missing.
size_t Ensure(std::vector<VertexAttributeData>& output, Places& places, const char* name) {
  // The new attribute starts with no floats, so the caller has to size it to the vertex count
  // before the next DuplicateVertex. Appending may move the list's elements, hence the reserve
  // made by GenerateTangentSpace.
  auto it = places.find(name);
  if (it != places.end()) return it->second;
  output.push_back(VertexAttributeData{name, {}, {}});
  places[name] = output.size() - 1;
  return output.size() - 1;
}

// Appends a new vertex to every non-index attribute: a copy of vertex from.
int32_t DuplicateVertex(std::vector<VertexAttributeData>& output, size_t indexPlace, int32_t from,
                        std::vector<std::set<int32_t>>& links) {
  // The link sets are counted before one is added, so with 10 vertices the copy gets number 10.
  // This holds only while each non-index attribute has exactly three floats for each link set.
  const int32_t number = static_cast<int32_t>(links.size());
  for (size_t a = 0; a < output.size(); ++a) {
    if (a == indexPlace) continue;
    std::vector<float>& f = output[a].floats;
    const size_t i = static_cast<size_t>(from) * 3;
    // The braces copy the three floats before the insertion, so a reallocation of the same list
    // cannot spoil them.
    f.insert(f.end(), {f[i], f[i + 1], f[i + 2]});
  }
  links.emplace_back();
  return number;
}

// Cylindrical coordinates of every vertex round the positions' longest axis.
void CylinderMap(const std::vector<float>& positions, std::vector<float>& tex) {
  const int32_t count = static_cast<int32_t>(positions.size() / 3);
  if (count == 0) return;
  Vector3 lo = Get(positions, 0), hi = lo;
  for (int32_t v = 1; v < count; ++v) {
    const Vector3 p = Get(positions, v);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const Vector3 c = (lo + hi) * 0.5f;
  const float ex = std::fabs(hi.x - lo.x), ey = std::fabs(hi.y - lo.y), ez = std::fabs(hi.z - lo.z);
  // On equal extents x wins over both others and z wins over y, so a cube is mapped round x.
  const int axis = (ex >= ey && ex >= ez) ? 0 : (ez >= ey && ez >= ex) ? 2 : 1;
  const float extent = axis == 0 ? ex : axis == 1 ? ey : ez;
  for (int32_t v = 0; v < count; ++v) {
    const Vector3 d = c - Get(positions, v);
    float h, a, b;
    if (axis == 0) {
      h = d.x;
      a = ey <= ez ? d.y : d.z;
      b = ey <= ez ? d.z : d.y;
    } else if (axis == 1) {
      h = d.y;
      a = ez >= ex ? d.x : d.z;
      b = ez >= ex ? d.z : d.x;
    } else {
      h = d.z;
      a = ey <= ex ? d.y : d.x;
      b = ey <= ex ? d.x : d.y;
    }
    // Keeps b away from zero with its sign, so a vertex on the axis still gets a definite angle: a
    // = 0, b = 0 gives u = 0.5.
    if (std::fabs(b) < 0.0001f) b = b >= 0 ? 0.0001f : -0.0001f;
    const float u = std::clamp(std::atan2(a, b) / 3.141592654f * 0.5f + 0.5f, 0.0f, 1.0f);
    const float vv = std::clamp(extent != 0.0f ? h / extent + 0.5f : 0.5f, 0.0f, 1.0f);
    // Turns the map by a quarter and wraps it back into 0 to 1: u = 0.1 is stored as 0.85. The
    // height is flipped too: d points from the vertex to the centre, so the lowest vertex has h =
    // extent / 2, vv = 1 and a stored v of 0.
    float stored = u - 0.25f;
    if (stored < 0.0f) stored += 1.0f;
    Set(tex, v, {stored, 1.0f - vv, 1.0f});
  }
}

}  // namespace

// The input is left unchanged, but the output is cleared before the first check, so a failed call
// does not leave the caller's old values there. creaseAngle is in radians and matters only with
// CreaseSplitOn.
bool GenerateTangentSpace(std::vector<std::string>& errors, const std::vector<VertexAttributeData>& input,
                          std::vector<VertexAttributeData>& output, float creaseAngle, const Matrix* textureMatrix,
                          int32_t splitOption, int32_t wrapOption, int32_t weightOption) {
  // 1. Names, cleared outputs and copies of same-named inputs.
  const Places in = MapNames(input);
  // Of the output only the names count as a request; values left from an earlier call must not
  // pass for results.
  for (VertexAttributeData& a : output) {
    a.integers.clear();
    a.floats.clear();
  }
  Places out = MapNames(output);
  for (VertexAttributeData& a : output) {
    auto it = in.find(a.name);
    if (it != in.end()) a = input[it->second];
  }
  // 2. The four checks, in this order.
  if (!in.count("indices")) return errors.push_back("Missing indices from input"), false;
  if (!out.count("indices")) return errors.push_back("Missing indices from output"), false;
  if (!in.count("position")) return errors.push_back("Missing position from input"), false;
  if (!out.count("position")) return errors.push_back("Missing position from output"), false;
  const size_t indexPlace = out["indices"];
  // 3. Link sets, and empty attributes filled with the positions.
  const std::vector<float> positionsCopy = output[out["position"]].floats;
  // The positions serve as a filler of the right size. Steps below overwrite it for what they
  // compute; a requested name that neither the input nor a step supplies keeps the position
  // values.
  for (size_t a = 0; a < output.size(); ++a)
    if (a != indexPlace && output[a].floats.empty()) output[a].floats = positionsCopy;
  const size_t floats = positionsCopy.size();
  const int32_t vertexCount = static_cast<int32_t>(floats / 3);
  // Every attribute holds three floats per vertex, and every index names a
  // vertex: the steps below read and copy by those numbers.
  for (size_t a = 0; a < output.size(); ++a) {
    if (a != indexPlace && (output[a].floats.size() != floats || floats % 3 != 0))
      return errors.push_back("Attribute " + output[a].name + " does not hold three floats per vertex"), false;
  }
  // At most normal, tex0, tangent and binormal are appended: room for them
  // now keeps the reference to the indices valid.
  output.reserve(output.size() + 4);
  std::vector<int32_t>& indices = output[indexPlace].integers;
  for (int32_t i : indices)
    if (i < 0 || i >= vertexCount) return errors.push_back("Index outside the vertices"), false;
  // Drops an incomplete last triangle: 7 indices become 6.
  indices.resize(indices.size() - indices.size() % 3);
  std::vector<std::set<int32_t>> links(static_cast<size_t>(vertexCount));

  // 4. What is needed; normals.
  const bool needTex = out.count("tex0") != 0;
  const bool needTangents = out.count("binormal") != 0 || out.count("tangent") != 0;
  const bool needNormals = out.count("normal") != 0;
  if ((needNormals || needTangents) && !in.count("normal")) {
    // Normals are made before the seam and crease steps so that vertices copied there inherit the
    // smooth normal of their source.
    const size_t n = Ensure(output, out, "normal");
    std::vector<float>& normals = output[n].floats;
    normals.assign(floats, 0.0f);
    const std::vector<float>& p = output[out["position"]].floats;
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
      const Vector3 p0 = Get(p, indices[k]);
      const Vector3 e1 = Vec3Normalize(Get(p, indices[k + 1]) - p0);
      const Vector3 e2 = Vec3Normalize(Get(p, indices[k + 2]) - p0);
      Vector3 face = Vec3Cross(e1, e2);
      // The cross product of two unit edges has the sine of the angle at the first corner as its
      // length, so a face with 30 degrees there counts 0.5 and one with 90 degrees counts 1. With
      // weighting off, both count 1.
      if (weightOption == FaceWeightOff) face = Vec3Normalize(face);
      for (int c = 0; c < 3; ++c) Set(normals, indices[k + c], Get(normals, indices[k + c]) + face);
    }
    for (int32_t v = 0; v < vertexCount; ++v) Set(normals, v, Vec3Normalize(Get(normals, v)));
  }
  if (!needTex && !needTangents) return true;

  // 5. Texture coordinates.
  if (!in.count("tex0")) {
    const size_t t = Ensure(output, out, "tex0");
    output[t].floats = output[out["position"]].floats;
    CylinderMap(output[out["position"]].floats, output[t].floats);
  } else if (!out.count("tex0")) {
    return errors.push_back("Missing tex0 from output"), false;
  }
  const size_t texPlace = out["tex0"];
  // 6. Wrap seams.
  if (wrapOption == SeamFixOn) {
    // An edge whose ends differ by 0.5 or more in u or v is taken to cross the wrap, and its
    // smaller end is replaced by a copy one unit higher. With u of 0.95, 0.05, 0.05 the first edge
    // turns the second corner into 1.05, the next edge then sees 1.05 against 0.05 and lifts the
    // third, and the last edge passes. Neighbouring triangles keep the old vertex.
    for (size_t k = 0; k + 2 < indices.size(); k += 3) {
      for (int component = 0; component < 2; ++component) {
        for (int edge = 0; edge < 3; ++edge) {
          int32_t& i0 = indices[k + edge];
          int32_t& i1 = indices[k + (edge + 1) % 3];
          const std::vector<float>& tex = output[texPlace].floats;
          const float a = tex[static_cast<size_t>(i0) * 3 + component];
          const float b = tex[static_cast<size_t>(i1) * 3 + component];
          if (std::fabs(a - b) < 0.5f) continue;
          int32_t& smaller = a < b ? i0 : i1;
          const int32_t old = smaller;
          const int32_t added = DuplicateVertex(output, indexPlace, old, links);
          output[texPlace].floats[static_cast<size_t>(added) * 3 + component] += 1.0f;
          // Linked both ways so that step 10 can smooth the tangents across the seam, which the
          // separate vertices would otherwise break.
          links[old].insert(added);
          links[added].insert(old);
          smaller = added;
        }
      }
    }
  }
  // 7. The texture matrix.
  if (textureMatrix) {
    // Comes after the seam step, whose 0.5 limit and shift of 1.0 are meant for untransformed
    // coordinates.
    std::vector<float>& tex = output[texPlace].floats;
    for (int32_t v = 0; v < static_cast<int32_t>(tex.size() / 3); ++v)
      Set(tex, v, Vec3TransformCoord(Get(tex, v), *textureMatrix));
  }
  if (!needTangents) return true;

  // 8. Face tangent frames, and crease splits.
  const size_t tangentPlace = Ensure(output, out, "tangent");
  const size_t binormalPlace = Ensure(output, out, "binormal");
  // Only the size matters here: it includes the seam copies, so that DuplicateVertex can copy from
  // these lists in the crease step. Step 11 overwrites the values.
  output[tangentPlace].floats = output[out["position"]].floats;
  output[binormalPlace].floats = output[out["position"]].floats;
  const size_t faces = indices.size() / 3;
  std::vector<Vector3> faceTangent(faces), faceBinormal(faces), faceNormal(faces);
  std::map<std::pair<int32_t, int32_t>, size_t> edges;
  const float m = std::cos(creaseAngle);
  for (size_t k = 0; k + 2 < indices.size(); k += 3) {
    const std::vector<float>& p = output[out["position"]].floats;
    const std::vector<float>& t = output[texPlace].floats;
    const int32_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
    const Vector3 p0 = Get(p, i0), p1 = Get(p, i1), p2 = Get(p, i2);
    const Vector3 t0 = Get(t, i0), t1 = Get(t, i1), t2 = Get(t, i2);
    float tangent[3], binormal[3];
    const float dp1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float dp2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    for (int c = 0; c < 3; ++c) {
      // For one axis, position, u and v span a plane whose slopes are the change of position per u
      // and per v. Edges (2,0,0) with du 1, dv 0 and (0,3,0) with du 0, dv 1 give the slopes
      // (2,0,0) and (0,3,0), normalised to x and y. n.x depends on u and v alone, so a triangle
      // with no texture area gets a zero frame on all axes.
      const Vector3 a{dp1[c], t1.x - t0.x, t1.y - t0.y};
      const Vector3 b{dp2[c], t2.x - t0.x, t2.y - t0.y};
      const Vector3 n = Vec3Cross(a, b);
      tangent[c] = std::fabs(n.x) > 0.000001f ? -n.y / n.x : 0.0f;
      binormal[c] = std::fabs(n.x) > 0.000001f ? -n.z / n.x : 0.0f;
    }
    const size_t face = k / 3;
    faceTangent[face] = Vec3Normalize({tangent[0], tangent[1], tangent[2]});
    faceBinormal[face] = Vec3Normalize({binormal[0], binormal[1], binormal[2]});
    faceNormal[face] = Vec3Normalize(Vec3Cross(faceTangent[face], faceBinormal[face]));
    if (splitOption != CreaseSplitOn) continue;
    for (int edge = 0; edge < 3; ++edge) {
      int32_t& a = indices[k + edge];
      int32_t& b = indices[k + (edge + 1) % 3];
      // The smaller number goes first, so both faces of an edge find the same key whichever way
      // they run along it.
      const std::pair<int32_t, int32_t> key{std::min(a, b), std::max(a, b)};
      auto found = edges.find(key);
      if (found == edges.end()) {
        edges.emplace(key, face);
        continue;
      }
      const size_t other = found->second;
      // With a crease angle of 60 degrees m is 0.5: frames whose dot product is 0.4 are split,
      // those at 0.6 stay joined. The absolute value makes opposite directions count as equal.
      if (m > std::fabs(Vec3Dot(faceTangent[face], faceTangent[other])) ||
          m > std::fabs(Vec3Dot(faceBinormal[face], faceBinormal[other])) ||
          m > std::fabs(Vec3Dot(faceNormal[face], faceNormal[other]))) {
        // These copies get no links, so their tangents stay apart from the old vertices in step
        // 10. The triangle's next edge already uses the new number b.
        const int32_t first = DuplicateVertex(output, indexPlace, a, links);
        const int32_t second = DuplicateVertex(output, indexPlace, b, links);
        a = first;
        b = second;
      }
    }
  }
  // 9. Vertex sums.
  const size_t total = links.size();
  std::vector<Vector3> tangentSum(total), binormalSum(total);
  for (size_t k = 0; k + 2 < indices.size(); k += 3) {
    for (int c = 0; c < 3; ++c) {
      const size_t v = static_cast<size_t>(indices[k + c]);
      tangentSum[v] = tangentSum[v] + faceTangent[k / 3];
      binormalSum[v] = binormalSum[v] + faceBinormal[k / 3];
    }
  }
  // 10. Linked vertices pool their sums, in place and in ascending order.
  if (wrapOption == SeamFixOn) {
    for (size_t v = 0; v < total; ++v) {
      // A later vertex adds sums that are already pooled: linked sums of 1 and 2 become 3 and then
      // 5, so the order of the loop shapes the result.
      for (int32_t linked : links[v]) {
        tangentSum[v] = tangentSum[v] + tangentSum[static_cast<size_t>(linked)];
        binormalSum[v] = binormalSum[v] + binormalSum[static_cast<size_t>(linked)];
      }
    }
  }
  // 11. The normalised sums (a zero sum stays zero).
  for (size_t v = 0; v < total; ++v) {
    Set(output[tangentPlace].floats, static_cast<int32_t>(v), Vec3Normalize(tangentSum[v]));
    Set(output[binormalPlace].floats, static_cast<int32_t>(v), Vec3Normalize(binormalSum[v]));
  }
  return true;
}

}  // namespace engine::model
