#include "engine/data/file.h"

#include <cstring>
#include <limits>

#include "engine/core/checklist.h"
#include "engine/core/error_codes.h"
#include "engine/core/errors.h"
#include "engine/core/file_services.h"
#include "engine/data/file_internal.h"
#include "engine/system/system.h"
#include "platform/os/os.h"
#include "platform/os/process.h"

namespace engine::file {

namespace os = platform::os;

FileState& State() {
  static FileState state;
  return state;
}

// ---- Helpers shared with the handle commands --------------------------------------------

bool NameFits(const char* name) {
  return name != nullptr && strnlen(name, os::kMaxPathLength + 1) <= os::kMaxPathLength;
}

std::string ResolvedName(const char* name) {
  char buffer[kNameBufferSize] = {};
  std::memcpy(buffer, name, strnlen(name, os::kMaxPathLength));
  CoreData* core = State().core;
  (core && core->resolveMediaPath ? core->resolveMediaPath : ResolveMediaPath)(buffer, sizeof buffer);
  return buffer;
}

void DecipherName(char* buffer) {
  CoreData* core = State().core;
  (core && core->decipherFile ? core->decipherFile : DecipherTempFile)(buffer, kNameBufferSize);
}

void EncipherName(char* buffer) {
  CoreData* core = State().core;
  (core && core->encipherFile ? core->encipherFile : EncipherTempFile)(buffer, kNameBufferSize);
}

char* NewString(std::string_view text) {
  if (text.size() > kTextScratchSize - 1) text = text.substr(0, kTextScratchSize - 1);
  CoreData* core = State().core;
  auto allocate = core && core->allocateString ? core->allocateString : AllocateEngineString;
  char* result = nullptr;
  allocate(&result, static_cast<uint32_t>(text.size() + 1));
  if (result != nullptr) std::memcpy(result, text.data(), text.size());
  return result;
}

void MakeDirectoryPath(std::string_view path, std::string base) {
  int folders = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos || folders == 7) break;  // the last piece names no folder
    const std::string_view piece = path.substr(start, end - start);
    if (os::HasDriveLetter(piece) && piece.size() == 2) {
      base.assign(1, '/');
    } else if (!piece.empty()) {
      ++folders;
      base.append(piece);
      base += '/';
      if (!os::GetPathInfo(base)) os::MakeDirectory(base);
    } else if (start == 0) {
      base.assign(1, '/');
    }
    start = end + 1;
  }
}

// ---- Module entries -----------------------------------------------------------------------

namespace {

void EndSearch() {
  FileState& s = State();
  s.searching = false;
  s.entries.clear();
  s.nextEntry = 0;
  s.status = -1;
  s.current.reset();
}

}  // namespace

void Constructor() {
  FileState& s = State();
  for (FileHandleSlot& slot : s.handles) slot = FileHandleSlot{};
  EndSearch();
}

void Destructor() {
  EndSearch();
  for (FileHandleSlot& slot : State().handles) {
    slot.file.Close();
    // What was deciphered for reading is enciphered again.
    if (slot.rememberedName) {
      char buffer[kNameBufferSize] = {};
      std::memcpy(buffer, slot.rememberedName->data(), std::min(slot.rememberedName->size(), kNameBufferSize - 1));
      EncipherName(buffer);
    }
    slot = FileHandleSlot{};
  }
  if (State().processSlot != 0) os::ReleaseProcess(State().processSlot);
  State().processSlot = 0;
}

void SetErrorHandler(ErrorHandlerData* record) { SetSharedErrorRecord(record); }
void PassCoreData(CoreData* core) { State().core = core; }

// ---- Files --------------------------------------------------------------------------------

int32_t FileExist(const char* name) {
  if (!NameFits(name)) return 0;
  return os::FileExists(os::NativePath(ResolvedName(name))) ? 1 : 0;
}

int32_t FileSize(const char* name) {
  if (!NameFits(name)) return 0;
  const os::File file = os::File::Open(ResolvedName(name), os::File::Mode::kRead);
  const int64_t size = file.IsOpen() ? file.Size() : 0;
  // The engine's file sizes are 32-bit: a larger file is refused, never
  // given as the low 32 bits of its size.
  if (size > std::numeric_limits<int32_t>::max()) {
    SetRunTimeError(errors::kFileReadFailed);
    return 0;
  }
  return static_cast<int32_t>(size > 0 ? size : 0);
}

int32_t PathExist(const char* path) { return NameFits(path) && os::PathExists(path) ? 1 : 0; }

int32_t MakeFile(const char* name) {
  // An existing file is emptied as any file is replaced: a read-only one
  // (or a folder, or a FIFO) under the name stays as it is.
  if (NameFits(name) && os::WriteWholeFile(os::NativePath(name), nullptr, 0)) return 1;
  SkipRunTimeError(errors::kFileCannotMake);
  return 0;
}

void DeleteFile(const char* name) {
  if (!NameFits(name) || !os::FileExists(os::NativePath(name)) || !os::RemoveFile(os::NativePath(name)))
    SkipRunTimeSoftError(errors::kFileCannotDelete);
}

void CopyFile(const char* source, const char* destination) {
  if (!NameFits(source) || !NameFits(destination)) return SkipRunTimeError(errors::kFileNotExist);
  char buffer[kNameBufferSize] = {};
  const std::string resolved = ResolvedName(source);
  std::memcpy(buffer, resolved.data(), std::min(resolved.size(), kNameBufferSize - 1));
  if (!os::FileExists(os::NativePath(buffer))) return SkipRunTimeError(errors::kFileNotExist);
  DecipherName(buffer);
  const bool copied = os::CopyFileNoReplace(buffer, destination);
  EncipherName(buffer);
  if (!copied) SkipRunTimeError(errors::kFileExists);
}

namespace {

void Rename(const char* oldName, const char* newName, int32_t moveError) {
  if (!NameFits(oldName) || !NameFits(newName)) return SkipRunTimeError(moveError);
  if (FileExist(newName)) return SkipRunTimeError(errors::kFileExists);
  if (!os::RenameNoReplace(oldName, newName)) SkipRunTimeError(moveError);
}

}  // namespace

void RenameFile(const char* oldName, const char* newName) { Rename(oldName, newName, errors::kFileCannotRename); }
void MoveFile(const char* oldName, const char* newName) { Rename(oldName, newName, errors::kFileCannotMove); }

int32_t WriteByteToFile(const char* name, int32_t position, int32_t value) {
  if (!FileExist(name)) return SkipRunTimeError(errors::kFileNotExist), 0;
  // The byte goes into the file where it is, so links to it keep seeing it;
  // a file that does not open for writing (read-only ones included) stays
  // as it is.
  os::File file = os::File::Open(name, os::File::Mode::kWriteInPlace);
  if (!file.IsOpen()) return 0;
  if (position < 0 || position >= file.Size()) return 1;
  const auto byte = static_cast<uint8_t>(value);
  return file.WriteAt(position, &byte, 1) ? 1 : 0;
}

int32_t ReadByteFromFile(const char* name, int32_t position) {
  if (!FileExist(name)) return SkipRunTimeError(errors::kFileNotExist), 0;
  // The one byte is read where it is, whatever the file's size.
  const os::File file = os::File::Open(name, os::File::Mode::kRead);
  uint8_t byte = 0;
  if (!file.IsOpen() || position < 0 || file.ReadAt(position, &byte, 1) != 1) return 0;
  return static_cast<int8_t>(byte);
}

// ---- Folders -----------------------------------------------------------------------------

void MakeDirectory(const char* path) {
  if (!NameFits(path) || !os::MakeDirectory(path)) SkipRunTimeError(errors::kDirectoryCannotMake);
}

int32_t DeleteDirectory(const char* path) {
  if (!PathExist(path)) return SkipRunTimeError(errors::kDirectoryCannotDelete), 0;
  os::DeleteTree(path);
  return 1;
}

void SetDir(const char* path) {
  if (!NameFits(path) || !os::ChangeDirectory(path)) SetRunTimeError(errors::kDirectoryCannotEnter);
}

char* GetDir() { return NewString(os::CurrentDirectory()); }

namespace {

void PrintLine(const std::string& text) {
  CoreData* core = State().core;
  if (core != nullptr && core->print != nullptr) core->print(text.c_str());
}

// The current folder's entries; the module's search ends with it.
std::vector<os::DirectoryEntry> CurrentEntries() {
  EndSearch();
  auto entries = os::ListDirectory(".");
  return entries ? std::move(*entries) : std::vector<os::DirectoryEntry>{};
}

// Entry names are at most 255 characters in the listings.
std::string EntryName(const std::string& name) { return name.substr(0, 255); }

}  // namespace

void ListDir() {
  const std::vector<os::DirectoryEntry> entries = CurrentEntries();
  PrintLine(os::CurrentDirectory() + ":");
  for (const os::DirectoryEntry& e : entries) PrintLine((e.info.isDirectory ? "<dir>" : "") + EntryName(e.name));
}

void ListDrives() { PrintLine("C:"); }

namespace {

// Fills the checklist with texts (and, when values is set, value A of each).
void FillChecklist(const std::vector<std::pair<std::string, int32_t>>& rows, bool values, uint32_t textLength) {
  CoreData* core = State().core;
  if (core == nullptr) return;
  core->checklistFlags[system::kChecklistFilledFlag] = 1;
  core->checklistFlags[system::kChecklistValuesFlag] = values ? 1 : 0;
  core->checklistFlags[system::kChecklistTextsFlag] = 1;
  for (size_t i = 0; i < rows.size(); ++i) EnsureChecklistCapacity(static_cast<uint32_t>(i), textLength);
  int32_t count = 0;
  for (const auto& [text, value] : rows) {
    ChecklistItem* item = ChecklistRow(count);
    if (item == nullptr || item->text == nullptr) break;
    const size_t n = std::min(text.size(), static_cast<size_t>(item->textSize));
    std::memcpy(item->text, text.data(), n);
    item->text[n] = 0;
    item->valueA = value;
    ++count;
  }
  core->checklistCount = count;
}

}  // namespace

void ChecklistForFiles() {
  std::vector<std::pair<std::string, int32_t>> rows;
  size_t longest = 0;
  for (const os::DirectoryEntry& e : CurrentEntries()) {
    rows.emplace_back(EntryName(e.name), e.info.isDirectory ? 1 : 0);
    longest = std::max(longest, rows.back().first.size() + 1);
  }
  FillChecklist(rows, true, static_cast<uint32_t>(longest));
}

void ChecklistForDrives() { FillChecklist({{"a:\\", 0}, {"c:\\", 0}}, false, 255); }

// ---- The search -----------------------------------------------------------------------------

void FindFirst() {
  FileState& s = State();
  std::vector<os::DirectoryEntry> entries = CurrentEntries();
  s.searching = !entries.empty();
  if (!s.searching) return SkipRunTimeError(errors::kFileSearchEmpty);
  s.entries = std::move(entries);
  s.current = s.entries[0];
  s.nextEntry = 1;
  s.status = 0;
}

void FindNext() {
  FileState& s = State();
  if (!s.searching) return;
  if (s.status == -1) return SetRunTimeError(errors::kFileSearchEnded);
  if (s.nextEntry < s.entries.size()) {
    s.current = s.entries[s.nextEntry++];
  } else {
    s.status = -1;  // the last entry stays current
  }
}

char* GetFileName() {
  const FileState& s = State();
  return NewString(s.searching && s.current ? s.current->name : "");
}

// Past the last entry the search has no current entry, though the last
// one's name and dates stay readable: -1 ends the loop of FindFirst's
// comment after each entry was seen once.
int32_t GetFileType() {
  const FileState& s = State();
  if (!s.searching || !s.current || s.status == -1) return -1;
  return s.current->info.isDirectory ? 1 : 0;
}

char* GetFileDate() {
  const FileState& s = State();
  return NewString(s.searching && s.current ? os::FormatTimeText(s.current->info.writeTime) : "");
}

char* GetFileCreation() {
  const FileState& s = State();
  return NewString(s.searching && s.current ? os::FormatTimeText(s.current->info.creationTime) : "");
}

// ---- Programs ---------------------------------------------------------------------------------

char* GetAppName() { return NewString(os::ProgramPath()); }
char* GetWindowsDir() { return NewString(""); }

namespace {

// The longest command line a program is started with.
constexpr size_t kMaxCommandLine = 511;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Starts the file as ExecuteFile does; the process id, or 0.
int32_t LaunchFile(const char* file, const char* parameters, const char* folder) {
  if (!NameFits(file) || !NameFits(OrEmpty(folder)) || *file == 0) return 0;
  const std::string params = OrEmpty(parameters);
  if (strlen(file) + 1 + params.size() > kMaxCommandLine) return 0;
  const std::string workingFolder = os::NativePath(OrEmpty(folder));
  std::string path = os::NativePath(file);
  const std::string lookup = !workingFolder.empty() && path.front() != '/' ? workingFolder + "/" + path : path;
  std::vector<std::string> argv;
  if (os::IsExecutableFile(lookup)) {
    // A bare name would be looked up on PATH; the file meant is this one.
    argv.push_back(path.find('/') == std::string::npos ? "./" + path : path);
    for (std::string& arg : os::SplitCommandLine(params)) argv.push_back(std::move(arg));
  } else {
    // The opener would read a leading '-' as an option.
    argv = {"xdg-open", path.front() == '-' ? "./" + path : path};
  }
  return os::SpawnProcess(argv, workingFolder, false);
}

}  // namespace

int32_t ExecuteFile(const char* file, const char* parameters, const char* folder) {
  FileState& s = State();
  if (s.processSlot != 0) os::ReleaseProcess(s.processSlot);
  s.processSlot = 0;
  const int32_t pid = LaunchFile(file, parameters, folder);
  if (pid == 0) return SkipRunTimeError(errors::kExecuteFailed), 0;
  os::ReleaseProcess(pid);
  return 1;
}

int32_t ExecuteFile(const char* file, const char* parameters, const char* folder, int32_t wait) {
  FileState& s = State();
  if (s.processSlot != 0) os::ReleaseProcess(s.processSlot);
  s.processSlot = LaunchFile(file, parameters, folder);
  if (s.processSlot == 0) return SkipRunTimeError(errors::kExecuteFailed), 0;
  if (wait != 1) return 1;
  // Waits while the engine window stays responsive; sleeps between polls.
  while (s.processSlot != 0) {
    if (!os::ProcessRunning(s.processSlot)) {
      s.processSlot = 0;
      break;
    }
    CoreData* core = s.core;
    if (core != nullptr && core->pumpMessages != nullptr && core->pumpMessages() == 1) {
      os::ReleaseProcess(s.processSlot);
      s.processSlot = 0;
      break;
    }
    os::SleepMs(10);
  }
  return 1;
}

int32_t ExecuteExecutable(const char* file, const char* parameters, const char* folder, int32_t highPriority) {
  if (!NameFits(file) || *file == 0 || !NameFits(OrEmpty(folder))) return SkipRunTimeError(errors::kExecuteFailed), 0;
  const std::string params = OrEmpty(parameters);
  if (strlen(file) + 1 + params.size() > kMaxCommandLine) return SkipRunTimeError(errors::kExecuteFailed), 0;
  // No folder: this process's own; an absolute one ("/...", "\...",
  // "X:...") as it stands; otherwise below the current folder.
  const std::string dir = os::NativePath(OrEmpty(folder));
  std::string workingFolder;
  if (!dir.empty()) workingFolder = dir.front() == '/' ? dir : os::CurrentDirectory() + "/" + dir;
  // The file is the program, blanks and all: only the parameters are split
  // into arguments, so "a b/prog" never starts a program "a".
  std::vector<std::string> argv = {os::NativePath(file)};
  for (std::string& arg : os::SplitCommandLine(params)) argv.push_back(std::move(arg));
  const int32_t pid = os::SpawnProcess(argv, workingFolder, highPriority == 1);
  if (pid == 0) SkipRunTimeError(errors::kExecuteFailed);
  return pid;
}

int32_t ExecuteExecutable(const char* file, const char* parameters, const char* folder) {
  return ExecuteExecutable(file, parameters, folder, 0);
}

void StopExecutable(int32_t processId) {
  if (processId != 0) os::AskProcessToEnd(processId);
}

int32_t ExecutableRunning(int32_t processId) { return os::ProcessRunning(processId) ? 1 : 0; }

}  // namespace engine::file
