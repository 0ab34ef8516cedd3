// System module: escape and system keys, exit prompt, memory figures, the
// readers of the checklist, numbered user libraries.
#pragma once

#include <cstdint>

#include "engine/core/checklist.h"
#include "engine/core/core_data.h"

namespace engine::system {

// The checklist's flag bytes, by the core's one numbering (checklist.h).
using engine::kChecklistFilledFlag;
using engine::kChecklistTextsFlag;
using engine::kChecklistValuesFlag;

/// \addtogroup system
/// @{

/// Escape no longer closes the engine window by itself (its key still
/// reaches the key tests, so the program can end as it likes).
void DisableEscapeKey();
/// Escape closes the engine window again (as it does at the start).
void EnableEscapeKey();
/// Sends the desktop's system key combinations to the engine window while
/// it has the focus; 1 when the keys are held, else 0.
int32_t DisableSystemKeys();
/// Gives the system key combinations back to the desktop.
void EnableSystemKeys();
/// The text and caption of the message box shown when the engine window
/// closes; a null argument leaves that one as it is.
void SetExitPrompt(const char* text, const char* caption);

/// The machine's physical memory in MB, rounded up (0 when it cannot be
/// read).
int32_t GetTotalMemory();
/// The physical memory free now in MB, rounded up (0 when it cannot be
/// read).
int32_t GetAvailableMemory();
/// The display memory in MB; 0, as the renderer does not report it.
int32_t GetDisplayMemory();
/// Whole megabytes holding that many bytes (the ceiling of bytes / 2^20),
/// saturated to the int32 range.
int32_t MegabytesRoundedUp(uint64_t bytes);

/// Empties the checklist, the list of rows that commands such as the
/// display-mode, font and device lists fill for the program to read.
void EmptyChecklist();
/// The number of rows the last list filled (0 when empty).
int32_t GetChecklistQuantity();
/// Value A, B, C or D of checklist row row (counted from 1). Records
/// ChecklistNotFilled (9005) when no list was filled, ChecklistRowOutOfRange
/// (9001) or ChecklistRowNotFilled (9002) for a row it has not, and
/// ChecklistHasNoValues (9004) when its rows carry no values; 0 then.
/// @{
int32_t GetChecklistValueA(int32_t row);
int32_t GetChecklistValueB(int32_t row);
int32_t GetChecklistValueC(int32_t row);
int32_t GetChecklistValueD(int32_t row);
/// @}
/// The row's float values A to D, as their 32-bit patterns (the same
/// errors as the integer values).
/// @{
int32_t GetChecklistFValueA(int32_t row);
int32_t GetChecklistFValueB(int32_t row);
int32_t GetChecklistFValueC(int32_t row);
int32_t GetChecklistFValueD(int32_t row);
/// @}
/// A copy of the row's text, or null: the row errors of the values above,
/// and ChecklistHasNoTexts (9003) when the rows carry no texts. Frees
/// previous first.
char* GetChecklistString(char* previous, int32_t row);

/// Loads a shared library into slot index (1..255). The name goes to the
/// system's library loader as it is (one without a folder is looked for
/// where the system looks for libraries). Records LibrarySlotIllegal (9705)
/// for a slot out of range and LibrarySlotInUse (9703) for a taken one; a
/// library that does not load leaves the slot empty, with no error.
void LoadUserLibrary(const char* fileName, int32_t index);
/// Unloads the library of the slot (LibrarySlotEmpty, 9702, when there is
/// none).
void DeleteUserLibrary(int32_t index);
/// 1 when the slot holds a library, else 0.
int32_t UserLibraryExist(int32_t index);
/// 1 when the slot's library exports a function of that name, else 0.
int32_t UserLibraryFunctionExist(int32_t index, const char* functionName);
/// Calls the library's exported function name with 0 to 11 integer
/// arguments, in the order given, and returns its integer result. Records
/// LibrarySlotIllegal, LibrarySlotEmpty or LibraryFunctionNotFound (9704),
/// and returns 0, when it cannot be called.
/// @{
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
/// @}
/// The most arguments CallUserLibraryArray passes.
inline constexpr int32_t kMaxUserLibraryArguments = 32;
/// Calls the function with count integer arguments from the array, at most
/// kMaxUserLibraryArguments (a larger or negative count, or a null array
/// with a positive count, calls nothing and returns 0).
int32_t CallUserLibraryArray(int32_t index, const char* name, const int32_t* arguments, int32_t count);

/// @}

}  // namespace engine::system
