#pragma once

// A Sarolin processor for tests: no thread of its own (the test runs its
// passes, and its waits call the test back), kept files and engine folders in a
// temporary folder, the engine at a mock's port; a host play head the test
// moves; and the host blocks it plays.

#include "plugins/sarolin/SarolinParameters.h"
#include "plugins/sarolin/SarolinProcessor.h"

#include "MockEngine.h"

namespace sarolintest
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
    juce::File kept, engineHome;
    Folders()
    {
        root.getFile().createDirectory();
        kept = root.getFile().getChildFile ("a").getChildFile ("Sarolin");
        engineHome = root.getFile().getChildFile ("TolvaEngine");
        engineHome.createDirectory();
    }
    ~Folders() { root.getFile().deleteRecursively(); }
};

inline SarolinProcessor::Options optionsFor (const Folders& f, int port, std::function<void (int)> wait)
{
    SarolinProcessor::Options o;
    o.enginePort = port;
    o.keptFolder = f.kept;
    tolva::EngineLink::Locations l;
    l.home = f.engineHome;
    o.engineLocations = l;
    o.startWorker = false;
    o.wait = std::move (wait);
    return o;
}

inline void setParam (SarolinProcessor& p, const char* id, float value)
{
    auto* parameter = p.getTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Host blocks of `block` frames over `audio` in place while the play head
    runs (or not), moving its position as a host does. */
inline void play (SarolinProcessor& p, HostPlayHead& head, juce::AudioBuffer<float>& audio, int block, bool playing = true)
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
    }
}

/** The voices list of a service that holds one trained voice. */
inline juce::String oneTrainedVoice (const juce::String& name = "Lead")
{
    return R"({"voices":[{"name":")" + name + R"(","ready":true,"minutes":7.5,"epochs":300,"trained":"today","snapshots":[100,200]}]})";
}

/** The lag in [-maxLag, maxLag] at which `b` best matches `a` (b[i + lag] ~ a[i]). */
inline int crossCorrelationPeak (const float* a, const float* b, int n, int maxLag)
{
    int best = 0;
    double bestValue = -1.0e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            if (i + lag >= 0 && i + lag < n)
                sum += (double) a[i] * b[i + lag];
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}
} // namespace sarolintest
