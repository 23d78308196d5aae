/*
 * Saves the paths of a conversion list as text, one per line, and loads such a text back into a
 * list. Nothing in the text marks it as a files list, so reading judges it by the extension of its
 * first line. Both directions check before they act: saving looks at every path before the first
 * piece is written, and loading reads the whole file before it clears the list.
 */
#include "core/sheet/files_list.h"

#include "codecs/error.h"
#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "core/picture/picture.h"
#include "core/sheet/checks.h"
#include "core/sheet/conversion_list.h"
#include "core/sheet/generation_progress.h"
#include "core/sheet/text_lines.h"

namespace embedora {

// Built from the format table on the first call and kept for later ones.
const std::vector<std::string_view>& ImageFileExtensions() {
    static const std::vector<std::string_view> extensions = [] {
        std::vector<std::string_view> listed;
        for (const PictureExtension& row : PictureExtensions())
            if (row.listing == PictureListing::Everywhere)
                listed.push_back(row.extension);
        return listed;
    }();
    return extensions;
}

bool HasImageFileExtension(std::string_view path) {
    const std::string_view extension = ExtensionOf(path);
    for (const std::string_view known : ImageFileExtensions())
        if (EqualsIgnoringAsciiCase(extension, known))
            return true;
    return false;
}

std::string InvalidFilesListMessage(const std::string& path) {
    return "The file:\"" + path +
           "\"\r doesn't seems to be a valid files list text file.\rCheck the file and try "
           "again. Operation aborted";
}

void CheckFilesListPaths(const ConversionList& list) {
    for (const ConversionEntry& entry : list.entries())
        if (entry.Path.find_first_of("\r\n") != std::string::npos)
            throw Error(QuotedPath(entry.Path) +
                        " can't be saved in a files list: it holds a line break (CR or LF), "
                        "and a files list has one path per line");
}

// The sink gets whole lines in pieces that end with the first line to reach 65536 bytes, so a long
// list is never held as one text. An empty list calls the sink not at all.
void WriteFilesList(const ConversionList& list, const TextSink& sink) {
    CheckFilesListPaths(list);
    std::string text;
    for (const ConversionEntry& entry : list.entries()) {
        text += entry.Path;
        text += "\r\n";
        if (text.size() >= (1 << 16)) {
            sink(text);
            text.clear();
        }
    }
    if (!text.empty())
        sink(text);
}

void SaveFilesList(const ConversionList& list, const std::string& path) {
    FileWriter writer(path);
    WriteFilesList(list, [&writer](std::string_view text) { writer.write(text); });
    // Reached only when every path passed the check and every piece was written; an exception
    // before it leaves the file uncommitted.
    writer.commit();
}

std::optional<std::vector<std::string>> ReadFilesList(const std::string& path) {
    std::vector<std::string> lines = SplitLines(ReadTextInput(path));
    // Only the first line is tested; later lines are returned whatever their extension.
    if (lines.empty() || !HasImageFileExtension(lines.front()))
        return std::nullopt;
    return lines;
}

FilesListLoadResult LoadFilesList(const std::string& path, ConversionList& list,
                                  GenerationProgress* progress) {
    FilesListLoadResult result;
    std::optional<std::vector<std::string>> lines = ReadFilesList(path);
    if (!lines)
        return result;
    const int count = static_cast<int>(lines->size());
    {
        // The batch spans the clearing and all the appends, and closes with this block, before
        // MarkMissingFiles looks at the finished list.
        ConversionList::UpdateBatch batch(list);
        list.Clear();
        if (progress)
            progress->Begin(count);
        for (const std::string& line : *lines) {
            if (progress)
                progress->Step();
            list.Append(line);
        }
        if (progress)
            progress->End();
    }
    // Needs the new entries in place, since it marks the missing ones in the list itself.
    const MissingFilesResult missing = MarkMissingFiles(list);
    result.Valid = true;
    result.LineCount = count;
    result.MissingCount = missing.missingCount;
    result.MissingMessage = missing.message;
    return result;
}

} // namespace embedora
