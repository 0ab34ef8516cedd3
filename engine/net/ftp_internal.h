// Internals of the FTP module for its tests: the settings that the commands
// take from the module (port, time-outs) and the operations without a public
// command.
#pragma once

#include <cstdint>

namespace engine::ftp {

// The server port every connect uses (21).
void SetServerPort(uint16_t port);
// How long a server reply may take before a command fails (30,000 ms).
void SetReplyTimeout(uint32_t ms);
// How long one command may take in all, however steadily the server sends
// (120,000 ms); past it the command fails as a silent server makes it fail.
void SetCommandDeadline(uint32_t ms);
// A stepped download that has not grown for this long is given up (10,000 ms).
void SetStallTimeout(uint32_t ms);
// How long one read of a download step waits for bytes (100 ms).
void SetStepWait(uint32_t ms);

// The progress of a stepped download: the percentage of the expected size
// that has come (cut toward zero, past 100 when more came than expected; the
// largest int when that does not fit), 1 when no size is expected.
int32_t DownloadProgress(int64_t expectedSize, uint64_t downloadedTotal);

// The bytes a stepped download has received, and a total to go on from (as
// though that many had come), for the sizes past 4 GiB.
uint64_t DownloadedTotal();
void SetDownloadedTotal(uint64_t total);

// Connects again with the stored server, user and password (window flag 0).
int32_t Reconnect();
// Whether a password is held (it is wiped by FtpCloseConnection).
bool HoldsPassword();

}  // namespace engine::ftp
