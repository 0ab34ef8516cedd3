#include "engine/core/startup.h"

#include <cstring>

#include "engine/core/checklist.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/print_surface.h"
#include "engine/core/window.h"
#include "engine/display/display_setup.h"
#include "engine/graphics2d/basic2d.h"
#include "engine/graphics2d/bitmap.h"
#include "engine/graphics2d/image.h"
#include "engine/graphics2d/sprites.h"
#include "engine/graphics2d/text.h"
#include "engine/input/input.h"
#include "engine/media/music.h"
#include "engine/media/sound.h"
#include "engine/media/video.h"
#include "engine/scene/camera.h"
#include "engine/scene/light.h"
#include "engine/scene/objects.h"
#include "engine/services/file.h"
#include "engine/services/ftp_module.h"
#include "engine/services/memblock.h"
#include "engine/services/multiplayer_module.h"
#include "engine/services/vectors.h"
#include "engine/system/system.h"
#include "engine/world/matrix.h"
#include "engine/world/particles.h"
#include "engine/world/world.h"
#include "platform/os/os.h"

namespace engine {

namespace {

CoreData g_coreData;
ModuleFunctionTable g_modules;
ErrorHandlerData g_errorRecord;

CoreData* g_sharedCorePointer = nullptr;
ErrorHandlerData* g_modulesErrorRecord = nullptr;
const char* g_commandLine = nullptr;
bool g_displayReady = false;
bool g_engineStarted = false;
InstanceHandle g_startInstance = nullptr;

#define PROTOCOL(entries, ns)                 \
  entries.Constructor = ns::Constructor;      \
  entries.protocol.Destructor = ns::Destructor; \
  entries.protocol.SetErrorHandler = ns::SetErrorHandler; \
  entries.protocol.PassCoreData = ns::PassCoreData

void FillModuleFunctionTable(ModuleFunctionTable& t) {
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

  PROTOCOL(t.input, input);
  t.input.Update = input::Update;
  PROTOCOL(t.system, system);
  PROTOCOL(t.sound, sound);
  t.sound.Update = sound::Update;
  PROTOCOL(t.music, music);
  t.music.Update = music::Update;
  PROTOCOL(t.file, file);
  PROTOCOL(t.ftp, ftp);
  PROTOCOL(t.memblocks, memblock);
  PROTOCOL(t.animation, animation);
  t.animation.Update = animation::Update;
  PROTOCOL(t.bitmap, bitmap);
  PROTOCOL(t.multiplayer, multiplayer);

  PROTOCOL(t.camera, camera);
  t.camera.CameraRenderHook = camera::CameraRenderHook;
  t.camera.StartCameraPass = camera::StartCameraPass;
  t.camera.NextCameraPass = camera::NextCameraPass;
  t.camera.GetRenderCameraIndex = camera::GetRenderCameraIndex;
  t.camera.SetMainRenderTarget = camera::SetMainRenderTarget;

  PROTOCOL(t.light, light);

  PROTOCOL(t.matrix, matrix);
  t.matrix.DrawMatrices = matrix::DrawMatrices;
  t.matrix.DrawTransparentMatrices = matrix::DrawTransparentMatrices;

  PROTOCOL(t.basic3d, basic3d);
  t.basic3d.DrawObjectsMainPass = basic3d::DrawObjectsMainPass;
  t.basic3d.PrepareObjectsForCamera = basic3d::PrepareObjectsForCamera;
  t.basic3d.DrawObjectsPass3 = basic3d::DrawObjectsPass3;
  t.basic3d.DrawObjectsPass4 = basic3d::DrawObjectsPass4;
  t.basic3d.BeginStencilPass = basic3d::BeginStencilPass;
  t.basic3d.EndStencilPass = basic3d::EndStencilPass;
  t.basic3d.StoreCollisionPositions = basic3d::StoreCollisionPositions;
  t.basic3d.ApplyAutomaticCollision = basic3d::ApplyAutomaticCollision;
  t.callLayer3d.DrawScreenQuad = basic3d::DrawScreenQuad;

  PROTOCOL(t.world, world);
  t.world.DrawBSP = world::DrawBSP;
  t.world.StoreBSPCollisionStart = world::StoreBSPCollisionStart;
  t.world.ResolveBSPCollision = world::ResolveBSPCollision;

  PROTOCOL(t.vectors, vectors);
  PROTOCOL(t.particles, particles);
  t.particles.UpdateParticles = particles::UpdateParticles;
}

#undef PROTOCOL

template <typename Fn>
Fn Symbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<Fn>(platform::os::LibrarySymbol(library, name));
}

template <typename Entries>
void LookUpProtocol(Entries& entries, LibraryHandle library, const char* constructorName) {
  entries.Constructor = Symbol<decltype(entries.Constructor)>(library, constructorName);
  entries.protocol.Destructor = Symbol<decltype(entries.protocol.Destructor)>(library, "?Destructor@@YAXXZ");
  entries.protocol.SetErrorHandler =
      Symbol<decltype(entries.protocol.SetErrorHandler)>(library, "?SetErrorHandler@@YAXPAX@Z");
  entries.protocol.PassCoreData = Symbol<decltype(entries.protocol.PassCoreData)>(library, "?PassCoreData@@YAXPAX@Z");
}

// Plug-in entries, looked up only for the plug-ins whose library is set.
void LookUpPlugins(const CoreData& core, ModuleFunctionTable& t) {
  const LibraryHandle modulePlugins[3] = {core.modulePlugin1, core.modulePlugin2, core.modulePlugin3};
  for (int i = 0; i < 3; ++i) {
    if (!modulePlugins[i]) continue;
    LookUpProtocol(t.modulePlugin[i], modulePlugins[i],
                   i == 2 ? "?Constructor@@YAXPAUHINSTANCE__@@@Z" : "?Constructor@@YAXPAUHINSTANCE__@@000@Z");
  }
  if (core.updatePlugin) {
    LookUpProtocol(t.updatePlugin, core.updatePlugin, "?Constructor@@YAXPAUHINSTANCE__@@00@Z");
    t.updatePlugin.Update = Symbol<decltype(t.updatePlugin.Update)>(core.updatePlugin, "?Update@@YAXXZ");
  }
  if (core.csgPlugin) {
    LookUpProtocol(t.csgPlugin, core.csgPlugin, "?ConstructorCSG@@YAXPAUHINSTANCE__@@@Z");
    t.csgPlugin.protocol.Destructor = Symbol<decltype(t.csgPlugin.protocol.Destructor)>(core.csgPlugin, "?DestructorCSG@@YAXXZ");
  }
}

// Error record, then core record: the order of every plain module's start.
void HandOver(const ModuleEntries& protocol) {
  if (protocol.SetErrorHandler) protocol.SetErrorHandler(g_modulesErrorRecord);
  if (protocol.PassCoreData) protocol.PassCoreData(&g_coreData);
}

void Started(StartedModule module) { g_coreData.started[module] = 1; }

}  // namespace

CoreData& Core() { return g_coreData; }
ModuleFunctionTable& Modules() { return g_modules; }
ErrorHandlerData& EngineErrorRecord() { return g_errorRecord; }

CoreData* SharedCorePointer() { return g_sharedCorePointer; }
CoreData* GetCoreData() { return &g_coreData; }

int32_t GetCoreDataPointer() {
  g_sharedCorePointer = GetCoreData();
  return 1;
}

int32_t EngineStart() {
  if (GetCoreDataPointer() != 1) return 0;
  return StartEngine() == 1 ? 1 : 0;
}

int32_t StartEngine() {
  InitialiseCoreData();
  SetCommandLine(g_commandLine);
  g_errorRecord.currentError = 0;
  SetErrorHandler(&g_errorRecord);
  OpenDisplayWindow(1, 640, 480, 32, nullptr, "", 0, 0, 0);
  return 1;
}

int32_t InitialiseCoreData() {
  memset(&g_coreData, 0, sizeof g_coreData);
  g_coreData.inkColour = 0xFFFFFFFFu;
  g_coreData.backgroundInkColour = 0;
  g_coreData.cursorShown = 1;
  g_coreData.escapeKeyEnabled = 1;
  g_coreData.passesPerCamera = 1;
  g_coreData.passIndex = 0;
  g_modules = ModuleFunctionTable{};
  FillModuleFunctionTable(g_modules);
  LookUpPlugins(g_coreData, g_modules);
  return 1;
}

void SetCommandLine(const char* text) { g_commandLine = text; }
const char* GetStoredCommandLine() { return g_commandLine; }

void SetErrorHandler(ErrorHandlerData* record) {
  SetSharedErrorRecord(record);
  g_modulesErrorRecord = record;
  g_coreData.errorRecord = record;
}

ErrorHandlerData* ModulesErrorRecord() { return g_modulesErrorRecord; }

bool StartDisplayAndModules(WindowHandle window, InstanceHandle instance) {
  auto& setup = g_modules.setup;
  if (setup.Constructor() != 1) return false;
  if (setup.PassCoreData) setup.PassCoreData(&g_coreData, 0);
  if (setup.SetErrorHandler) setup.SetErrorHandler(g_modulesErrorRecord);
  g_displayReady = true;
  if (setup.OverrideHWND) setup.OverrideHWND(window);

  CreatePrintSurface(g_coreData.windowMode);
  if (GetRunTimeError() != 0) return false;

  g_coreData.allocateString = AllocateEngineString;
  g_coreData.pumpMessages = PumpMessages;
  g_coreData.print = PrintEntry;
  g_coreData.resolveMediaPath = ResolveMediaPath;
  g_coreData.decipherFile = DecipherTempFile;
  g_coreData.encipherFile = EncipherTempFile;
  g_coreData.selectCursor = SelectCursor;

  g_startInstance = instance;
  StartModulesFirst();
  StartModulesSecond(instance);
  return true;
}

void StartModulesFirst() {
  CoreData& core = g_coreData;
  ModuleFunctionTable& t = g_modules;

  Started(kStartedDisplaySetup);
  if (t.setup.PassCoreData) t.setup.PassCoreData(&core, 1);

  Started(kStartedBasic2D);
  t.basic2d.Constructor(core.setupLibrary);
  HandOver(t.basic2d.protocol);

  if (core.started[kStartedText] == 0) {
    Started(kStartedText);
    t.text.Constructor(core.setupLibrary);
    HandOver(t.text.protocol);
  }

  Started(kStartedImage);
  t.image.Constructor(core.setupLibrary);
  if (t.image.LinkToSprites) t.image.LinkToSprites(core.spritesLibrary);
  HandOver(t.image.protocol);
  if (t.image.SetColourKey) t.image.SetColourKey(0, 0, 0);

  // The sprite module alone receives its core record before its error record.
  Started(kStartedSprites);
  t.sprites.Constructor(core.setupLibrary, core.imageLibrary);
  if (t.sprites.protocol.PassCoreData) t.sprites.protocol.PassCoreData(&core);
  if (t.sprites.protocol.SetErrorHandler) t.sprites.protocol.SetErrorHandler(g_modulesErrorRecord);
}

void StartModulesSecond(InstanceHandle instance) {
  CoreData& core = g_coreData;
  ModuleFunctionTable& t = g_modules;
  const LibraryHandle setupLib = core.setupLibrary;
  const LibraryHandle imageLib = core.imageLibrary;

  Started(kStartedInput);
  t.input.Constructor(instance);
  HandOver(t.input.protocol);
  Started(kStartedSystem);
  t.system.Constructor();
  HandOver(t.system.protocol);
  Started(kStartedSound);
  t.sound.Constructor(core.window);
  HandOver(t.sound.protocol);
  Started(kStartedMusic);
  t.music.Constructor(core.window);
  HandOver(t.music.protocol);
  Started(kStartedFile);
  t.file.Constructor();
  HandOver(t.file.protocol);
  Started(kStartedFtp);
  t.ftp.Constructor(instance);
  HandOver(t.ftp.protocol);
  Started(kStartedMemblocks);
  t.memblocks.Constructor(instance);
  HandOver(t.memblocks.protocol);
  Started(kStartedAnimation);
  t.animation.Constructor(instance);
  HandOver(t.animation.protocol);
  Started(kStartedBitmap);
  t.bitmap.Constructor(instance);
  HandOver(t.bitmap.protocol);
  Started(kStartedMultiplayer);
  t.multiplayer.Constructor();
  HandOver(t.multiplayer.protocol);
  Started(kStartedCamera);
  t.camera.Constructor(setupLib, imageLib);
  HandOver(t.camera.protocol);
  Started(kStartedLight);
  t.light.Constructor(setupLib);
  HandOver(t.light.protocol);
  Started(kStartedMatrix);
  t.matrix.Constructor(setupLib, imageLib);
  HandOver(t.matrix.protocol);
  Started(kStartedBasic3D);
  t.basic3d.Constructor(setupLib, imageLib, core.extraLibrary1, core.extraLibrary2);
  HandOver(t.basic3d.protocol);
  Started(kStartedWorld);
  t.world.Constructor(setupLib, imageLib, core.extraLibrary1, core.extraLibrary3);
  HandOver(t.world.protocol);

  const LibraryHandle modulePlugins[3] = {core.modulePlugin1, core.modulePlugin2, core.modulePlugin3};
  for (int i = 0; i < 3; ++i)
    if (modulePlugins[i]) Started(static_cast<StartedModule>(kStartedModulePlugin1 + i));

  Started(kStartedVectors);
  if (t.vectors.Constructor) t.vectors.Constructor(setupLib);
  HandOver(t.vectors.protocol);
  Started(kStartedParticles);
  t.particles.Constructor(setupLib, imageLib);
  HandOver(t.particles.protocol);

  if (core.updatePlugin && core.started[kStartedUpdatePlugin] == 0) {
    Started(kStartedUpdatePlugin);
    if (t.updatePlugin.Constructor) t.updatePlugin.Constructor(setupLib, imageLib, core.extraLibrary1);
    HandOver(t.updatePlugin.protocol);
  }
  if (core.csgPlugin && core.started[kStartedCsgPlugin] == 0) {
    Started(kStartedCsgPlugin);
    if (t.csgPlugin.Constructor) t.csgPlugin.Constructor(setupLib);
    HandOver(t.csgPlugin.protocol);
  }
}

void RestartModules() {
  StartModulesFirst();
  StartModulesSecond(g_startInstance);
}

void StopModules() {
  ModuleFunctionTable& t = g_modules;
  t.vectors.protocol.Destructor();
  t.camera.protocol.Destructor();
  t.light.protocol.Destructor();
  t.matrix.protocol.Destructor();
  t.basic3d.protocol.Destructor();
  t.world.protocol.Destructor();
  t.particles.protocol.Destructor();
  t.multiplayer.protocol.Destructor();
  t.bitmap.protocol.Destructor();
  t.animation.protocol.Destructor();
  t.memblocks.protocol.Destructor();
  t.ftp.protocol.Destructor();
  t.file.protocol.Destructor();
  t.system.protocol.Destructor();
  t.input.protocol.Destructor();
  t.sound.protocol.Destructor();
  t.music.protocol.Destructor();
}

void StopModulesFirst() {
  CoreData& core = g_coreData;
  ModuleFunctionTable& t = g_modules;
  if (core.spritesLibrary) t.sprites.protocol.Destructor();
  if (core.imageLibrary) t.image.protocol.Destructor();
  t.text.protocol.Destructor();
  if (core.basic2dLibrary) t.basic2d.protocol.Destructor();
}

void StopSetupModule() {
  g_modules.setup.Destructor();
  g_engineStarted = false;
  g_displayReady = false;
}

void StopEngineModules() {
  FreeChecklist();
  StopModules();
  if (g_displayReady) StopModulesFirst();
  ReleasePrintSurface();
  if (g_displayReady) StopSetupModule();
}

bool DisplayReady() { return g_displayReady; }
bool EngineStarted() { return g_engineStarted; }
void SetEngineStarted(bool started) { g_engineStarted = started; }

}  // namespace engine
