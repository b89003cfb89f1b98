#pragma once

#include "render/RenderChoices.h"

#include <functional>

class Session;

/** One click of "Render": the files named from the pattern, the question when
    some exist already (its text and the free number to offer), and the run
    that renders the master or every stem, adds the video when asked, and sums
    up the outcome in one line for the window's footer.

    The MP3 and picture exports reach the FFmpeg program through `Exports`;
    a run without them refuses MP3 and the video with a message. Message
    thread: the renders block it behind their progress windows. */
class RenderRun
{
public:
    /** The outside encoders. Each may be empty (not available). */
    struct Exports
    {
        using Mp3Result = RenderJob::Ending;
        /** One MP3 of the master (insert -1) or a stem. */
        std::function<Mp3Result (Session&, int insert, const juce::File& mp3, const RenderJob::Options&, juce::String& error)> encodeMp3;
        /** The project's picture under a rendered sound; empty on success,
            "cancelled" when the user cancelled. */
        std::function<juce::String (Session&, const juce::File& sound, double start, double end,
                                    const juce::File& output, RenderChoices::Picture)> muxVideo;
    };

    // --- names -----------------------------------------------------------------------
    /** RenderNames::fileName for the project's name ("Untitled" before it
        is saved): one file name for inside the render folder, whatever the
        pattern or the project's name. */
    static juce::String makeFileName (const juce::String& pattern, const Session&, const juce::String& part,
                                      const juce::String& suffix, juce::Time today = juce::Time::getCurrentTime());
    /** "3 Drums": an insert's number and name. */
    static juce::String stemPart (const Session&, int insert);
    /** The files a run would write, each directly in `folder`. */
    static juce::Array<juce::File> plannedFiles (const RenderChoices&, const Session&, const juce::File& folder,
                                                 const juce::String& suffix, bool videoCanBeMade);
    /** The first n from 2 for which no planned file's "_n" sibling exists
        (Master.L.wav -> Master_2.L.wav); 10000 at most. */
    static int findFreeSuffix (const juce::Array<juce::File>& planned);
    /** The question's message for the existing file names (up to four listed). */
    static juce::String existingFilesMessage (const juce::File& folder, const juce::StringArray& existing, int suffix);

    /** Why no video can be made, empty when it can. */
    static juce::String videoBlockedReason (const RenderChoices&, const Session&, bool ffmpegAvailable);

    // --- the run ---------------------------------------------------------------------
    struct Outcome
    {
        juce::String status;
        bool succeeded = false;     // at least one file, none failed, not cancelled
        int written = 0, failed = 0;
        bool cancelled = false;
        juce::Array<juce::File> files;
    };
    static Outcome run (Session&, const RenderChoices&, const juce::File& folder, const juce::String& suffix,
                        bool videoCanBeMade, const Exports&);
};
