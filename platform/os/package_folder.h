// How a program built against the installed engine knows where that
// package's modules and media are. The headers of an installed package
// (engine/calls/package_home.h, written by the install) call
// UsePackageFolder before main with their own path as the compiler read
// them: the CMake package and the pkg-config file both name the headers by
// the package's own place (CMake's CMAKE_CURRENT_LIST_DIR, pkg-config's
// ${pcfiledir}), so the program learns the place the package had when it was
// built, wherever it was installed or moved to. Nothing of it comes from the
// environment at run time.
#pragma once

namespace platform::os {

// headerPath: the header's path as the compiler read it (__FILE__), which
// ends in headerName (its name below the folder of the headers);
// fromHeaders: the package's folder of modules and media, relative to that
// folder. Keeps the folder for EngineFolders (os.h) and returns true; false,
// keeping nothing, when the path is not absolute or does not end in the
// name.
bool UsePackageFolder(const char* headerPath, const char* headerName, const char* fromHeaders);

}  // namespace platform::os
