#pragma once

namespace embedora {

// Observer of a long operation (style sheet, gallery page, files-list load). The operation calls
// Begin once, Step once per item done, and End once at the end, also when it fails, so a progress
// box or busy caption never stays behind. Operations accept a null observer.
class GenerationProgress {
public:
    virtual ~GenerationProgress() = default;
    virtual void Begin(int total) = 0;
    virtual void Step() = 0;
    virtual void End() = 0;
};

} // namespace embedora
