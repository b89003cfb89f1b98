#include "engine/util/AudioFileFormatManager.h"
#include "engine/util/AiffFloatFormat.h"
#include "engine/util/RenderWavReader.h"

#include "platform/Mpg123AudioFormat.h"

namespace engine
{

AudioFileFormatManager::AudioFileFormatManager()
{
    platform::registerReadFormats (readFormatManager);

    writeFormatManager.registerFormat (new juce::WavAudioFormat(), true);
    // AIFF keeps 32-bit floats as AIFF-C, which JUCE's writer does not write.
    writeFormatManager.registerFormat (new AiffFloatFormat(), false);
    writeFormatManager.registerFormat (new juce::FlacAudioFormat(), false);
    writeFormatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
}

static juce::AudioFormat* findByName (const juce::AudioFormatManager& m, const juce::String& name)
{
    for (auto* f : m)
        if (f->getFormatName().containsIgnoreCase (name))
            return f;

    return nullptr;
}

juce::AudioFormat* AudioFileFormatManager::getWavFormat() const   { return findByName (writeFormatManager, "WAV"); }

juce::AudioFormat* AudioFileFormatManager::getFormatForWriting (const juce::String& nameOrExt) const
{
    auto ext = nameOrExt.startsWithChar ('.') ? nameOrExt : ("." + nameOrExt.fromLastOccurrenceOf (".", false, false));
    return writeFormatManager.findFormatForFileExtension (ext);
}

std::unique_ptr<juce::AudioFormatReader> AudioFileFormatManager::createReaderFor (const juce::File& f)
{
    return std::unique_ptr<juce::AudioFormatReader> (readFormatManager.createReaderFor (f));
}

std::unique_ptr<juce::AudioFormatReader> AudioFileFormatManager::createReaderForRendering (const juce::File& f)
{
    // The format is chosen as createReaderFor chooses it: the first that takes the
    // file's extension and opens it.
    for (auto* format : readFormatManager)
    {
        if (! format->canHandleFile (f))
            continue;

        const auto name = format->getFormatName();

        // A 16- or 24-bit WAV file reads its samples a long piece at a time
        // straight from the file; anything else it does not take on is opened
        // again below.
        if (name.containsIgnoreCase ("WAV"))
            if (auto in = f.createInputStream())
                if (auto* reader = format->createReaderFor (in.release(), true))
                    if (auto faster = fasterWavReaderFor (std::unique_ptr<juce::AudioFormatReader> (reader)); isFasterWavReader (*faster))
                        return faster;

        if (auto in = f.createInputStream())
        {
            juce::InputStream* stream = in.release();

            if (name.containsIgnoreCase ("WAV") || name.containsIgnoreCase ("AIFF"))
                stream = new juce::BufferedInputStream (stream, 32768, true);

            if (auto* reader = format->createReaderFor (stream, true))
                return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return nullptr;
}

} // namespace engine
