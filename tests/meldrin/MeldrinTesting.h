#pragma once

// A Meldrin processor for tests: no worker thread (the test runs its passes),
// its kept files and engine folders in a temporary folder, the engine at a
// mock's port; a host play head the test moves; and blocks played through it.

#include "plugins/meldrin/MeldrinParameters.h"
#include "plugins/meldrin/MeldrinProcessor.h"

#include "MockEngine.h"

#include <functional>

namespace meldrintest
{
class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        if (hasSampleTime)
            info.setTimeInSamples (position);
        return info;
    }
    bool playing = false, hasSampleTime = true;
    juce::int64 position = 0;
};

struct Folders
{
    juce::TemporaryFile root;
    juce::File kept, engineHome;
    Folders()
    {
        root.getFile().createDirectory();
        kept = root.getFile().getChildFile ("Kept").getChildFile ("Meldrin");
        engineHome = root.getFile().getChildFile ("TolvaEngine");
        engineHome.createDirectory();
    }
    ~Folders() { root.getFile().deleteRecursively(); }
};

inline MeldrinProcessor::Options optionsFor (const Folders& f, int port, std::function<void (int)> wait = [] (int) {})
{
    MeldrinProcessor::Options o;
    o.enginePort = port;
    o.keptFolder = f.kept;
    tolva::EngineLink::Locations l;
    l.home = f.engineHome;
    o.engineLocations = l;
    o.startWorker = false;
    o.wait = std::move (wait);
    return o;
}

inline void setParam (MeldrinProcessor& p, const char* id, float value)
{
    auto* parameter = p.getTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Host blocks of `block` frames over `audio` in place while the play head
    runs (or not), moving its position as a host does. `between` runs after
    each block (a worker pass, say). */
inline void playInPlace (MeldrinProcessor& p, HostPlayHead& head, juce::AudioBuffer<float>& audio, int block, bool playing = true,
                         const std::function<void()>& between = {})
{
    juce::MidiBuffer midi;
    head.playing = playing;
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int n = std::min (block, audio.getNumSamples() - start);
        juce::AudioBuffer<float> b (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock (b, midi);
        if (playing)
            head.position += n;
        if (between)
            between();
    }
}

inline juce::AudioBuffer<float> play (MeldrinProcessor& p, HostPlayHead& head, const juce::AudioBuffer<float>& input, int block,
                                      bool playing = true)
{
    juce::AudioBuffer<float> out (input);
    playInPlace (p, head, out, block, playing);
    return out;
}

/** Stops the host with one block of silence. */
inline void stopHost (MeldrinProcessor& p, HostPlayHead& head, int channels = 2)
{
    juce::AudioBuffer<float> quiet (channels, 256);
    quiet.clear();
    playInPlace (p, head, quiet, 256, false);
}

/** Frames of the region as the processor holds them. */
inline juce::AudioBuffer<float> heldRegion (const MeldrinProcessor& p, bool restoredAudio)
{
    juce::AudioBuffer<float> out (2, p.getRegionLength());
    out.clear();
    p.readRegion ([&] (const tolva::CaptureStore& original, const juce::AudioBuffer<float>& restoredBuffer) {
        if (! restoredAudio)
            original.copyTo (out, 0, out.getNumSamples());
        else
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, 0, restoredBuffer, c, 0, juce::jmin (out.getNumSamples(), restoredBuffer.getNumSamples()));
    });
    return out;
}
} // namespace meldrintest
