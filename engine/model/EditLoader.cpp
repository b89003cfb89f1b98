/*
 * Builds an Edit on a detached thread and passes it to a completion callback, while the caller
 * follows progress and may cancel through a shared handle. The handle's flag is joined with the
 * stop function already in the options, so either one ends the load.
 */
#include "engine/model/EditLoader.h"
#include "platform/DetachedThread.h"

namespace engine
{

EditLoadHandle::~EditLoadHandle() = default;

std::shared_ptr<EditLoader::Handle> EditLoader::loadEdit (Edit::Options options,
                                                          std::function<void (std::unique_ptr<Edit>)> completion)
{
    std::shared_ptr<Handle> handle (new Handle());

    // The thread keeps the handle (and so the progress value) alive until it ends,
    // whether or not the caller still holds it.
    auto started = platform::launchDetached ([handle, options, completion = std::move (completion)]() mutable
    {
        options.loadProgress = &handle->progress;
        auto previousStop = options.shouldStopLoading;
        options.shouldStopLoading = [handle, previousStop]
        {
            return handle->cancelled.load() || (previousStop && previousStop());
        };

        std::unique_ptr<Edit> edit;

        if (! options.shouldStopLoading())
            edit = Edit::createEdit (options);

        // Asked again because a cancel during createEdit may come too late to stop it; the
        // finished Edit is then dropped and the completion gets null.
        if (options.shouldStopLoading())
            edit.reset();

        handle->progress = 1.0f;
        handle->finished = true;

        if (completion)
            completion (std::move (edit));
    });

    // With no thread, the completion runs here on the caller's thread, before loadEdit has
    // returned the handle.
    if (! started)
    {
        handle->finished = true;

        if (completion)
            completion ({});
    }

    return handle;
}

} // namespace engine
