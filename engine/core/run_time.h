// Smaller run-time entries of programs compiled against the engine: the
// early-exit message, the pump-sleep switch, raw memory helpers, two global
// memory slots and the core text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

/// \addtogroup core_runtime
/// @{

/// Shows the message "You have hit a FUNCTION declaration mid-program!"
/// (what execution running into a function declaration shows).
void ShowEarlyExitError();
/// The message pump rests up to 1 ms on the window queue after draining it
/// while this is 1; returns the new setting (1 only for flag 1, else 0).
int32_t SetPumpSleep(int32_t flag);

/// Raw memory for compiled code: a zeroed block of n bytes (null for n 0 or
/// less, or when it cannot be had), freed with FreeMemory.
void* AllocateMemory(int64_t n);
/// Frees a block of AllocateMemory; null is ignored.
void FreeMemory(void* block);
/// Sets n bytes from block to value's low 8 bits; nothing for null or n 0
/// or less.
void FillMemory(void* block, int32_t value, int64_t n);
/// Copies n bytes from source to target (the two may overlap); nothing for
/// a null pointer or n 0 or less.
void CopyMemory(void* target, const void* source, int64_t n);

/// Two slots, A and B, each holding one block: allocating makes a zeroed
/// block of n bytes, keeps it in the slot and returns it (a block the slot
/// held before is not freed: the caller may hold it still); freeing frees
/// the slot's block and clears the slot.
/// @{
void* AllocateGlobalBlockA(int64_t n);
void FreeGlobalBlockA();
void* AllocateGlobalBlockB(int64_t n);
void FreeGlobalBlockB();
/// @}

/// A new 255-byte string holding the core text (nothing sets it, so it is
/// empty); frees previous.
char* GetCoreText(char* previous);

/// @}

}  // namespace engine
