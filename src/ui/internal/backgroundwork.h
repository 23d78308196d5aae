#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

namespace embedora {

class DesktopServices;
class GenerationProgress;

// What a window shows while its work runs (the main window: the progress box and the busy
// caption): busy from the start of a job to its end, and the job's progress in between.
class WorkDisplay {
public:
    virtual ~WorkDisplay() = default;
    // The job has run long enough to be shown.
    virtual void workStarted() = 0;
    // Nothing busy stays, whatever the job's progress calls left open. Called only after
    // workStarted.
    virtual void workEnded() = 0;
    // Gets the job's progress calls on the GUI thread; a cancelled job's End() may not come.
    [[nodiscard]] virtual GenerationProgress& progress() = 0;
};

// Runs a window's engine work on a worker thread (QtConcurrent), one job at a time, in the
// manner of an async task: the job's progress and its outcome come back to the GUI thread as
// queued calls, and nothing reaches a window that was closed or destroyed meanwhile.
//
// The GUI thread owns all that the user sees. The job's steps never wait for it: they are counted
// and shown when the GUI thread gets to them. The window shows the work (the progress box) only
// once it has run for kShowAfter ms (DesktopServices::pause, so no nested event loop); before
// that, the user's input is kept away from every window all the same. A job's failure reaches
// the error report through RunGuarded, as any command's does.
class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    BackgroundWork(DesktopServices& services, QWidget* window, WorkDisplay& display);
    // A running job is stopped at its next step; its outcome is dropped.
    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    [[nodiscard]] bool running() const { return m_job != nullptr; }

    // How long a job runs before the window shows it busy, in ms.
    static constexpr int kShowAfter = 300;

    // Runs `job` on a worker thread; the window shows it busy once it has run kShowAfter ms.
    // When the job returns, the busy state ends and `done` runs on the GUI thread through
    // RunGuarded; when it throws, the busy state ends and the error report shows the message.
    // Refused (false, nothing runs) while another job runs.
    bool start(std::function<void(GenerationProgress&)> job, std::function<void()> done);

    // Stops the running job at its next step and drops its outcome; the busy state ends now.
    void cancel();

Q_SIGNALS:
    // The job's outcome was delivered, its failure reported, or the job was cancelled.
    void finished();

private:
    struct Job;
    using JobPtr = std::shared_ptr<Job>;
    class WorkerProgress;
    class InputGuard;

    void showSteps(const JobPtr& job);
    void delivered(const std::exception_ptr& failure);
    void endJob();

    DesktopServices& m_services;
    QWidget* m_window;
    WorkDisplay& m_display;
    JobPtr m_job; // the running one
    std::function<void()> m_done;
    std::unique_ptr<InputGuard> m_inputGuard; // while a job runs
};

} // namespace embedora
