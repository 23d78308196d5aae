#include "ui/internal/backgroundwork.h"

#include "core/sheet/generation_progress.h"
#include "ui/desktopservices.h"
#include "ui/internal/errorguard.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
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
    std::condition_variable paced;
    BackgroundWork* owner = nullptr; // null once the job was cancelled or its owner went
    int stepPause = 0;
    int requested = 0; // steps the job asked for
    int shown = 0;     // steps the GUI thread paced and showed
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

    // Waits until the GUI thread has paced and shown this step.
    void Step() override {
        std::unique_lock lock(m_job->mutex);
        if (!m_job->owner)
            throw JobCancelled();
        const int step = ++m_job->requested;
        postLocked(m_job, [](BackgroundWork& w, const JobPtr& job) { w.stepRequested(job); });
        m_job->paced.wait(lock, [this, step] { return !m_job->owner || m_job->shown >= step; });
        if (!m_job->owner)
            throw JobCancelled();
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
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->owner = nullptr;
    }
    m_job->paced.notify_all();
}

bool BackgroundWork::start(int stepPause, std::function<void(GenerationProgress&)> job,
                           std::function<void()> done) {
    if (m_job)
        return false;
    m_job = std::make_shared<Job>();
    m_job->owner = this;
    m_job->stepPause = stepPause;
    m_done = std::move(done);
    m_display.workStarted();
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

void BackgroundWork::stepRequested(const JobPtr& job) {
    m_services.pause(job->stepPause, this, [this, job] {
        if (m_job != job)
            return;
        m_display.progress().Step();
        {
            const std::lock_guard lock(job->mutex);
            ++job->shown;
        }
        job->paced.notify_all();
    });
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
    m_job->paced.notify_all();
    m_done = nullptr;
    endJob();
    Q_EMIT finished();
}

void BackgroundWork::endJob() {
    m_job.reset();
    m_display.workEnded();
}

} // namespace embedora
