#pragma once

#include "codecs/fileio.h"
#include "core/sheet/text_lines.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora::cli {

// Makes the folders above path that are missing, as "mkdir -p" does; returns those it made,
// outermost first. Throws embedora::Error ("Unable to create folder ...") when one can't be made,
// leaving none of those it made.
std::vector<std::string> MakeParentFolders(const std::string& path);

// Removes the folders MakeParentFolders made, innermost first, while they are empty.
void RemoveFoldersMade(const std::vector<std::string>& folders);

// WriteWholeFile, the folders above path made first when missing (and taken away again when
// the write fails).
void WriteWholeFileMakingFolders(const std::string& path, std::string_view bytes);

// True for "-" and for a path naming what standard output already is: such output is written
// through standard output rather than replaced.
[[nodiscard]] bool NamesStandardOutput(const std::string& path);

// Where every sub-command's result goes: standard output, or the file named by -o ("-", and a
// path naming what standard output already is, mean standard output; "./-" is a file). Pieces
// reach standard output as they come, so memory stays the same for any size of output; a file
// gets them in a temporary copy that replaces it only on commit(), so a failed command leaves it
// as it was; the folders above it are made when missing, and taken away again unless commit()
// comes. holdStandardOutput keeps standard output's pieces back until commit(), for a
// command that promises to write nothing when it fails late.
class Output {
public:
    explicit Output(const std::optional<std::string>& path, bool holdStandardOutput = false);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(std::string_view bytes);
    void commit();

    // write() as a generator's sink; valid while this Output lives.
    [[nodiscard]] TextSink sink();

private:
    std::vector<std::string> m_madeFolders;
    std::optional<FileWriter> m_file;
    bool m_hold = false;
    std::string m_held;
};

} // namespace embedora::cli
