#pragma once

#include "engine/model/Edit.h"

namespace engine
{

/** Builds an Edit from its tree on a background thread, so the message thread can
    keep drawing while a project opens. */
class EditLoader
{
public:
    /** What the caller holds while the load runs. Dropping it does not stop the
        load; cancel() does. */
    class Handle
    {
    public:
        ~Handle();

        /** 0..1, written by the loader thread. */
        float getProgress() const noexcept          { return progress.load(); }
        bool isFinished() const noexcept            { return finished.load(); }
        void cancel() noexcept                      { cancelled = true; }

    private:
        friend class EditLoader;
        Handle() = default;

        std::atomic<float> progress { 0.0f };
        std::atomic<bool> finished { false }, cancelled { false };
    };

    /** Starts the load. The completion is called once, on the loader thread, with the
        Edit or null (cancelled or failed). */
    static std::shared_ptr<Handle> loadEdit (Edit::Options, std::function<void (std::unique_ptr<Edit>)> completion);
};

} // namespace engine
