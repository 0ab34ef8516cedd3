// The effect runtime: compiles the shaders of a parsed effect file for the
// device, keeps the parameters' values, and sets states, shaders,
// constants and textures pass by pass.
#include "platform/gfxutil/effect.h"

#include <cmath>
#include <cstring>
#include <regex>

#include "platform/os/os.h"
#include "platform/os/trace.h"

namespace platform::gfxutil {

namespace {

// Copying the bytes reinterprets the word without breaking the aliasing rules, so 0x3F800000 comes
// back as 1.0f. No numeric conversion takes place.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The reverse of AsFloat: 1.0f gives 0x3F800000. Parameter data and state values are kept as
// 32-bit words, so floats pass through here before they are stored.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A parameter word as a number, whatever the parameter's type.
double WordValue(const FxParameter& p, uint32_t word) {
  if (p.type == kTypeFloat) return AsFloat(word);
  // Bool and int words are both read as signed, so 0xFFFFFFFF gives -1.0. A double holds every
  // int32 and every float exactly, which is why values of all types can travel through it without
  // loss.
  return static_cast<double>(static_cast<int32_t>(word));
}

// The guard the setters and getters use before they treat a parameter's data as 32-bit component
// words. Objects and structs fail it whatever their type says.
bool Numeric(const FxParameter& p) {
  return p.cls != kClassObject && p.cls != kClassStruct &&
         (p.type == kTypeBool || p.type == kTypeInt || p.type == kTypeFloat);
}

// dcl_ lines of assembly text: the inputs of a vertex shader by usage.
std::vector<CompiledShader::Semantic> AssemblyInputs(const std::string& text) {
  std::vector<CompiledShader::Semantic> out;
  // Static, so the pattern is built once. Group 1 is the usage name and group 2 its optional
  // index: "dcl_texcoord1 v3" is looked up as "texcoord1", "dcl_position v0" as "position". The
  // register number must be present but is not kept.
  static const std::regex kDcl(R"(dcl_([A-Za-z]+)(\d*)\s+v\d+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kDcl); it != std::sregex_iterator(); ++it) {
    uint8_t usage = 0, index = 0;
    // A name that SemanticUsage does not know is skipped, so the list can be shorter than the
    // number of dcl_ lines.
    if (SemanticUsage((*it)[1].str() + (*it)[2].str(), &usage, &index)) out.push_back({usage, index});
  }
  return out;
}

}  // namespace

// One entry for each shader of the parsed document, in the same order, because FxState::shader is
// used as an index into both lists. It owns the device shader it made. At most one of vertex and
// pixelShader is set, as pixel decides.
struct Effect::Shader {
  bool pixel = false;
  bool made = false;  // the device made it (or no device was given)
  gfx::VertexShader* vertex = nullptr;
  gfx::PixelShader* pixelShader = nullptr;
  // Filled only for HLSL shaders. Assembly shaders leave it empty, along with the two parameter
  // lists below, so SendShaderValues has nothing to send for them.
  CompiledShader compiled;
  bool assembly = false;
  // Runs parallel to compiled.constants. The names are resolved once in Create, so uploading
  // values needs no name lookup.
  std::vector<int> constantParameters;  // per compiled constant: parameter index or -1
  std::vector<int> samplerParameters;   // per sampler stage: parameter index or -1
  std::vector<CompiledShader::Semantic> inputs;
  ~Shader() {
    if (vertex) vertex->Release();
    if (pixelShader) pixelShader->Release();
  }
};

// What one device state held before the effect touched it. The kind decides which fields count:
// value for render, stage and sampler states, otherwise one of the pointers or the matrix. The
// struct has no destructor and is copied freely, so End has to release the pointers itself.
struct Effect::Saved {
  FxStateKind kind = FxStateKind::kRender;
  uint32_t stage = 0, number = 0, value = 0;
  gfx::BaseTexture* texture = nullptr;
  gfx::VertexShader* vertex = nullptr;
  gfx::PixelShader* pixel = nullptr;
  gfx::Matrix matrix;
};

std::unique_ptr<Effect> Effect::CreateFromFile(gfx::Device* device, const std::string& path, std::string* errors) {
  // Both kinds of slash count, so "fx\water/glow.fx" appears in messages as "glow.fx".
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto bytes = platform::os::ReadWholeFile(path);
  if (!bytes) {
    if (errors) *errors = name + "(1,1): error X3501: the file cannot be read\n";
    return nullptr;
  }
  return Create(device, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), name, errors);
}

// Parses the text, then builds every shader, and returns null with the messages if parsing,
// assembling or compiling fails. A shader that the device itself refuses is not such a failure:
// the effect is still returned, and ValidateTechnique reports the techniques that use it. With a
// null device no device shader is made, but descriptions and values still work.
std::unique_ptr<Effect> Effect::Create(gfx::Device* device, std::string_view text, std::string_view sourceName,
                                       std::string* errors) {
  std::unique_ptr<Effect> e(new Effect());
  e->device_ = device;
  std::string messages;
  if (!ParseEffect(text, sourceName, &e->doc_, &messages)) {
    if (errors) *errors = messages;
    return nullptr;
  }
  // One slot per parameter, texture or not, so that a parameter index can be used on textures_
  // directly.
  e->textures_.assign(e->doc_.parameters.size(), nullptr);
  bool ok = true;
  for (const FxShader& s : e->doc_.shaders) {
    auto sh = std::make_unique<Shader>();
    sh->pixel = s.pixel;
    sh->assembly = s.assembly;
    if (s.assembly) {
      std::vector<uint32_t> tokens;
      std::string asmErrors;
      if (!gfx::AssembleShader(s.text.data(), s.text.size(), &tokens, &asmErrors)) {
        // Gives the assembler's message the file(line,column) form, with the position where the
        // shader starts in the effect file. A line break is added only if the assembler's text
        // lacks one, so that the next message starts on its own line.
        messages += std::string(sourceName) + "(" + std::to_string(s.line) + "," + std::to_string(s.column) +
                    "): error X3500: asm: " + asmErrors + (asmErrors.empty() || asmErrors.back() != '\n' ? "\n" : "");
        ok = false;
        // The loop goes on after a failure, so that one call reports the errors of all shaders.
        // The failed entry is still added to keep the indexes in step with the document.
        e->shaders_.push_back(std::move(sh));
        continue;
      }
      if (!s.pixel) sh->inputs = AssemblyInputs(s.text);
      if (device == nullptr) {
        // Without a device there is nobody to refuse the shader, so it counts as made and its
        // techniques validate.
        sh->made = true;
      } else if (s.pixel) {
        sh->made = device->CreatePixelShader(tokens.data(), tokens.size(), &sh->pixelShader) == gfx::D3D_OK;
      } else {
        sh->made = device->CreateVertexShader(tokens.data(), tokens.size(), &sh->vertex) == gfx::D3D_OK;
      }
    } else {
      if (!CompileHlslShader(e->doc_.hlsl, s.entry, s.profile, sourceName, &sh->compiled, &messages)) {
        ok = false;
        e->shaders_.push_back(std::move(sh));
        continue;
      }
      sh->inputs = sh->compiled.inputs;
      for (const CompiledConstant& k : sh->compiled.constants) {
        // The comparison is case-sensitive, unlike GetParameterByName, and the search does not
        // stop at the first hit: of several parameters with the same name the last one is bound.
        // -1 stays for a constant without a parameter.
        int found = -1;
        for (size_t i = 0; i < e->doc_.parameters.size(); ++i)
          if (e->doc_.parameters[i].name == k.name) found = static_cast<int>(i);
        sh->constantParameters.push_back(found);
      }
      // The position in compiled.samplers is the sampler stage, so an entry must be added even
      // when no parameter matches. Leaving one out would move every later sampler to the wrong
      // stage.
      for (const std::string& name : sh->compiled.samplers) {
        int found = -1;
        for (size_t i = 0; i < e->doc_.parameters.size(); ++i)
          if (e->doc_.parameters[i].name == name) found = static_cast<int>(i);
        sh->samplerParameters.push_back(found);
      }
      if (device == nullptr) {
        sh->made = true;
      } else if (s.pixel) {
        sh->made = device->CreatePixelShaderFromGlsl(sh->compiled.source, &sh->pixelShader) == gfx::D3D_OK;
      } else {
        sh->made = device->CreateVertexShaderFromGlsl(sh->compiled.source, &sh->vertex) == gfx::D3D_OK;
      }
    }
    if (!sh->made) platform::os::Trace(platform::os::TraceArea::kGfx, "effect shader refused by the device");
    e->shaders_.push_back(std::move(sh));
  }
  if (!ok) {
    if (errors) *errors = messages;
    return nullptr;
  }
  // Messages gathered on the way to a successful build are dropped: an empty string tells the
  // caller that all went well.
  if (errors) errors->clear();
  return e;
}

Effect::~Effect() {
  // An effect destroyed between Begin and End first puts the device's states back. That also
  // releases the references held in saved_.
  if (begun_) End();
  for (gfx::BaseTexture* t : textures_)
    if (t) t->Release();
}

// ---- Descriptions and handles -------------------------------------------------------

const FxParameter* Effect::Parameter(EffectHandle h) const {
  // A handle is the plain address of an element inside doc_, so it is checked by comparing it with
  // every address it could be: parameters, their annotations, then those of techniques and passes.
  // A handle from another effect finds nothing. The vectors in doc_ must not be resized once
  // handles are given out, or the handles dangle.
  if (h == nullptr) return nullptr;
  auto inList = [h](const std::vector<FxParameter>& list) -> const FxParameter* {
    for (const FxParameter& p : list)
      if (&p == h) return &p;
    return nullptr;
  };
  if (const FxParameter* p = inList(doc_.parameters)) return p;
  for (const FxParameter& p : doc_.parameters)
    if (const FxParameter* a = inList(p.annotations)) return a;
  for (const FxTechnique& t : doc_.techniques) {
    if (const FxParameter* a = inList(t.annotations)) return a;
    for (const FxPass& pass : t.passes)
      if (const FxParameter* a = inList(pass.annotations)) return a;
  }
  return nullptr;
}

// Finds top-level parameters only and gives -1 for annotations. The setters and GetTexture go
// through here, so annotations cannot be written, while the other getters use Parameter and can
// read them.
int Effect::ParameterIndex(EffectHandle h) const {
  for (size_t i = 0; i < doc_.parameters.size(); ++i)
    if (&doc_.parameters[i] == h) return static_cast<int>(i);
  return -1;
}

const FxTechnique* Effect::Technique(EffectHandle h) const {
  for (const FxTechnique& t : doc_.techniques)
    if (&t == h) return &t;
  return nullptr;
}

const FxPass* Effect::Pass(EffectHandle h) const {
  for (const FxTechnique& t : doc_.techniques)
    for (const FxPass& p : t.passes)
      if (&p == h) return &p;
  return nullptr;
}

EffectDesc Effect::GetDesc() const {
  EffectDesc d;
  d.creator = "vantrel effect compiler";
  d.parameters = static_cast<uint32_t>(doc_.parameters.size());
  d.techniques = static_cast<uint32_t>(doc_.techniques.size());
  d.functions = doc_.functions;
  return d;
}

EffectHandle Effect::GetParameter(EffectHandle parent, uint32_t index) const {
  if (parent != nullptr || index >= doc_.parameters.size()) return nullptr;
  return &doc_.parameters[index];
}

EffectHandle Effect::GetParameterByName(EffectHandle parent, std::string_view name) const {
  if (parent != nullptr) return nullptr;
  for (const FxParameter& p : doc_.parameters)
    if (EqualNoCase(p.name, name)) return &p;
  return nullptr;
}

EffectHandle Effect::GetParameterBySemantic(EffectHandle parent, std::string_view semantic) const {
  if (parent != nullptr) return nullptr;
  for (const FxParameter& p : doc_.parameters)
    if (!p.semantic.empty() && EqualNoCase(p.semantic, semantic)) return &p;
  return nullptr;
}

bool Effect::GetParameterDesc(EffectHandle h, EffectParameterDesc* d) const {
  const FxParameter* p = Parameter(h);
  if (p == nullptr || d == nullptr) return false;
  d->name = p->name;
  d->semantic = p->semantic;
  d->cls = p->cls;
  d->type = p->type;
  d->rows = p->rows;
  d->columns = p->columns;
  d->elements = p->elements;
  d->annotations = static_cast<uint32_t>(p->annotations.size());
  d->structMembers = 0;
  // Numeric parameters take four bytes per component word, and a string takes its length plus the
  // terminator, so "abc" reports 4. Everything else reports 4 as well.
  d->bytes = Numeric(*p) ? p->Count() * 4 : p->type == kTypeString ? static_cast<uint32_t>(p->text.size() + 1) : 4;
  return true;
}

EffectHandle Effect::GetAnnotation(EffectHandle object, uint32_t index) const {
  const std::vector<FxParameter>* list = nullptr;
  // Techniques are tried first, then passes, then parameters. An unknown or null object matches
  // none of them and leaves the list null.
  if (const FxTechnique* t = Technique(object))
    list = &t->annotations;
  else if (const FxPass* p = Pass(object))
    list = &p->annotations;
  else if (const FxParameter* q = Parameter(object))
    list = &q->annotations;
  if (list == nullptr || index >= list->size()) return nullptr;
  return &(*list)[index];
}

EffectHandle Effect::GetAnnotationByName(EffectHandle object, std::string_view name) const {
  // The loop needs no bound of its own: GetAnnotation returns null past the last annotation, and
  // at once for an unknown object.
  for (uint32_t i = 0;; ++i) {
    EffectHandle a = GetAnnotation(object, i);
    if (a == nullptr) return nullptr;
    if (EqualNoCase(static_cast<const FxParameter*>(a)->name, name)) return a;
  }
}

EffectHandle Effect::GetTechnique(uint32_t index) const {
  return index < doc_.techniques.size() ? &doc_.techniques[index] : nullptr;
}

EffectHandle Effect::GetTechniqueByName(std::string_view name) const {
  for (const FxTechnique& t : doc_.techniques)
    if (EqualNoCase(t.name, name)) return &t;
  return nullptr;
}

bool Effect::GetTechniqueDesc(EffectHandle h, EffectTechniqueDesc* d) const {
  const FxTechnique* t = Technique(h);
  if (t == nullptr || d == nullptr) return false;
  d->name = t->name;
  d->passes = static_cast<uint32_t>(t->passes.size());
  d->annotations = static_cast<uint32_t>(t->annotations.size());
  return true;
}

EffectHandle Effect::GetPass(EffectHandle technique, uint32_t index) const {
  const FxTechnique* t = Technique(technique);
  if (t == nullptr || index >= t->passes.size()) return nullptr;
  return &t->passes[index];
}

bool Effect::GetPassDesc(EffectHandle h, EffectPassDesc* d) const {
  const FxPass* p = Pass(h);
  if (p == nullptr || d == nullptr) return false;
  d->name = p->name;
  d->annotations = static_cast<uint32_t>(p->annotations.size());
  d->vertexShader = d->pixelShader = false;
  d->vertexInputs.clear();
  for (const FxState& s : p->states) {
    if (s.kind == FxStateKind::kVertexShader && s.shader >= 0) {
      d->vertexShader = true;
      // These are the inputs Create recorded, from the dcl_ lines or from the compiler. If a pass
      // sets several vertex shaders, the last one's inputs remain, just as the last one set stays
      // on the device.
      d->vertexInputs = shaders_[static_cast<size_t>(s.shader)]->inputs;
    }
    if (s.kind == FxStateKind::kPixelShader && s.shader >= 0) d->pixelShader = true;
  }
  return true;
}

bool Effect::ValidateTechnique(EffectHandle h) const {
  const FxTechnique* t = Technique(h);
  if (t == nullptr) return false;
  for (const FxPass& p : t->passes)
    for (const FxState& s : p.states)
      if (s.shader >= 0 && !shaders_[static_cast<size_t>(s.shader)]->made) return false;
  return true;
}

bool Effect::FindNextValidTechnique(EffectHandle after, EffectHandle* next) const {
  size_t i = 0;
  if (after != nullptr) {
    const FxTechnique* t = Technique(after);
    if (t == nullptr) return false;
    // Technique has just proved that t points into the vector, so the pointer difference is its
    // index. The search starts one past it, and a null handle starts at the first technique.
    i = static_cast<size_t>(t - doc_.techniques.data()) + 1;
  }
  for (; i < doc_.techniques.size(); ++i) {
    if (ValidateTechnique(&doc_.techniques[i])) {
      if (next) *next = &doc_.techniques[i];
      return true;
    }
  }
  // At the end of the list *next becomes null, whereas an unknown starting handle returns earlier
  // and leaves *next untouched.
  if (next) *next = nullptr;
  return false;
}

bool Effect::SetTechnique(EffectHandle h) {
  const FxTechnique* t = Technique(h);
  // The technique cannot change between Begin and End, because Begin saved exactly the states that
  // the current technique's passes set.
  if (t == nullptr || begun_) return false;
  current_ = t;
  return true;
}

// ---- Values -------------------------------------------------------------------------

bool Effect::SetWords(EffectHandle h, const std::vector<double>& values, bool numeric) {
  const int i = ParameterIndex(h);
  if (i < 0 || !numeric) return false;
  FxParameter& p = doc_.parameters[static_cast<size_t>(i)];
  if (!Numeric(p)) return false;
  // Surplus values are ignored and missing ones leave the old words in place. SetVector on a
  // three-component parameter drops w, and SetFloat on a four-component one changes only the
  // first.
  const size_t n = std::min(values.size(), p.data.size());
  for (size_t k = 0; k < n; ++k) {
    const double v = values[k];
    if (p.type == kTypeFloat)
      p.data[k] = Bits(static_cast<float>(v));
    else if (p.type == kTypeBool)
      p.data[k] = v != 0.0 ? 1u : 0u;
    else
      p.data[k] = static_cast<uint32_t>(static_cast<int32_t>(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0)));
  }
  return true;
}

// Matrices go in row by row: the parameter's rows x columns corner of each
// 4 x 4 matrix.
bool Effect::SetMatrixArray(EffectHandle h, const gfx::Matrix* m, uint32_t count) {
  const int i = ParameterIndex(h);
  if (i < 0 || (m == nullptr && count > 0)) return false;
  const FxParameter& p = doc_.parameters[static_cast<size_t>(i)];
  if (p.cls != kClassMatrixRows && p.cls != kClassMatrixColumns) return false;
  // An element count of 0 means the parameter is not an array, which still has room for one
  // matrix.
  const uint32_t elements = std::min(count, p.elements ? p.elements : 1u);
  std::vector<double> v;
  v.reserve(static_cast<size_t>(elements) * p.rows * p.columns);
  // The order matches the layout of p.data: element, then row, then column, whichever way the
  // matrix class packs it. For 4 x 3 matrices, element 1 row 0 starts at word 12. Packing by
  // columns is applied only when values go to the device.
  for (uint32_t e = 0; e < elements; ++e)
    for (uint32_t r = 0; r < p.rows; ++r)
      for (uint32_t c = 0; c < p.columns; ++c) v.push_back(m[e].m[r][c]);
  return SetWords(h, v, true);
}

bool Effect::SetMatrix(EffectHandle h, const gfx::Matrix& m) { return SetMatrixArray(h, &m, 1); }

bool Effect::SetMatrixTranspose(EffectHandle h, const gfx::Matrix& m) { return SetMatrixTransposeArray(h, &m, 1); }

bool Effect::SetMatrixTransposeArray(EffectHandle h, const gfx::Matrix* m, uint32_t count) {
  if (m == nullptr && count > 0) return false;
  // Bounds the temporary copy before it is allocated. SetMatrixArray then cuts the count down to
  // the parameter's own elements.
  count = std::min(count, 256u);
  std::vector<gfx::Matrix> t(count);
  for (uint32_t e = 0; e < count; ++e)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) t[e].m[r][c] = m[e].m[c][r];
  return SetMatrixArray(h, t.data(), count);
}

bool Effect::SetVector(EffectHandle h, const gfx::Vector4& v) { return SetWords(h, {v.x, v.y, v.z, v.w}, true); }

bool Effect::SetFloat(EffectHandle h, float value) { return SetWords(h, {value}, true); }

bool Effect::SetFloatArray(EffectHandle h, const float* values, uint32_t count) {
  if (values == nullptr && count > 0) return false;
  return SetWords(h, std::vector<double>(values, values + count), true);
}

bool Effect::SetBool(EffectHandle h, bool value) { return SetWords(h, {value ? 1.0 : 0.0}, true); }

// An int32 survives the trip through double exactly, but a float parameter rounds it: 16777217 is
// stored as 16777216.
bool Effect::SetInt(EffectHandle h, int32_t value) { return SetWords(h, {static_cast<double>(value)}, true); }

bool Effect::SetTexture(EffectHandle h, gfx::BaseTexture* texture) {
  const int i = ParameterIndex(h);
  if (i < 0) return false;
  const FxParameter& p = doc_.parameters[static_cast<size_t>(i)];
  if (p.type < kTypeTexture || p.type > kTypeTextureCube) return false;
  // The new reference is taken before the old one is dropped. If the same texture is set again and
  // this slot holds its last reference, the other order would destroy it in between.
  if (texture) texture->AddRef();
  if (textures_[static_cast<size_t>(i)]) textures_[static_cast<size_t>(i)]->Release();
  textures_[static_cast<size_t>(i)] = texture;
  return true;
}

bool Effect::GetString(EffectHandle h, std::string* text) const {
  const FxParameter* p = Parameter(h);
  if (p == nullptr || p->type != kTypeString || text == nullptr) return false;
  *text = p->text;
  return true;
}

bool Effect::GetInt(EffectHandle h, int32_t* value) const {
  const FxParameter* p = Parameter(h);
  if (p == nullptr || !Numeric(*p) || p->data.empty() || value == nullptr) return false;
  const double v = WordValue(*p, p->data[0]);
  *value = static_cast<int32_t>(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0));
  return true;
}

bool Effect::GetFloat(EffectHandle h, float* value) const {
  const FxParameter* p = Parameter(h);
  if (p == nullptr || !Numeric(*p) || p->data.empty() || value == nullptr) return false;
  *value = static_cast<float>(WordValue(*p, p->data[0]));
  return true;
}

bool Effect::GetBool(EffectHandle h, bool* value) const {
  const FxParameter* p = Parameter(h);
  if (p == nullptr || !Numeric(*p) || p->data.empty() || value == nullptr) return false;
  *value = WordValue(*p, p->data[0]) != 0.0;
  return true;
}

bool Effect::GetVector(EffectHandle h, gfx::Vector4* v) const {
  const FxParameter* p = Parameter(h);
  if (p == nullptr || !Numeric(*p) || v == nullptr) return false;
  // Starts at zero, so components the parameter does not have read as 0: a two-component value
  // gives (x, y, 0, 0).
  float f[4] = {};
  for (size_t i = 0; i < 4 && i < p->data.size(); ++i) f[i] = static_cast<float>(WordValue(*p, p->data[i]));
  *v = gfx::Vector4{f[0], f[1], f[2], f[3]};
  return true;
}

bool Effect::GetMatrix(EffectHandle h, gfx::Matrix* m) const {
  const FxParameter* p = Parameter(h);
  if (p == nullptr || m == nullptr || (p->cls != kClassMatrixRows && p->cls != kClassMatrixColumns)) return false;
  *m = gfx::Matrix{};
  for (uint32_t r = 0; r < p->rows; ++r)
    for (uint32_t c = 0; c < p->columns; ++c)
      m->m[r][c] = static_cast<float>(WordValue(*p, p->data[r * p->columns + c]));
  return true;
}

bool Effect::GetTexture(EffectHandle h, gfx::BaseTexture** texture) const {
  const int i = ParameterIndex(h);
  if (i < 0 || texture == nullptr) return false;
  *texture = textures_[static_cast<size_t>(i)];
  // The caller receives its own reference and must release it. A parameter with no texture set
  // gives null and still returns true.
  if (*texture) (*texture)->AddRef();
  return true;
}

// ---- Passes -------------------------------------------------------------------------

uint32_t Effect::StateValue(const FxState& s) const {
  // A state either holds a fixed value or names a parameter. The parameter is read on each call,
  // so a pass picks up the value that is current when it begins.
  if (s.reference < 0) return s.value;
  const FxParameter& p = doc_.parameters[static_cast<size_t>(s.reference)];
  if (p.data.empty()) return 0;
  const double v = WordValue(p, p.data[0]);
  if (s.isFloat) return Bits(static_cast<float>(v));
  // The range covers both signed and unsigned 32-bit values. Going through int64 makes negatives
  // wrap as two's complement: -1 becomes 0xFFFFFFFF, while 4294967295 gives the same bits.
  return static_cast<uint32_t>(static_cast<int64_t>(std::fmax(std::fmin(v, 4294967295.0), -2147483648.0)));
}

// Reads the device's present value, so it has to run before any pass changes it. References
// obtained by the three object getters stay in the record until End releases them.
void Effect::SaveState(const FxState& s, uint32_t stage) {
  Saved v;
  v.kind = s.kind;
  v.stage = stage;
  v.number = s.number;
  switch (s.kind) {
    case FxStateKind::kRender: device_->GetRenderState(s.number, &v.value); break;
    case FxStateKind::kTextureStage: device_->GetTextureStageState(stage, s.number, &v.value); break;
    case FxStateKind::kSampler: device_->GetSamplerState(stage, s.number, &v.value); break;
    case FxStateKind::kTexture: device_->GetTexture(stage, &v.texture); break;
    case FxStateKind::kVertexShader: device_->GetVertexShader(&v.vertex); break;
    case FxStateKind::kPixelShader: device_->GetPixelShader(&v.pixel); break;
    case FxStateKind::kTransform: device_->GetTransform(s.number, &v.matrix); break;
    // Kinds without a case add no record, so End does not touch them. Shader constants set by a
    // pass therefore keep the pass's values after End.
    default: return;
  }
  saved_.push_back(v);
}

void Effect::ApplySampler(uint32_t stage, const FxParameter& sampler) {
  for (const FxState& s : sampler.sampler) {
    if (s.kind == FxStateKind::kTexture) {
      // The texture is looked up now and not when the effect was created, so a SetTexture followed
      // by CommitChanges reaches the device.
      device_->SetTexture(stage, s.reference >= 0 ? textures_[static_cast<size_t>(s.reference)] : nullptr);
    } else if (s.kind == FxStateKind::kSampler) {
      device_->SetSamplerState(stage, s.number, StateValue(s));
    }
  }
}

void Effect::SendShaderValues(const Shader& sh) {
  if (sh.assembly) return;
  const CompiledShader& c = sh.compiled;
  // Cleared to zero, and the whole block is uploaded from register 0. Constants without a numeric
  // parameter, and the gaps between constants, therefore overwrite the device's registers with
  // zeros.
  std::vector<uint32_t> regs(static_cast<size_t>(c.registers) * 4, 0);
  for (size_t k = 0; k < c.constants.size(); ++k) {
    const int pi = sh.constantParameters[k];
    if (pi < 0) continue;
    const FxParameter& p = doc_.parameters[static_cast<size_t>(pi)];
    if (!Numeric(p)) continue;
    const CompiledConstant& cc = c.constants[k];
    // The shader and the effect may declare different sizes, so only the part both have is copied.
    // A size of 0 stands for a single element on either side.
    const uint32_t elements = std::min(cc.arraySize ? cc.arraySize : 1u, p.elements ? p.elements : 1u);
    const uint32_t rows = std::min(cc.rows, p.rows), columns = std::min(cc.columns, p.columns);
    for (uint32_t e = 0; e < elements; ++e) {
      for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t col = 0; col < columns; ++col) {
          // The byte offset inside the register block. With offset 64, rowStride 16, element 0,
          // row 1 and column 2, contiguous rows give 64 + 16 + 8 = 88, which is word 22: register
          // 5, component z. Otherwise row and column swap roles and give 64 + 32 + 4 = 100, word
          // 25: register 6, component y.
          const uint64_t offset = static_cast<uint64_t>(cc.offset) + static_cast<uint64_t>(e) * cc.arrayStride +
                                  (cc.rowsContiguous ? r * cc.rowStride + col * 4 : col * cc.rowStride + r * 4);
          // Anything that would land past the block is skipped and not written out of bounds.
          if (offset / 4 >= regs.size()) continue;
          const uint32_t word = p.data[(static_cast<size_t>(e) * p.rows + r) * p.columns + col];
          const double v = WordValue(p, word);
          uint32_t out;
          // The shader's type decides the form of the word. Base type 0 gets float bits, copied
          // unchanged if the parameter is a float already, and 3 gets 0 or 1. Other types get a
          // clamped integer whose bits travel through the float upload as they are.
          if (cc.baseType == 0)
            out = p.type == kTypeFloat ? word : Bits(static_cast<float>(v));
          else if (cc.baseType == 3)
            out = v != 0.0 ? 1u : 0u;
          else
            out = static_cast<uint32_t>(static_cast<int32_t>(std::fmax(std::fmin(v, 2147483647.0), -2147483648.0)));
          regs[offset / 4] = out;
        }
      }
    }
  }
  if (c.registers > 0) {
    const float* f = reinterpret_cast<const float*>(regs.data());
    if (sh.pixel)
      device_->SetPixelShaderConstantF(0, f, c.registers);
    else
      device_->SetVertexShaderConstantF(0, f, c.registers);
  }
  for (size_t stage = 0; stage < sh.samplerParameters.size(); ++stage) {
    const int pi = sh.samplerParameters[stage];
    if (pi >= 0) ApplySampler(static_cast<uint32_t>(stage), doc_.parameters[static_cast<size_t>(pi)]);
  }
}

void Effect::ApplyState(const FxState& s) {
  switch (s.kind) {
    case FxStateKind::kRender: device_->SetRenderState(s.number, StateValue(s)); break;
    case FxStateKind::kTextureStage: device_->SetTextureStageState(s.index, s.number, StateValue(s)); break;
    case FxStateKind::kSampler: device_->SetSamplerState(s.index, s.number, StateValue(s)); break;
    case FxStateKind::kTexture:
      device_->SetTexture(s.index, s.reference >= 0 ? textures_[static_cast<size_t>(s.reference)] : nullptr);
      break;
    case FxStateKind::kSamplerObject:
      // A sampler object expands into its own texture and sampler states, all applied to this one
      // stage.
      if (s.reference >= 0) ApplySampler(s.index, doc_.parameters[static_cast<size_t>(s.reference)]);
      break;
    case FxStateKind::kVertexShader:
      device_->SetVertexShader(s.shader >= 0 ? shaders_[static_cast<size_t>(s.shader)]->vertex : nullptr);
      break;
    case FxStateKind::kPixelShader:
      device_->SetPixelShader(s.shader >= 0 ? shaders_[static_cast<size_t>(s.shader)]->pixelShader : nullptr);
      break;
    case FxStateKind::kVertexConstant:
    case FxStateKind::kPixelConstant: {
      if (s.reference < 0) break;
      const FxParameter& p = doc_.parameters[static_cast<size_t>(s.reference)];
      if (!Numeric(p)) break;
      // One register a row; matrices packed by columns go in by columns.
      std::vector<float> regs;
      const uint32_t elements = p.elements ? p.elements : 1;
      const bool byColumns = p.cls == kClassMatrixColumns;
      // Each register holds one row, or one column if the matrix is packed by columns. A 4 x 3
      // matrix takes three registers of four values by columns, but four registers of three values
      // by rows.
      const uint32_t outer = byColumns ? p.columns : p.rows, inner = byColumns ? p.rows : p.columns;
      for (uint32_t e = 0; e < elements; ++e) {
        for (uint32_t a = 0; a < outer; ++a) {
          for (uint32_t b = 0; b < 4; ++b) {
            const uint32_t r = byColumns ? b : a, c = byColumns ? a : b;
            // Components past the inner size are padded with 0 to fill the register. The test also
            // keeps the index from running into the next row or past the data.
            regs.push_back(b < inner ? static_cast<float>(WordValue(p, p.data[(e * p.rows + r) * p.columns + c]))
                                     : 0.0f);
          }
        }
      }
      const uint32_t count = static_cast<uint32_t>(regs.size() / 4);
      if (s.kind == FxStateKind::kVertexConstant)
        device_->SetVertexShaderConstantF(s.index, regs.data(), count);
      else
        device_->SetPixelShaderConstantF(s.index, regs.data(), count);
      break;
    }
    case FxStateKind::kTransform: {
      if (s.reference < 0) break;
      gfx::Matrix m;
      GetMatrix(&doc_.parameters[static_cast<size_t>(s.reference)], &m);
      device_->SetTransform(s.number, &m);
      break;
    }
  }
}

bool Effect::Begin(uint32_t* passes, uint32_t flags) {
  if (current_ == nullptr || begun_) return false;
  if (passes) *passes = static_cast<uint32_t>(current_->passes.size());
  begun_ = true;
  saved_.clear();
  // Nothing is saved here, so saved_ stays empty and End restores nothing. This also keeps End
  // from using a null device.
  if (device_ == nullptr || (flags & kDoNotSaveState)) return true;
  // Every state any pass sets, once, before the first pass sets it.
  auto seen = [&](FxStateKind kind, uint32_t stage, uint32_t number) {
    for (const Saved& v : saved_)
      if (v.kind == kind && v.stage == stage && v.number == number) return true;
    return false;
  };
  auto save = [&](const FxState& s, uint32_t stage) {
    if (!seen(s.kind, stage, s.number)) SaveState(s, stage);
  };
  auto saveSampler = [&](uint32_t stage, const FxParameter& sampler) {
    for (const FxState& s : sampler.sampler) save(s, stage);
  };
  for (const FxPass& pass : current_->passes) {
    for (const FxState& s : pass.states) {
      const bool shader = s.kind == FxStateKind::kVertexShader || s.kind == FxStateKind::kPixelShader;
      if (shader && (flags & kDoNotSaveShaderState)) continue;
      if (s.kind == FxStateKind::kSamplerObject) {
        // The sampler object is not a device state itself, so the states inside it are saved
        // instead, under the stage it will be applied to.
        if (s.reference >= 0) saveSampler(s.index, doc_.parameters[static_cast<size_t>(s.reference)]);
        continue;
      }
      // Only these three kinds belong to a stage. The others use stage 0, so that a differing
      // index cannot make the same state look new.
      save(s, s.kind == FxStateKind::kTextureStage || s.kind == FxStateKind::kSampler || s.kind == FxStateKind::kTexture
                  ? s.index
                  : 0);
      if (shader && s.shader >= 0) {
        const Shader& sh = *shaders_[static_cast<size_t>(s.shader)];
        // Setting a shader also sets the textures and sampler states of its samplers, through
        // SendShaderValues. They appear nowhere in the pass's own state list, so they are
        // collected here.
        for (size_t stage = 0; stage < sh.samplerParameters.size(); ++stage)
          if (sh.samplerParameters[stage] >= 0)
            saveSampler(static_cast<uint32_t>(stage),
                        doc_.parameters[static_cast<size_t>(sh.samplerParameters[stage])]);
      }
    }
  }
  return true;
}

bool Effect::BeginPass(uint32_t pass) {
  // Passes do not nest: EndPass must come before the next BeginPass, and both only work between
  // Begin and End.
  if (!begun_ || pass_ >= 0 || current_ == nullptr || pass >= current_->passes.size()) return false;
  pass_ = static_cast<int>(pass);
  if (device_ == nullptr) return true;
  for (const FxState& s : current_->passes[pass].states) ApplyState(s);
  // The pass's own states go first, and then the shader constants and samplers. Where both set the
  // same sampler stage, the shader's sampler wins.
  return CommitChanges();
}

bool Effect::CommitChanges() {
  if (pass_ < 0) return false;
  if (device_ == nullptr) return true;
  // Sends only what belongs to the shaders: constants, textures and sampler states. A render state
  // that reads a parameter keeps its old value until the pass begins again.
  for (const FxState& s : current_->passes[static_cast<size_t>(pass_)].states)
    if ((s.kind == FxStateKind::kVertexShader || s.kind == FxStateKind::kPixelShader) && s.shader >= 0)
      SendShaderValues(*shaders_[static_cast<size_t>(s.shader)]);
  return true;
}

bool Effect::EndPass() {
  if (pass_ < 0) return false;
  // Leaves the device as the pass set it. States go back only in End, so what one pass sets
  // carries over into the next unless that pass sets it too.
  pass_ = -1;
  return true;
}

bool Effect::End() {
  if (!begun_) return false;
  // Closes a pass that is still open, so End may be called without EndPass.
  pass_ = -1;
  begun_ = false;
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    Saved& v = *it;
    switch (v.kind) {
      case FxStateKind::kRender: device_->SetRenderState(v.number, v.value); break;
      case FxStateKind::kTextureStage: device_->SetTextureStageState(v.stage, v.number, v.value); break;
      case FxStateKind::kSampler: device_->SetSamplerState(v.stage, v.number, v.value); break;
      case FxStateKind::kTexture: device_->SetTexture(v.stage, v.texture); break;
      case FxStateKind::kVertexShader: device_->SetVertexShader(v.vertex); break;
      case FxStateKind::kPixelShader: device_->SetPixelShader(v.pixel); break;
      case FxStateKind::kTransform: device_->SetTransform(v.number, &v.matrix); break;
      default: break;
    }
    // Released only after the device has been given the object back, so the saved reference keeps
    // it alive until then.
    if (v.texture) v.texture->Release();
    if (v.vertex) v.vertex->Release();
    if (v.pixel) v.pixel->Release();
  }
  saved_.clear();
  return true;
}

// ---- Names from effect files --------------------------------------------------------

bool ResolveEffectResource(std::string_view folder, std::string_view name, std::string* path) {
  // An embedded zero would make a C-style file call see a shorter name than the one checked here.
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  // Only relative names are accepted: a leading slash of either kind or a drive prefix such as
  // "c:" is refused.
  if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':')) return false;
  std::string part;
  std::string joined;
  for (size_t i = 0; i <= name.size(); ++i) {
    // A slash is assumed after the last character, so that the final part goes through the same
    // checks as the others.
    const char c = i < name.size() ? name[i] : '/';
    if (c == '/' || c == '\\') {
      // Refused wherever it occurs, so even "a/../b.dds" fails although it would stay inside the
      // folder.
      if (part == "..") return false;
      // Empty and "." parts vanish and the rest is joined with "/": "a\.\b//c.dds" becomes
      // "a/b/c.dds".
      if (!part.empty() && part != ".") joined += (joined.empty() ? "" : "/") + part;
      part.clear();
    } else {
      part += c;
    }
  }
  // Names such as "." or "./" pass the loop but leave nothing to open.
  if (joined.empty()) return false;
  std::string base(folder);
  for (char& c : base)
    if (c == '\\') c = '/';
  if (!base.empty() && base.back() != '/') base += '/';
  // With the folder "fx\water" and the name "foam.dds" the result is "fx/water/foam.dds", and an
  // empty folder gives just the name. Whether the file exists is not checked, and a null path only
  // asks if the name is acceptable.
  if (path) *path = base + joined;
  return true;
}

}  // namespace platform::gfxutil
