// X files: our own reader of the legacy DirectX model file format, in place
// of the system's X file API.
//
// A file starts with a 16-byte header "xof 0302txt 0032": the version, the
// form ("txt " text, "bin " binary tokens, "tzip" and "bzip" the same
// compressed) and the size of its floats in bits (0032 or 0064). Its body is
// a list of template definitions and data objects. A template gives a type a
// name, a GUID, members (primitive values, members of an earlier template's
// type, arrays sized by numbers or by earlier integer members) and says which
// children its objects may hold: none (closed), any ([...], open) or those of
// the templates listed. A data object names its template, has an optional
// name and GUID, its data laid out by the template, and children: nested data
// objects and references ({ name }, { name <GUID> } or { <GUID> }) to objects
// elsewhere in the file.
//
// How it differs from the API it replaces: the whole file is read at once
// into plain records (XDocument); the enumeration, the type, name and data of
// an object, its children and the resolution of a reference are plain reads
// of those records. An object's data is the packed little-endian bytes of its
// members in template order (WORD 2 bytes, DWORD 4, FLOAT 4, DOUBLE 8, CHAR
// and UCHAR 1), as the system's API gives them; a string member holds, in
// the place of the API's 32-bit pointer, a 32-bit number into the object's
// string list, so data sizes are the same as there. Floats read from the
// file become the member's own type whatever the file's float size.
//
// Every size, count and offset of a file is checked against the bytes
// present; a compressed file inflates to at most kMaxInflatedSize bytes,
// and to at most kMaxInflation times its compressed size plus
// kInflatedSlack.
// A bad file gives false and a text saying where and why, never a read
// outside the data. Text numbers are read in the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xfile {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// "3D82AB46-62DA-11CF-AB39-0020AF71E433" (without the angle brackets), in
// either letter case; false when the text is not a GUID.
bool ParseGuid(std::string_view text, Guid* guid);
// The same text form, upper case.
std::string FormatGuid(const Guid& guid);

enum class MemberType : uint8_t { Word, Dword, Float, Double, Char, Uchar, Sword, Sdword, String, Template };

struct ArrayDimension {
  uint32_t size = 0;    // the fixed size, when member < 0
  int32_t member = -1;  // else the earlier integer member of the template that holds it
};

struct TemplateMember {
  MemberType type = MemberType::Dword;
  int32_t templateIndex = -1;  // for MemberType::Template: an earlier entry of the same template list
  std::string name;
  std::vector<ArrayDimension> dimensions;  // empty for a single value
};

enum class Restriction : uint8_t { Closed, Open, Restricted };

struct AllowedChild {
  std::string name;
  Guid guid;
  bool hasGuid = false;
};

struct Template {
  std::string name;
  Guid guid;
  std::vector<TemplateMember> members;
  Restriction restriction = Restriction::Closed;
  std::vector<AllowedChild> allowed;  // for Restriction::Restricted
};

// The templates known before a file is read ("registered"), in definition
// order: a template refers only to templates before it.
struct TemplateSet {
  std::vector<Template> templates;
};

struct XChild {
  bool isReference = false;
  int32_t object = -1;  // the child object, or the object a reference resolved to (-1: unresolved)
  // What a reference named.
  std::string referenceName;
  Guid referenceGuid;
  bool referenceHasGuid = false;
};

struct XDataObject {
  std::string name;  // empty when the object has none
  Guid guid;         // the object's own GUID, when hasGuid
  bool hasGuid = false;
  Guid type;                   // the GUID of its template
  std::string templateName;    // as the file named it
  int32_t templateIndex = -1;  // into XDocument::templates; -1 when the template is unknown
  // False for an object of a template that neither the file nor the
  // registered set defines: it was skipped whole, data and children.
  bool dataReadable = false;
  std::vector<uint8_t> data;
  std::vector<std::string> strings;
  std::vector<XChild> children;  // in file order
};

struct XDocument {
  std::vector<Template> templates;   // the registered ones, then the file's
  std::vector<XDataObject> objects;  // every object, nested ones included, in file order
  std::vector<int32_t> topLevel;     // the top-level objects in file order
  uint32_t floatSize = 32;           // 32 or 64, from the header
};

// Largest body a compressed file may inflate to, in all and per byte of
// the compressed body (real models compress a few times over).
inline constexpr size_t kMaxInflatedSize = size_t{64} << 20;
inline constexpr uint32_t kMaxInflation = 64;
inline constexpr size_t kInflatedSlack = size_t{1} << 20;

// Adds the templates that an X file in memory defines (any form; data
// objects in it are ignored) to the set.
bool RegisterTemplates(TemplateSet* set, const uint8_t* data, size_t size, std::string* error);
// The standard retained-mode templates as X text (Header, Vector, Coords2d,
// Matrix4x4, ColorRGBA, ColorRGB, IndexedColor, Boolean, Boolean2d,
// MaterialWrap, TextureFilename, Material, MeshFace, MeshFaceWraps,
// MeshTextureCoords, MeshMaterialList, MeshNormals, MeshVertexColors, Mesh,
// FrameTransformMatrix, Frame, FloatKeys, TimedFloatKeys, AnimationKey,
// AnimationOptions, Animation, AnimationSet, InlineData, Url,
// ProgressiveMesh, Guid, StringProperty, PropertyBag, ExternalVisual,
// RightHanded), and a set that holds them.
std::string_view StandardTemplatesText();
const TemplateSet& StandardTemplates();

// Reads a whole X file from memory or from disk. On failure the document is
// left empty and the error says why (with the line of a text file or the
// byte offset of a binary one).
bool ReadXFile(const TemplateSet& registered, const uint8_t* data, size_t size, XDocument* document,
               std::string* error);
bool LoadXFile(const TemplateSet& registered, const std::string& path, XDocument* document, std::string* error);

// The object a child stands for (the child itself, or the object its
// reference resolved to); null for an unresolved reference.
const XDataObject* ChildObject(const XDocument& document, const XChild& child);

// Sequential reads of an object's data; every read past the end fails and
// leaves the cursor failed.
struct XDataReader {
  const XDataObject* object = nullptr;
  size_t offset = 0;
  bool failed = false;

  explicit XDataReader(const XDataObject& o) : object(&o) {}
  size_t Remaining() const { return failed ? 0 : object->data.size() - offset; }
  bool Word(uint16_t* value);
  bool Dword(uint32_t* value);
  bool Float(float* value);
  bool Floats(float* values, size_t count);
  bool Dwords(uint32_t* values, size_t count);
  bool String(std::string* value);
  bool Skip(size_t bytes);
};

}  // namespace platform::xfile
