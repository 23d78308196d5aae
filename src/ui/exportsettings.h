#pragma once

#include "core/sheet/stylesheet.h"

#include <string>

class QSettings;

namespace embedora {

// The export options the windows keep between runs, in the group "Export" of the user's
// settings: Retina, Form, Selector, Optimize, LineEnds. At their defaults the exports write
// what they always wrote.
struct ExportSettings {
    bool retina = false;
    SheetForm form = SheetForm::Css;
    std::string selector; // empty: ".{class}"
    bool optimize = false;
    bool lfLineEnds = false; // CR LF after every line unless set

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};

// The settings as stored; a value that is missing is its default, and one that is not valid
// (or a store that can't be read) is its default too, told once on standard error naming the
// key: one bad value must not stop the program or flood it with message boxes.
[[nodiscard]] ExportSettings ReadExportSettings(QSettings& store);
// Writes every key, so the file shows the user what there is to set.
void WriteExportSettings(QSettings& store, const ExportSettings& settings);

} // namespace embedora
