#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// The program's own pictures, drawn as SVG files in icons/ and rendered by Qt's SVG icon engine,
// so they stay sharp at any size and scale factor. Pictures of a fixed size are rendered for the
// application's device pixel ratio.
namespace embedora::icons {

// The 16 x 16 icons of the conversion list, by index: 0 green tick, 1 red cross, 2 empty box,
// 3 ticked box, 4 orange warning triangle. An entry's mark is its icon index.
[[nodiscard]] QList<QIcon> IcoList();
[[nodiscard]] QIcon MarkIcon(int index);

// The preview's placeholder: a camera with the words "No Image!", 128 x 128.
[[nodiscard]] QPixmap NoImagePicture();

// The program icon (the one installed for the desktop, icons/app.svg).
[[nodiscard]] QIcon ProgramIcon();

// Toolbar and menu pictures.
[[nodiscard]] QIcon ImportImage();
[[nodiscard]] QIcon ImportFolder();
[[nodiscard]] QIcon Chevron();
[[nodiscard]] QIcon ExportCss();
[[nodiscard]] QIcon ExportHtml();
[[nodiscard]] QIcon CopyCode();
[[nodiscard]] QIcon Quit();
[[nodiscard]] QIcon ClearList();
[[nodiscard]] QIcon ClearClipboard();
[[nodiscard]] QIcon RemoveEntry();
[[nodiscard]] QIcon SaveList();
[[nodiscard]] QIcon LoadList();
[[nodiscard]] QIcon Rename();
[[nodiscard]] QIcon AddCss();
[[nodiscard]] QIcon Base64File();
[[nodiscard]] QIcon EncodeString();
[[nodiscard]] QIcon Audio();
[[nodiscard]] QIcon Video();
[[nodiscard]] QIcon Gradient();
[[nodiscard]] QIcon Help();
[[nodiscard]] QIcon WebLink();
[[nodiscard]] QIcon About();
[[nodiscard]] QIcon LifeBuoy();
[[nodiscard]] QIcon Ok();
[[nodiscard]] QIcon Cancel();
[[nodiscard]] QIcon OpenFile();
[[nodiscard]] QIcon SaveFile();

// The message boxes' pictures, 32 x 32 at a scale factor of 1.
[[nodiscard]] QIcon MessageInformation();
[[nodiscard]] QIcon MessageWarning();
[[nodiscard]] QIcon MessageError();

// A grey document sheet with a padlock, 64 x 64 (the Base64 window's file picture).
[[nodiscard]] QPixmap LockedDocumentPicture();
// The About window's 125 x 125 banner for a modern web browser.
[[nodiscard]] QPixmap BrowserBanner();

} // namespace embedora::icons
