/*
 * Checks the guard put around window commands: an exception becomes an error report, whose answer
 * decides whether the program carries on or is terminated. The fake services record reports and
 * terminations, so both outcomes can be checked without dialogs and without ending the process.
 * The guard is tested called directly with lambdas and attached to a signal through
 * connectGuarded.
 */
#include "fakedesktopservices.h"
#include "ui/internal/errorguard.h"

#include "codecs/error.h"

#include <QAction>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>

using namespace embedora;

namespace {

// A window whose command fails on the run it is told to.
class CommandWindow : public QWidget {
public:
    // Counts attempts, including the one that throws, because the counter is raised before the
    // comparison. The first run is 1, so a failingRun of 0 never fails.
    int runs = 0;
    int failingRun = 0;
    void CommandClick() {
        if (++runs == failingRun)
            throw Error("Invalid stream operation");
    }
};

} // namespace

class ErrorGuardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString tail =
            QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                           "Press Cancel to kill the program.");
        // A full stop is added only where the message lacks one, so the first two rows end their
        // first line in the same way.
        QTest::newRow("dot appended") << QStringLiteral("Unable to open file \"/x/a.png\"")
                                      << QStringLiteral("Unable to open file \"/x/a.png\".") + tail;
        QTest::newRow("dot kept") << QStringLiteral("Invalid stream operation.")
                                  << QStringLiteral("Invalid stream operation.") + tail;
        // Even an empty message gets the full stop, so the report starts with a lone dot.
        QTest::newRow("empty") << QString() << QStringLiteral(".") + tail;
    }

    void reportText() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(ErrorReportText(message), expected);
    }

    void okCarriesOnAndCancelTerminates_data() {
        QTest::addColumn<MessageButton>("answer");
        QTest::addColumn<int>("terminations");
        QTest::newRow("OK") << MessageButton::Ok << 0;
        QTest::newRow("Cancel") << MessageButton::Cancel << 1;
    }

    void okCarriesOnAndCancelTerminates() {
        QFETCH(MessageButton, answer);
        QFETCH(int, terminations);
        FakeDesktopServices services;
        // Queued before the command runs, since the report asks for its answer while RunGuarded is
        // still handling the exception.
        services.errorReportAnswers.push_back(answer);
        bool after = false;
        const bool done = RunGuarded(services, nullptr, [&] {
            throw Error("Unknown picture extension");
            after = true; // never reached: the command ends where it fails
        });
        // The guard returns false for either answer; only the count of terminations tells OK from
        // Cancel.
        QVERIFY(!done);
        QVERIFY(!after);
        QCOMPARE(services.errorReports,
                 QStringList{ErrorReportText(QStringLiteral("Unknown picture extension"))});
        QCOMPARE(services.terminations, terminations);
    }

    void anyExceptionIsReported() {
        FakeDesktopServices services;
        QVERIFY(!RunGuarded(services, nullptr, [] { throw std::runtime_error("disk full"); }));
        // An int carries no text, so the report falls back to a fixed message, whereas a standard
        // exception supplies its what().
        QVERIFY(!RunGuarded(services, nullptr, [] { throw 42; }));
        QCOMPARE(services.errorReports.size(), 2);
        QVERIFY(services.errorReports[0].startsWith(QStringLiteral("disk full.\r\n")));
        QVERIFY(services.errorReports[1].startsWith(QStringLiteral("Unknown error.\r\n")));
    }

    // A failed command leaves the window connected, and a sender that outlives its window runs
    // nothing.
    void guardedConnection() {
        FakeDesktopServices services;
        QAction sender;
        auto window = std::make_unique<CommandWindow>();
        window->failingRun = 2;
        connectGuarded(services, &sender, &QAction::triggered, window.get(),
                       &CommandWindow::CommandClick);
        for (int i = 0; i < 3; ++i)
            sender.trigger();
        // Runs 1 and 3 succeed around the failing run 2, which shows that the exception did not
        // break the connection.
        QCOMPARE(window->runs, 3);
        QCOMPARE(services.errorReports,
                 QStringList{ErrorReportText(QStringLiteral("Invalid stream operation"))});
        // Destroying the receiver must end the connection; otherwise the next trigger would call
        // into a deleted window.
        window.reset();
        sender.trigger();
        QCOMPARE(services.errorReports.size(), 1);
    }

    void successShowsNothing() {
        FakeDesktopServices services;
        int runs = 0;
        QVERIFY(RunGuarded(services, nullptr, [&] { ++runs; }));
        QCOMPARE(runs, 1);
        QVERIFY(services.errorReports.isEmpty());
    }
};

QTEST_MAIN(ErrorGuardTest)
#include "errorguard_test.moc"
