// Fuzz target for the shader script parser: any text parses; what it keeps
// holds no word longer than 255 characters, at most 8 stages a shader and
// 32 frames a stage (each with its name and number), and every name is found
// again under its index.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/world/level/shader_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::BSPShaderTable table;
  engine::ParseShaderScript(table, std::string_view(reinterpret_cast<const char*>(data), size), "a.pk3", "s.shader");
  if (table.byName.size() != table.shaders.size()) std::abort();
  for (size_t i = 0; i < table.shaders.size(); ++i) {
    const engine::BSPShaderData& shader = table.shaders[i];
    if (shader.name.empty() || shader.name.size() > engine::kBSPShaderWordLength) std::abort();
    if (engine::FindBSPShader(table, shader.name) != static_cast<int32_t>(i)) std::abort();
    if (shader.stages.size() > engine::kBSPShaderStageLimit) std::abort();
    for (const engine::BSPShaderStageData& stage : shader.stages) {
      if (stage.frameCount > engine::kBSPStageFrames || stage.textureNames.size() != stage.frameCount ||
          stage.textureNumbers.size() != stage.frameCount)
        std::abort();
      for (size_t f = 0; f < stage.frameCount; ++f)
        if (stage.textureNames[f].size() > engine::kBSPShaderWordLength) std::abort();
      if (engine::BSPStageFrame(stage, 123456) >= std::max<int>(1, stage.frameCount)) std::abort();
      for (const engine::BSPTexModData& mod : stage.tcmods)
        if (mod.scrollS > 100 || mod.scrollS < -100 || mod.scrollT > 100 || mod.scrollT < -100) std::abort();
    }
  }
  return 0;
}
