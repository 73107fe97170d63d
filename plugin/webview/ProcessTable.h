// Child processes as /proc lists them (Linux): how the editor finds the
// framework's web view process and the WebKit processes under it, which the
// framework does not name. Read rarely: when an editor opens and when its
// page is lost.
#pragma once

#include <string_view>
#include <vector>

#include <sys/types.h>

namespace ocaweb
{

// Children of `parent` with `argument` among their command-line arguments.
std::vector<pid_t> childrenWithArgument (pid_t parent, std::string_view argument);

// Children of `parent` whose name starts with `name` (the kernel cuts names to 15 bytes).
std::vector<pid_t> childrenNamed (pid_t parent, std::string_view name);

// Listed and not a zombie.
bool isRunning (pid_t pid);

} // namespace ocaweb
