#pragma once

namespace embedora {

// Opens /dev/null onto any of the descriptors 0, 1 and 2 that is closed, so the next file the
// program opens can never become its standard input, output or error. Call it first in main().
// Ends the process with status 1 when /dev/null cannot be opened.
void OpenStandardDescriptors();

} // namespace embedora
