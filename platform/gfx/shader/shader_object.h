// The device's shader objects: a decoded token stream and the serial
// number that names it in program keys. Internal.
#pragma once

#include "platform/gfx/gfx.h"
#include "platform/gfx/resources/resources.h"
#include "platform/gfx/shader/shader.h"

namespace platform::gfx::detail {

uint32_t NextShaderSerial();

// A shader that goes takes along the programs its device made with it.
void ForgetShaderPrograms(Context* ctx, uint32_t serial);

template <typename Interface>
class ShaderObject final : public Interface {
  LiveToken<LiveKind::Shader> live_;

 public:
  ShaderObject(std::shared_ptr<Context> ctx, ShaderProgram program)
      : ctx_(std::move(ctx)), program_(std::move(program)), serial_(NextShaderSerial()) {}
  ~ShaderObject() { ForgetShaderPrograms(ctx_.get(), serial_); }
  uint32_t AddRef() override { return count_.AddRef(); }
  uint32_t Release() override { return count_.Release(this); }
  void Bind() { count_.Bind(); }
  void Unbind() { count_.Unbind(this); }
  Context* ctx() const { return ctx_.get(); }
  const ShaderProgram& program() const { return program_; }
  uint32_t serial() const { return serial_; }

 private:
  std::shared_ptr<Context> ctx_;  // kept for the programs made with the shader
  ShaderProgram program_;
  uint32_t serial_;
  BindCount<ShaderObject> count_;
};

using VertexShaderImpl = ShaderObject<VertexShader>;
using PixelShaderImpl = ShaderObject<PixelShader>;

}  // namespace platform::gfx::detail
