#pragma once

// A Corvane processor for tests: no worker thread (the test runs its passes),
// its rooms and engine folders in a temporary folder, the engine at a mock's
// port; and a host play head the test moves.

#include "plugins/corvane/CorvaneParameters.h"
#include "plugins/corvane/CorvaneProcessor.h"

#include "MockEngine.h"

namespace corvanetest
{
class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        return info;
    }
    bool playing = false;
    juce::int64 position = 0;
};

struct Folders
{
    juce::TemporaryFile root;
    juce::File rooms, engineHome;
    Folders()
    {
        root.getFile().createDirectory();
        rooms = root.getFile().getChildFile ("Rooms");
        engineHome = root.getFile().getChildFile ("TolvaEngine");
        engineHome.createDirectory();
    }
    ~Folders() { root.getFile().deleteRecursively(); }
};

inline CorvaneProcessor::Options optionsFor (const Folders& f, int port, std::function<void (int)> wait = [] (int) {})
{
    CorvaneProcessor::Options o;
    o.enginePort = port;
    o.roomsFolder = f.rooms;
    tolva::EngineLink::Locations l;
    l.home = f.engineHome;
    o.engineLocations = l;
    o.startWorker = false;
    o.wait = std::move (wait);
    return o;
}

inline void setParam (CorvaneProcessor& p, const char* id, float value)
{
    auto* parameter = p.getTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Host blocks of `block` frames from `input` while the play head runs (or
    not), moving its position as a host does. Returns the output. */
inline juce::AudioBuffer<float> play (CorvaneProcessor& p, HostPlayHead& head, const juce::AudioBuffer<float>& input, int block,
                                      bool playing = true)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    head.playing = playing;
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const int n = std::min (block, out.getNumSamples() - start);
        juce::AudioBuffer<float> b (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (b, midi);
        if (playing)
            head.position += n;
    }
    return out;
}

/** Host blocks over the buffer in place, nothing allocated on the way. */
inline void processInPlace (CorvaneProcessor& p, juce::AudioBuffer<float>& buffer, int block)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> b (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        p.processBlock (b, midi);
    }
}

/** Stereo staircase: frame i holds i / 2^20 on the left and its negative on the right. */
inline juce::AudioBuffer<float> staircase (int frames, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) (i + 1) / 1048576.0f * (c == 0 ? 1.0f : -1.0f));
    return b;
}

inline const char* roomData()
{
    return R"({"rt60":[0.41,0.52,null,0.6,0.55,"x",0.33],"rt60_broadband":0.5,"drr_db":4.5,"noise_db":-62.0,)"
           R"("ltas_db":[1,2,3],"confidence":"high","seconds":7.5,"decays_found":12})";
}
} // namespace corvanetest
