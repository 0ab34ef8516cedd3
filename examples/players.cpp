// Two players exchanging messages on this machine (127.0.0.1): run
// "players host" in one terminal and "players join" in another. The host
// greets the player who joins; the joining player answers; each shows what
// it received. "players host|join PORT" plays on that port instead of the
// engine's own, so that several pairs can play on one machine at once.
// "players host|join PORT FRAMES SHOT" ends after the exchange and that
// many frames more, saving the screen.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/calls/call_layer.h"
#include "example_run.h"

int main(int argc, char** argv) {
  const bool host = argc >= 2 && std::strcmp(argv[1], "host") == 0;
  if (argc < 2 || (!host && std::strcmp(argv[1], "join") != 0)) {
    std::fprintf(stderr, "usage: players host|join [PORT [FRAMES SHOT]]\n");
    return 1;
  }
  // The machine to look for the session on, with the port when one is given.
  const std::string address = argc >= 3 ? std::string("127.0.0.1:") + argv[2] : "127.0.0.1";
  example::FrameRun run(argc - 2, argv + 2);
  if (engine::EngineStart() != 1) return 1;
  engine::SetDisplayWindowTitle(host ? "Players: host" : "Players: guest");

  engine::ChooseNetConnection(1, address.c_str());
  if (host) {
    engine::HostNetSession("example", "host", 2);
  } else {
    // The host may still be starting: look for its session for a while.
    for (int tries = 0; tries < 20 && engine::NetSessionActive() == 0; ++tries) {
      engine::ListNetSessions();
      engine::JoinNetSession(1, "guest");
      if (engine::NetSessionActive() == 0) engine::WaitMilliseconds(500);
    }
  }
  if (engine::NetSessionActive() == 0) {
    std::fprintf(stderr, "players: no session (error %d)\n", engine::GetRunTimeError());
    return 1;
  }
  std::printf("%s: in the session\n", host ? "host" : "guest");
  std::fflush(stdout);

  std::string received;
  engine::SetTextSize(20);
  engine::SetInk(engine::MakeColour(255, 255, 255), 0);
  for (;;) {
    if (host) {
      if (const int32_t guest = engine::TakeNetPlayerJoined(); guest != 0) engine::SendNetText(guest, "hello, guest");
    }
    engine::TakeNetMessage();
    if (engine::NetMessageKind() == 3) {  // a text
      char* text = engine::NetMessageText(nullptr);
      received = text != nullptr ? text : "";
      engine::FreeString(text);
      std::printf("%s received: %s\n", host ? "host" : "guest", received.c_str());
      std::fflush(stdout);
      if (!host) engine::SendNetText(engine::NetMessageSender(), "hello, host");
    }
    engine::ClearScreen(engine::MakeColour(0, 60, 0));
    engine::DrawTextAt(20, 20, received.empty() ? "waiting..." : received.c_str());
    // A timed run counts its frames once the message is there.
    if (received.empty() ? (engine::Sync(), !engine::CheckRunning()) : !run.Next()) break;
  }
  engine::CloseNetSession();
  return 0;
}
