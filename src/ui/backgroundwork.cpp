#include "ui/internal/backgroundwork.h"

#include "core/sheet/generation_progress.h"
#include "ui/desktopservices.h"
#include "ui/internal/errorguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <mutex>
#include <utility>

namespace embedora {

namespace {

// Thrown on the worker at the next step of a job that was cancelled. Not a std::exception, so no
// handler of the engine takes it for a failure of its own.
struct JobCancelled {};

} // namespace

// What the GUI thread and the worker share for one job.
struct BackgroundWork::Job {
    std::mutex mutex;
    BackgroundWork* owner = nullptr; // null once the job was cancelled or its owner went
    DesktopServices* services = nullptr;
    int taken = 0;        // steps the job has taken
    int shown = 0;        // steps the GUI thread has shown
    bool posted = false;  // a call to show the steps is on its way to the GUI thread
    bool visible = false; // the window shows the work (after kShowAfter)
};

// Keeps the user's input away from every window while a job runs and before the modal progress
// box is up: a command started meanwhile would act on a list the job is about to replace.
class BackgroundWork::InputGuard final : public QObject {
public:
    InputGuard() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputGuard(const InputGuard&) = delete;
    InputGuard& operator=(const InputGuard&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }
};

// The observer the job reports to on the worker: each call is queued for the GUI thread.
class BackgroundWork::WorkerProgress final : public GenerationProgress {
public:
    explicit WorkerProgress(JobPtr job) : m_job(std::move(job)) {}

    // Queues `call` for the owner on the GUI thread, unless the job was cancelled. The lock is
    // held: the owner cancels under it before it goes, and Qt drops the calls queued for an
    // object when it is destroyed.
    template <typename Call> static void postLocked(const JobPtr& job, Call call) {
        BackgroundWork* owner = job->owner;
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner,
            [owner, job, call = std::move(call)] {
                if (owner->m_job == job) // not a job cancelled meanwhile
                    call(*owner, job);
            },
            Qt::QueuedConnection);
    }
    template <typename Call> static void post(const JobPtr& job, Call call) {
        const std::lock_guard lock(job->mutex);
        postLocked(job, std::move(call));
    }

    void Begin(int total) override {
        post(m_job,
             [total](BackgroundWork& w, const JobPtr&) { w.m_display.progress().Begin(total); });
    }

    // Counts the step and goes on: the GUI thread shows the steps taken when it gets to them,
    // several at once when the work is faster than the screen.
    void Step() override {
        m_job->services->workerStep();
        const std::lock_guard lock(m_job->mutex);
        if (!m_job->owner)
            throw JobCancelled();
        ++m_job->taken;
        if (!m_job->posted) {
            m_job->posted = true;
            postLocked(m_job, [](BackgroundWork& w, const JobPtr& job) { w.showSteps(job); });
        }
    }

    void End() override {
        post(m_job, [](BackgroundWork& w, const JobPtr&) { w.m_display.progress().End(); });
    }

private:
    JobPtr m_job;
};

BackgroundWork::BackgroundWork(DesktopServices& services, QWidget* window, WorkDisplay& display)
    : m_services(services), m_window(window), m_display(display) {}

BackgroundWork::~BackgroundWork() {
    if (!m_job)
        return;
    const std::lock_guard lock(m_job->mutex);
    m_job->owner = nullptr;
}

bool BackgroundWork::start(std::function<void(GenerationProgress&)> job,
                           std::function<void()> done) {
    if (m_job)
        return false;
    m_job = std::make_shared<Job>();
    m_job->owner = this;
    m_job->services = &m_services;
    m_done = std::move(done);
    m_inputGuard = std::make_unique<InputGuard>();
    // Short work ends before anything shows: no box flashes up for a few small pictures.
    m_services.pause(kShowAfter, this, [this, shown = m_job] {
        if (m_job != shown)
            return;
        shown->visible = true;
        m_display.workStarted();
    });
    // The future is not kept: the outcome comes back through the job's queued calls.
    (void)QtConcurrent::run([shared = m_job, job = std::move(job)] {
        std::exception_ptr failure;
        try {
            WorkerProgress progress(shared);
            job(progress);
        } catch (const JobCancelled&) {
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        WorkerProgress::post(shared,
                             [failure](BackgroundWork& w, const JobPtr&) { w.delivered(failure); });
    });
    return true;
}

void BackgroundWork::showSteps(const JobPtr& job) {
    int steps = 0;
    {
        const std::lock_guard lock(job->mutex);
        steps = job->taken - job->shown;
        job->shown = job->taken;
        job->posted = false;
    }
    for (int i = 0; i < steps; ++i)
        m_display.progress().Step();
}

void BackgroundWork::delivered(const std::exception_ptr& failure) {
    const std::function<void()> done = std::move(m_done);
    endJob();
    if (failure)
        RunGuarded(m_services, m_window, [&failure] { std::rethrow_exception(failure); });
    else if (done)
        RunGuarded(m_services, m_window, done);
    Q_EMIT finished();
}

void BackgroundWork::cancel() {
    if (!m_job)
        return;
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->owner = nullptr;
    }
    m_done = nullptr;
    endJob();
    Q_EMIT finished();
}

void BackgroundWork::endJob() {
    const bool visible = m_job && m_job->visible;
    m_job.reset();
    m_inputGuard.reset();
    if (visible)
        m_display.workEnded();
}

} // namespace embedora
