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
    virtual void workStarted() = 0;
    // Nothing busy stays, whatever the job's progress calls left open.
    virtual void workEnded() = 0;
    // Gets the job's progress calls on the GUI thread; a cancelled job's End() may not come.
    [[nodiscard]] virtual GenerationProgress& progress() = 0;
};

// Runs a window's engine work on a worker thread (QtConcurrent), one job at a time, in the
// manner of an async task: the job's progress and its outcome come back to the GUI thread as
// queued calls, and nothing reaches a window that was closed or destroyed meanwhile.
//
// The GUI thread owns all that the user sees. Each Step() of the job waits until the GUI thread
// has paused for the job's pacing (DesktopServices::pause, so no nested event loop) and shown the
// step; then the worker goes on. A job's failure reaches the error report through RunGuarded,
// as any command's does.
class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    BackgroundWork(DesktopServices& services, QWidget* window, WorkDisplay& display);
    // A running job is stopped at its next step; its outcome is dropped.
    ~BackgroundWork() override;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    [[nodiscard]] bool running() const { return m_job != nullptr; }

    // Shows the window busy and runs `job` on a worker thread, each of its steps paced by
    // `stepPause` milliseconds. When the job returns, the busy state ends and `done` runs on the
    // GUI thread through RunGuarded; when it throws, the busy state ends and the error report
    // shows the message. Refused (false, nothing runs) while another job runs.
    bool start(int stepPause, std::function<void(GenerationProgress&)> job,
               std::function<void()> done);

    // Stops the running job at its next step and drops its outcome; the busy state ends now.
    void cancel();

Q_SIGNALS:
    // The job's outcome was delivered, its failure reported, or the job was cancelled.
    void finished();

private:
    struct Job;
    using JobPtr = std::shared_ptr<Job>;
    class WorkerProgress;

    void stepRequested(const JobPtr& job);
    void delivered(const std::exception_ptr& failure);
    void endJob();

    DesktopServices& m_services;
    QWidget* m_window;
    WorkDisplay& m_display;
    JobPtr m_job; // the running one
    std::function<void()> m_done;
};

} // namespace embedora
