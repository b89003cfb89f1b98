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

    /** A batch of copies and conversions running behind the scenes: how far
        it is, which job it works on, and a cancel. The title and the names are
        set before the work starts and only read afterwards; the rest is
        atomic. Any thread. */
    class Progress
    {
    public:
        std::atomic<double> fraction { 0.0 };
        std::atomic<bool> cancelled { false };
        /** The job worked on now, from 1; 0 before the first. */
        std::atomic<int> currentJob { 0 };
        /** Set once the work has ended (the result may not be handed over yet). */
        std::atomic<bool> finished { false };
        void cancel() noexcept      { cancelled = true; }

        /** "Bringing in the files" when the batch converts, else "Copying into the project folder". */
        juce::String title;
        /** The destinations' file names, in job order. */
        juce::StringArray destinationNames;

        /** "<job> of <jobs>:  <destination's name>", empty before the first job. */
        juce::String statusText() const;
    };

    /** Shows a window for a batch that went to the background (the main
        window sets it; empty: the batch runs unseen). Message thread. */
    extern std::function<void (std::shared_ptr<Progress>)> showProgress;

    /** The sample rate of the running audio device of the Session's engine
        (44100 without one). Tests may replace it. Message thread. */
    extern std::function<double (Session&)> deviceRate;

    /** Batches of at least this many bytes run on a thread of their own
        (behind the progress window); smaller ones at once on the calling
        thread. Converting costs more per byte than copying. */
    inline constexpr juce::int64 backgroundBytes = 64 * 1024 * 1024;
    inline constexpr juce::int64 backgroundBytesConverting = 16 * 1024 * 1024;
    /** Picks the threshold above by whether the batch converts. */
    inline constexpr juce::int64 automaticThreshold = -1;

    /** Message thread. Brings `files` of `kind` into the project of `session`
        and calls `use` exactly once: at once when the work is small, or
        later on the message thread when a background batch ends (not at all
        when the Session is gone by then). The result says how far a
        background batch is, null when everything was done at once.
        `threshold` is the byte count from which the work goes to the background.

        With "import.convertRate" on (default off), audio and samples whose
        rate differs from the device's by more than 0.5 Hz are converted to
        it: a copy planned in the project's folder becomes "<name> 48k.wav"
        beside where the copy would go, and a file used where it lies gets its
        converted twin "<name>_<key> 48k.wav" in the cache folder's
        "Converted". A converted file made before at the right rate is used
        again; one at another rate is made anew; in the project's folder, one
        that cannot be this file's conversion (another shape) keeps its name
        and this file's becomes "<name> 2 48k.wav". Video is never converted. */
    std::shared_ptr<Progress> bring (Session& session, const juce::Array<juce::File>& files, Kind kind, Use use,
                                     juce::int64 threshold = automaticThreshold);

    /** The rate of the file as a reader of the program's formats opens it; 0
        when none does. Any thread. */
    double readSampleRate (const juce::File&);

    /** " 48k", " 44.1k", " 88.2k": what a converted file's name carries. */
    juce::String rateTag (double rate);

    /** Converts `source` to a WAV at `targetRate` (libsamplerate's best sinc),
        a block of 16384 frames at a time, through "<destination>.part", keeping
        the metadata (a broadcast-wave time reference scaled to keep its time)
        and the depth (32-bit float for float sources, else the source's bits
        within 16..32). `progress` (may be empty) gets source bytes done and
        answers false to cancel. Empty on success, else "Can't read <name>",
        "Can't write <path>", "The sample rate converter didn't start",
        "Sample rate conversion failed" or "Cancelled"; a failure leaves no
        file behind. Any thread; touches no project. */
    juce::String convertSampleRate (const juce::File& source, const juce::File& destination, double targetRate,
                                    const std::function<bool (juce::int64)>& progress);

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
