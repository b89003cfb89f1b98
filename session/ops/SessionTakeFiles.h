#pragma once

#include <juce_core/juce_core.h>

class Session;

/** What is done to a recorded take's WAV file once it is on the timeline:
    one input channel of a two-channel take split into a mono file beside it,
    and the take's place stamped into the Broadcast Wave time reference of
    its "bext" chunk, so that other programs place it where it was recorded.

    The RIFF structure is never written here: the mono file is written by the
    JUCE WAV writer (through "<file>.saving", renamed when whole), and the
    stamp patches eight bytes of an existing file in place, changing neither
    its length nor any other byte. Failures are silent: an unreadable take is
    not split and a take without a usable "bext" chunk is left unstamped.
    Message thread. */
class SessionTakeFiles
{
public:
    explicit SessionTakeFiles (Session& s) : session (s) {}

    /** The mono file of one channel (0 left, anything else right, limited to
        the channels the source has) beside the source, named after it with
        " L" or " R" and ".wav"; the source itself when it has one channel; an
        empty file when it cannot be read or written. A file that already has
        the name is never replaced: a free name is taken ("<take> L (2).wav").
        The mono file keeps the source's rate, its bits per sample (at least
        16), floating point when the source holds it, and its metadata (the
        "bext" description is written again). */
    static juce::File extractChannelFile (const juce::File& source, int channel);

    /** Stamps the take with the timeline time of its first sample: with the
        setting "record.bwfStamp" 0 (the default) the project's start
        timecode plus the position, otherwise the position alone; times
        below 0 stamp 0. Nothing happens to a file that cannot be read. */
    void stampTakeTime (const juce::File&, double timelineSeconds) const;

    /** Writes the sample count into the time reference of the file's "bext"
        chunk (data offsets 338 and 342, low word first). False, and the file
        untouched, when it is no RIFF or RF64 WAVE file, has no "bext" chunk of
        at least 346 bytes before its end (in RF64 before the "data" chunk, whose
        32-bit size is not its length), or cannot be written. */
    static bool writeBwfTimeReference (const juce::File&, juce::uint64 samples);

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE (SessionTakeFiles)
};
