// Tempo and time signature of the project's first tempo point, and the
// conversions through the Edit's tempo map.

#include "session/ops/SessionTempo.h"
#include "session/Session.h"

void SessionTempo::setTempo (double bpm)
{
    auto& tempo = session.getEdit().tempoSequence;
    const auto oldBpm = tempo.getTempo (0).bpm;
    auto& undo = session.getUndo();

    if (! undo.isSuspended() && ! juce::approximatelyEqual (bpm, oldBpm))
        session.takeUndoSnapshot ("tempo");

    const auto newBpm = juce::jlimit (engine::TempoSequence::minBPM, engine::TempoSequence::maxBPM, bpm);
    tempo.setTempoBpm (0, newBpm);

    // Items that follow the tempo keep their place in the music.
    if (! undo.isSuspended() && oldBpm > 0.0)
    {
        const auto ratio = oldBpm / newBpm;
        bool anyChanged = false;
        for (auto& item : session.getModel().audioItems)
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
            session.getItems().rebuildAllAudioItems();
    }

    session.getChannels().refreshAllChannels();
    // Automation clips stay on their beats, so their points move in seconds.
    session.getAutomation().rebuildAutomationCurves();
}

void SessionTempo::setTimeSignature (int numerator, int denominator)
{
    numerator = juce::jlimit (1, 32, numerator);
    if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
        denominator = 4;

    session.takeUndoSnapshot ("timesig");
    session.getEdit().tempoSequence.setTimeSig (0, numerator, denominator);
    session.getModel().beatsPerBar = numerator * 4.0 / denominator;
    session.setModified (true);
    session.getChannels().refreshAllChannels();
    session.getAutomation().rebuildAutomationCurves();
}

juce::String SessionTempo::getTimeSignatureText() const
{
    const auto sig = session.getEdit().tempoSequence.getTimeSig (0);
    return juce::String (sig.numerator) + "/" + juce::String (sig.denominator);
}

double SessionTempo::beatsToTime (double beats) const     { return session.getEdit().tempoSequence.toTime (beats); }
double SessionTempo::timeToBeats (double seconds) const   { return session.getEdit().tempoSequence.toBeats (seconds); }
double SessionTempo::getBpm() const                       { return session.getEdit().tempoSequence.getTempo (0).bpm; }
double SessionTempo::getBpmAt (double beats) const        { return session.getEdit().tempoSequence.getBpmAtTime (beatsToTime (beats)); }
