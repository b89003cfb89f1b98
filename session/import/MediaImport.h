#pragma once

#include "session/import/MediaPlacement.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

class Session;

/** The one way media files enter a project: every import, drop and
    replacement hands its files to `bring`, which decides where the project
    uses each from (where it lies, or a copy in the project's own folder under
    a name nothing else has), refuses what the project could not play, makes
    the copies, and gives the caller the files to use inside one edit of the
    Session, so that what the caller adds with them is one undo step with one
    change message. */
namespace MediaImport
{
    using Kind = MediaPlacement::Kind;

    /** What `bring` gives its caller. */
    struct Brought
    {
        /** One per input, in input order: the file to use, or no file
            (`juce::File()`) for an input that was refused. A copy that failed
            falls back to the input where it lies. */
        juce::Array<juce::File> files;
        /** One sentence per refused input or failed copy, for the caller to show. */
        juce::StringArray problems;

        /** The files to use, in input order, refused ones left out. */
        juce::Array<juce::File> usable() const;
    };

    /** Message thread. Runs inside an edit of the Session when anything is
        usable; outside any edit (and so with no undo step) when nothing is. */
    using Use = std::function<void (const Brought&)>;

    /** A copy running behind the scenes: how far it is, and a cancel. Any thread. */
    class Progress
    {
    public:
        std::atomic<double> fraction { 0.0 };
        std::atomic<bool> cancelled { false };
        void cancel() noexcept      { cancelled = true; }
    };

    /** Batches of at least this many bytes to copy run on a thread of their
        own; smaller ones at once on the calling thread. */
    inline constexpr juce::int64 backgroundBytes = 64 * 1024 * 1024;

    /** Message thread. Brings `files` of `kind` into the project of `session`
        and calls `use` exactly once: at once when the copies are small, or
        later on the message thread when a background copy ends (not at all
        when the Session is gone by then). The result says how far a
        background copy is, null when everything was done at once.
        `threshold` is the byte count from which copies go to the background. */
    std::shared_ptr<Progress> bring (Session& session, const juce::Array<juce::File>& files, Kind kind, Use use,
                                     juce::int64 threshold = backgroundBytes);

    /** Whether the project can play `file` as `kind`: for audio and samples a
        file a reader opens with a length; video is left to its own reader. */
    bool isUsable (Session&, const juce::File& file, Kind kind);

    /** Copies `source` to `destination` through "<destination>.part" in 1 MiB
        blocks, then renames it, so that a copy cut short never looks whole.
        `progress` (may be empty) gets each block's byte count and answers
        false to cancel. Empty on success, else "Cancelled" or "Could not copy
        <source> to <destination's folder>". Any thread; touches no project. */
    juce::String copyFileThroughPart (const juce::File& source, const juce::File& destination,
                                      const std::function<bool (juce::int64)>& progress);
}
