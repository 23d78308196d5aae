// embedora-cli: the engine of Embedora for build scripts. No pauses, no windows.

#include "cli/cli.h"

#include "codecs/fileio.h"
#include "codecs/standard_fds.h"
#include "core/picture/image_messages.h"

int main(int argc, char** argv) {
    embedora::OpenStandardDescriptors();
    embedora::QuietImageLibraryMessages();
    embedora::RemoveTemporaryFilesOnSignals();
    return embedora::cli::RunCommandLine(argc, argv);
}
