/*
 * Collects the image files directly inside a folder for an import, judging them by name without
 * opening them. ScanFolder() adds to the caller's lines and reports no failure, so an unreadable
 * folder looks like an empty one.
 */
#include "core/sheet/folderscan.h"

#include "core/picture/picture.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace embedora {

namespace {

bool isListedEverywhere(std::string_view extension) {
    const auto rows = PictureExtensions();
    return std::any_of(rows.begin(), rows.end(), [extension](const PictureExtension& row) {
        return row.listing == PictureListing::Everywhere && row.extension == extension;
    });
}

} // namespace

// "a//" and "a" both give "a/"; an empty text gives "/".
std::string WithOneTrailingSeparator(std::string folder) {
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    folder.push_back('/');
    return folder;
}

void ScanFolder(const std::string& folder, std::string_view extensionText,
                std::vector<std::string>& lines) {
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base.push_back('/');
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(fs::path(base), ec);
    if (ec)
        return;
    // An error while moving on ends the scan, and the lines already added stay.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return;
        std::error_code typeError;
        // Links to folders are skipped too, as the test follows them. If the type can't be read,
        // the name alone decides.
        if (it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        const std::string_view extension = std::string_view(name).substr(dot);
        if (extensionText.find(extension) != std::string_view::npos ||
            isListedEverywhere(extension))
            lines.push_back(base + name);
    }
}

} // namespace embedora
