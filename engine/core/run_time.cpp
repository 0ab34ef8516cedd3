/*
 * Hands programs zeroed memory blocks, two global memory slots, a message box and the pump-sleep
 * switch. The slots sit on top of AllocateMemory and FreeMemory and remember one pointer each. The
 * switch is kept in the sync state record, not here.
 */
#include "engine/core/run_time.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/engine_strings.h"
#include "engine/core/sync.h"
#include "platform/dialog/dialog.h"
#include "platform/os/memory.h"

namespace engine {

namespace {

void* g_globalBlocks[2] = {nullptr, nullptr};

// A request that fails or has n 0 or less stores null too, so the slot loses track of its earlier
// block.
void* AllocateGlobal(int slot, int64_t n) {
  g_globalBlocks[slot] = AllocateMemory(n);
  return g_globalBlocks[slot];
}

void FreeGlobal(int slot) {
  FreeMemory(g_globalBlocks[slot]);
  // Cleared so that freeing the slot twice passes null, which free ignores.
  g_globalBlocks[slot] = nullptr;
}

constexpr uint32_t kCoreTextSize = 255;

}  // namespace

void ShowEarlyExitError() {
  platform::dialog::ShowMessageBox(0, "You have hit a FUNCTION declaration mid-program!", "Early Exit Error",
                                   platform::dialog::kMessageBoxOk);
}

int32_t SetPumpSleep(int32_t flag) {
  SyncStateRecord().pumpSleep = flag == 1 ? 1 : 0;
  return SyncStateRecord().pumpSleep;
}

void* AllocateMemory(int64_t n) {
  // The sign test comes before the casts: a negative n would become a huge unsigned size.
  return n > 0 && platform::os::MemoryCanHold(static_cast<uint64_t>(n)) ? calloc(1, static_cast<size_t>(n)) : nullptr;
}

void FreeMemory(void* block) { free(block); }

void FillMemory(void* block, int32_t value, int64_t n) {
  if (block && n > 0) memset(block, value, static_cast<size_t>(n));
}

void CopyMemory(void* target, const void* source, int64_t n) {
  if (target && source && n > 0) memmove(target, source, static_cast<size_t>(n));
}

void* AllocateGlobalBlockA(int64_t n) { return AllocateGlobal(0, n); }
void FreeGlobalBlockA() { FreeGlobal(0); }
void* AllocateGlobalBlockB(int64_t n) { return AllocateGlobal(1, n); }
void FreeGlobalBlockB() { FreeGlobal(1); }

char* GetCoreText(char* previous) {
  FreeEngineString(previous);
  return NewEngineString({}, kCoreTextSize);
}

}  // namespace engine
