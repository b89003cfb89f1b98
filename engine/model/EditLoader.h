#pragma once

#include "engine/model/Edit.h"
#include "engine/model/EditLoadHandle.h"

namespace engine
{

/** Builds an Edit from its tree on a background thread, so the message thread can
    keep drawing while a project opens. */
class EditLoader
{
public:
    /** What the caller holds while the load runs (EditLoadHandle.h). */
    using Handle = EditLoadHandle;

    /** Starts the load. The completion is called once, on the loader thread, with the
        Edit or null (cancelled or failed). */
    static std::shared_ptr<Handle> loadEdit (Edit::Options, std::function<void (std::unique_ptr<Edit>)> completion);
};

} // namespace engine
