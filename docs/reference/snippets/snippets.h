// The first-steps snippets of the command reference: each module page shows
// the code between the markers of its function here. The build compiles
// them and a test runs them, so a command renamed or changed breaks the
// build or the test rather than the page.
#pragma once

#include <cstdint>
#include <string>

namespace snippets {

// Each needs the engine started (EngineStart); each gives what the test
// checks of it.
int32_t PrintFirstSteps();
int32_t ArraysFirstSteps(const char* fileName);
std::string StringsFirstSteps();
int32_t BitmapsFirstSteps();
int32_t MusicFirstSteps(const char* fileName);
int32_t VideoFirstSteps(const char* fileName);
float VectorsFirstSteps();
std::string FilesFirstSteps(const char* fileName);
int32_t MemblocksFirstSteps(const char* fileName);
int32_t InputFirstSteps(int32_t x);
int32_t SystemFirstSteps();
int32_t FtpFirstSteps(const char* server);
std::string SettingsFirstSteps();

}  // namespace snippets
