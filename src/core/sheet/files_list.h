#pragma once

#include "core/sheet/text_lines.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

class ConversionList;
class GenerationProgress;

// The image extensions of dropped files and of a files list's first line: the format table's
// rows listed everywhere, in its order; compared ignoring ASCII case.
[[nodiscard]] const std::vector<std::string_view>& ImageFileExtensions();
// True when the extension of path (see ExtensionOf) is one of ImageFileExtensions.
[[nodiscard]] bool HasImageFileExtension(std::string_view path);

struct FilesListLoadResult {
    bool Valid = false;         // the file was a files list; when false the list is untouched
    int LineCount = 0;          // lines read and appended
    int MissingCount = 0;       // entries the missing-files check marked Missing
    std::string MissingMessage; // that check's message, empty when MissingCount is 0
};

// The warning for a file that is not a files list; its line breaks are lone CRs.
[[nodiscard]] std::string InvalidFilesListMessage(const std::string& path);

// Throws an Error naming the first path that holds a line break (CR or LF): a files list has one
// path a line, so it could never be loaded back as saved.
void CheckFilesListPaths(const ConversionList& list);

// Every entry's path followed by CR LF, handed to sink in pieces, after CheckFilesListPaths.
void WriteFilesList(const ConversionList& list, const TextSink& sink);
// WriteFilesList into a file, atomically. Throws CreateFileError.
void SaveFilesList(const ConversionList& list, const std::string& path);

// The lines of a files list, or nothing when the file is not one (no line, or a first line
// without an image extension). Throws OpenFileError when the file can't be read.
[[nodiscard]] std::optional<std::vector<std::string>> ReadFilesList(const std::string& path);

// Reads and checks the file first; only a files list replaces the list's entries (one
// Step() per line), after which the missing-files check runs. A file that is not a files list,
// or can't be read (OpenFileError), leaves the list untouched.
FilesListLoadResult LoadFilesList(const std::string& path, ConversionList& list,
                                  GenerationProgress* progress);

} // namespace embedora
