// Where a program finds the engine's modules and media when they are not
// beside it. In a checkout this header names no folder: a program built
// there finds them beside itself (the build puts them there), else in the
// folder the engine was configured to be installed to. The install writes
// this header anew (from cmake/package_home.h.in), naming the installed
// package's own folder relative to the installed headers, so that a program
// built against the package finds them there wherever the package was
// installed or moved to (platform/os/package_folder.h).
#pragma once

#include "platform/os/package_folder.h"
