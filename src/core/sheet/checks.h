#pragma once

#include <string>

namespace embedora {

class ConversionList;

// Status text of the name check when some file name starts badly.
inline constexpr const char* NameWarningStatusText =
    "Do not use filenames that starts with numbers and special characters like \"+\". Select file "
    "and press F2 to rename file.";

struct NameCheckResult {
    int warnedCount = 0;    // entries marked NameWarning by this check
    std::string statusText; // NameWarningStatusText when warnedCount > 0, else empty: keep status
};

// Marks every entry whose file name fails HasAllowedFirstCharacter as NameWarning (whatever its
// mark was), in one update batch. Other entries keep their marks.
NameCheckResult CheckEntryNames(ConversionList& list);

struct MissingFilesResult {
    int missingCount = 0; // entries found missing by this check, old Missing ones included
    std::string message;  // the message box text when missingCount > 0, else empty
};

// The message of the missing-files check; its line break is a lone CR.
[[nodiscard]] std::string MissingFilesMessage(int count);

// Marks every entry whose path names no existing file (a folder, or a path ending in a separator,
// names none) as Missing, in one update batch. Entries whose file exists keep their marks.
MissingFilesResult MarkMissingFiles(ConversionList& list);

} // namespace embedora
