#pragma once

#include <functional>
#include <string>
#include <vector>

namespace embedora::cli {

// The watch of --watch: run() once, then again 100 ms after the last change to any file that
// watched() names (written, replaced by a rename, deleted, created again; a name ending in "/"
// stands for every picture in that folder, by its extension), until SIGINT or
// SIGTERM end the process at once with exit status 0. watched() is asked before every run, so
// a files list that changes what it names changes what is watched, and a change during a run
// means another run. Both report their own failures; neither throws.
[[noreturn]] void WatchAndRun(const std::function<std::vector<std::string>()>& watched,
                              const std::function<void()>& run);

} // namespace embedora::cli
