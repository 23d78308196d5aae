#pragma once

// The built embedora-cli run by the QtTest suites of tests/cli (EMBEDORA_CLI names it), the
// helper programs some of them start the same way, and the files they read and write around it.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora::test {

struct CliResult {
    int exitCode = -1;     // -1 when the program did not end by itself
    bool finished = false; // it ended within the launch's time
    QByteArray out;
    QByteArray err;
};

// The exit status of a run as "nobody" that could not become it.
constexpr int kCannotDropPrivileges = 77;

// How a run is started besides its arguments. The defaults start it as the test itself runs,
// with a standard input nobody writes to or closes.
struct CliLaunch {
    QString workingDir;                         // empty: the test's own
    QList<QPair<QString, QString>> environment; // added to the test's environment
    QByteArray input;                           // not null: standard input, then closed
    bool nullInput = false;                     // standard input from /dev/null
    QString inputFile;                          // not empty: standard input from this file
    QList<int> closedFds;                       // descriptors closed before the program runs
    rlim_t fileSizeLimit = 0; // > 0: writes beyond it fail (EFBIG) as on a full disk
    rlim_t addressSpace = 0;  // > 0: the most memory the run may map
    int umask = -1;           // >= 0: the umask of the run
    bool asNobody = false;    // as the user "nobody"; kCannotDropPrivileges when impossible
    int timeoutMs = 120000;   // a run still going by then is killed
};

inline CliResult RunProgram(const QString& program, const QStringList& args,
                            const CliLaunch& launch = {}) {
    QProcess process;
    if (!launch.workingDir.isEmpty())
        process.setWorkingDirectory(launch.workingDir);
    if (!launch.environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : launch.environment)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
    }
    if (launch.nullInput)
        process.setStandardInputFile(QProcess::nullDevice());
    if (!launch.inputFile.isEmpty())
        process.setStandardInputFile(launch.inputFile);
    process.setChildProcessModifier([launch] {
        for (const int fd : launch.closedFds)
            ::close(fd);
        if (launch.fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (launch.umask >= 0)
            ::umask(mode_t(launch.umask));
        if (launch.addressSpace > 0) {
            const rlimit limit{launch.addressSpace, launch.addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (launch.asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(kCannotDropPrivileges);
    });
    process.start(program, args);
    if (!launch.input.isNull()) {
        process.write(launch.input);
        process.closeWriteChannel();
    }
    const bool finished = process.waitForFinished(launch.timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, finished,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

inline CliResult RunCli(const QStringList& args, const CliLaunch& launch = {}) {
    return RunProgram(QStringLiteral(EMBEDORA_CLI), args, launch);
}

inline CliResult RunCli(const QStringList& args, const QString& workingDir) {
    CliLaunch launch;
    launch.workingDir = workingDir;
    return RunCli(args, launch);
}

// The file's bytes, or nothing when it can't be read.
inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// False when the file can't be written whole.
[[nodiscard]] inline bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace embedora::test
