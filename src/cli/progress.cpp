/*
 * Shows a status line about running work when standard error is a terminal. The working side
 * reports through begin() and advance(), while a thread of its own wakes at intervals and draws
 * the counts. Nothing appears in the first second after the start time, so short commands stay
 * quiet. stop() ends the thread and clears the line.
 */
#include "cli/progress.h"

#include "cli/cli.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace embedora::cli {

namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::string Mebibytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

TerminalProgress::TerminalProgress(Unit unit, Clock::time_point started)
    : m_unit(unit), m_started(started) {
    // Without a terminal no thread is started, and begin() and stop() take a thread that isn't
    // joinable as the sign to show nothing.
    if (::isatty(STDERR_FILENO) == 1)
        m_thread = std::thread([this] { tick(); });
}

TerminalProgress::~TerminalProgress() {
    stop();
}

TerminalProgress::Clock::time_point TerminalProgress::ProcessStart() {
    // Fixed by the first call and returned by later ones, so that call has to come early.
    static const Clock::time_point start = Clock::now();
    return start;
}

void TerminalProgress::Begin(int total) {
    // A total of 0 stands for unknown; a negative one becomes 0 instead of wrapping to a huge
    // number.
    begin(total > 0 ? std::uint64_t(total) : 0);
}

void TerminalProgress::Step() {
    advance(1);
}

void TerminalProgress::End() {
    stop();
}

void TerminalProgress::begin(std::uint64_t total) {
    m_total = total;
    m_done = 0;
    m_begun = true;
    // Late already (a slow list on standard input): shown from the start, not a tick later.
    if (m_thread.joinable() && Clock::now() >= m_started + kQuietTime)
        draw();
}

void TerminalProgress::advance(std::uint64_t done) {
    m_done += done;
}

void TerminalProgress::tick() {
    std::unique_lock lock(m_mutex);
    // True means stop() came within the quiet time: the thread ends without having drawn.
    if (m_wake.wait_until(lock, m_started + kQuietTime, [this] { return m_stopping; }))
        return;
    do {
        if (m_begun)
            draw();
    } while (!m_wake.wait_for(lock, kRedrawEvery, [this] { return m_stopping; }));
}

void TerminalProgress::draw() {
    const std::uint64_t total = m_total;
    const std::uint64_t counted = m_done;
    // Counts beyond the total are held at it, so 7 of 5 shows as 5 of 5 (100%).
    const std::uint64_t done = total > 0 ? std::min(counted, total) : counted;
    std::string text;
    if (m_unit == Unit::Pictures)
        text = std::to_string(done) + " of " + std::to_string(total) + " pictures";
    else
        text = Mebibytes(done) + (total > 0 ? " of " + Mebibytes(total) : std::string()) + " MiB";
    // Skipped for 0, which would divide by zero. The division rounds down: 2 of 3 is 66%.
    if (total > 0)
        text += " (" + std::to_string(done * 100 / total) + "%)";
    ShowStatus(text);
}

void TerminalProgress::stop() {
    // After a first stop() the thread is no longer joinable, so End() followed by the destructor
    // does the work once.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so the change can't fall between the thread's check and its going
        // to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined before clearing, or a last draw by the thread could bring the line back.
    m_thread.join();
    ClearStatus();
}

// 0 for a missing path, a folder or a pipe, whose size says nothing of the bytes to come.
std::uint64_t RegularFileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? std::uint64_t(status.st_size)
               : 0;
}

} // namespace embedora::cli
