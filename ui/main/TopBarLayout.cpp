#include "ui/main/TopBarLayout.h"

#include <algorithm>

namespace TopBarLayout
{
namespace
{
// Takes up to `amount` from the left of `area` (never more than it holds).
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft (std::min (amount, area.getWidth()));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromRight (std::min (amount, area.getWidth()));
}

// A fixed-size control centred in what was taken for it.
juce::Rectangle<int> centred (juce::Rectangle<int> slot, int w, int h)
{
    return slot.withSizeKeepingCentre (std::min (w, slot.getWidth()), h);
}
} // namespace

Areas compute (int width, int height, int logoWidth)
{
    Areas a;
    const int H = height;
    const int L = logoWidth + 6;

    auto work = juce::Rectangle<int> (0, 0, width, height).reduced (16, 0);
    if (work.getWidth() < 0)
        work.setWidth (0);

    // Left block.
    auto left = takeLeft (work, 156 + L);
    a.menu = centred (takeLeft (left, 44), 44, 44);
    takeLeft (left, 10);
    a.logo = takeLeft (left, L);
    takeLeft (left, 2);
    a.masterVolume = centred (takeLeft (left, 40), 38, 38);
    takeLeft (left, 4);
    auto meter = [&] (int w) { auto slot = takeLeft (left, w); return slot.withY ((H - 34) / 2).withHeight (34); };
    a.masterMeter = meter (6);
    takeLeft (left, 3);
    a.inputMeter = meter (6);
    takeLeft (left, 3);
    a.midiMeter = meter (6);
    takeLeft (left, 4);
    a.engineLight = meter (20);

    // Right block, from its right end.
    auto right = takeRight (work, 383);
    a.cpuRam = takeRight (right, 165).withY ((H - 42) / 2).withHeight (42);
    takeRight (right, 16);
    juce::Rectangle<int>* buttons[] = { &a.video, &a.mixer, &a.pianoRoll, &a.sequencer, &a.browser };
    for (int i = 0; i < 5; ++i)
    {
        if (i > 0)
            takeRight (right, 8);
        *buttons[i] = takeRight (right, 34).withY ((H - 34) / 2).withHeight (34);
    }

    // The middle group, centred in what is left between the blocks.
    const int E = work.getX(), C = work.getWidth();
    const int D = std::clamp (C - 686, 110, 170);
    const int F = D + 654;
    const int x0 = std::max (E + 16, std::min (E + C - F - 16, E + (C - F) / 2));
    const int row = (H - 44) / 2;

    a.time = { x0, row, 150, 44 };
    a.transport = { x0 + 166, row, 232, 44 };
    a.playMode = { x0 + 171, row + 5, 56, 34 };
    a.play = { x0 + 231, row + 5, 42, 34 };
    a.stop = { x0 + 277, row + 5, 34, 34 };
    a.record = { x0 + 315, row + 5, 34, 34 };
    a.loop = { x0 + 353, row + 5, 34, 34 };
    a.metronome = { x0 + 414, (H - 30) / 2, 30, 30 };
    a.precount = { x0 + 452, (H - 30) / 2, 30, 30 };
    a.tempo = { x0 + 490, row, 84, 44 };
    a.tempoBox = { x0 + 496, row + 18, 72, 24 };
    a.timeSignature = { x0 + 582, row, 64, 44 };
    a.sequence = { x0 + 654, row, D, 44 };
    a.sequenceBox = { x0 + 656, row + 6, 30, 32 };
    return a;
}
} // namespace TopBarLayout
