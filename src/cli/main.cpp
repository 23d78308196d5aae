// embedora-cli: the engine of Embedora for build scripts. No pauses, no windows.

#include "cli/cli.h"

#include "cli/program_setup.h"
#include "codecs/fileio.h"
#include "codecs/standard_fds.h"

int main(int argc, char** argv) {
    embedora::OpenStandardDescriptors();
    const embedora::cli::ProgramSetup setup;
    embedora::RemoveTemporaryFilesOnSignals();
    return embedora::cli::RunCommandLine(argc, argv);
}
