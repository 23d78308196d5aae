#include "appinfo.h"
#include "icons.h"
#include "mainform.h"
#include "qtdesktopservices.h"
#include "windows.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char* argv[]) {
    using namespace embedora;
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    QGuiApplication::setDesktopFileName(QStringLiteral("embedora"));
    QApplication::setWindowIcon(icons::ProgramIcon());

    QtDesktopServices services;
    Shell shell(services);
    TMainForm& mainForm = shell.mainForm();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        mainForm.move(screen->availableGeometry().center() - mainForm.rect().center());
    mainForm.show();

    // Lets the smoke test start the real program and have it quit by itself.
    bool ok = false;
    const int quitAfter = qEnvironmentVariableIntValue("EMBEDORA_QUIT_AFTER_MS", &ok);
    if (ok && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &mainForm, &QWidget::close);

    return QApplication::exec();
}
