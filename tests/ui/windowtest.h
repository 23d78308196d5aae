#pragma once

#include "fakedesktopservices.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <string>

// What the window tests share: controls found by their design names, files read and written in
// one step, drops, and the save dialog a command shows.
namespace embedora {

// A window's control by its design name. A missing one ends the test program at once: every
// later step would only fail on a null pointer.
template <typename T = QWidget> T* child(const QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

inline QLineEdit* edit(const QWidget& window, const char* name) {
    return child<QLineEdit>(window, name);
}

// A left click on the named button, as the user gives it.
inline void click(const QWidget& window, const char* name) {
    QTest::mouseClick(child<QAbstractButton>(window, name), Qt::LeftButton);
}

// A file's bytes, or "<unreadable>", which no expected content equals.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Drags local files onto `target` and drops them there. The drag must be accepted unless
// `mustAccept` is false; the drop is sent either way.
inline void dropFiles(QWidget& target, const QStringList& paths, bool mustAccept = true) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (mustAccept)
        QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &dropped);
}

// A button that saves, and the dialog it must show.
struct SaveCommand {
    const char* button;
    QString defaultExt;
    QString filter;
};

// Clicks each button in turn, the save dialog cancelled each time: each must show the save
// dialog with its own extension and filter, ask before replacing a file and refuse a name in a
// folder that does not exist.
inline void VerifySaveDialogs(const QWidget& window, FakeDesktopServices& services,
                              std::initializer_list<SaveCommand> commands) {
    const qsizetype before = services.fileDialogs.size();
    for (const SaveCommand& command : commands) {
        click(window, command.button);
        const auto& shown = services.fileDialogs.constLast();
        QVERIFY(shown.save);
        QCOMPARE(shown.dialog.defaultExt, command.defaultExt);
        QCOMPARE(shown.dialog.filter, command.filter);
        QVERIFY(shown.dialog.overwritePrompt);
        QVERIFY(shown.dialog.pathMustExist);
    }
    QCOMPARE(services.fileDialogs.size() - before, qsizetype(commands.size()));
}

} // namespace embedora
