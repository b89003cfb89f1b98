#pragma once

// What the lane, marker and tempo tests share: an items Session with a still
// clock for the undo history (so that merging never depends on how fast the
// machine runs) and a few readers of its records.

#include "tests/session/ops/ItemsTestSession.h"

class ArrangeTest : public ItemsTest
{
protected:
    juce::uint32 now = 1000000;

    std::unique_ptr<Session> newArrangeSession()
    {
        auto s = newItemsSession();
        s->getUndo().setClock ([this] { return now; });
        s->clearUndoHistory();
        s->setModified (false);
        return s;
    }

    static int undoSteps (const Session& s) { return (int) s.getUndo().getUndoEntries().size(); }

    /** A Hann-shaped click centred `at` seconds into a stereo file of `seconds`. */
    juce::File writeClick (const juce::String& name, double seconds, double at)
    {
        juce::AudioBuffer<float> click (2, (int) std::llround (seconds * rate));
        click.clear();
        const auto centre = (int) std::llround (at * rate);
        for (int k = -32; k <= 32; ++k)
            for (int ch = 0; ch < 2; ++ch)
                click.setSample (ch, centre + k, 0.9f * (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * k / 33.0)));
        return writeWav (name, click);
    }

    /** The sample of the loudest value on a channel. */
    static int peakIndex (const juce::AudioBuffer<float>& b, int channel)
    {
        int best = 0;
        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
                best = i;
        return best;
    }
};
