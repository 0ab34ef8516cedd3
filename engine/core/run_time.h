// Smaller run-time entries of programs compiled against the engine: the
// early-exit message, the pump-sleep switch, raw memory helpers, two global
// memory slots and the core text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// The message shown when execution runs into a function declaration.
void ShowEarlyExitError();
// The pump rests on the window queue after draining it while this is 1;
// returns the new setting (1 only for flag 1).
int32_t SetPumpSleep(int32_t flag);

// Raw memory for compiled code: a zeroed block of n bytes (null for none or
// when it cannot be had), freed with FreeMemory (null is ignored).
void* AllocateMemory(int64_t n);
void FreeMemory(void* block);
void FillMemory(void* block, int32_t value, int64_t n);
void CopyMemory(void* target, const void* source, int64_t n);

// Two slots, each holding one block: allocating keeps the new block in the
// slot and returns it (a block the slot held before is not freed: the caller
// may hold it still); freeing frees the slot's block and clears the slot.
void* AllocateGlobalBlockA(int64_t n);
void FreeGlobalBlockA();
void* AllocateGlobalBlockB(int64_t n);
void FreeGlobalBlockB();

// A new 255-byte string holding the core text (nothing sets it, so it is
// empty); frees previous.
char* GetCoreText(char* previous);

}  // namespace engine
