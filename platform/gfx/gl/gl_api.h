// The OpenGL entry points the graphics device uses, loaded through SDL from
// the current context (GL 1.1 ones included, so nothing depends on how the
// GL library exports them). Internal to the device.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

namespace platform::gfx::detail {

// The single list behind GlApi: each row gives X a pointer type, a member name and the symbol to
// look up. The struct expands it once to declare the members and Load expands it again to fill
// them, so a new entry point needs one new row and nothing else. Rows have no separator between
// them, so an X must end its own declaration or statement. The compiler checks neither the
// spelling of the string nor that it matches the type, because Load casts with reinterpret_cast: a
// misspelt symbol compiles, and a wrong type gives a call with the wrong signature. Rows using
// decltype(&::glName) take the type from the prototype in gl.h, calling convention included; as
// decltype does not evaluate its operand, they need no link to that symbol. The PFN types come
// from glext.h.
#define VANTREL_GL_FUNCTIONS(X)                                                     \
  X(decltype(&::glGetError), GetError, "glGetError")                                \
  X(decltype(&::glGetString), GetString, "glGetString")                             \
  X(decltype(&::glGetIntegerv), GetIntegerv, "glGetIntegerv")                       \
  X(decltype(&::glEnable), Enable, "glEnable")                                      \
  X(decltype(&::glDisable), Disable, "glDisable")                                   \
  X(decltype(&::glViewport), Viewport, "glViewport")                                \
  X(decltype(&::glScissor), Scissor, "glScissor")                                   \
  X(decltype(&::glClear), Clear, "glClear")                                         \
  X(decltype(&::glClearColor), ClearColor, "glClearColor")                          \
  X(decltype(&::glClearDepth), ClearDepth, "glClearDepth")                          \
  X(decltype(&::glClearStencil), ClearStencil, "glClearStencil")                    \
  X(decltype(&::glColorMask), ColorMask, "glColorMask")                             \
  X(decltype(&::glDepthMask), DepthMask, "glDepthMask")                             \
  X(decltype(&::glDepthFunc), DepthFunc, "glDepthFunc")                             \
  X(decltype(&::glStencilMask), StencilMask, "glStencilMask")                       \
  X(decltype(&::glCullFace), CullFace, "glCullFace")                                \
  X(decltype(&::glFrontFace), FrontFace, "glFrontFace")                             \
  X(decltype(&::glPolygonMode), PolygonMode, "glPolygonMode")                       \
  X(decltype(&::glPixelStorei), PixelStorei, "glPixelStorei")                       \
  X(decltype(&::glGenTextures), GenTextures, "glGenTextures")                       \
  X(decltype(&::glDeleteTextures), DeleteTextures, "glDeleteTextures")              \
  X(decltype(&::glBindTexture), BindTexture, "glBindTexture")                       \
  X(decltype(&::glTexParameteri), TexParameteri, "glTexParameteri")                 \
  X(decltype(&::glTexImage2D), TexImage2D, "glTexImage2D")                          \
  X(decltype(&::glTexSubImage2D), TexSubImage2D, "glTexSubImage2D")                 \
  X(decltype(&::glGetTexImage), GetTexImage, "glGetTexImage")                       \
  X(decltype(&::glReadPixels), ReadPixels, "glReadPixels")                          \
  X(decltype(&::glReadBuffer), ReadBuffer, "glReadBuffer")                          \
  X(decltype(&::glDrawArrays), DrawArrays, "glDrawArrays")                          \
  X(decltype(&::glFlush), Flush, "glFlush")                                         \
  X(PFNGLTEXSTORAGE2DPROC, TexStorage2D, "glTexStorage2D")                          \
  X(PFNGLCLEARTEXIMAGEPROC, ClearTexImage, "glClearTexImage")                       \
  X(PFNGLCOPYIMAGESUBDATAPROC, CopyImageSubData, "glCopyImageSubData")              \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture, "glActiveTexture")                       \
  X(PFNGLCLIPCONTROLPROC, ClipControl, "glClipControl")                             \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers, "glGenFramebuffers")                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers, "glDeleteFramebuffers")        \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer, "glBindFramebuffer")                 \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D, "glFramebufferTexture2D")  \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer, "glFramebufferRenderbuffer") \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus, "glCheckFramebufferStatus") \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer, "glBlitFramebuffer")                 \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers, "glGenRenderbuffers")              \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers, "glDeleteRenderbuffers")     \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer, "glBindRenderbuffer")              \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage, "glRenderbufferStorage")     \
  X(PFNGLGENBUFFERSPROC, GenBuffers, "glGenBuffers")                                \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, "glDeleteBuffers")                       \
  X(PFNGLBINDBUFFERPROC, BindBuffer, "glBindBuffer")                                \
  X(PFNGLBUFFERDATAPROC, BufferData, "glBufferData")                                \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData, "glBufferSubData")                       \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, "glGenVertexArrays")                 \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, "glDeleteVertexArrays")        \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, "glBindVertexArray")                 \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, "glVertexAttribPointer")     \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, "glEnableVertexAttribArray") \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray, "glDisableVertexAttribArray") \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f, "glVertexAttrib4f")                    \
  X(PFNGLCREATESHADERPROC, CreateShader, "glCreateShader")                          \
  X(PFNGLSHADERSOURCEPROC, ShaderSource, "glShaderSource")                          \
  X(PFNGLCOMPILESHADERPROC, CompileShader, "glCompileShader")                       \
  X(PFNGLGETSHADERIVPROC, GetShaderiv, "glGetShaderiv")                             \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, "glGetShaderInfoLog")              \
  X(PFNGLDELETESHADERPROC, DeleteShader, "glDeleteShader")                          \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram, "glCreateProgram")                       \
  X(PFNGLATTACHSHADERPROC, AttachShader, "glAttachShader")                          \
  X(PFNGLDETACHSHADERPROC, DetachShader, "glDetachShader")                          \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, "glBindAttribLocation")        \
  X(PFNGLLINKPROGRAMPROC, LinkProgram, "glLinkProgram")                             \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv, "glGetProgramiv")                          \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, "glGetProgramInfoLog")           \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram, "glDeleteProgram")                       \
  X(PFNGLUSEPROGRAMPROC, UseProgram, "glUseProgram")                                \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, "glGetUniformLocation")        \
  X(PFNGLUNIFORM1IPROC, Uniform1i, "glUniform1i")                                   \
  X(PFNGLUNIFORM1FPROC, Uniform1f, "glUniform1f")                                   \
  X(PFNGLUNIFORM2FPROC, Uniform2f, "glUniform2f")                                   \
  X(PFNGLUNIFORM4FPROC, Uniform4f, "glUniform4f")                                   \
  X(PFNGLUNIFORM3IPROC, Uniform3i, "glUniform3i")                                   \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, "glBlendFuncSeparate")           \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate, "glBlendEquationSeparate") \
  X(PFNGLBLENDCOLORPROC, BlendColor, "glBlendColor")                                \
  X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate, "glStencilFuncSeparate")     \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate, "glStencilOpSeparate")           \
  X(PFNGLSTENCILMASKSEPARATEPROC, StencilMaskSeparate, "glStencilMaskSeparate")     \
  X(PFNGLGENSAMPLERSPROC, GenSamplers, "glGenSamplers")                             \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers, "glDeleteSamplers")                    \
  X(PFNGLBINDSAMPLERPROC, BindSampler, "glBindSampler")                             \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri, "glSamplerParameteri")           \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf, "glSamplerParameterf")           \
  X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv, "glSamplerParameterfv")       \
  X(decltype(&::glDepthRange), DepthRange, "glDepthRange")                          \
  X(decltype(&::glPolygonOffset), PolygonOffset, "glPolygonOffset")                 \
  X(decltype(&::glTexParameterf), TexParameterf, "glTexParameterf")                 \
  X(PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC, DrawRangeElementsBaseVertex, "glDrawRangeElementsBaseVertex") \
  X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange, "glMapBufferRange")                    \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer, "glUnmapBuffer")                             \
  X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit, "glBindTextureUnit")                 \
  X(PFNGLPOINTPARAMETERIPROC, PointParameteri, "glPointParameteri")                 \
  X(PFNGLUNIFORM1FVPROC, Uniform1fv, "glUniform1fv")                                \
  X(PFNGLUNIFORM3FPROC, Uniform3f, "glUniform3f")                                   \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv, "glUniform3fv")                                \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv, "glUniform4fv")                                \
  X(PFNGLUNIFORM4IVPROC, Uniform4iv, "glUniform4iv")                                \
  X(PFNGLUNIFORM1IVPROC, Uniform1iv, "glUniform1iv")                                \
  X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv, "glUniformMatrix3fv")              \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv, "glUniformMatrix4fv")              \
  X(PFNGLTEXSTORAGE3DPROC, TexStorage3D, "glTexStorage3D")                          \
  X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D, "glTexSubImage3D")                       \
  X(PFNGLFRAMEBUFFERTEXTURELAYERPROC, FramebufferTextureLayer, "glFramebufferTextureLayer") \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer, "glVertexAttribIPointer")     \
  X(PFNGLDRAWBUFFERSPROC, DrawBuffers, "glDrawBuffers")

// A table of function pointers that lets GL be called as gl.BindBuffer(...) through whichever
// object was loaded. Every pointer is null until Load has run, and calling through a null one is
// undefined behaviour, so Load must have returned true before the table is used freely. There is
// no optional entry: one null lookup is enough to make Load return false, even if the caller would
// never use that function. The list includes glClipControl and glBindTextureUnit, core since
// OpenGL 4.5, so a context has to offer those too. Pointers obtained from one context are not
// guaranteed to work in another on every platform.
struct GlApi {
// Turns a row into one member with a null initialiser; the glGetError row, for example, becomes
// "decltype(&::glGetError) GetError = nullptr;". The symbol parameter is unused here but has to
// stay, since each row passes three arguments. The semicolon belongs to this macro because the
// list supplies none.
#define VANTREL_GL_MEMBER(type, name, symbol) type name = nullptr;
  // Members are declared in row order, so moving rows changes the layout of the struct but not
  // what Load does. Code that includes this header has to be rebuilt after the list changes, or it
  // would read pointers at the old offsets.
  VANTREL_GL_FUNCTIONS(VANTREL_GL_MEMBER)
#undef VANTREL_GL_MEMBER

  // Loads every entry point from the current context; false when one is
  // missing.
  bool Load();
};

}  // namespace platform::gfx::detail
