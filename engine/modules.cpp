// The one list of the engine's modules, on the engine's top floor: it names
// every module, from the ground up (display and system; input; the data
// services; 2D and media; the scene's objects, cameras, lights and memory
// blocks; the world; networking), and fills the module table with their
// entries, the frame hooks and the entries through which a lower module
// reaches a higher one (an image that goes clears the objects' textures, the
// file module's transfers reach the memory blocks).
#include "engine/core/module_list.h"

#include <iterator>

#include "engine/data/file_module.h"
#include "engine/data/vectors_module.h"
#include "engine/display/display_setup_module.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/basic2d_module.h"
#include "engine/graphics2d/bitmap_module.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/image_module.h"
#include "engine/graphics2d/sprites_module.h"
#include "engine/graphics2d/text.h"
#include "engine/graphics2d/text_module.h"
#include "engine/input/input_module.h"
#include "engine/media/music_module.h"
#include "engine/media/sound_module.h"
#include "engine/media/video_module.h"
#include "engine/net/ftp_module.h"
#include "engine/net/multiplayer_module.h"
#include "engine/scene/camera_module.h"
#include "engine/scene/light_module.h"
#include "engine/scene/memblock_module.h"
#include "engine/scene/objects_module.h"
#include "engine/system/system_module.h"
#include "engine/world/level/world_module.h"
#include "engine/world/lightmap/lightmap.h"
#include "engine/world/particles/particles_module.h"
#include "engine/world/terrain/matrix_module.h"

namespace engine::modules {

namespace {

#define PROTOCOL(entries, ns)                             \
  entries.Constructor = ns::Constructor;                  \
  entries.protocol.Destructor = ns::Destructor;           \
  entries.protocol.SetErrorHandler = ns::SetErrorHandler; \
  entries.protocol.PassCoreData = ns::PassCoreData

void Started(CoreData& core, StartedModule module) { core.started[module] = 1; }

// Error record, then core record: the order of every plain module's start.
void HandOver(const StartContext& c, const ModuleEntries& protocol) {
  if (protocol.SetErrorHandler) protocol.SetErrorHandler(c.errorRecord);
  if (protocol.PassCoreData) protocol.PassCoreData(&c.core);
}

// A plain step: started byte, constructor with the given arguments (the
// names c.core and c.instance are in scope), hand-over.
#define PLAIN_START(field, flag, ...)                                    \
  StartStep {                                                            \
#field, [](const StartContext& c) {                                    \
      Started(c.core, flag);                                               \
      if (c.table.field.Constructor) c.table.field.Constructor(__VA_ARGS__); \
      HandOver(c, c.table.field.protocol);                                 \
    } \
  }

#define PLAIN_STOP(field)                                                                   \
  StopStep {                                                                                \
#field, [](ModuleFunctionTable & t, const CoreData&) { t.field.protocol.Destructor(); } \
  }

constexpr StartStep kFirstStartChain[] = {
    {"setup",
     [](const StartContext& c) {
       Started(c.core, kStartedDisplaySetup);
       if (c.table.setup.PassCoreData) c.table.setup.PassCoreData(&c.core, 1);
     }},
    PLAIN_START(basic2d, kStartedBasic2D, c.core.setupLibrary),
    // The text module starts once only, even when the chains run again.
    {"text",
     [](const StartContext& c) {
       if (c.core.started[kStartedText] != 0) return;
       Started(c.core, kStartedText);
       c.table.text.Constructor(c.core.setupLibrary);
       HandOver(c, c.table.text.protocol);
     }},
    {"image",
     [](const StartContext& c) {
       Started(c.core, kStartedImage);
       c.table.image.Constructor(c.core.setupLibrary);
       if (c.table.image.LinkToSprites) c.table.image.LinkToSprites(c.core.spritesLibrary);
       HandOver(c, c.table.image.protocol);
       if (c.table.image.SetColourKey) c.table.image.SetColourKey(0, 0, 0);
     }},
    // The sprite module alone receives its core record before its error record.
    {"sprites",
     [](const StartContext& c) {
       Started(c.core, kStartedSprites);
       c.table.sprites.Constructor(c.core.setupLibrary, c.core.imageLibrary);
       if (c.table.sprites.protocol.PassCoreData) c.table.sprites.protocol.PassCoreData(&c.core);
       if (c.table.sprites.protocol.SetErrorHandler) c.table.sprites.protocol.SetErrorHandler(c.errorRecord);
     }},
};

constexpr StartStep kSecondStartChain[] = {
    PLAIN_START(input, kStartedInput, c.instance),
    PLAIN_START(system, kStartedSystem),
    PLAIN_START(sound, kStartedSound, c.core.window),
    PLAIN_START(music, kStartedMusic, c.core.window),
    PLAIN_START(file, kStartedFile),
    PLAIN_START(ftp, kStartedFtp, c.instance),
    PLAIN_START(memblocks, kStartedMemblocks, c.instance),
    PLAIN_START(animation, kStartedAnimation, c.instance),
    PLAIN_START(bitmap, kStartedBitmap, c.instance),
    PLAIN_START(multiplayer, kStartedMultiplayer),
    PLAIN_START(camera, kStartedCamera, c.core.setupLibrary, c.core.imageLibrary),
    PLAIN_START(light, kStartedLight, c.core.setupLibrary),
    PLAIN_START(matrix, kStartedMatrix, c.core.setupLibrary, c.core.imageLibrary),
    PLAIN_START(basic3d, kStartedBasic3D, c.core.setupLibrary, c.core.imageLibrary, c.core.extraLibrary1,
                c.core.extraLibrary2),
    PLAIN_START(world, kStartedWorld, c.core.setupLibrary, c.core.imageLibrary, c.core.extraLibrary1,
                c.core.extraLibrary3),
    // Module plug-ins are only marked started: nothing constructs them here.
    {"modulePlugins",
     [](const StartContext& c) {
       const LibraryHandle plugins[3] = {c.core.modulePlugin1, c.core.modulePlugin2, c.core.modulePlugin3};
       for (int i = 0; i < 3; ++i)
         if (plugins[i]) Started(c.core, static_cast<StartedModule>(kStartedModulePlugin1 + i));
     }},
    PLAIN_START(vectors, kStartedVectors, c.core.setupLibrary),
    PLAIN_START(particles, kStartedParticles, c.core.setupLibrary, c.core.imageLibrary),
    {"updatePlugin",
     [](const StartContext& c) {
       if (!c.core.updatePlugin || c.core.started[kStartedUpdatePlugin] != 0) return;
       Started(c.core, kStartedUpdatePlugin);
       if (c.table.updatePlugin.Constructor)
         c.table.updatePlugin.Constructor(c.core.setupLibrary, c.core.imageLibrary, c.core.extraLibrary1);
       HandOver(c, c.table.updatePlugin.protocol);
     }},
    {"csgPlugin",
     [](const StartContext& c) {
       if (!c.core.csgPlugin || c.core.started[kStartedCsgPlugin] != 0) return;
       Started(c.core, kStartedCsgPlugin);
       if (c.table.csgPlugin.Constructor) c.table.csgPlugin.Constructor(c.core.setupLibrary);
       HandOver(c, c.table.csgPlugin.protocol);
     }},
};

constexpr StopStep kStopChain[] = {
    PLAIN_STOP(vectors),   PLAIN_STOP(camera),    PLAIN_STOP(light),       PLAIN_STOP(matrix), PLAIN_STOP(basic3d),
    PLAIN_STOP(world),     PLAIN_STOP(particles), PLAIN_STOP(multiplayer), PLAIN_STOP(bitmap), PLAIN_STOP(animation),
    PLAIN_STOP(memblocks), PLAIN_STOP(ftp),       PLAIN_STOP(file),        PLAIN_STOP(system), PLAIN_STOP(input),
    PLAIN_STOP(sound),     PLAIN_STOP(music),
};

// Every module that holds something of the device lets go of it here,
// while the device is still alive: a module left standing past the set-up
// module's destructor would go on holding textures and buffers of a freed
// device, and its next command would use them.
constexpr StopStep kFirstStopChain[] = {
    PLAIN_STOP(sprites),
    PLAIN_STOP(image),
    PLAIN_STOP(text),
    PLAIN_STOP(basic2d),
};

constexpr RefreshEntry kRefreshBroadcast[] = {
    text::RefreshD3D,    basic2d::RefreshD3D,  sprites::RefreshD3D, image::RefreshD3D, input::RefreshD3D,
    system::RefreshD3D,  memblock::RefreshD3D, bitmap::RefreshD3D,  video::RefreshD3D, multiplayer::RefreshD3D,
    objects::RefreshD3D, camera::RefreshD3D,   matrix::RefreshD3D,  light::RefreshD3D, particles::RefreshD3D,
    world::RefreshD3D,   vectors::RefreshD3D,  sound::RefreshD3D,   music::RefreshD3D,
};

#undef PLAIN_START
#undef PLAIN_STOP

// An image's texture made anew in place (a resize): every module that can
// hold the old texture takes the new one. (A grid never holds it: texturing a
// grid resizes its image first.)
void MoveTextureHolders(platform::gfx::Texture* from, platform::gfx::Texture* to) {
  objects::MoveObjectsTextureRef(from, to);
  particles::MoveEmittersTexture(from, to);
}

}  // namespace

void FillModuleFunctionTable(ModuleFunctionTable& t) {
  // ---- Display and system ---------------------------------------------------
  t.setup.Constructor = display::Constructor;
  t.setup.Destructor = display::Destructor;
  t.setup.SetErrorHandler = display::SetErrorHandler;
  t.setup.PassCoreData = display::PassCoreData;
  t.setup.BeginScene = display::BeginDisplayScene;
  t.setup.EndScene = display::EndDisplayScene;
  t.setup.Present = display::PresentDisplay;
  t.setup.OverrideHWND = display::OverrideHWND;
  t.setup.SetDisplayMode = display::SetDisplayMode;
  t.setup.ResetDevice = display::ResetDisplayDevice;
  t.setup.ClearDisplay = display::ClearDisplay;
  t.setup.RendersExternally = display::RendersExternally;
  PROTOCOL(t.system, system);

  // ---- Input ----------------------------------------------------------------
  PROTOCOL(t.input, input);
  t.input.Update = input::Update;

  // ---- Data services --------------------------------------------------------
  PROTOCOL(t.file, file);
  PROTOCOL(t.vectors, vectors);

  // ---- 2D -------------------------------------------------------------------
  PROTOCOL(t.text, text);
  t.text.DrawTextAt = text::DrawTextAt;
  t.text.SetFont = text::SetFont;
  t.text.GetTextWidth = text::GetTextWidth;
  t.text.GetTextHeight = text::GetTextHeight;
  PROTOCOL(t.basic2d, basic2d);
  t.basic2d.DrawBox = basic2d::DrawBox;
  t.basic2d.CopyScreenArea = basic2d::CopyScreenArea;
  PROTOCOL(t.sprites, sprites);
  t.sprites.DrawAllSprites = sprites::DrawAllSprites;
  t.sprites.SaveSpriteBackground = sprites::SaveSpriteBackground;
  t.sprites.RestoreSpriteBackground = sprites::RestoreSpriteBackground;
  PROTOCOL(t.image, image);
  t.image.LinkToSprites = image::LinkToSprites;
  t.image.StoreImageSetting = image::StoreImageSetting;
  t.image.SetColourKey = image::SetColourKey;
  t.image.MoveTextureHolders = MoveTextureHolders;
  PROTOCOL(t.bitmap, bitmap);

  // ---- Media ----------------------------------------------------------------
  PROTOCOL(t.sound, sound);
  t.sound.Update = sound::Update;
  PROTOCOL(t.music, music);
  t.music.Update = music::Update;
  PROTOCOL(t.animation, video);
  t.animation.Update = video::Update;

  // ---- Scene: objects, cameras, lights, memory blocks -----------------------
  PROTOCOL(t.basic3d, objects);
  t.basic3d.DrawObjectsMainPass = objects::DrawObjectsMainPass;
  t.basic3d.PrepareObjectsForCamera = objects::PrepareObjectsForCamera;
  t.basic3d.DrawObjectsPass3 = objects::DrawObjectsPass3;
  t.basic3d.DrawObjectsPass4 = objects::DrawObjectsPass4;
  t.basic3d.BeginStencilPass = objects::BeginStencilPass;
  t.basic3d.EndStencilPass = objects::EndStencilPass;
  t.basic3d.StoreCollisionPositions = objects::StoreCollisionPositions;
  t.basic3d.ApplyAutomaticCollision = objects::ApplyAutomaticCollision;
  t.basic3d.ClearObjectsOfTextureRef = objects::ClearObjectsOfTextureRef;
  t.callLayer3d.DrawScreenQuad = objects::DrawScreenQuad;
  PROTOCOL(t.camera, camera);
  t.camera.CameraRenderHook = camera::CameraRenderHook;
  t.camera.StartCameraPass = camera::StartCameraPass;
  t.camera.NextCameraPass = camera::NextCameraPass;
  t.camera.GetRenderCameraIndex = camera::GetRenderCameraIndex;
  t.camera.SetMainRenderTarget = camera::SetMainRenderTarget;
  PROTOCOL(t.light, light);
  PROTOCOL(t.memblocks, memblock);
  t.memblocks.ReplaceMemblock = memblock::ReplaceMemblock;
  t.memblocks.GetMemblockPointerQuiet = memblock::GetMemblockPointerQuiet;
  t.memblocks.GetMemblockSizeQuiet = memblock::GetMemblockSizeQuiet;
  // The object commands' lightmap commands run the lightmapper, a floor above.
  objects::BindLightMapper({lightmap::AddLightMapObject, lightmap::AddLightMapLimb, lightmap::AddLightMapUniverse,
                            lightmap::AddLightMapLight, lightmap::ClearLightMapLights, lightmap::BuildLightMaps,
                            lightmap::ForgetLightMapMesh});

  // ---- World ----------------------------------------------------------------
  PROTOCOL(t.matrix, matrix);
  t.matrix.DrawMatrices = matrix::DrawMatrices;
  t.matrix.DrawTransparentMatrices = matrix::DrawTransparentMatrices;
  PROTOCOL(t.world, world);
  t.world.DrawBSP = world::DrawBSP;
  t.world.StoreBSPCollisionStart = world::StoreBSPCollisionStart;
  t.world.ResolveBSPCollision = world::ResolveBSPCollision;
  PROTOCOL(t.particles, particles);
  t.particles.UpdateParticles = particles::UpdateParticles;

  // ---- Networking -----------------------------------------------------------
  PROTOCOL(t.ftp, ftp);
  PROTOCOL(t.multiplayer, multiplayer);
}

#undef PROTOCOL

std::span<const StartStep> FirstStartChain() { return kFirstStartChain; }
std::span<const StartStep> SecondStartChain() { return kSecondStartChain; }
std::span<const StopStep> StopChain() { return kStopChain; }
std::span<const StopStep> FirstStopChain() { return kFirstStopChain; }
std::span<const RefreshEntry> RefreshBroadcast() { return kRefreshBroadcast; }

}  // namespace engine::modules
