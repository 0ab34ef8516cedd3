#include "engine/core/startup.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/checklist.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/module_list.h"
#include "engine/core/print_surface.h"
#include "engine/core/window.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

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
// The start chains ran and the end of the program has not stopped them yet.
bool g_modulesStarted = false;
// The modules of the second start chain run: the stop chain has them to
// stop (once, however often it runs).
bool g_secondChainRunning = false;
InstanceHandle g_startInstance = nullptr;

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
    t.csgPlugin.protocol.Destructor =
        Symbol<decltype(t.csgPlugin.protocol.Destructor)>(core.csgPlugin, "?DestructorCSG@@YAXXZ");
  }
}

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
  // Without a display the window would open on a driver that shows nothing
  // and never closes: the program hears why at once instead.
  if (const std::string reason = DisplayUnavailable(); !reason.empty()) {
    const std::string program = platform::os::ProgramPath();
    const size_t slash = program.rfind('/');
    platform::os::DebugOutput((slash == std::string::npos ? program : program.substr(slash + 1)) + ": " + reason);
    return 0;
  }
  if (GetCoreDataPointer() != 1) return 0;
  // The engine runs while its window is open with the display started: a
  // second start finds it so and leaves it as it is (starting again would
  // lose the first start's window, device and modules).
  if (g_coreData.window != 0 && g_displayReady) return 1;
  // The program stopped the modules itself and left the window open: the
  // window goes too, so that the start makes its one window and device anew.
  if (g_coreData.window != 0) CloseDisplayWindow();
  // The start begins from nothing: what an earlier start left is stopped.
  StopEngineAtProgramEnd();
  const int32_t started = StartEngine() == 1 ? 1 : 0;
  // Registered once the engine is up: what it stands on (the window layer,
  // the device, the libraries) was made while it started, so it is still
  // there when the handler runs at the end.
  static const bool stopsAtEnd = std::atexit(StopEngineAtProgramEnd) == 0;
  (void)stopsAtEnd;
  return started;
}

std::string DisplayUnavailable() { return platform::window::StartFailure(); }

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
  modules::FillModuleFunctionTable(g_modules);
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
  g_modulesStarted = true;
  g_secondChainRunning = true;
  return true;
}

namespace {
void RunStartChain(std::span<const modules::StartStep> chain, InstanceHandle instance) {
  const modules::StartContext context{g_coreData, g_modules, g_modulesErrorRecord, instance};
  for (const modules::StartStep& step : chain) step.start(context);
}
void RunStopChain(std::span<const modules::StopStep> chain) {
  for (const modules::StopStep& step : chain) step.stop(g_modules, g_coreData);
}
}  // namespace

void StartModulesFirst() { RunStartChain(modules::FirstStartChain(), g_startInstance); }

void StartModulesSecond(InstanceHandle instance) { RunStartChain(modules::SecondStartChain(), instance); }

void RestartModules() {
  StartModulesFirst();
  StartModulesSecond(g_startInstance);
  g_secondChainRunning = true;
}

void StopModules() { RunStopChain(modules::StopChain()); }

void StopModulesFirst() { RunStopChain(modules::FirstStopChain()); }

void StopSetupModule() {
  g_modules.setup.Destructor();
  g_engineStarted = false;
  g_displayReady = false;
}

void StopEngineModules() {
  FreeChecklist();
  // A second stop (the close after the program stopped the modules) finds
  // them stopped already.
  if (g_secondChainRunning) StopModules();
  g_secondChainRunning = false;
  if (g_displayReady) {
    StopModulesFirst();
    // The text module was destroyed with the others: the next start
    // constructs it again.
    g_coreData.started[kStartedText] = 0;
  }
  ReleasePrintSurface();
  if (g_displayReady) StopSetupModule();
}

void StopEngineAtProgramEnd() {
  if (!g_modulesStarted) return;
  g_modulesStarted = false;
  if (g_displayReady || g_coreData.window != 0) CloseDisplayWindow();
}

bool DisplayReady() { return g_displayReady; }
bool EngineStarted() { return g_engineStarted; }
void SetEngineStarted(bool started) { g_engineStarted = started; }

}  // namespace engine
