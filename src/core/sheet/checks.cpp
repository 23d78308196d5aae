/*
 * Goes over a conversion list and marks the entries that fail a check of their name or their file.
 * The caller gets the count and, when it isn't zero, the text to show. Each loop runs inside one
 * UpdateBatch, so the observer hears batchEnd before the caller has the result.
 */
#include "core/sheet/checks.h"

#include "codecs/fileio.h"
#include "codecs/paths.h"
#include "core/sheet/class_id.h"
#include "core/sheet/conversion_list.h"

namespace embedora {

NameCheckResult CheckEntryNames(ConversionList& list) {
    NameCheckResult result;
    ConversionList::UpdateBatch batch(list);
    for (int i = 0; i < list.Count(); ++i) {
        if (HasAllowedFirstCharacter(FileNameOf(list.EntryAt(i).Path)))
            continue;
        list.SetMark(i, EntryMark::NameWarning);
        ++result.warnedCount;
    }
    if (result.warnedCount > 0)
        result.statusText = NameWarningStatusText;
    return result;
}

std::string MissingFilesMessage(int count) {
    return "Some input files can not be found!\rFiles removed from conversion:" +
           std::to_string(count);
}

MissingFilesResult MarkMissingFiles(ConversionList& list) {
    MissingFilesResult result;
    ConversionList::UpdateBatch batch(list);
    for (int i = 0; i < list.Count(); ++i) {
        // The reference stays good through SetMark, which changes the mark in place and moves no
        // entry.
        const std::string& path = list.EntryAt(i).Path;
        if (!FileNameOf(path).empty() && FileExists(path))
            continue;
        list.SetMark(i, EntryMark::Missing);
        ++result.missingCount;
    }
    if (result.missingCount > 0)
        result.message = MissingFilesMessage(result.missingCount);
    return result;
}

} // namespace embedora
