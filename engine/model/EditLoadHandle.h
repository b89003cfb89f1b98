#pragma once

// Apart from the loader, so that a caller that only holds a load (the Session
// that opens a project) needs nothing of the Edit.

#include <atomic>

namespace engine
{

class EditLoader;

/** What the caller holds while an Edit loads in the background (EditLoader).
    Dropping it does not stop the load; cancel() does. */
class EditLoadHandle
{
public:
    ~EditLoadHandle();

    /** 0..1, written by the loader thread. */
    float getProgress() const noexcept          { return progress.load(); }
    bool isFinished() const noexcept            { return finished.load(); }
    void cancel() noexcept                      { cancelled = true; }

private:
    friend class EditLoader;
    EditLoadHandle() = default;

    std::atomic<float> progress { 0.0f };
    std::atomic<bool> finished { false }, cancelled { false };
};

} // namespace engine
