// The light module's records and state, for the module and its tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "engine/core/core_data.h"
#include "platform/gfx/gfx.h"

namespace engine::light {

namespace gfx = platform::gfx;

inline constexpr float kDefaultRange = 1000.0f;
inline constexpr float kDirectionalRange = 5000.0f;

// One light.
struct LightData {
  gfx::Light light;
  int32_t kind = 1;
  uint8_t visible = 1;
  float range = kDefaultRange;
};

// The light module's one state record.
struct LightState {
  CoreData* core = nullptr;
  gfx::Device* device = nullptr;
  std::map<int32_t, std::unique_ptr<LightData>> lights;
  int32_t ambientPercentage = 25;
  int32_t ambientRed = 255, ambientGreen = 255, ambientBlue = 255;
  float fogStart = 0.0f, fogEnd = 3000.0f;
  int32_t fogRed = 0, fogGreen = 0, fogBlue = 0;
};

LightState& State();

}  // namespace engine::light
