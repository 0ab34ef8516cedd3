// FTP module: one connection at a time to an FTP server, with its current
// remote folder, listings entry by entry, uploads, deletes, and downloads in
// one call or step by step with a progress value. Failures never stop the
// program: every command returns a success value and the module keeps the
// server's last response text.
#pragma once

#include <cstdint>

namespace engine::ftp {

/// \addtogroup ftp
/// One connection at a time to an FTP server (passive mode, binary
/// transfers), with its current remote folder. Failures never stop the
/// program and record no error number: every command returns a success
/// value (1 or 0), and the module keeps the server's last response text
/// (FtpLastResponse).
/// @{

/// Connects to port 21 of server and logs in as user: 1 connected, 0 not.
/// While a connection is open it returns 0 at once, only keeping the three
/// texts. windowFlag 1 shows a full-screen display maximised again
/// afterwards.
int32_t FtpOpenConnection(const char* server, const char* user, const char* password, int32_t windowFlag);
/// As above, with windowFlag 0.
int32_t FtpOpenConnection(const char* server, const char* user, const char* password);
/// Closes the download, the listing and the connection, and forgets the
/// stored log-in. Returns 1 (hangUp is not used: there is no dial-up).
int32_t FtpCloseConnection(int32_t hangUp = 0);
/// Makes directory the current remote folder; 1 or 0.
int32_t FtpChangeDir(const char* directory);
/// Sends a local file (looked for beside the program's media first) under
/// its own base name into the current remote folder; 1 or 0.
int32_t FtpUploadFile(const char* localName);
/// Deletes the remote file; 1 or 0.
int32_t FtpRemoveFile(const char* remoteName);
/// Fetches the whole remote file into localName; 1 or 0.
int32_t FtpDownloadFile(const char* remoteName, const char* localName);
/// Starts a stepped download of the remote file into localName, which
/// FtpDownloadStep moves on; sizeFlag is the size used for the progress
/// when the remote folder does not list the file. 1 or 0.
int32_t FtpDownloadFile(const char* remoteName, const char* localName, int32_t sizeFlag);
/// Moves a stepped download on by up to 3,072 bytes. Call it once a frame
/// until FtpDownloadProgress gives -1: the download has ended, whole, or
/// dropped (its partial file deleted) when the transfer failed or stalled.
void FtpDownloadStep();
/// Ends a stepped download and deletes its partial local file.
void FtpCancelDownload();
/// Lists the current remote folder and makes its first entry current; 1, or
/// 0 for an empty folder or a failure.
int32_t FtpListFirst();
/// Makes the next entry current; 0 past the last one.
int32_t FtpListNext();
/// 1 while a connection is open, else 0.
int32_t FtpIsConnected();
/// 1 once a failure has kept the server's response text, else 0; the flag
/// is cleared.
int32_t FtpTakeFailureFlag();
/// The server's last response text. Frees previous first.
char* FtpLastResponse(char* previous);
/// The current listing entry's name. Frees previous first.
char* FtpEntryName(char* previous);
/// The text the last of FtpLastResponse and FtpEntryName returned.
char* FtpSharedText(char* previous);
/// The current listing entry: -1 none, 0 a file, 1 a folder.
int32_t FtpEntryKind();
/// The current listing entry's size in bytes (0 when it needs more than 32
/// bits).
uint32_t FtpEntrySize();
/// A stepped download's progress: percent done (1 when its size is not
/// known), -1 when none runs (also once it has ended).
int32_t FtpDownloadProgress();

/// @}

}  // namespace engine::ftp
