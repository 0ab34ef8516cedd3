// The shape of the engine's one module list, which the core's start-up and
// device refresh run: the module table's filling and the orders of the two
// start chains, of the stop chains and of the device-refresh broadcast. The
// core declares it here; the list itself sits on the engine's top floor
// (engine/modules.cpp), the one place that names the modules one by one. A
// new module gets its place in ModuleFunctionTable (core_data.h) and its
// lines there, nowhere else.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/core_data.h"

namespace engine::modules {

// What a start step needs: the core record, the module table and the error
// record every module receives, and the program instance.
struct StartContext {
  CoreData& core;
  ModuleFunctionTable& table;
  ErrorHandlerData* errorRecord;
  InstanceHandle instance;
};

// One step of a start chain: marks the module started, calls its
// constructor through the table with the arguments it takes, then hands
// over the error and core records. Every module's constructor starts it
// empty (it runs the module's destructor first, which may run on an empty
// module), so that what the stop found, and whatever the commands made
// while the engine was stopped, is gone after the next start; the vectors'
// store alone keeps its values for the life of the program.
struct StartStep {
  const char* name;
  void (*start)(const StartContext& context);
};

// One step of a stop chain: calls the module's destructor through the table
// (some only when the core record holds the module's library).
struct StopStep {
  const char* name;
  void (*stop)(ModuleFunctionTable& table, const CoreData& core);
};

using RefreshEntry = void (*)(int32_t mode);

// Every module's entries, as the table starts out.
void FillModuleFunctionTable(ModuleFunctionTable& table);

// The first start chain (the display set-up module's second hand-over, the
// basic 2D, text, image and sprite modules) and the second (every other
// module, then the plug-ins whose library is set).
std::span<const StartStep> FirstStartChain();
std::span<const StartStep> SecondStartChain();

// The stop chain of the modules of the second start chain, and that of the
// modules of the first (run only while the display is ready).
std::span<const StopStep> StopChain();
std::span<const StopStep> FirstStopChain();

// Every module's RefreshD3D, in the order of the device-refresh broadcast.
std::span<const RefreshEntry> RefreshBroadcast();

}  // namespace engine::modules
