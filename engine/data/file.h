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

/// \addtogroup files
/// Names of at most 259 characters are taken (longer ones are refused,
/// never cut); they may use `\\` or `/`, and a leading drive letter names
/// the root (`C:\\x` is `/x`). Most failures go through the silent error
/// entries, so only the result tells of them: an error named in brackets
/// below is not recorded unless the comment says "records". Recorded are
/// FileSearchEnded (8002), DirectoryCannotEnter (8003), what OpenToRead and
/// OpenToWrite say, and the errors of the memory-block transfers. Strings
/// come back as new engine strings the caller owns.
/// @{

/// 1 when the file exists, else 0 (the name is looked for beside the
/// program's media as well).
int32_t FileExist(const char* name);
/// The file's size in bytes (0 when it cannot be read). The engine's file
/// sizes are 32-bit: a file of 2 GiB or more records FileReadFailed (8211)
/// and gives 0.
int32_t FileSize(const char* name);
/// 1 when the folder exists, else 0.
int32_t PathExist(const char* path);
/// Creates the file, or empties it when it exists (a name that is a link
/// empties its target); 1, or 0 (FileCannotMake, 8021) when it cannot be
/// made: a read-only file, a folder or a FIFO under the name stays as it is.
int32_t MakeFile(const char* name);
/// Deletes the file.
void DeleteFile(const char* name);
/// Copies the file; the destination must not exist (FileExists, 106) and the
/// source must (FileNotExist, 105). The copy takes the destination's name
/// only whole and only while it is free, and has the source's permission
/// bits (less the umask), never more.
void CopyFile(const char* source, const char* destination);
/// Renames the file, never onto an existing name (FileExists, 106).
void RenameFile(const char* oldName, const char* newName);
/// Moves the file to another name or folder, never onto an existing name.
void MoveFile(const char* oldName, const char* newName);
/// Sets the byte at position (0 <= position < the file's size) to value's
/// low 8 bits, in the file itself (links to it see the change); a position
/// outside the file writes nothing. 1 unless the file could not be opened
/// for writing (a read-only file among them) or written, else 0.
int32_t WriteByteToFile(const char* name, int32_t position, int32_t value);
/// The byte at position as a signed value (-128..127), 0 outside the file.
int32_t ReadByteFromFile(const char* name, int32_t position);

/// Makes the folder.
void MakeDirectory(const char* path);
/// Deletes the folder and everything in it (never following links;
/// read-only files stay); 1, or 0 when the path does not exist.
int32_t DeleteDirectory(const char* path);
/// Makes path the current folder (DirectoryCannotEnter, 8003, when it cannot
/// be entered).
void SetDir(const char* path);
/// The current folder.
char* GetDir();
/// Prints the current folder and ":" on the print surface, then one line
/// per entry, "<dir>name" for folders ("." and ".." included).
void ListDir();
/// Prints the one drive, "C:".
void ListDrives();
/// Fills the checklist with the current folder's entries: the names as
/// texts, value A 1 for folders.
void ChecklistForFiles();
/// Fills the checklist with "a:\\" and the one fixed drive, "c:\\".
void ChecklistForDrives();

/// Starts the search over the current folder at its first entry ("." and
/// ".." among the entries; FileSearchEmpty, 8001, when there are none).
/// Each entry is visited once by:
///
///     FindFirst();
///     while (GetFileType() != -1) {
///       char* name = GetFileName();
///       ...
///       FreeString(name);
///       FindNext();
///     }
void FindFirst();
/// Moves the search to the next entry; from the last entry the search ends
/// (GetFileType gives -1), and a FindNext after that records
/// FileSearchEnded (8002).
void FindNext();
/// The name of the search's entry (the last entry's still once the search
/// has ended; empty without a search).
char* GetFileName();
/// The search's entry: 1 a folder, 0 a file, -1 without a search or once it
/// has gone past the last entry.
int32_t GetFileType();
/// When the search's entry was last written, as "Wed Jun 30 21:49:08 1993".
char* GetFileDate();
/// When the search's entry was made, in the same form.
char* GetFileCreation();

/// The full path of the running program.
char* GetAppName();
/// An empty string: Linux has no Windows folder.
char* GetWindowsDir();
/// Runs an executable file with its parameters (split by the Windows
/// quoting rules) in folder, or opens any other file with the desktop's
/// opener; no shell is involved. 1, or 0 (ExecuteFailed, 8103).
int32_t ExecuteFile(const char* file, const char* parameters, const char* folder);
/// As above; with wait = 1 it waits for the program to end while the
/// engine's messages are pumped.
int32_t ExecuteFile(const char* file, const char* parameters, const char* folder, int32_t wait);
/// Starts the file as a new process with the parameters (split into
/// arguments by the Windows quoting rules; the file's own path is never
/// split, blanks and all; file, one blank and parameters at most 511
/// characters) in folder: none is this process's own folder, an absolute one
/// ("/...", "X:...") is taken as it is, any other lies below the current
/// folder. Its process id, or 0 (ExecuteFailed, 8103).
int32_t ExecuteExecutable(const char* file, const char* parameters, const char* folder);
/// As above, at a higher priority when highPriority is 1.
int32_t ExecuteExecutable(const char* file, const char* parameters, const char* folder, int32_t highPriority);
/// Asks a program this engine started (by its process id) to end.
void StopExecutable(int32_t processId);
/// 1 while the program of that process id runs, else 0.
int32_t ExecutableRunning(int32_t processId);

/// Opens the file for reading on handle 1..64. Records FileHandleIllegal
/// (8213) outside 1..64, FileHandleOpen (8203) for a handle in use and
/// FileNotExist (105) for a missing file (one that cannot be opened:
/// FileCannotOpenToRead, 8201, unrecorded); on a closed handle the other
/// handle commands do nothing (FileHandleClosed, 8204, recorded only by the
/// memory-block transfers).
void OpenToRead(int32_t handle, const char* name);
/// Creates the file for writing on the handle; never replaces an existing
/// file. Records FileHandleIllegal (8213) outside 1..64; a handle in use
/// (FileHandleOpen, 8203), an existing file (FileExists, 106) or one that
/// cannot be made (FileCannotOpenToWrite, 8202) go unrecorded.
void OpenToWrite(int32_t handle, const char* name);
/// Closes the handle; 1 when it was open.
int32_t CloseFile(int32_t handle);
/// 1 while the handle is open, else 0.
int32_t FileOpen(int32_t handle);
/// 1 once a read on the handle found nothing more, else 0.
int32_t FileEnd(int32_t handle);
/// Reads a byte (0..255), a 16-bit word, a 32-bit integer or a 32-bit float
/// (little-endian) from the handle; the second form also stores it at
/// value. 0 past the end.
/// @{
int32_t ReadByte(int32_t handle);
int32_t ReadByte(int32_t handle, uint8_t* value);
int32_t ReadWord(int32_t handle);
int32_t ReadWord(int32_t handle, uint16_t* value);
int32_t ReadLong(int32_t handle);
int32_t ReadLong(int32_t handle, int32_t* value);
float ReadFloat(int32_t handle);
float ReadFloat(int32_t handle, float* value);
/// @}
/// The next line, without its line end (at most 1,023 characters are kept;
/// the rest of a longer line is skipped).
char* ReadString(int32_t handle);
/// Skips count bytes.
void SkipBytes(int32_t handle, int32_t count);
/// Writes a byte, a 16-bit word, a 32-bit integer or a 32-bit float
/// (little-endian) to the handle.
/// @{
void WriteByte(int32_t handle, int32_t value);
void WriteWord(int32_t handle, int32_t value);
void WriteLong(int32_t handle, int32_t value);
void WriteFloat(int32_t handle, float value);
/// @}
/// Writes at most 2,047 characters of text, then 13 and 10.
void WriteString(int32_t handle, const char* text);
/// Writes the whole file name (its name and bytes) to the handle as a
/// block that ReadFileBlock reads back.
void WriteFileBlock(int32_t handle, const char* name);
/// Reads a file block into the file name, replacing it and making its
/// folders first. The new bytes replace the file only once all are written:
/// on a full disk, or over a read-only file, the old file stays whole
/// (FileWriteFailed, 8212, dropped).
void ReadFileBlock(int32_t handle, const char* name);
/// Writes every file under folder to the handle as one block. A file the
/// block cannot hold (2 GiB or more) is left out, name and all, and the
/// command fails (FileWriteFailed, 8212, dropped).
void WriteDirBlock(int32_t handle, const char* folder);
/// Re-creates the files of a folder block under folder; a recorded name
/// that would leave the folder is skipped. Each file is replaced as
/// ReadFileBlock replaces it.
void ReadDirBlock(int32_t handle, const char* folder);
/// Reads a block written by WriteMemblock (its size, then its bytes) into
/// memory block 1..255.
void ReadMemblock(int32_t handle, int32_t block);
/// Makes memory block 1..255 from the handle's file: as many bytes as the
/// file holds from the handle's current position on (the whole file when
/// nothing was read yet). Nothing left to read records FileReadFailed
/// (8211); a file of 2 GiB or more, MemblockNoMemory (5104).
void MakeMemblockFromFile(int32_t block, int32_t handle);
/// Writes memory block 1..255 to the handle: its size, then its bytes.
void WriteMemblock(int32_t handle, int32_t block);
/// Writes memory block 1..255's bytes alone to the handle.
void WriteMemblockData(int32_t handle, int32_t block);

/// Writes value into the named shared block (made when needed), which
/// other programs of this user read by the same name.
void WriteSharedInt(const char* name, int32_t value);
/// Writes a text of at most 1,000 characters into the named shared block
/// (a longer one changes nothing).
void WriteSharedString(const char* name, const char* text);
/// The integer the named shared block holds (0 when it cannot be had).
int32_t ReadSharedInt(const char* name);
/// The text the named shared block holds.
char* ReadSharedString(const char* name);
/// As above; frees the caller's previous string first.
char* ReadSharedString(char* previous, const char* name);

/// @}

}  // namespace engine::file
