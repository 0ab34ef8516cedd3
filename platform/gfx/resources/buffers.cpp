// Vertex and index buffers, vertex layouts from FVF codes and declarations.
#include <algorithm>
#include <cstring>

#include "platform/gfx/resources/resources.h"

namespace platform::gfx::detail {

// ---- Buffer memory ---------------------------------------------------------------

BufferStore::BufferStore(std::shared_ptr<Context> ctx, uint32_t length, uint32_t pool)
    : ctx_(std::move(ctx)), pool_(pool), data_(length, 0) {
  // Counts live resources of the default pool in the shared context; the destructor takes the same
  // one off again, so the pool must not change in between.
  if (pool_ == D3DPOOL_DEFAULT) ++ctx_->defaultPoolResources;
}

BufferStore::~BufferStore() {
  // The buffer name belongs to a context, so it is deleted only if that context can be made
  // current.
  if (buffer_ != 0 && ctx_->MakeCurrent()) ctx_->api.DeleteBuffers(1, &buffer_);
  if (pool_ == D3DPOOL_DEFAULT) --ctx_->defaultPoolResources;
}

// Creates the GL buffer with the full contents of data_, which start as zeros. It binds to
// GL_COPY_WRITE_BUFFER because that target takes no part in drawing, whereas binding an index
// buffer would alter the bound vertex array.
bool BufferStore::Create() {
  if (!ctx_->MakeCurrent()) return false;
  GlApi& gl = ctx_->api;
  gl.GenBuffers(1, &buffer_);
  gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
  gl.BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
  gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return gl.GetError() == GL_NO_ERROR;
}

// Hands out a pointer into the copy in system memory, so no GL call is made and the GPU is not
// waited for. Size 0 means up to the end of the buffer. Only one lock may be open at a time.
Result BufferStore::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  if (data == nullptr || locked_ || offset > data_.size()) return D3DERR_INVALIDCALL;
  // The sum is made in 64 bits because in 32 it could wrap: offset 16 with size 0xFFFFFFF8 would
  // become 8 and pass the check below.
  const uint64_t end = size == 0 ? data_.size() : static_cast<uint64_t>(offset) + size;
  if (end > data_.size()) return D3DERR_INVALIDCALL;
  locked_ = true;
  lockBegin_ = offset;
  lockEnd_ = static_cast<uint32_t>(end);
  // An empty range makes Unlock add nothing to upload.
  if (flags & D3DLOCK_READONLY) lockEnd_ = lockBegin_;
  *data = data_.data() + offset;
  return D3D_OK;
}

Result BufferStore::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (lockEnd_ > lockBegin_) {
    // Equal ends mean nothing is pending. Otherwise the two ranges become one that covers both:
    // 0..64 and 256..320 give 0..320. The bytes between are sent as well, which does no harm since
    // data_ holds the whole buffer.
    if (dirtyEnd_ == dirtyBegin_) {
      dirtyBegin_ = lockBegin_;
      dirtyEnd_ = lockEnd_;
    } else {
      dirtyBegin_ = std::min(dirtyBegin_, lockBegin_);
      dirtyEnd_ = std::max(dirtyEnd_, lockEnd_);
    }
  }
  return D3D_OK;
}

// Brings the GL buffer up to date with what finished locks wrote and returns its name. With
// nothing pending it makes no GL call, so it is cheap to call before each use. A lock still open
// adds nothing, as its range is merged only in Unlock.
GLuint BufferStore::FlushToGpu() {
  if (dirtyEnd_ > dirtyBegin_ && ctx_->MakeCurrent()) {
    GlApi& gl = ctx_->api;
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
    gl.BufferSubData(GL_COPY_WRITE_BUFFER, dirtyBegin_, dirtyEnd_ - dirtyBegin_, data_.data() + dirtyBegin_);
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
  }
  dirtyBegin_ = dirtyEnd_ = 0;
  return buffer_;
}

Result VertexBufferImpl::GetDesc(VertexBufferDesc* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = VertexBufferDesc{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage_, store_.pool(), size(), fvf_};
  return D3D_OK;
}

Result IndexBufferImpl::GetDesc(IndexBufferDesc* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = IndexBufferDesc{format_, D3DRTYPE_INDEXBUFFER, usage_, store_.pool(), size()};
  return D3D_OK;
}

// Finds the lowest and highest of count indices by reading each one. Any indexBytes other than 4
// is read as 16-bit, and 0xFFFF counts as an ordinary index.
IndexRange ScanIndices(const uint8_t* indices, uint32_t indexBytes, uint64_t count) {
  IndexRange r{UINT32_MAX, 0};
  // Without this, an empty scan would return the starting values, with lowest above highest.
  if (count == 0) return IndexRange{};
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t v;
    if (indexBytes == 4) {
      // Copying instead of casting the pointer allows indices that are not aligned in memory.
      std::memcpy(&v, indices + i * 4, 4);
    } else {
      uint16_t h;
      std::memcpy(&h, indices + i * 2, 2);
      v = h;
    }
    r.lowest = std::min(r.lowest, v);
    r.highest = std::max(r.highest, v);
  }
  return r;
}

// Remembers scan results so that repeated draws of the same range do not read the indices again.
// An entry is right only while the indices stay unchanged. There is no bounds check, so start +
// count must lie within the buffer.
IndexRange IndexBufferImpl::Range(uint32_t start, uint32_t count) {
  // Start fills the upper 32 bits and count the lower: start 6 and count 36 give
  // 0x0000000600000024, so no two pairs share a key.
  const uint64_t key = uint64_t{start} << 32 | count;
  const auto found = ranges_.find(key);
  if (found != ranges_.end()) return found->second;
  // A caller drawing ever new ranges of a buffer it never locks again keeps
  // no more than this many.
  constexpr size_t kMostRanges = 65536;
  if (ranges_.size() >= kMostRanges) ranges_.clear();
  const IndexRange range = ScanIndices(data() + uint64_t{start} * indexBytes(), indexBytes(), count);
  ranges_.emplace(key, range);
  return range;
}

// ---- Layouts ---------------------------------------------------------------------

AttributeFormat AttributeFormatOf(uint8_t t) {
  // The fields are component count, GL type, normalised flag and size in bytes. A type not listed
  // gives zero components, which LayoutFromDeclaration uses to reject it.
  switch (t) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE, 4};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE, 8};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE, 12};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE, 16};
    // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA in place of a count makes GL
    // swap them for the shader, and GL allows that only with normalised data.
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE, 4};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE, 4};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE, 8};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE, 4};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE, 4};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE, 8};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE, 4};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE, 8};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE, 4};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE, 8};
    default: return {};
  }
}

// Maps each supported usage to a fixed location from 0 to 15, or -1 if it has none. Both position
// usages share 0, colours take 4 and 5, and texture coordinates 6 to 13, so TEXCOORD 3 is at 9.
int AttributeLocation(uint8_t usage, uint8_t index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? 1 : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? 2 : -1;
    case D3DDECLUSAGE_PSIZE: return index == 0 ? 3 : -1;
    case D3DDECLUSAGE_COLOR: return index < 2 ? 4 + index : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? 6 + index : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? 14 : -1;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? 15 : -1;
    default: return -1;
  }
}

namespace {

// Appends an element at the running offset and moves the offset past it, so the order of calls is
// the order of the fields in the vertex.
void Add(InputLayout* l, uint8_t usage, uint8_t index, uint8_t type, uint32_t* offset) {
  l->elements[l->count++] = InputElement{usage, index, type, static_cast<uint16_t>(*offset)};
  *offset += AttributeFormatOf(type).bytes;
}

}  // namespace

// Builds the layout in the fixed order FVF prescribes, so the steps below must not be reordered.
// Position, normal and one two-float texture set land at offsets 0, 12 and 24 and give a size of
// 32. The result stays invalid unless the end is reached.
InputLayout LayoutFromFvf(uint32_t fvf) {
  InputLayout l;
  uint32_t offset = 0;
  uint32_t weights = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: break;
    case D3DFVF_XYZRHW: l.pretransformed = true; break;
    case D3DFVF_XYZW: break;
    case D3DFVF_XYZB1: weights = 1; break;
    case D3DFVF_XYZB2: weights = 2; break;
    case D3DFVF_XYZB3: weights = 3; break;
    case D3DFVF_XYZB4: weights = 4; break;
    case D3DFVF_XYZB5: weights = 5; break;
    default: return l;  // no (or an unknown) position
  }
  const uint32_t position = fvf & D3DFVF_POSITION_MASK;
  if (l.pretransformed) {
    Add(&l, D3DDECLUSAGE_POSITIONT, 0, D3DDECLTYPE_FLOAT4, &offset);
  } else {
    Add(&l, D3DDECLUSAGE_POSITION, 0, position == D3DFVF_XYZW ? D3DDECLTYPE_FLOAT4 : D3DDECLTYPE_FLOAT3, &offset);
  }
  if (weights > 0) {
    // The last "beta" may be the blend indices instead of a weight.
    const bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
    // XYZB4 with the UBYTE4 flag leaves three weights: 12 bytes at offset 12, then the indices at
    // 24. XYZB1 with a flag has indices and no weights.
    const uint32_t floats = lastIndices ? weights - 1 : weights;
    if (floats > 4) {
      // Five weights: more than one attribute holds; the fifth is skipped.
      Add(&l, D3DDECLUSAGE_BLENDWEIGHT, 0, D3DDECLTYPE_FLOAT4, &offset);
      // The fifth weight still takes up space in the vertex, so the fields after it would be read
      // 4 bytes too early without this step.
      offset += 4;
    } else if (floats > 0) {
      // Relies on the FLOAT1 to FLOAT4 type codes being consecutive: three floats give FLOAT1 + 2,
      // which is FLOAT3.
      Add(&l, D3DDECLUSAGE_BLENDWEIGHT, 0, static_cast<uint8_t>(D3DDECLTYPE_FLOAT1 + floats - 1), &offset);
    }
    if (lastIndices) {
      Add(&l, D3DDECLUSAGE_BLENDINDICES, 0,
          (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, &offset);
    }
  }
  if (fvf & D3DFVF_NORMAL) Add(&l, D3DDECLUSAGE_NORMAL, 0, D3DDECLTYPE_FLOAT3, &offset);
  if (fvf & D3DFVF_PSIZE) Add(&l, D3DDECLUSAGE_PSIZE, 0, D3DDECLTYPE_FLOAT1, &offset);
  if (fvf & D3DFVF_DIFFUSE) Add(&l, D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR, &offset);
  if (fvf & D3DFVF_SPECULAR) Add(&l, D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR, &offset);
  const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold up to 15, but AttributeLocation has room for 8 sets; a new layout is
  // returned to drop the elements already added.
  if (sets > 8) return InputLayout{};
  for (uint32_t i = 0; i < sets; ++i) {
    // Size bits per set: 0 two floats, 1 three, 2 four, 3 one.
    static constexpr uint8_t kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                          D3DDECLTYPE_FLOAT1};
    // Each set has two size bits from bit 16 up, so set 1 reads bits 18 and 19; a 3 there means
    // one float.
    Add(&l, D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(i), kTypes[(fvf >> (16 + 2 * i)) & 3], &offset);
  }
  l.size = offset;
  l.valid = true;
  return l;
}

// Checks and copies a declaration whose offsets are given by the caller. The count must leave out
// the end marker, as its stream number would fail the check below.
InputLayout LayoutFromDeclaration(const VertexElement* elements, uint32_t count) {
  InputLayout l;
  if (count > l.elements.size()) return l;
  for (uint32_t i = 0; i < count; ++i) {
    const VertexElement& e = elements[i];
    const AttributeFormat f = AttributeFormatOf(e.type);
    // One unsuitable element rejects the whole declaration: only stream 0 and the default method
    // are accepted, and a usage with the same index may occur once. An element must end by byte
    // 255, so a FLOAT4 at offset 240 ends at 256 and is refused.
    if (e.stream != 0 || f.components == 0 || e.method != D3DDECLMETHOD_DEFAULT || e.usage > D3DDECLUSAGE_SAMPLE ||
        e.usageIndex > 15 || uint32_t{e.offset} + f.bytes > 255 || l.Find(e.usage, e.usageIndex) != nullptr) {
      return InputLayout{};
    }
    if (e.usage == D3DDECLUSAGE_POSITIONT) l.pretransformed = true;
    l.elements[l.count++] = InputElement{e.usage, e.usageIndex, e.type, e.offset};
    // Elements may come in any order and leave gaps, so the size is the furthest end seen and not
    // a sum. A FLOAT3 at 16 listed before one at 0 still gives 28.
    l.size = std::max(l.size, uint32_t{e.offset} + f.bytes);
  }
  l.valid = l.count > 0;
  return l;
}

// Can be called twice: first with null elements to learn the count, then with an array of at least
// that many.
Result VertexDeclarationImpl::GetDeclaration(VertexElement* elements, uint32_t* count) {
  if (count == nullptr) return D3DERR_INVALIDCALL;
  const uint32_t n = static_cast<uint32_t>(elements_.size());
  if (elements == nullptr) {
    *count = n;
    return D3D_OK;
  }
  // An array that is too small gets no partial copy, and the caller's count is left as it was.
  if (*count < n) return D3DERR_INVALIDCALL;
  std::copy(elements_.begin(), elements_.end(), elements);
  *count = n;
  return D3D_OK;
}

}  // namespace platform::gfx::detail
