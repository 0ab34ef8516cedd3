/*
 * Serves the commands for keys, the exit prompt, physical memory, the checklist and user libraries
 * from one shared record, g_system. PassCoreData has to run first for the key, prompt and
 * checklist commands, which without a core record do nothing or return 0 or null; the memory
 * queries need none. Reads of a checklist row go through ReadableRow, which checks the row and
 * records the error. A library call goes through Call and UserFunction to a caller picked by
 * argument count. The helpers carry the asking command's name along so that errors can name it.
 */
#include "engine/system/system.h"
#include "engine/system/system_module.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/core/checklist.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/core/media_path.h"
#include "platform/input/input.h"
#include "platform/os/memory.h"
#include "platform/os/os.h"

namespace engine::system {

namespace {

constexpr int32_t kLibrarySlots = 256;  // slot 0 is never used
constexpr size_t kLibraryNameLimit = 259;

struct SystemState {
  // Borrowed: it is set by PassCoreData, never freed here, and may be null.
  CoreData* core = nullptr;
  void (*allocateString)(char** slot, uint32_t size) = nullptr;
  // Open library handles owned by this module; null marks a free slot. DeleteUserLibrary and
  // Destructor close them.
  std::array<void*, kLibrarySlots> userLibraries{};
};

SystemState g_system;

// Also the way strings are freed: callers pass size 0 with the slot that holds the old string. The
// engine's own allocator stands in while no core record has supplied one.
void Allocate(char** slot, uint32_t size) {
  if (g_system.allocateString)
    g_system.allocateString(slot, size);
  else
    AllocateEngineString(slot, size);
}

// Asks for one byte more than the text, so "abc" takes 4. Only the characters are copied, so the
// terminator relies on the allocator handing out zeroed memory. Null when the allocation yields
// nothing.
char* CopyString(std::string_view text) {
  char* result = nullptr;
  Allocate(&result, static_cast<uint32_t>(text.size()) + 1);
  if (result && !text.empty()) memcpy(result, text.data(), text.size());
  return result;
}

// ---- Checklist -----------------------------------------------------------------

// The row a reader may use, after the checks in their order; null (with the
// error recorded) when it may not. A row the checklist no longer holds (it is
// freed at shutdown, its capacity left as it was) counts as out of range.
const ChecklistItem* ReadableRow(int32_t row, bool wantText, const char* where = __builtin_FUNCTION()) {
  CoreData* core = g_system.core;
  if (!core) return nullptr;
  if (!core->checklistFlags[kChecklistFilledFlag]) {
    SetRunTimeError(errors::kChecklistNotFilled, where);
    return nullptr;
  }
  // Callers count rows from 1, ChecklistRow from 0: with a capacity of 10, row 10 reads index 9,
  // while rows 0 and 11 give null.
  const ChecklistItem* item = row >= 1 && row <= core->checklistCapacity ? ChecklistRow(row - 1) : nullptr;
  if (!item) {
    SetRunTimeError(errors::kChecklistRowOutOfRange, where);
    return nullptr;
  }
  // Values and texts have separate flags, so a checklist filled with texts alone still refuses a
  // value reader, and the other way round.
  if (wantText ? !core->checklistFlags[kChecklistTextsFlag] : !core->checklistFlags[kChecklistValuesFlag]) {
    SetRunTimeError(wantText ? errors::kChecklistHasNoTexts : errors::kChecklistHasNoValues, where);
    return nullptr;
  }
  // The capacity can exceed the rows in use: with capacity 10 and count 3, row 5 exists and passes
  // the range check but is refused here.
  if (row > core->checklistCount) {
    SetRunTimeError(errors::kChecklistRowNotFilled, where);
    return nullptr;
  }
  return item;
}

// Reads one member, chosen by pointer to member, as 32 bits. A refused row gives 0, which a stored
// 0 also gives; only the recorded error tells them apart.
template <typename Member>
int32_t RowValue(int32_t row, Member member, const char* where = __builtin_FUNCTION()) {
  const ChecklistItem* item = ReadableRow(row, false, where);
  if (!item) return 0;
  // The expression's type is a reference to const, so both are stripped before the comparison. A
  // float is returned as its bit pattern, not converted: 1.0f comes back as 1065353216.
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(item->*member)>, float>)
    return std::bit_cast<int32_t>(item->*member);
  else
    return item->*member;
}

// ---- User libraries -------------------------------------------------------------

bool LegalSlot(int32_t index) { return index >= 1 && index < kLibrarySlots; }

// Each index in the pack becomes one int32_t parameter, so indices 0 and 1 give the type int32_t
// (*)(int32_t, int32_t).
template <size_t... I>
int32_t CallWith(void* function, const int32_t* arguments, std::index_sequence<I...>) {
  using Function = int32_t (*)(decltype(static_cast<void>(I), int32_t{})...);
  // The cast is unchecked: the library's function must really take this many int32 arguments,
  // return an int32 and use the default calling convention.
  return reinterpret_cast<Function>(function)(arguments[I]...);
}

template <size_t... N>
constexpr auto CallTable(std::index_sequence<N...>) {
  // The pack expands over the whole lambda, giving one per N. They capture nothing, which lets
  // them convert to the plain function pointers the array holds.
  return std::array<int32_t (*)(void*, const int32_t*), sizeof...(N)>{[](void* function, const int32_t* arguments) {
    return CallWith(function, arguments, std::make_index_sequence<N>{});
  }...};
}

// One caller per argument count: each calls the function with exactly that
// many int32 arguments, in order.
constexpr auto kCallers = CallTable(std::make_index_sequence<kMaxUserLibraryArguments + 1>{});

// The function of the slot; null (with the error recorded) when there is none.
void* UserFunction(int32_t index, const char* name, const char* where = __builtin_FUNCTION()) {
  // The range test comes before the array access, so a bad index never reaches userLibraries.
  if (!LegalSlot(index)) {
    SetRunTimeError(errors::kLibrarySlotIllegal, where);
    return nullptr;
  }
  void* library = g_system.userLibraries[static_cast<size_t>(index)];
  if (!library) {
    SetRunTimeError(errors::kLibrarySlotEmpty, where);
    return nullptr;
  }
  // A null name skips the lookup and is reported as a function not found.
  void* function = name ? platform::os::LibrarySymbol(library, name) : nullptr;
  if (!function) SetRunTimeError(errors::kLibraryFunctionNotFound, where);
  return function;
}

// The count indexes kCallers without a check, so callers must keep it within
// 0..kMaxUserLibraryArguments. A failed lookup returns 0, the same as a function that returns 0.
int32_t Call(int32_t index, const char* name, const int32_t* arguments, int32_t count,
             const char* where = __builtin_FUNCTION()) {
  void* function = UserFunction(index, name, where);
  if (!function) return 0;
  return kCallers[static_cast<size_t>(count)](function, arguments);
}

// where: the command that asked, which its errors name (a parameter pack
// takes no default after it, so the commands pass their own name).
template <typename... Args>
int32_t CallWithArguments(const char* where, int32_t index, const char* name, Args... args) {
  // The extra 0 keeps the array from having no elements when there are no arguments; it is not
  // part of the count passed on.
  const int32_t arguments[sizeof...(Args) + 1] = {args..., 0};
  return Call(index, name, arguments, static_cast<int32_t>(sizeof...(Args)), where);
}

}  // namespace

// ---- Module entries --------------------------------------------------------------

void Constructor() {
  // A start begins empty: a library loaded while the engine was stopped is
  // let go, not lost.
  Destructor();
}

// Can run repeatedly, as Constructor relies on: each slot is cleared after closing, so no handle
// is closed twice. Function addresses taken from these libraries are dead afterwards.
void Destructor() {
  for (void*& library : g_system.userLibraries) {
    if (library) platform::os::CloseLibrary(library);
    library = nullptr;
  }
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }

void PassCoreData(CoreData* core) {
  g_system.core = core;
  // Copied at hand-over, so a later change of the core record's allocator takes effect only at the
  // next PassCoreData.
  g_system.allocateString = core ? core->allocateString : nullptr;
}

void RefreshD3D(int32_t) {}

CoreData* GetSystemCoreData() { return g_system.core; }

// ---- Keys and exit prompt ----------------------------------------------------------

void DisableEscapeKey() {
  if (g_system.core) g_system.core->escapeKeyEnabled = 0;
}

void EnableEscapeKey() {
  if (g_system.core) g_system.core->escapeKeyEnabled = 1;
}

int32_t DisableSystemKeys() {
  if (!g_system.core) return 0;
  bool held = platform::input::GrabSystemKeys(g_system.core->window, true);
  // Cleared even when the grab was refused; only the return value tells whether the keys are
  // really held.
  g_system.core->systemKeysEnabled = 0;
  return held ? 1 : 0;
}

void EnableSystemKeys() {
  if (!g_system.core) return;
  platform::input::GrabSystemKeys(g_system.core->window, false);
  g_system.core->systemKeysEnabled = 1;
}

// The two strings are independent: null leaves that one as it is, while an empty string replaces
// it with an empty copy.
void SetExitPrompt(const char* text, const char* caption) {
  CoreData* core = g_system.core;
  if (!core) return;
  // The core record owns the strings: a new one replaces (and frees) the old.
  const auto replace = [](char*& slot, const char* value) {
    if (!value) return;
    // The copy is made before the old string is freed, so value may point at the string now in the
    // slot.
    char* copy = CopyString(value);
    if (slot) Allocate(&slot, 0);
    slot = copy;
  };
  replace(core->exitPromptText, text);
  replace(core->exitPromptCaption, caption);
}

// ---- Memory ----------------------------------------------------------------------------

int32_t MegabytesRoundedUp(uint64_t bytes) {
  constexpr uint64_t kMegabyte = 1024 * 1024;
  // Rounds up by the remainder rather than by adding a megabyte first, which could overflow:
  // 1,048,577 bytes give 2, and exactly 1,048,576 give 1.
  uint64_t megabytes = bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0);
  return static_cast<int32_t>(std::min<uint64_t>(megabytes, INT32_MAX));
}

int32_t GetTotalMemory() {
  auto memory = platform::os::GetPhysicalMemory();
  // 0 stands for a figure the platform could not supply.
  return memory ? MegabytesRoundedUp(memory->totalBytes) : 0;
}

int32_t GetAvailableMemory() {
  auto memory = platform::os::GetPhysicalMemory();
  return memory ? MegabytesRoundedUp(memory->availableBytes) : 0;
}

int32_t GetDisplayMemory() { return 0; }

// ---- Checklist -------------------------------------------------------------------------

void EmptyChecklist() {
  CoreData* core = g_system.core;
  if (!core) return;
  // With this flag down, ReadableRow refuses every row as not filled, whatever the rows still
  // hold.
  core->checklistFlags[kChecklistFilledFlag] = 0;
  core->checklistFlags[kChecklistValuesFlag] = 0;
  core->checklistFlags[kChecklistTextsFlag] = 0;
  core->checklistCount = 0;
  // Runs over the capacity rather than the count, so rows left from an earlier, longer checklist
  // are reset too. The float members valueE to valueH keep their contents.
  for (int32_t i = 0; i < core->checklistCapacity; ++i) {
    ChecklistItem* item = ChecklistRow(i);
    // The capacity can outlive the rows after shutdown, so the first missing row ends the loop.
    if (!item) break;
    item->valueA = item->valueB = item->valueC = item->valueD = -1;
    // Empties the text but keeps its buffer and textSize for the next filling.
    if (item->text) item->text[0] = '\0';
  }
}

int32_t GetChecklistQuantity() { return g_system.core ? g_system.core->checklistCount : 0; }

int32_t GetChecklistValueA(int32_t row) { return RowValue(row, &ChecklistItem::valueA); }
int32_t GetChecklistValueB(int32_t row) { return RowValue(row, &ChecklistItem::valueB); }
int32_t GetChecklistValueC(int32_t row) { return RowValue(row, &ChecklistItem::valueC); }
int32_t GetChecklistValueD(int32_t row) { return RowValue(row, &ChecklistItem::valueD); }
// The F getters read valueE to valueH and return float bits in an int32, which the receiver has to
// reinterpret.
int32_t GetChecklistFValueA(int32_t row) { return RowValue(row, &ChecklistItem::valueE); }
int32_t GetChecklistFValueB(int32_t row) { return RowValue(row, &ChecklistItem::valueF); }
int32_t GetChecklistFValueC(int32_t row) { return RowValue(row, &ChecklistItem::valueG); }
int32_t GetChecklistFValueD(int32_t row) { return RowValue(row, &ChecklistItem::valueH); }

// Takes back the string from the caller's last read and returns a new one the caller owns. The old
// one is freed before the row is checked, so it is gone even when the result is null.
char* GetChecklistString(char* previous, int32_t row) {
  if (previous) Allocate(&previous, 0);
  const ChecklistItem* item = ReadableRow(row, true);
  if (!item || !item->text) return nullptr;
  // The buffer holds textSize characters and a terminator.
  size_t limit = static_cast<size_t>(std::max<int32_t>(item->textSize, 0));
  // The length search stops at the limit, so a text without a terminator is not read past its
  // buffer: with textSize 4, "abcdef" yields "abcd". A negative size counts as 0.
  return CopyString(std::string_view(item->text, strnlen(item->text, limit)));
}

// ---- User libraries ---------------------------------------------------------------------

void LoadUserLibrary(const char* fileName, int32_t index) {
  CoreData* core = g_system.core;
  // The name goes to the loader as given: a library is never looked for in
  // the media folder. A ciphered file is read through its deciphered copy.
  ScopedMediaPath path(core, fileName, kLibraryNameLimit + 1, ScopedMediaPath::Resolve::kAsGiven);
  // Points into path, which therefore has to stay in scope until OpenLibrary has run.
  const char* name = path.c_str();
  // Both slot checks come before the library is opened, so no handle is obtained that has nowhere
  // to be kept.
  if (!LegalSlot(index)) {
    SetRunTimeError(errors::kLibrarySlotIllegal);
  } else if (g_system.userLibraries[static_cast<size_t>(index)]) {
    SetRunTimeError(errors::kLibrarySlotInUse);
  } else if (void* library = name[0] ? platform::os::OpenLibrary(name) : nullptr) {
    g_system.userLibraries[static_cast<size_t>(index)] = library;
  } else {
    // Reached for an empty name as well as a failed open; the slot stays free for another try.
    SkipRunTimeSoftError(errors::kLibraryNotLoaded);
  }
}

void DeleteUserLibrary(int32_t index) {
  if (!LegalSlot(index)) return SetRunTimeError(errors::kLibrarySlotIllegal);
  // A reference to the slot, so clearing it below makes the index free for LoadUserLibrary again.
  void*& library = g_system.userLibraries[static_cast<size_t>(index)];
  if (!library) return SetRunTimeError(errors::kLibrarySlotEmpty);
  platform::os::CloseLibrary(library);
  library = nullptr;
}

// An empty slot is an ordinary 0 here; only an index outside 1..255 records an error.
int32_t UserLibraryExist(int32_t index) {
  if (!LegalSlot(index)) {
    SetRunTimeError(errors::kLibrarySlotIllegal);
    return 0;
  }
  return g_system.userLibraries[static_cast<size_t>(index)] ? 1 : 0;
}

int32_t UserLibraryFunctionExist(int32_t index, const char* functionName) {
  if (!LegalSlot(index)) {
    SetRunTimeError(errors::kLibrarySlotIllegal);
    return 0;
  }
  void* library = g_system.userLibraries[static_cast<size_t>(index)];
  // Unlike a call, the query stays silent about an empty slot, a null name or a missing function,
  // so it can be used to test before calling.
  return library && functionName && platform::os::LibrarySymbol(library, functionName) ? 1 : 0;
}

int32_t CallUserLibrary0(int32_t index, const char* name) {
  // Evaluated here, the built-in yields this command's name; inside the shared template it would
  // yield the template's name instead.
  return CallWithArguments(__builtin_FUNCTION(), index, name);
}
int32_t CallUserLibrary1(int32_t index, const char* name, int32_t a) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a);
}
int32_t CallUserLibrary2(int32_t index, const char* name, int32_t a, int32_t b) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b);
}
int32_t CallUserLibrary3(int32_t index, const char* name, int32_t a, int32_t b, int32_t c) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c);
}
int32_t CallUserLibrary4(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d);
}
int32_t CallUserLibrary5(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d, e);
}
int32_t CallUserLibrary6(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d, e, f);
}
int32_t CallUserLibrary7(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f, int32_t g) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d, e, f, g);
}
int32_t CallUserLibrary8(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f, int32_t g, int32_t h) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d, e, f, g, h);
}
int32_t CallUserLibrary9(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t f, int32_t g, int32_t h, int32_t i) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d, e, f, g, h, i);
}
int32_t CallUserLibrary10(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                          int32_t f, int32_t g, int32_t h, int32_t i, int32_t j) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d, e, f, g, h, i, j);
}
int32_t CallUserLibrary11(int32_t index, const char* name, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                          int32_t f, int32_t g, int32_t h, int32_t i, int32_t j, int32_t k) {
  return CallWithArguments(__builtin_FUNCTION(), index, name, a, b, c, d, e, f, g, h, i, j, k);
}

int32_t CallUserLibraryArray(int32_t index, const char* name, const int32_t* arguments, int32_t count) {
  // A bad count or a missing array returns 0 without recording an error; this check also keeps the
  // count within the kCallers table.
  if (count < 0 || count > kMaxUserLibraryArguments || (count > 0 && !arguments)) return 0;
  static const int32_t kNone[1] = {0};
  return Call(index, name, count > 0 ? arguments : kNone, count);
}

}  // namespace engine::system
