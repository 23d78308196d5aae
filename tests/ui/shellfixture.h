#pragma once

#include "fakedesktopservices.h"

#include "core/sheet/conversion_list.h"
#include "ui/appinfo.h"
#include "ui/internal/loadbox.h"
#include "ui/internal/pictureview.h"
#include "ui/mainform.h"
#include "ui/windows.h"

#include <QAction>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <memory>

namespace embedora {

// The status text of a main window that has done nothing yet.
inline const QString kStartStatus = QStringLiteral("You can drag and drop files on the form...");

// The paths of a list's entries, in order.
inline QStringList entryPaths(const ConversionList& list) {
    QStringList paths;
    for (const ConversionEntry& entry : list.entries())
        paths << QString::fromStdString(entry.Path);
    return paths;
}

// The program's windows over scripted desktop services, with a scratch folder, made afresh for
// every test function: a main-window test derives from it, starts the shell in init() and stops
// it in cleanup().
class ShellFixture {
protected:
    std::unique_ptr<FakeDesktopServices> m_services;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<QTemporaryDir> m_dir;

    // Shows the main window and waits until it is on the screen.
    void startShell() {
        m_services = std::make_unique<FakeDesktopServices>();
        m_shell = std::make_unique<Shell>(*m_services);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
    }

    // The windows go before the services they were given, and a worker still running (one a
    // failed test left held) ends before them too.
    void stopShell() {
        if (m_services)
            m_services->holdSteps(false);
        m_shell.reset();
        QThreadPool::globalInstance()->waitForDone();
        m_services.reset();
        m_dir.reset();
    }

    TMainForm& form() { return m_shell->mainForm(); }
    TLoadBox& loadBox() { return *m_shell->windows().loadBox; }
    ConversionList& list() { return form().conversionList(); }
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QListView* imgList() { return form().findChild<QListView*>(QStringLiteral("ImgList")); }
    PictureView* prev() { return form().findChild<PictureView*>(QStringLiteral("Prev")); }

    QAction* action(const char* name) {
        auto* a = form().findChild<QAction*>(QLatin1String(name));
        if (!a)
            qFatal("no action %s", name);
        return a;
    }
    QToolButton* button(const QString& name) {
        auto* b = form().findChild<QToolButton*>(name);
        if (!b)
            qFatal("no button %s", qPrintable(name));
        return b;
    }
    QToolButton* button(const char* name) { return button(QLatin1String(name)); }

    // Waits until the work a command started on its worker thread has ended and what it brought
    // back is in the windows.
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!form().working(), 20000); }

    // Nothing is left busy: no progress box, and the caption is the program's name again.
    void verifyIdle() {
        QVERIFY(!loadBox().isVisible());
        QCOMPARE(form().windowTitle(), MainCaption());
    }
};

} // namespace embedora
