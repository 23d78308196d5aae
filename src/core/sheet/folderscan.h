#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace embedora {

// The extensions a folder import takes, written as the folder import has always used them: an
// extension passes when it occurs anywhere in this text, case-sensitive (so ".tif" and ".jpe" pass
// too, ".PNG" does not).
inline constexpr std::string_view FolderExtensionText =
    ".png;.jpg;.gif;*.jpeg;*.jfif;*.bmp;.tiff;*.ico";

// The folder path with exactly one "/" at its end.
[[nodiscard]] std::string WithOneTrailingSeparator(std::string folder);

// Appends to lines the folder path (given a trailing separator) followed by the name of every
// file directly in the folder whose extension (from the last "." of its name, dot included)
// occurs in extensionText or is, letter case included, an extension the format table lists
// everywhere (compared whole: as part of the text the beginnings of ".webp" and ".avif" would
// pass too, ".avi" among them). Not recursive; sub-folders are skipped;
// names without a dot too. Files come in the order the file system lists them. A folder that can't
// be listed adds nothing.
void ScanFolder(const std::string& folder, std::string_view extensionText,
                std::vector<std::string>& lines);

} // namespace embedora
