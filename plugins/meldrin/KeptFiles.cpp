/*
 * Builds the names and paths of a region's two WAV files and passes reading and writing on to the
 * shared helpers in plugins/common.
 */
#include "plugins/meldrin/KeptFiles.h"
#include "plugins/common/KeptWav.h"
#include "plugins/common/SafeWav.h"

namespace meldrin::keptfiles
{
juce::File standardFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tolva").getChildFile ("Meldrin");
}

bool isSessionName (const juce::String& s)
{
    return s.length() == 12 && s.containsOnly ("0123456789abcdef");
}

juce::String newSessionName()
{
    // JUCE writes a UUID as 32 hexadecimal digits without dashes, so the first 12, in lower case,
    // pass isSessionName.
    return juce::Uuid().toString().toLowerCase().substring (0, 12);
}

// The name goes into the path as given, so a session from a saved state has to pass isSessionName
// first.
juce::File originalFile (const juce::File& folder, const juce::String& session)
{
    return folder.getChildFile (session + "_original.wav");
}

juce::File restoredFile (const juce::File& folder, const juce::String& session)
{
    return folder.getChildFile (session + "_restored.wav");
}

bool writeWav (const juce::File& file, double sampleRate, int frames,
               const std::function<void (int, int, juce::AudioBuffer<float>&)>& readFrames)
{
    return tolva::writeWavSafely (file, sampleRate, 2, 32, frames, readFrames);
}

std::optional<Audio> readWav (const juce::File& file, double maxSeconds)
{
    return tolva::readKeptWav (file, maxSeconds);
}
} // namespace meldrin::keptfiles
