#pragma once

#include "ui/desktopservices.h"
#include "ui/qtdesktopservices.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace embedora {

// Scripted desktop services for window tests. Queue the answers a test expects ("next answer"
// queues); every dialog and message shown is recorded. An empty queue answers like a user who
// cancels: no file, no folder, no colour; message dialogs answer No (or Cancel, or Ok when Ok is
// the only button); the error report answers OK. A dialog that wants an existing folder refuses an
// answer in a missing one, as the real dialogs do, and takes the next answer.
class FakeDesktopServices final : public DesktopServices {
public:
    struct ShownFileDialog {
        bool save = false;
        FileDialog dialog; // as it was when shown
    };
    struct ShownMessageDialog {
        QString caption;
        QString text;
        MessageIcon icon = MessageIcon::None;
        MessageButtons buttons = MessageButtons::Ok;
    };

    // Answers.
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QColor>> colorAnswers;
    std::deque<MessageButton> messageAnswers;
    std::deque<MessageButton> errorReportAnswers;

    // Records.
    QList<ShownFileDialog> fileDialogs;
    QStringList folderDialogs;  // initial folders asked with
    QList<QColor> colorDialogs; // initial colours shown
    QStringList messages;       // plain messages
    QList<ShownMessageDialog> messageDialogs;
    QStringList errorReports; // full report texts
    QStringList refusedPaths; // answers in a missing folder that a dialog refused
    QStringList openedUrls;
    QStringList openedDocuments;
    QList<int> pauses;
    int terminations = 0;
    QString clipboard;
    int clipboardClears = 0;

    // Called whenever a dialog or message is shown (before it answers), e.g. to look at the
    // windows while a command waits for the user.
    std::function<void()> onShow;
    // Called at every pause with its length, e.g. to look at the windows while an operation works.
    std::function<void(int)> onPause;
    // Pauses end only when the test calls endPause().
    bool holdPauses = false;
    struct HeldPause {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    std::deque<HeldPause> heldPauses;

    void enqueueOpen(const QString& path) { openAnswers.emplace_back(path); }
    void enqueueSave(const QString& path) { saveAnswers.emplace_back(path); }
    void enqueueFolder(const QString& path) { folderAnswers.emplace_back(path); }
    void enqueueCancel(std::deque<std::optional<QString>>& queue) { queue.emplace_back(); }

    std::optional<QString> selectFolder(QWidget*, const QString&,
                                        const QString& initialDir) override {
        folderDialogs << initialDir;
        notify();
        return take(folderAnswers);
    }

    std::optional<QColor> pickColor(QWidget*, const QColor& initial) override {
        colorDialogs << initial;
        notify();
        return take(colorAnswers);
    }

    void showMessage(QWidget*, const QString& text) override {
        messages << text;
        notify();
    }

    MessageButton messageDialog(QWidget*, const QString& caption, const QString& text,
                                MessageIcon icon, MessageButtons buttons) override {
        messageDialogs << ShownMessageDialog{caption, text, icon, buttons};
        notify();
        if (!messageAnswers.empty()) {
            const MessageButton answer = messageAnswers.front();
            messageAnswers.pop_front();
            return answer;
        }
        switch (buttons) {
        case MessageButtons::Ok:
            return MessageButton::Ok;
        case MessageButtons::YesNo:
            return MessageButton::No;
        case MessageButtons::OkCancel:
            break;
        }
        return MessageButton::Cancel;
    }

    MessageButton errorReport(QWidget*, const QString& text) override {
        errorReports << text;
        notify();
        if (errorReportAnswers.empty())
            return MessageButton::Ok;
        const MessageButton answer = errorReportAnswers.front();
        errorReportAnswers.pop_front();
        return answer;
    }

    QString clipboardText() override { return clipboard; }
    void setClipboardText(const QString& text) override { clipboard = text; }
    void clearClipboard() override {
        clipboard.clear();
        ++clipboardClears;
    }

    void openUrl(const QString& address) override { openedUrls << address; }
    void openDocument(const QString& path) override { openedDocuments << path; }
    // Records the pause and ends it at once, from the event loop as a timer would; with
    // holdPauses the pause lasts until the test ends it (endPause), so a test sees the windows
    // while the work waits between two steps.
    void pause(int milliseconds, QObject* context, std::function<void()> then) override {
        pauses << milliseconds;
        if (onPause)
            onPause(milliseconds);
        if (holdPauses)
            heldPauses.push_back({QPointer<QObject>(context), std::move(then)});
        else
            QTimer::singleShot(0, context, std::move(then));
    }
    // Ends the oldest held pause; false when none is held.
    bool endPause() {
        if (heldPauses.empty())
            return false;
        HeldPause held = std::move(heldPauses.front());
        heldPauses.pop_front();
        if (held.context)
            held.then();
        return true;
    }
    void terminateProgram() override { ++terminations; }

    // The settings live in a scratch file of their own (settingsFile), never in the user's.
    std::unique_ptr<QSettings> settings() override {
        return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    }
    [[nodiscard]] QString settingsFile() const {
        return m_settingsDir.filePath(QStringLiteral("embedora.conf"));
    }

    // With holdSteps, a background job's worker waits at each step until the test lets it go
    // (releaseSteps), so the test sees the windows while the work is under way.
    void workerStep() override {
        std::unique_lock lock(m_stepMutex);
        ++m_stepsReached;
        m_stepChanged.notify_all();
        m_stepChanged.wait(lock, [this] { return !m_holdSteps || m_stepsReleased > 0; });
        if (m_holdSteps)
            --m_stepsReleased;
    }
    void holdSteps(bool hold) {
        const std::lock_guard lock(m_stepMutex);
        m_holdSteps = hold;
        m_stepChanged.notify_all();
    }
    // Lets `count` held steps go on.
    void releaseSteps(int count = 1) {
        const std::lock_guard lock(m_stepMutex);
        m_stepsReleased += count;
        m_stepChanged.notify_all();
    }
    // How many steps workers have reached so far.
    [[nodiscard]] int stepsReached() {
        const std::lock_guard lock(m_stepMutex);
        return m_stepsReached;
    }

    // The last file dialog shown; call only when one was.
    [[nodiscard]] const FileDialog& lastFileDialog() const {
        return fileDialogs.constLast().dialog;
    }

protected:
    std::optional<QString> runOpenDialog(QWidget*, const FileDialog& dialog) override {
        fileDialogs << ShownFileDialog{false, dialog};
        notify();
        return takeExisting(openAnswers, dialog);
    }

    std::optional<QString> runSaveDialog(QWidget*, const FileDialog& dialog) override {
        fileDialogs << ShownFileDialog{true, dialog};
        notify();
        return takeExisting(saveAnswers, dialog);
    }

private:
    template <typename T> static std::optional<T> take(std::deque<std::optional<T>>& queue) {
        if (queue.empty())
            return std::nullopt;
        std::optional<T> answer; // swapped, not moved: GCC 12 -O2 warns on a moved-from optional
        answer.swap(queue.front());
        queue.pop_front();
        return answer;
    }

    std::optional<QString> takeExisting(std::deque<std::optional<QString>>& queue,
                                        const FileDialog& dialog) {
        for (;;) {
            std::optional<QString> answer = take(queue);
            if (!answer || FolderOfPathExists(dialog, *answer))
                return answer;
            refusedPaths << *answer;
        }
    }

    void notify() {
        if (onShow)
            onShow();
    }

    QTemporaryDir m_settingsDir;
    std::mutex m_stepMutex;
    std::condition_variable m_stepChanged;
    bool m_holdSteps = false;
    int m_stepsReleased = 0;
    int m_stepsReached = 0;
};

} // namespace embedora
