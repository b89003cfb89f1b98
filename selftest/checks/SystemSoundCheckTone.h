#pragma once

// The test tone the system-sound check records, played into the sound
// server's default output by a playback stream of this process. It is what
// TOLVA_FAKE_SYSTEM_SOUND asks for: a 440 Hz sine of 0.5 on two channels at
// 48000 Hz whose stretch TOLVA_FAKE_SYSTEM_GAP ("start:length", seconds from
// the tone's start) is silent. The whole tone goes to the server at once when
// it begins, so a busy machine cannot starve it and the gap stays where it was
// put; the server plays it at its own pace. The client library is loaded at
// run time, as the recorder loads it, so the program needs no sound server.

#include <juce_core/juce_core.h>

#include <memory>

namespace FeatureTests
{
class SystemSoundTone
{
public:
    SystemSoundTone (double gapStartSeconds, double gapLengthSeconds, double seconds);
    ~SystemSoundTone();

    /** Opens the playback stream (silent until begin()); empty when it is open,
        else why not. Waits at most `timeoutMs`. */
    juce::String open (int timeoutMs);
    /** Hands the whole tone to the server; it plays from now. */
    void begin();
    /** Ends the stream (what is left unplayed is dropped). */
    void stop();

    /** "start:length" in seconds; false (and nothing set) when the text is not that. */
    static bool parseGap (const juce::String&, double& start, double& length);

private:
    class Stream;
    std::unique_ptr<Stream> stream;
};
} // namespace FeatureTests
