// Tempo and time signature of the project's first tempo point.

#include "session/Session.h"

void Session::setTempo (double bpm)
{
    auto& tempo = edit->tempoSequence;
    const auto oldBpm = tempo.getTempo (0).bpm;

    if (! getUndo().isSuspended() && ! juce::approximatelyEqual (bpm, oldBpm))
        takeUndoSnapshot ("tempo");

    const auto newBpm = juce::jlimit (engine::TempoSequence::minBPM, engine::TempoSequence::maxBPM, bpm);
    tempo.setTempoBpm (0, newBpm);

    // Items that follow the tempo keep their place in the music.
    if (! getUndo().isSuspended() && oldBpm > 0.0)
    {
        const auto ratio = oldBpm / newBpm;
        bool anyChanged = false;
        for (auto& item : audioItems)
        {
            if (! item.followTempo || ratio == 1.0)
                continue;
            item.start *= ratio;
            item.length *= ratio;
            item.fadeIn *= ratio;
            item.fadeOut *= ratio;
            item.speed = juce::jlimit (0.05, 20.0, item.speed / ratio);
            anyChanged = true;
        }
        if (anyChanged)
            rebuildAllAudioItems();
    }

    refreshAllChannels();
}

void Session::setTimeSignature (int numerator, int denominator)
{
    numerator = juce::jlimit (1, 32, numerator);
    if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
        denominator = 4;

    takeUndoSnapshot ("timesig");
    edit->tempoSequence.setTimeSig (0, numerator, denominator);
    beatsPerBar = numerator * 4.0 / denominator;
    modified = true;
    refreshAllChannels();
    rebuildAutomationCurves();
}

juce::String Session::getTimeSignatureText() const
{
    const auto sig = edit->tempoSequence.getTimeSig (0);
    return juce::String (sig.numerator) + "/" + juce::String (sig.denominator);
}
