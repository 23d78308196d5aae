#pragma once

#include "core/sheet/generation_progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace embedora::cli {

// A one-line indicator of a run on standard error: pictures or bytes done of the total. Shown
// only where standard error is a terminal and once the run has taken more than a second, kept
// up to date by a thread of its own (a single large picture holds no step back), and cleared
// at the end, so what is left on the terminal is what the run printed.
class TerminalProgress final : public GenerationProgress {
public:
    enum class Unit { Pictures, Bytes };
    using Clock = std::chrono::steady_clock;

    // started: when the run began; the indicator waits for a second after it.
    explicit TerminalProgress(Unit unit, Clock::time_point started = ProcessStart());
    ~TerminalProgress() override;
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void Begin(int total) override;
    void Step() override;
    void End() override;

    // For bytes: the total (0 when unknown) and what was done since the last call.
    void begin(std::uint64_t total);
    void advance(std::uint64_t done);

    // When the program started, the start of a run that is not a watch's.
    [[nodiscard]] static Clock::time_point ProcessStart();

private:
    void tick();
    void draw();
    void stop();

    Unit m_unit;
    Clock::time_point m_started;
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<bool> m_begun{false}; // no total to show before
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

// The size of a regular file, 0 for anything else (a pipe, a device, a file not there).
[[nodiscard]] std::uint64_t RegularFileSize(const std::string& path);

} // namespace embedora::cli
