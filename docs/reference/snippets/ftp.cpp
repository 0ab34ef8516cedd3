#include "docs/reference/snippets/snippets.h"
#include "engine/calls/call_layer.h"

namespace snippets {

int32_t FtpFirstSteps(const char* server) {
  //! [ftp]
  // Fetch one file from a server's folder; each command says 1 or 0, and
  // the server's last answer says why.
  if (engine::FtpOpenConnection(server, "anonymous", "guest@") == 0) {
    char* answer = engine::FtpLastResponse(nullptr);
    engine::PrintText(answer);
    engine::FreeString(answer);
    return 0;
  }
  engine::FtpChangeDir("pub");
  const int32_t fetched = engine::FtpDownloadFile("readme.txt", "readme.txt");
  engine::FtpCloseConnection();
  //! [ftp]
  return fetched;
}

}  // namespace snippets
