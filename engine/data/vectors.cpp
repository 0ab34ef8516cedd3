/*
 * Keeps numbered vectors and matrices in one shared store and runs maths commands on them by
 * number. A typical command passes its numbers to Lookup, which checks kinds and existence and
 * hands back pointers straight into the store; the command then computes and writes through the
 * result's pointer, or does nothing when Lookup fails. Bodies are templates on the component
 * count, and a macro stamps out the commands that the three vector sizes share. The module entries
 * supply the device, core data and camera lookup, which only projection and the camera matrices
 * need.
 */
#include "engine/data/vectors.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/data/vectors_internal.h"
#include "engine/data/vectors_module.h"
#include "engine/display/display_setup.h"
#include "platform/gfx/gfx.h"

namespace engine::vectors {

namespace gu = platform::gfxutil;

// The state is built on the first call, so it exists whichever command or module entry comes
// first.
VectorsState& State() {
  static VectorsState state;
  return state;
}

namespace {

// ---- The operand check ----------------------------------------------------------

struct Operand {
  int32_t id;
  int32_t kind;
  // The role goes into the text for a missing operand, as in "AddVector2 - vector a does not
  // exist".
  const char* role;
};

// Every operand must hold its kind or nothing (else 7801 alone); then each is
// looked up in the order given, and the first missing one is reported (its
// error only while errors are reported, its text always). On success out[i]
// holds the values of operand i.
bool Lookup(const char* command, std::initializer_list<Operand> operands, float** out,
            int32_t missingMatrixError = errors::kVectorInvalid, const char* where = __builtin_FUNCTION()) {
  // The default for where is evaluated at the call site, so it names the calling function.
  // Templates take it as their own last parameter and pass it on; otherwise the error would name
  // the template instead of the command.
  VectorsState& s = State();
  // This pass skips missing operands and only looks for a wrong kind, so a wrong kind anywhere
  // wins over a missing operand earlier in the list.
  for (const Operand& op : operands) {
    const StoredValue* v = s.store.Find(op.id);
    if (v != nullptr && v->kind != op.kind) {
      SetRunTimeError(errors::kVectorInvalid, where);
      return false;
    }
  }
  size_t i = 0;
  for (const Operand& op : operands) {
    StoredValue* v = s.store.Find(op.id);
    if (v == nullptr) {
      // A missing matrix gives the caller's chosen error, while a missing vector gives 7801
      // whatever the caller chose.
      if (s.reportErrors) SetRunTimeError(op.kind == kMatrix ? missingMatrixError : errors::kVectorInvalid, where);
      // The text is stored in the shared state before its pointer is handed on, so the characters
      // outlive this call.
      s.lastText = std::string(command) + " - " + op.role + " does not exist";
      ReportTextError(s.lastText.c_str());
      return false;
    }
    // The array behind out needs one place for each operand. The pointers lead into the stored
    // values, so writing through them changes the store, and two operands with the same number
    // give the same pointer.
    out[i++] = v->values.data();
  }
  return true;
}

// Removing first means that creating a number already in use replaces the old value, even one of
// another kind. Vectors and matrices share one set of numbers, so CreateMatrix(5) discards a
// vector 5.
int32_t Create(int32_t id, int32_t kind) {
  VectorsState& s = State();
  s.store.Remove(id);
  StoredValue value;
  value.kind = kind;
  s.store.Add(id, value);
  return 1;
}

// The kind is not looked at, so DeleteVector2 on a number that holds a matrix removes the matrix.
// The result is 1 whether or not anything was there.
int32_t Delete(int32_t id) {
  State().store.Remove(id);
  return 1;
}

// KindOf(2) is 1, KindOf(3) is 2 and KindOf(4) is 3. Some commands name kVector2 or kVector3
// directly instead, so those constants have to keep matching this formula.
constexpr int32_t KindOf(int n) { return n - 1; }

// The general template is only declared, so a component count other than 2, 3 or 4 fails to
// compile.
template <int N>
struct VectorOf;
template <>
struct VectorOf<2> {
  using type = Vector2;
};
template <>
struct VectorOf<3> {
  using type = Vector3;
};
template <>
struct VectorOf<4> {
  using type = Vector4;
};

// Copies the stored floats into a maths type, which works only while that type is laid out as its
// plain floats in store order. As the result is a copy, a later write to the same entry cannot
// disturb it.
template <int N>
typename VectorOf<N>::type Load(const float* p) {
  typename VectorOf<N>::type v;
  std::memcpy(static_cast<void*>(&v), p, sizeof v);
  return v;
}

// The number of bytes written comes from V, so p must lead to an entry whose kind matches V;
// Lookup's kind check ensures that for the callers here.
template <typename V>
void Store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

Matrix LoadMatrix(const float* p) {
  Matrix m;
  std::memcpy(static_cast<void*>(&m), p, sizeof m);
  return m;
}

// ---- Vector command bodies, by component count ------------------------------------

template <int N>
typename VectorOf<N>::type Read(const char* command, int32_t id, const char* where = __builtin_FUNCTION()) {
  float* p[1];
  // A failed lookup has already been reported, and the caller gets a default-built value.
  if (!Lookup(command, {{id, KindOf(N), "vector"}}, p, errors::kVectorInvalid, where)) return {};
  return Load<N>(p[0]);
}

// Writes one float per listed component without comparing the list's length with N, so each caller
// must list exactly N values.
template <int N>
void Set(const char* command, int32_t id, std::initializer_list<float> components,
         const char* where = __builtin_FUNCTION()) {
  float* p[1];
  if (!Lookup(command, {{id, KindOf(N), "vector"}}, p, errors::kVectorInvalid, where)) return;
  int i = 0;
  for (float c : components) p[0][i++] = c;
}

template <int N>
void Copy(const char* command, int32_t destination, int32_t source, const char* where = __builtin_FUNCTION()) {
  float* p[2];
  // The source is listed first, so when both vectors are missing the text names the source. The
  // copy therefore runs from p[0] to p[1], unlike the bodies below that keep their result in p[0].
  if (!Lookup(command, {{source, KindOf(N), "source vector"}, {destination, KindOf(N), "destination vector"}}, p,
              errors::kVectorInvalid, where))
    return;
  // Source and destination may be the same number, and memmove, unlike memcpy, allows that
  // overlap.
  std::memmove(p[1], p[0], N * sizeof(float));
}

// result[i] = f(a[i], b[i]), every operand read before the result is written.
template <int N, typename F>
void Combine(const char* command, int32_t result, int32_t a, int32_t b, F f, const char* where = __builtin_FUNCTION()) {
  float* p[3];
  // The result comes first in the list, so p[0] is the target and p[1] and p[2] are the inputs. It
  // has to exist already, as no command creates its own result.
  if (!Lookup(command, {{result, KindOf(N), "result vector"}, {a, KindOf(N), "vector a"}, {b, KindOf(N), "vector b"}},
              p, errors::kVectorInvalid, where))
    return;
  float out[N];
  for (int i = 0; i < N; ++i) out[i] = f(p[1][i], p[2][i]);
  std::memcpy(p[0], out, sizeof out);
}

// Also serves division, which passes the reciprocal: DivideVector2 by 4 scales by 0.25.
template <int N>
void ScaleInPlace(const char* command, int32_t id, float s, const char* where = __builtin_FUNCTION()) {
  float* p[1];
  if (!Lookup(command, {{id, KindOf(N), "vector"}}, p, errors::kVectorInvalid, where)) return;
  for (int i = 0; i < N; ++i) p[0][i] *= s;
}

// 1 when every component compares equal (a NaN never does); fail gives 0.
template <int N>
int32_t AllEqual(const char* command, int32_t a, int32_t b, bool wantEqual, const char* where = __builtin_FUNCTION()) {
  float* p[2];
  // A failed lookup gives 0 for both questions, so a 0 from IsEqual does not imply a 1 from
  // IsNotEqual.
  if (!Lookup(command, {{a, KindOf(N), "vector a"}, {b, KindOf(N), "vector b"}}, p, errors::kVectorInvalid, where))
    return 0;
  bool equal = true;
  for (int i = 0; i < N; ++i) equal = equal && p[0][i] == p[1][i];
  // For (1, 2) and (1, 3) equal is false: IsEqual wants true and returns 0, IsNotEqual wants false
  // and returns 1. A NaN in either vector makes IsNotEqual return 1, even for a vector compared
  // with itself.
  return equal == wantEqual ? 1 : 0;
}

// The index is not checked against N, so callers pass a constant below it. A failed lookup gives
// 0, which cannot be told from a stored 0.
template <int N>
float Component(const char* command, int32_t id, int index, const char* where = __builtin_FUNCTION()) {
  float* p[1];
  if (!Lookup(command, {{id, KindOf(N), "vector"}}, p, errors::kVectorInvalid, where)) return 0.0f;
  return p[0][index];
}

// GetLengthVector takes the square root of this sum: (3, 4) gives 25 here and a length of 5. A
// failed lookup gives 0 for both commands.
template <int N>
float LengthSquared(const char* command, int32_t id, const char* where = __builtin_FUNCTION()) {
  float* p[1];
  if (!Lookup(command, {{id, KindOf(N), "vector"}}, p, errors::kVectorInvalid, where)) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < N; ++i) sum += p[0][i] * p[0][i];
  return sum;
}

template <int N>
void BaryCentric(const char* command, int32_t r, int32_t a, int32_t b, int32_t c, float f, float g,
                 const char* where = __builtin_FUNCTION()) {
  const int32_t k = KindOf(N);
  float* p[4];
  if (!Lookup(command, {{r, k, "result vector"}, {a, k, "vector a"}, {b, k, "vector b"}, {c, k, "vector c"}}, p,
              errors::kVectorInvalid, where))
    return;
  // All three inputs are copied out before Store runs, so the result may be the same number as one
  // of them.
  Store(p[0], gu::BaryCentric(Load<N>(p[1]), Load<N>(p[2]), Load<N>(p[3]), f, g));
}

// Catmull-Rom and Hermite share their four vector operands and s.
template <int N, typename Spline>
void FourPoint(const char* command, int32_t r, int32_t a, int32_t b, int32_t c, int32_t d, float s, Spline spline,
               const char* where = __builtin_FUNCTION()) {
  // All four inputs share the result's component count. The spline is a callable taking the four
  // loaded vectors in operand order and then s, and its value goes into the result unchanged.
  const int32_t k = KindOf(N);
  float* p[5];
  if (!Lookup(command,
              {{r, k, "result vector"}, {a, k, "vector a"}, {b, k, "vector b"}, {c, k, "vector c"}, {d, k, "vector d"}},
              p, errors::kVectorInvalid, where))
    return;
  Store(p[0], spline(Load<N>(p[1]), Load<N>(p[2]), Load<N>(p[3]), Load<N>(p[4]), s));
}

// The source keeps its value unless r and source are the same number, which normalizes the vector
// in place.
template <int N>
void Normalize(const char* command, int32_t r, int32_t source, const char* where = __builtin_FUNCTION()) {
  float* p[2];
  if (!Lookup(command, {{r, KindOf(N), "result vector"}, {source, KindOf(N), "source vector"}}, p,
              errors::kVectorInvalid, where))
    return;
  Store(p[0], gu::Normalize(Load<N>(p[1])));
}

// Differs from ScaleInPlace in that the scaled values go to a second vector and the source is left
// alone, unless both are the same number.
template <int N>
void Scale(const char* command, int32_t r, int32_t source, float s, const char* where = __builtin_FUNCTION()) {
  float* p[2];
  if (!Lookup(command, {{r, KindOf(N), "result vector"}, {source, KindOf(N), "source vector"}}, p,
              errors::kVectorInvalid, where))
    return;
  float out[N];
  for (int i = 0; i < N; ++i) out[i] = p[1][i] * s;
  std::memcpy(p[0], out, sizeof out);
}

// Adds up the products of matching components: (1, 2, 3) and (4, 5, 6) give 4 + 10 + 18 = 32.
template <int N>
float Dot(const char* command, int32_t a, int32_t b, const char* where = __builtin_FUNCTION()) {
  float* p[2];
  if (!Lookup(command, {{a, KindOf(N), "vector a"}, {b, KindOf(N), "vector b"}}, p, errors::kVectorInvalid, where))
    return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < N; ++i) sum += p[0][i] * p[1][i];
  return sum;
}

// result = transform(source, matrix); a missing matrix gives 7801 here.
template <int N, typename F>
void TransformBy(const char* command, int32_t r, int32_t source, int32_t matrix, F transform,
                 const char* where = __builtin_FUNCTION()) {
  float* p[3];
  if (!Lookup(command,
              {{r, KindOf(N), "result vector"}, {source, KindOf(N), "source vector"}, {matrix, kMatrix, "matrix"}}, p,
              errors::kVectorInvalid, where))
    return;
  // The vector and matrix are both loaded as copies before the write, so r may equal source and a
  // vector can be transformed in place.
  Store(p[0], transform(Load<N>(p[1]), LoadMatrix(p[2])));
}

// ---- Matrix command bodies ------------------------------------------------------------

// Writes value into the matrix id (7802 when missing, or missingError).
void PutMatrix(const char* command, int32_t id, const Matrix& value, int32_t missingError = errors::kMatrixInvalid,
               const char* where = __builtin_FUNCTION()) {
  float* p[1];
  // The arguments are evaluated before this check, so value has been built even when the matrix
  // turns out to be missing; it is then dropped.
  if (!Lookup(command, {{id, kMatrix, "matrix"}}, p, missingError, where)) return;
  Store(p[0], value);
}

// Works element by element on all 16 floats, which suits addition and subtraction. A true matrix
// product mixes rows and columns and has its own command.
template <typename F>
void MatrixCombine(const char* command, int32_t r, int32_t a, int32_t b, F f,
                   const char* where = __builtin_FUNCTION()) {
  float* p[3];
  if (!Lookup(command, {{r, kMatrix, "result matrix"}, {a, kMatrix, "matrix a"}, {b, kMatrix, "matrix b"}}, p,
              errors::kMatrixInvalid, where))
    return;
  float out[16];
  for (int i = 0; i < 16; ++i) out[i] = f(p[1][i], p[2][i]);
  std::memcpy(p[0], out, sizeof out);
}

// Multiplies all 16 elements, the last row and column included, so this is not the same as
// building a scaling transform with ScaleMatrix.
void MatrixScale(const char* command, int32_t id, float s, const char* where = __builtin_FUNCTION()) {
  float* p[1];
  if (!Lookup(command, {{id, kMatrix, "matrix"}}, p, errors::kMatrixInvalid, where)) return;
  for (int i = 0; i < 16; ++i) p[0][i] *= s;
}

int32_t MatrixEqual(const char* command, int32_t a, int32_t b, bool wantEqual,
                    const char* where = __builtin_FUNCTION()) {
  float* p[2];
  if (!Lookup(command, {{a, kMatrix, "matrix a"}, {b, kMatrix, "matrix b"}}, p, errors::kMatrixInvalid, where))
    return 0;
  // Compares bytes, not numbers, unlike AllEqual: 0.0 and -0.0 count as different here, and two
  // NaNs with the same bits count as equal.
  const bool equal = std::memcmp(p[0], p[1], 16 * sizeof(float)) == 0;
  return equal == wantEqual ? 1 : 0;
}

// result = f(source) for the two-matrix commands.
template <typename F>
void MatrixFrom(const char* command, int32_t r, int32_t source, F f, const char* where = __builtin_FUNCTION()) {
  float* p[2];
  if (!Lookup(command, {{r, kMatrix, "result matrix"}, {source, kMatrix, "source matrix"}}, p, errors::kMatrixInvalid,
              where))
    return;
  // The callback receives a copy of the source and the place of the result, and does the writing
  // itself. That lets it leave the result untouched, as InverseMatrix does, and lets r equal
  // source.
  f(LoadMatrix(p[1]), p[0]);
}

// The eye, at and up operands are numbers of stored three-component vectors. A missing one gives
// 7801, while a missing result matrix gives 7802.
template <typename F>
void LookAt(const char* command, int32_t r, int32_t eye, int32_t at, int32_t up, F build,
            const char* where = __builtin_FUNCTION()) {
  float* p[4];
  if (!Lookup(command,
              {{r, kMatrix, "result matrix"},
               {eye, kVector3, "eye vector"},
               {at, kVector3, "at vector"},
               {up, kVector3, "up vector"}},
              p, errors::kMatrixInvalid, where))
    return;
  Store(p[0], build(Load<3>(p[1]), Load<3>(p[2]), Load<3>(p[3])));
}

// The current camera's view (true) or projection matrix.
void CameraMatrix(const char* command, int32_t id, bool view, const char* where = __builtin_FUNCTION()) {
  VectorsState& s = State();
  float* p[1];
  // A missing matrix gives 7801 here, not the 7802 of the building commands.
  if (!Lookup(command, {{id, kMatrix, "matrix"}}, p, errors::kVectorInvalid, where)) return;
  // Without a bound lookup or core data the matrix silently keeps its old value; the same happens
  // below when the lookup returns false.
  if (s.cameraLookup == nullptr || s.core == nullptr) return;
  Matrix v, projection;
  // One call to the lookup takes places for both matrices, and view picks which of the two is
  // stored.
  if (s.cameraLookup(s.core->currentCamera, &v, &projection)) Store(p[0], view ? v : projection);
}

}  // namespace

// ---- Module entries ---------------------------------------------------------------------

void Constructor(LibraryHandle) { State().device = display::GetDirect3DDevice(); }
// Only forgets the device pointer. The stored vectors and matrices, the core data and the camera
// lookup all stay.
void Destructor() { State().device = nullptr; }
void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
// Also switches on error numbers for missing operands in Lookup. The other errors in this module
// are raised without looking at that flag.
void PassCoreData(CoreData* core) {
  VectorsState& s = State();
  s.core = core;
  s.reportErrors = 1;
}
// Only mode 1 acts: it fetches the device again and passes on the core pointer already held. The
// store is not touched, so existing vectors and matrices survive.
void RefreshD3D(int32_t mode) {
  if (mode != 1) return;
  Constructor(nullptr);
  PassCoreData(State().core);
}
// Passing null unbinds the lookup, after which GetViewMatrix and GetProjectionMatrix leave their
// matrices unchanged.
void BindCameraLookup(CameraMatrixLookup lookup) { State().cameraLookup = lookup; }

// ---- Values other modules read and write -----------------------------------------------

int32_t VectorExist(int32_t id) { return State().store.Contains(id) ? 1 : 0; }

// Asks only whether the number is in use, so a matrix passes too; ReadVector3 adds the check of
// the kind.
bool CheckVectorExists(int32_t id, const char* where) {
  if (VectorExist(id)) return true;
  SetRunTimeError(errors::kVectorInvalid, where);
  return false;
}
// On failure *value is left as it was, and the error names the function passed in where.
bool ReadVector3(int32_t id, Vector3* value, const char* where) {
  if (!CheckVectorExists(id, where)) return false;
  // Find cannot return null at this point, because the existence check just above succeeded.
  const StoredValue* stored = State().store.Find(id);
  if (stored->kind != KindOf(3)) {
    SetRunTimeError(errors::kVectorInvalid, where);
    return false;
  }
  *value = Load<3>(stored->values.data());
  return true;
}
// The three vector getters return copies, so changing the returned value does not change the
// store.
Vector2 GetVector2(int32_t id) { return Read<2>("GetVector2", id); }
Vector3 GetVector3(int32_t id) { return Read<3>("GetVector3", id); }
Vector4 GetVector4(int32_t id) { return Read<4>("GetVector4", id); }
Matrix GetMatrix(int32_t id) {
  float* p[1];
  // Lookup's default error applies, so a missing matrix gives 7801 here, while most matrix
  // commands ask for 7802.
  if (!Lookup("GetMatrix", {{id, kMatrix, "matrix"}}, p)) return {};
  return LoadMatrix(p[0]);
}

// ---- Vector commands ---------------------------------------------------------------------

// The commands every vector kind has, by component count N.
#define VECTOR_KIND_COMMANDS(N)                                                                                      \
  int32_t CreateVector##N(int32_t id) { return Create(id, KindOf(N)); }                                              \
  int32_t DeleteVector##N(int32_t id) { return Delete(id); }                                                         \
  void CopyVector##N(int32_t destination, int32_t source) { Copy<N>("CopyVector" #N, destination, source); }         \
  void AddVector##N(int32_t r, int32_t a, int32_t b) {                                                               \
    Combine<N>("AddVector" #N, r, a, b, [](float x, float y) { return x + y; });                                     \
  }                                                                                                                  \
  void SubtractVector##N(int32_t r, int32_t a, int32_t b) {                                                          \
    Combine<N>("SubtractVector" #N, r, a, b, [](float x, float y) { return x - y; });                                \
  }                                                                                                                  \
  void MultiplyVector##N(int32_t id, float s) { ScaleInPlace<N>("MultiplyVector" #N, id, s); }                       \
  void DivideVector##N(int32_t id, float s) { ScaleInPlace<N>("DivideVector" #N, id, 1.0f / s); }                    \
  int32_t IsEqualVector##N(int32_t a, int32_t b) { return AllEqual<N>("IsEqualVector" #N, a, b, true); }             \
  int32_t IsNotEqualVector##N(int32_t a, int32_t b) { return AllEqual<N>("IsNotEqualVector" #N, a, b, false); }      \
  void GetBaryCentricCoordinatesVector##N(int32_t r, int32_t a, int32_t b, int32_t c, float f, float g) {            \
    BaryCentric<N>("GetBaryCentricCoordinatesVector" #N, r, a, b, c, f, g);                                          \
  }                                                                                                                  \
  void CatmullRomVector##N(int32_t r, int32_t a, int32_t b, int32_t c, int32_t d, float s) {                         \
    using V = VectorOf<N>::type;                                                                                     \
    FourPoint<N>("CatmullRomVector" #N, r, a, b, c, d, s,                                                            \
                 [](const V& p0, const V& p1, const V& p2, const V& p3, float t) {                                   \
                   return gu::CatmullRom(p0, p1, p2, p3, t);                                                         \
                 });                                                                                                 \
  }                                                                                                                  \
  void HermiteVector##N(int32_t r, int32_t a, int32_t b, int32_t c, int32_t d, float s) {                            \
    using V = VectorOf<N>::type;                                                                                     \
    FourPoint<N>(                                                                                                    \
        "HermiteVector" #N, r, a, b, c, d, s,                                                                        \
        [](const V& p1, const V& t1, const V& p2, const V& t2, float t) { return gu::Hermite(p1, t1, p2, t2, t); }); \
  }                                                                                                                  \
  void LinearInterpolationVector##N(int32_t r, int32_t a, int32_t b, float s) {                                      \
    Combine<N>("LinearInterpolationVector" #N, r, a, b, [s](float x, float y) { return x + s * (y - x); });          \
  }                                                                                                                  \
  void MaximizeVector##N(int32_t r, int32_t a, int32_t b) {                                                          \
    Combine<N>("MaximizeVector" #N, r, a, b, [](float x, float y) { return x > y ? x : y; });                        \
  }                                                                                                                  \
  void MinimizeVector##N(int32_t r, int32_t a, int32_t b) {                                                          \
    Combine<N>("MinimizeVector" #N, r, a, b, [](float x, float y) { return x < y ? x : y; });                        \
  }                                                                                                                  \
  void NormalizeVector##N(int32_t r, int32_t source) { Normalize<N>("NormalizeVector" #N, r, source); }              \
  void ScaleVector##N(int32_t r, int32_t source, float s) { Scale<N>("ScaleVector" #N, r, source, s); }              \
  float GetLengthVector##N(int32_t id) { return std::sqrt(LengthSquared<N>("GetLengthVector" #N, id)); }             \
  float GetLengthSquaredVector##N(int32_t id) { return LengthSquared<N>("GetLengthSquaredVector" #N, id); }

// Each use defines the full set for one size, and #N joins the digit to the text, so "AddVector"
// #N becomes "AddVector2". Interpolation does not clamp s: from 2 to 10, s = 0.25 gives 4 and s =
// 2 gives 18. When a comparison in Maximize or Minimize is false, as with a NaN, the component of
// b is taken.
VECTOR_KIND_COMMANDS(2)
VECTOR_KIND_COMMANDS(3)
VECTOR_KIND_COMMANDS(4)
#undef VECTOR_KIND_COMMANDS

void SetVector2(int32_t id, float x, float y) { Set<2>("SetVector2", id, {x, y}); }
void SetVector3(int32_t id, float x, float y, float z) { Set<3>("SetVector3", id, {x, y, z}); }
void SetVector4(int32_t id, float x, float y, float z, float w) { Set<4>("SetVector4", id, {x, y, z, w}); }

// The index follows the order in which SetVector stores its arguments: x is 0, y is 1, z is 2 and
// w is 3.
float GetXVector2(int32_t id) { return Component<2>("GetXVector2", id, 0); }
float GetYVector2(int32_t id) { return Component<2>("GetYVector2", id, 1); }
float GetXVector3(int32_t id) { return Component<3>("GetXVector3", id, 0); }
float GetYVector3(int32_t id) { return Component<3>("GetYVector3", id, 1); }
float GetZVector3(int32_t id) { return Component<3>("GetZVector3", id, 2); }
float GetXVector4(int32_t id) { return Component<4>("GetXVector4", id, 0); }
float GetYVector4(int32_t id) { return Component<4>("GetYVector4", id, 1); }
float GetZVector4(int32_t id) { return Component<4>("GetZVector4", id, 2); }
float GetWVector4(int32_t id) { return Component<4>("GetWVector4", id, 3); }

float DotProductVector2(int32_t a, int32_t b) { return Dot<2>("DotProductVector2", a, b); }
float DotProductVector3(int32_t a, int32_t b) { return Dot<3>("DotProductVector3", a, b); }

// The sign tells on which side of a the vector b lies: a = (1, 0) and b = (0, 1) give 1, and
// swapping them gives -1. Parallel vectors give 0, and so does a failed lookup.
float GetCCWVector2(int32_t a, int32_t b) {
  float* p[2];
  if (!Lookup("GetCCWVector2", {{a, kVector2, "vector a"}, {b, kVector2, "vector b"}}, p)) return 0.0f;
  return p[0][0] * p[1][1] - p[0][1] * p[1][0];
}

void CrossProductVector3(int32_t r, int32_t a, int32_t b) {
  float* p[3];
  if (!Lookup("CrossProductVector3",
              {{r, kVector3, "result vector"}, {a, kVector3, "vector a"}, {b, kVector3, "vector b"}}, p))
    return;
  // Each component of a cross product needs other components of both inputs, so working on copies
  // is what allows r to be a or b.
  Store(p[0], gu::Cross(Load<3>(p[1]), Load<3>(p[2])));
}

// The lambda is needed because gu::TransformCoord serves both Vector2 and Vector3, and its bare
// name would not tell the template which one to use.
void TransformVectorCoordinates2(int32_t r, int32_t source, int32_t matrix) {
  TransformBy<2>("TransformVectorCoordinates2", r, source, matrix,
                 [](const Vector2& v, const Matrix& m) { return gu::TransformCoord(v, m); });
}
void TransformVectorCoordinates3(int32_t r, int32_t source, int32_t matrix) {
  TransformBy<3>("TransformVectorCoordinates3", r, source, matrix,
                 [](const Vector3& v, const Matrix& m) { return gu::TransformCoord(v, m); });
}
void TransformVectorNormalCoordinates3(int32_t r, int32_t source, int32_t matrix) {
  TransformBy<3>("TransformVectorNormalCoordinates3", r, source, matrix,
                 [](const Vector3& v, const Matrix& m) { return gu::TransformNormal(v, m); });
}
// The result keeps all four components, w included, so this one needs four-component vectors for
// both source and result.
void TransformVectorCoordinates4(int32_t r, int32_t source, int32_t matrix) {
  TransformBy<4>("TransformVectorCoordinates4", r, source, matrix,
                 [](const Vector4& v, const Matrix& m) { return gu::Transform(v, m); });
}

void ProjectVector3(int32_t r, int32_t source, int32_t projection, int32_t view, int32_t world) {
  float* p[5];
  if (!Lookup("ProjectVector3",
              {{r, kVector3, "result vector"},
               {source, kVector3, "source vector"},
               {projection, kMatrix, "projection matrix"},
               {view, kMatrix, "view matrix"},
               {world, kMatrix, "world matrix"}},
              p))
    return;
  platform::gfx::Viewport viewport;
  // Without a device the viewport keeps its default values and the projection still runs with
  // those.
  if (State().device != nullptr) State().device->GetViewport(&viewport);
  // The matrices go in as projection, view, world, the same order as the command's arguments.
  Store(p[0], gu::Project(Load<3>(p[1]), viewport, LoadMatrix(p[2]), LoadMatrix(p[3]), LoadMatrix(p[4])));
}

// ---- Matrix commands -------------------------------------------------------------------------

int32_t CreateMatrix(int32_t id) { return Create(id, kMatrix); }
int32_t DeleteMatrix(int32_t id) { return Delete(id); }

// The source comes first here, the reverse of CopyVector2 and its siblings, which take the
// destination first.
void CopyMatrix(int32_t source, int32_t destination) {
  float* p[2];
  if (!Lookup("CopyMatrix", {{source, kMatrix, "source matrix"}, {destination, kMatrix, "destination matrix"}}, p,
              errors::kMatrixInvalid))
    return;
  std::memmove(p[1], p[0], 16 * sizeof(float));
}

void AddMatrix(int32_t r, int32_t a, int32_t b) {
  MatrixCombine("AddMatrix", r, a, b, [](float x, float y) { return x + y; });
}
void SubtractMatrix(int32_t r, int32_t a, int32_t b) {
  MatrixCombine("SubtractMatrix", r, a, b, [](float x, float y) { return x - y; });
}

void MultiplyMatrix(int32_t r, int32_t a, int32_t b) {
  float* p[3];
  if (!Lookup("MultiplyMatrix", {{r, kMatrix, "result matrix"}, {a, kMatrix, "matrix a"}, {b, kMatrix, "matrix b"}}, p,
              errors::kMatrixInvalid))
    return;
  // Every element of the product needs a whole row of one matrix and a whole column of the other,
  // so both are copied before r, which may be a or b, is overwritten. Swapping a and b generally
  // changes the result.
  Store(p[0], gu::Multiply(LoadMatrix(p[1]), LoadMatrix(p[2])));
}

// Shares its name with the product above, and the argument list decides: a number and a float
// scale one matrix in place.
void MultiplyMatrix(int32_t id, float s) { MatrixScale("MultiplyMatrix", id, s); }
// Multiplies by the reciprocal, so a divisor of 4 scales each element by 0.25; the last digit may
// differ from a true division.
void DivideMatrix(int32_t id, float s) { MatrixScale("DivideMatrix", id, 1.0f / s); }
int32_t IsEqualMatrix(int32_t a, int32_t b) { return MatrixEqual("IsEqualMatrix", a, b, true); }
int32_t IsNotEqualMatrix(int32_t a, int32_t b) { return MatrixEqual("IsNotEqualMatrix", a, b, false); }
void SetIdentityMatrix(int32_t id) { PutMatrix("SetIdentityMatrix", id, gu::Identity()); }

int32_t IsIdentityMatrix(int32_t id) {
  float* p[1];
  if (!Lookup("IsIdentityMatrix", {{id, kMatrix, "matrix"}}, p, errors::kMatrixInvalid)) return 0;
  // In a flat 4 x 4 array the diagonal lies at 0, 5, 10 and 15, the multiples of 5. The test is
  // exact with no tolerance, so a matrix that rounding has moved slightly off identity gives 0.
  for (int i = 0; i < 16; ++i)
    if (p[0][i] != (i % 5 == 0 ? 1.0f : 0.0f)) return 0;
  return 1;
}

float InverseMatrix(int32_t r, int32_t source) {
  // Stays 0 when the lookup fails, since the lambda then does not run. A return of 0 thus means
  // either a failed lookup or no inverse, and in both cases the result matrix keeps its old value.
  float determinant = 0.0f;
  MatrixFrom("InverseMatrix", r, source, [&](const Matrix& m, float* out) {
    Matrix inverse;
    determinant = gu::Inverse(m, &inverse);
    if (determinant != 0.0f) Store(out, inverse);
  });
  return determinant;
}

void TransposeMatrix(int32_t r, int32_t source) {
  // The lambda works on a copy, so a matrix can be transposed onto itself.
  MatrixFrom("TransposeMatrix", r, source, [](const Matrix& m, float* out) { Store(out, gu::Transpose(m)); });
}

// LookAtRH fits the template's callable as it stands, so it is passed by name without a lambda.
void BuildLookAtRHMatrix(int32_t r, int32_t eye, int32_t at, int32_t up) {
  LookAt("BuildLookAtRHMatrix", r, eye, at, up, gu::LookAtRH);
}
void BuildLookAtLHMatrix(int32_t r, int32_t eye, int32_t at, int32_t up) {
  LookAt("BuildLookAtLHMatrix", r, eye, at, up, gu::LookAtLH);
}
// This and the builders below that go through PutMatrix overwrite all 16 elements, and nothing of
// the old matrix is mixed in.
void BuildOrthoRHMatrix(int32_t id, float w, float h, float zn, float zf) {
  PutMatrix("BuildOrthoRHMatrix", id, gu::OrthoRH(w, h, zn, zf));
}
void BuildOrthoLHMatrix(int32_t id, float w, float h, float zn, float zf) {
  PutMatrix("BuildOrthoLHMatrix", id, gu::OrthoLH(w, h, zn, zf));
}
void BuildPerspectiveRHMatrix(int32_t id, float w, float h, float zn, float zf) {
  PutMatrix("BuildPerspectiveRHMatrix", id, gu::PerspectiveRH(w, h, zn, zf));
}
void BuildPerspectiveLHMatrix(int32_t id, float w, float h, float zn, float zf) {
  PutMatrix("BuildPerspectiveLHMatrix", id, gu::PerspectiveLH(w, h, zn, zf));
}
void BuildPerspectiveFovRHMatrix(int32_t id, float fov, float aspect, float zn, float zf) {
  PutMatrix("BuildPerspectiveFovRHMatrix", id, gu::PerspectiveFovRH(fov, aspect, zn, zf));
}
void BuildPerspectiveFovLHMatrix(int32_t id, float fov, float aspect, float zn, float zf) {
  PutMatrix("BuildPerspectiveFovLHMatrix", id, gu::PerspectiveFovLH(fov, aspect, zn, zf));
}
void BuildReflectionMatrix(int32_t id, float a, float b, float c, float d) {
  PutMatrix("BuildReflectionMatrix", id, gu::Reflect(a, b, c, d));
}

void BuildRotationAxisMatrix(int32_t r, int32_t axis, float angle) {
  float* p[2];
  // Unlike the X, Y and Z rotations, this one reads its axis from the store, so it can fail with
  // 7801 for the vector as well as 7802 for the matrix.
  if (!Lookup("BuildRotationAxisMatrix", {{r, kMatrix, "result matrix"}, {axis, kVector3, "rotation axis vector"}}, p,
              errors::kMatrixInvalid))
    return;
  Store(p[0], gu::RotationAxis(Load<3>(p[1]), angle));
}

// Replaces the matrix with a pure rotation instead of turning what it held. To combine transforms,
// build each in its own matrix and join them with MultiplyMatrix; ScaleMatrix and TranslateMatrix
// replace in the same way.
void RotateXMatrix(int32_t id, float angle) { PutMatrix("RotateXMatrix", id, gu::RotationX(angle)); }
void RotateYMatrix(int32_t id, float angle) { PutMatrix("RotateYMatrix", id, gu::RotationY(angle)); }
void RotateZMatrix(int32_t id, float angle) { PutMatrix("RotateZMatrix", id, gu::RotationZ(angle)); }
void RotateYawPitchRollMatrix(int32_t id, float yaw, float pitch, float roll) {
  PutMatrix("RotateYawPitchRollMatrix", id, gu::RotationYawPitchRoll(yaw, pitch, roll));
}
void ScaleMatrix(int32_t id, float x, float y, float z) { PutMatrix("ScaleMatrix", id, gu::Scaling(x, y, z)); }
void TranslateMatrix(int32_t id, float x, float y, float z) {
  PutMatrix("TranslateMatrix", id, gu::Translation(x, y, z));
}

// Stores the identity whatever the scene holds, and reports a missing matrix with 7801, as the two
// camera commands below do.
void GetWorldMatrix(int32_t id) { PutMatrix("GetWorldMatrix", id, gu::Identity(), errors::kVectorInvalid); }
void GetViewMatrix(int32_t id) { CameraMatrix("GetViewMatrix", id, true); }
void GetProjectionMatrix(int32_t id) { CameraMatrix("GetProjectionMatrix", id, false); }

}  // namespace engine::vectors
