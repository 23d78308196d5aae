#pragma once

#include "codecs/fileio.h"
#include "core/sheet/text_lines.h"

#include <optional>
#include <string>
#include <string_view>

namespace embedora::cli {

// True for "-" and for a path naming what standard output already is: such output is written
// through standard output rather than replaced.
[[nodiscard]] bool NamesStandardOutput(const std::string& path);

// Where every sub-command's result goes: standard output, or the file named by -o ("-", and a
// path naming what standard output already is, mean standard output; "./-" is a file). Pieces
// reach standard output as they come, so memory stays the same for any size of output; a file
// gets them in a temporary copy that replaces it only on commit(), so a failed command leaves it
// as it was. holdStandardOutput keeps standard output's pieces back until commit(), for a
// command that promises to write nothing when it fails late.
class Output {
public:
    explicit Output(const std::optional<std::string>& path, bool holdStandardOutput = false);

    void write(std::string_view bytes);
    void commit();
    // After commit(): the file written in the path's place (see FileWriter::written); none for
    // standard output.
    [[nodiscard]] std::optional<FileWriter::Written> written() const;

    // write() as a generator's sink; valid while this Output lives.
    [[nodiscard]] TextSink sink();

private:
    std::optional<FileWriter> m_file;
    bool m_hold = false;
    std::string m_held;
};

} // namespace embedora::cli
