// Engine start-up: the core record and module table, and the chains that
// start and stop every module in their fixed orders.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/core_data.h"

namespace engine {

/// \addtogroup core_startup
/// A program calls EngineStart once, before any other command: it opens a
/// framed 640 x 480 x 32 window and starts every module; the end of the
/// program stops them again. The main loop then runs
/// `while (CheckRunning()) { ...; Sync(); }`.
/// @{

/// The address of the core record, as the shared core pointer holds it once
/// GetCoreDataPointer has run (null before).
CoreData* SharedCorePointer();

/// The engine's core record (the state every module shares).
CoreData* GetCoreData();
/// Makes the core record the shared one; returns 1.
int32_t GetCoreDataPointer();
/// Starts the engine: GetCoreDataPointer, then StartEngine; 1 only when both
/// give 1. Where no window can open (DisplayUnavailable), it writes
/// "<program>: <why>" as one line to standard error and gives 0 at once,
/// the engine not started. From then on the end of the program stops the
/// engine (StopEngineAtProgramEnd). While the engine runs a second start
/// gives 1 at once and changes nothing; after the program closed the window,
/// or stopped the modules itself (StopEngineModules), a start stops what was
/// left, closes a window left open and starts anew in a new window.
int32_t EngineStart();
/// Why no window can open on this machine, as one line for the user (""
/// when one can): on X, that no display was found.
std::string DisplayUnavailable();
/// Sets the core record up and opens the engine window in mode 1 at 640 x
/// 480 x 32; returns 1 whatever opening the window gave.
int32_t StartEngine();
/// Zeroes the core record and sets its defaults (white ink, Escape ends the
/// program, the pointer shown) and fills the module table; returns 1.
int32_t InitialiseCoreData();
/// Keeps text as the program's command line (the text itself, not a copy).
void SetCommandLine(const char* text);
/// The command line SetCommandLine kept (null before).
const char* GetStoredCommandLine();
/// The core's own error-record entry: the shared pointer, the copy handed to
/// the modules and the core record's field.
void SetErrorHandler(ErrorHandlerData* record);
/// The error record handed to the modules.
ErrorHandlerData* ModulesErrorRecord();

/// Steps of opening the window after the window itself exists: constructs
/// the display set-up module, sets the first display mode, fills the
/// callbacks and starts the other modules. Returns false when the start
/// stopped early.
bool StartDisplayAndModules(WindowHandle window, InstanceHandle instance);

/// Runs the first start chain: the display set-up module's second hand-over,
/// then the basic 2D, text, image and sprite modules.
void StartModulesFirst();
/// Runs the second start chain: every other module, then the plug-ins whose
/// library is set.
void StartModulesSecond(InstanceHandle instance);
/// Runs both start chains again (modules already started are constructed
/// again, except the text module).
void RestartModules();

/// The stop chain up to the display set-up module's destructor: frees the
/// checklist, destroys the modules (each lets go of the device while it is
/// alive), releases the print surface. The window stays open; a second stop
/// finds the modules stopped. Commands called before the next start find no
/// device and fail as they do without one.
void StopEngineModules();
/// What the end of the program runs, once: the window's close routine (with
/// the stop chain) unless the program closed the window itself, so that no
/// module's statics release anything after the layers under them are gone.
/// Nothing when the modules never started.
void StopEngineAtProgramEnd();
/// Stops the modules of the second start chain.
void StopModules();
/// Stops the modules of the first start chain.
void StopModulesFirst();
/// Stops the display set-up module; the engine then counts as not started.
void StopSetupModule();

/// True once the display set-up module has started (until it stops).
bool DisplayReady();
/// True once the engine window is open and every module started.
bool EngineStarted();
/// Marks the engine as started or not (frames render only while it is).
void SetEngineStarted(bool started);

/// @}

}  // namespace engine
