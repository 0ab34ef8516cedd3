// File module: files, folders, searches and programs of the host system;
// 64 numbered file handles with the file and directory blocks and the
// memory-block transfers; named shared-memory blocks.
//
// Names of at most 259 characters are taken (longer ones are refused, never
// cut); they may use '\' or '/' and a leading drive letter names the root
// (platform/os/files.h). Most failures are reported through the silent error
// entries, so only the result tells of them; 8002, 8003 and the handle
// opens' and memory-block transfers' errors are recorded. Strings come back
// as new engine strings the caller owns.
#pragma once

#include <cstdint>

namespace engine::file {

inline constexpr int32_t kFileHandles = 64;

// ---- Files ----------------------------------------------------------------------
// The media-path resolution applies to FileExist, FileSize and CopyFile's source.
int32_t FileExist(const char* name);
int32_t FileSize(const char* name);
int32_t PathExist(const char* path);
int32_t MakeFile(const char* name);  // create or empty; 1, or 0 (8021)
void DeleteFile(const char* name);
// The destination must not exist (106); the source must (105).
void CopyFile(const char* source, const char* destination);
// Never onto an existing name (106).
void RenameFile(const char* oldName, const char* newName);
void MoveFile(const char* oldName, const char* newName);
// Sets one byte of the file in place when 0 <= position < size; 1 unless the
// file could not be opened for writing or written.
int32_t WriteByteToFile(const char* name, int32_t position, int32_t value);
// The byte as a signed value, 0 outside the file.
int32_t ReadByteFromFile(const char* name, int32_t position);

// ---- Folders ---------------------------------------------------------------------
void MakeDirectory(const char* path);
// Deletes the tree (never following links; read-only files stay); 1, or 0
// when the path does not exist.
int32_t DeleteDirectory(const char* path);
void SetDir(const char* path);  // 8003 recorded when it cannot be entered
char* GetDir();
// Lines on the print surface: the current folder and ":", then "<dir>name"
// or "name" per entry ("." and ".." included).
void ListDir();
// The one drive: "C:".
void ListDrives();
// The current folder's entries into the checklist: texts the names, value A
// 1 for folders.
void ChecklistForFiles();
// "a:\" and the one fixed drive, "c:\".
void ChecklistForDrives();

// ---- The one search over the current folder -------------------------------------------
void FindFirst();
void FindNext();
char* GetFileName();
int32_t GetFileType();  // 1 folder, 0 file, -1 no search or entry
char* GetFileDate();    // last write, as "Wed Jun 30 21:49:08 1993"
char* GetFileCreation();

// ---- Programs -----------------------------------------------------------------------------
char* GetAppName();
// Linux has no Windows folder: an empty string.
char* GetWindowsDir();
// Runs an executable file with its parameters split by the Windows rules,
// or opens any other file with the desktop's opener; no shell is involved.
// 1, or 0 (8103). The second form keeps the process and, with wait = 1,
// waits for it while the engine's messages are pumped.
int32_t ExecuteFile(const char* file, const char* parameters, const char* folder);
int32_t ExecuteFile(const char* file, const char* parameters, const char* folder, int32_t wait);
// Starts "file parameters" (at most 511 characters, split by the Windows
// rules) as a new process; its id, or 0 (8103).
int32_t ExecuteExecutable(const char* file, const char* parameters, const char* folder);
int32_t ExecuteExecutable(const char* file, const char* parameters, const char* folder, int32_t highPriority);
// Asks a program this engine started to end.
void StopExecutable(int32_t processId);
int32_t ExecutableRunning(int32_t processId);

// ---- Numbered file handles (1..64) ---------------------------------------------------------
// 8213 outside 1..64; 8204 when the handle is closed.
void OpenToRead(int32_t handle, const char* name);
// Never replaces an existing file (106).
void OpenToWrite(int32_t handle, const char* name);
int32_t CloseFile(int32_t handle);
int32_t FileOpen(int32_t handle);
int32_t FileEnd(int32_t handle);  // 1 once a read found nothing
int32_t ReadByte(int32_t handle);
int32_t ReadByte(int32_t handle, uint8_t* value);
int32_t ReadWord(int32_t handle);
int32_t ReadWord(int32_t handle, uint16_t* value);
int32_t ReadLong(int32_t handle);
int32_t ReadLong(int32_t handle, int32_t* value);
float ReadFloat(int32_t handle);
float ReadFloat(int32_t handle, float* value);
// The next line (at most 1,023 characters are kept; the rest of a longer
// line is skipped).
char* ReadString(int32_t handle);
void SkipBytes(int32_t handle, int32_t count);
void WriteByte(int32_t handle, int32_t value);
void WriteWord(int32_t handle, int32_t value);
void WriteLong(int32_t handle, int32_t value);
void WriteFloat(int32_t handle, float value);
// At most 2,047 characters, then 13 and 10.
void WriteString(int32_t handle, const char* text);
void WriteFileBlock(int32_t handle, const char* name);
// Replaces the named file, making its folders first.
void ReadFileBlock(int32_t handle, const char* name);
void WriteDirBlock(int32_t handle, const char* folder);
// Re-creates the recorded files under the folder; a recorded name that would
// leave it is skipped.
void ReadDirBlock(int32_t handle, const char* folder);
// Memory blocks 1..255.
void ReadMemblock(int32_t handle, int32_t block);
void MakeMemblockFromFile(int32_t block, int32_t handle);
void WriteMemblock(int32_t handle, int32_t block);
void WriteMemblockData(int32_t handle, int32_t block);

// ---- Named shared blocks of 1,024 bytes -----------------------------------------------------
void WriteSharedInt(const char* name, int32_t value);
// Texts of at most 1,000 characters; longer ones change nothing.
void WriteSharedString(const char* name, const char* text);
int32_t ReadSharedInt(const char* name);
char* ReadSharedString(const char* name);
// Frees the caller's previous string first.
char* ReadSharedString(char* previous, const char* name);

}  // namespace engine::file
