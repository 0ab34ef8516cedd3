// FTP module: one connection at a time to an FTP server, with its current
// remote folder, listings entry by entry, uploads, deletes, and downloads in
// one call or step by step with a progress value. Failures never stop the
// program: every command returns a success value and the module keeps the
// server's last response text.
#pragma once

#include <cstdint>

namespace engine::ftp {

// Connects to port 21 of server and logs in (passive mode, binary
// transfers): 1 connected, 0 not. While connected it returns 0 at once, only
// taking the three texts. windowFlag 1 shows a full-screen display maximised
// again afterwards.
int32_t FtpOpenConnection(const char* server, const char* user, const char* password, int32_t windowFlag);
int32_t FtpOpenConnection(const char* server, const char* user, const char* password);
// Closes the download, the listing and the connection; forgets the stored
// log-in. Returns 1.
int32_t FtpCloseConnection(int32_t hangUp = 0);
int32_t FtpChangeDir(const char* directory);
// Sends a local file (looked for in the media folder first) under its base
// name into the current remote folder.
int32_t FtpUploadFile(const char* localName);
int32_t FtpRemoveFile(const char* remoteName);
// The whole remote file into localName.
int32_t FtpDownloadFile(const char* remoteName, const char* localName);
// Prepares a stepped download; sizeFlag is the size used for the progress
// when the remote folder does not list the file.
int32_t FtpDownloadFile(const char* remoteName, const char* localName, int32_t sizeFlag);
// Moves a stepped download on by up to 3,072 bytes.
void FtpDownloadStep();
// Ends a stepped download and deletes its partial local file.
void FtpCancelDownload();
int32_t FtpListFirst();
int32_t FtpListNext();

int32_t FtpIsConnected();
// 1 once a failure has recorded the response text; the flag is cleared.
int32_t FtpTakeFailureFlag();
// Engine strings (the caller's previous string is freed first).
char* FtpLastResponse(char* previous);
char* FtpEntryName(char* previous);
// The text the last of the two commands above returned.
char* FtpSharedText(char* previous);
// Current listing entry: -1 none, 0 file, 1 folder; its size (0 when it needs
// more than 32 bits).
int32_t FtpEntryKind();
uint32_t FtpEntrySize();
// Stepped download: percent done (1 with no expected size), -1 when none runs.
int32_t FtpDownloadProgress();

}  // namespace engine::ftp
