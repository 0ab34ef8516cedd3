// System module: escape and system keys, exit prompt, memory figures, the
// readers of the checklist, numbered user libraries.
#pragma once

#include <cstdint>

#include "engine/core/core_data.h"

namespace engine::system {

// The three checklist flag bytes of the core record: the list was filled,
// its rows carry values, its rows carry texts.
inline constexpr int kChecklistFilledFlag = 0;
inline constexpr int kChecklistValuesFlag = 1;
inline constexpr int kChecklistTextsFlag = 2;

// Whether Escape closes the engine window by itself (it always reaches the
// input module's key tests).
void DisableEscapeKey();
void EnableEscapeKey();
// The desktop's system key combinations go to the engine window while it has
// the focus (Disable), or back to the desktop. Disable returns 1 when the
// keys are held.
int32_t DisableSystemKeys();
void EnableSystemKeys();
// Text and caption of the exit prompt; a null argument leaves that one as it
// is.
void SetExitPrompt(const char* text, const char* caption);

// Physical memory in MB, rounded up; display memory in MB as the renderer
// reports it (0 when it does not).
int32_t GetTotalMemory();
int32_t GetAvailableMemory();
int32_t GetDisplayMemory();
// Whole megabytes holding that many bytes (the ceiling of bytes / 2^20),
// saturated to the int32 range.
int32_t MegabytesRoundedUp(uint64_t bytes);

// Checklist readers; rows are counted from 1.
void EmptyChecklist();
int32_t GetChecklistQuantity();
int32_t GetChecklistValueA(int32_t row);
int32_t GetChecklistValueB(int32_t row);
int32_t GetChecklistValueC(int32_t row);
int32_t GetChecklistValueD(int32_t row);
// The row's float values, as their 32-bit patterns.
int32_t GetChecklistFValueA(int32_t row);
int32_t GetChecklistFValueB(int32_t row);
int32_t GetChecklistFValueC(int32_t row);
int32_t GetChecklistFValueD(int32_t row);
// A copy of the row's text, or null; frees the caller's previous string
// (null for none) first.
char* GetChecklistString(char* previous, int32_t row);

// User libraries in slots 1..255. A name is handed to the system's library
// loader as it is (a name without a folder is looked for where the system
// looks for libraries).
void LoadUserLibrary(const char* fileName, int32_t index);
void DeleteUserLibrary(int32_t index);
int32_t UserLibraryExist(int32_t index);
int32_t UserLibraryFunctionExist(int32_t index, const char* functionName);
// Calls the exported function with the integer arguments in the order given
// and returns its integer result.
int32_t CallUserLibrary0(int32_t index, const char* name);
int32_t CallUserLibrary1(int32_t index, const char* name, int32_t a);
int32_t CallUserLibrary2(int32_t index, const char* name, int32_t a, int32_t b);
int32_t CallUserLibrary3(int32_t index, const char* name, int32_t a, int32_t b, int32_t c);
int32_t CallUserLibrary4(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d);
int32_t CallUserLibrary5(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
int32_t CallUserLibrary6(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f);
int32_t CallUserLibrary7(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f, int32_t g);
int32_t CallUserLibrary8(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f, int32_t g, int32_t h);
int32_t CallUserLibrary9(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f, int32_t g, int32_t h, int32_t i);
int32_t CallUserLibrary10(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                          int32_t f, int32_t g, int32_t h, int32_t i, int32_t j);
int32_t CallUserLibrary11(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                          int32_t f, int32_t g, int32_t h, int32_t i, int32_t j, int32_t k);
// The same with count arguments from an array; at most
// kMaxUserLibraryArguments (a larger or negative count, or a null array with
// a positive count, calls nothing and gives 0).
inline constexpr int32_t kMaxUserLibraryArguments = 32;
int32_t CallUserLibraryArray(int32_t index, const char* name, const int32_t* arguments, int32_t count);

}  // namespace engine::system
