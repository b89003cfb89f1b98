#pragma once

class Session;

/** A channel rebuild skips a channel whose model has not changed since its
    track was last built. A check of those skips needs to compare the tracks
    with what a rebuild from nothing makes: this makes every Sequencer channel
    of the Session forget what its track was built to, so that the next
    rebuild of each compares its clips with the model again. It touches no
    clip and no model (no edit, no undo step). Message thread. */
namespace SessionRebuildCache
{
    void forgetBuiltChannels (Session&);
}
