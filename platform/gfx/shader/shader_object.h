// The device's shader objects: a decoded token stream and the serial
// number that names it in program keys. Internal.
#pragma once

#include "platform/gfx/gfx.h"
#include "platform/gfx/resources/resources.h"
#include "platform/gfx/shader/shader.h"

namespace platform::gfx::detail {

uint32_t NextShaderSerial();

template <typename Interface>
class ShaderObject final : public Interface {
 public:
  ShaderObject(Context* ctx, ShaderProgram program) : ctx_(ctx), program_(std::move(program)), serial_(NextShaderSerial()) {}
  uint32_t AddRef() override { return count_.AddRef(); }
  uint32_t Release() override { return count_.Release(this); }
  void Bind() { count_.Bind(); }
  void Unbind() { count_.Unbind(this); }
  Context* ctx() const { return ctx_; }
  const ShaderProgram& program() const { return program_; }
  uint32_t serial() const { return serial_; }

 private:
  Context* ctx_;  // only compared, never used
  ShaderProgram program_;
  uint32_t serial_;
  BindCount<ShaderObject> count_;
};

using VertexShaderImpl = ShaderObject<VertexShader>;
using PixelShaderImpl = ShaderObject<PixelShader>;

}  // namespace platform::gfx::detail
