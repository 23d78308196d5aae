// The files-list reader on any bytes: never a crash; a file that is not a files list leaves the
// list as it was; a files list gives exactly its lines, broken at CR LF, lone LF or lone CR.
#include "fuzz_check.h"

#include "codecs/error.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/files_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace embedora;

namespace {

// Path of the one scratch file, shared by all runs: LLVMFuzzerInitialize sets it once, each input
// overwrites the contents, and both readers under test open it by name.
std::string g_path;

// Folds CR LF and lone CR into LF first, so the split has one kind of break to handle: "a\r\n\rb"
// becomes "a\n\nb" and gives "a", "" and "b".
std::vector<std::string> ReferenceLines(std::string_view text) {
    std::string normalised;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normalised += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            normalised += text[i];
        }
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = normalised.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(normalised.substr(start, end - start));
    // Text after the last break is a line, but a final break opens no further one: "a\n" gives one
    // line, "\n" one empty line, empty input none.
    if (start < normalised.size())
        lines.push_back(normalised.substr(start));
    return lines;
}

bool HasImageExtension(std::string_view line) {
    const std::size_t dot = line.rfind('.');
    // A separator after the last dot puts that dot in a directory name, so "a.png/b" has no
    // extension.
    if (dot == std::string_view::npos || line.find_first_of("/\\:", dot) != std::string_view::npos)
        return false;
    std::string extension(line.substr(dot));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const std::string_view image : ImageFileExtensions()) {
        std::string lower(image);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (lower == extension)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/embedora-fuzz-list-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        std::abort();
    close(fd);
    g_path = pattern;
    // Registered after g_path is constructed, so the handler runs before the string is destroyed.
    std::atexit([] { std::remove(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::FILE* file = std::fopen(g_path.c_str(), "wb");
    if (!file)
        std::abort();
    // Empty input skips the write, but "wb" has already truncated the file, so nothing of the
    // previous input remains.
    if (size)
        FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    // Closing flushes the buffered bytes, which must happen before the file is read by name.
    FUZZ_CHECK(std::fclose(file) == 0);

    const std::vector<std::string> expected = ReferenceLines(input);
    // Only the first line decides; later lines may hold anything.
    const bool valid = !expected.empty() && HasImageExtension(expected.front());

    const std::optional<std::vector<std::string>> lines = ReadFilesList(g_path);
    FUZZ_CHECK(lines.has_value() == valid);
    if (lines)
        FUZZ_CHECK(*lines == expected);

    ConversionList list;
    // A marked entry shows whether a rejected load touched the list, and whether an accepted one
    // replaced it instead of appending.
    list.Append(std::string("kept.png"));
    list.SetMark(0, EntryMark::NameWarning);
    const ConversionList before = list;
    const FilesListLoadResult result = LoadFilesList(g_path, list, nullptr);
    FUZZ_CHECK(result.Valid == valid);
    if (!valid) {
        FUZZ_CHECK(list.entries() == before.entries());
        FUZZ_CHECK(result.LineCount == 0);
        return 0;
    }
    FUZZ_CHECK(result.LineCount == static_cast<int>(expected.size()));
    FUZZ_CHECK(list.Count() == result.LineCount);
    int missing = 0;
    for (int i = 0; i < list.Count(); ++i) {
        FUZZ_CHECK(list.EntryAt(i).Path == expected[static_cast<std::size_t>(i)]);
        missing += list.EntryAt(i).Mark == EntryMark::Missing;
    }
    FUZZ_CHECK(result.MissingCount == missing);
    FUZZ_CHECK(result.MissingMessage.empty() == (missing == 0));
    return 0;
}
