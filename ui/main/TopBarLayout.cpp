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

// How hard the bar is squeezed: each step gives up a little more room, in the
// order a user misses it least. The sequence's name shrinks first, then the
// gaps close, the CPU / RAM readout narrows, goes, and last the lettering goes.
struct Squeeze
{
    int sequenceMin = 110;   // the sequence box's least width
    int gapShift = 0;        // gaps of the middle group are halved (1) or not (0)
    int margin = 16;         // between the blocks, and before the readout
    int readout = 165;       // width of the CPU / RAM readout; 0 hides it
    bool logo = true;        // the lettering is shown
};

Squeeze squeezeAt (int step)
{
    Squeeze s;
    if (step >= 1) s.sequenceMin = 70;
    if (step >= 2) { s.gapShift = 1; s.margin = 8; }
    if (step >= 3) s.readout = 100;
    if (step >= 4) s.readout = 0;
    if (step >= 5) s.logo = false;
    return s;
}
constexpr int lastStep = 5;

// The middle group's pieces: left to right, each with its natural gap before it.
constexpr int timeW = 150, transportW = 232, metronomeW = 30, precountW = 30, tempoW = 84, signatureW = 64;
constexpr int gapsBefore[] = { 16, 16, 8, 8, 8, 8 }; // before transport .. sequence

int middleFixedWidth (const Squeeze& s)
{
    int w = timeW + transportW + metronomeW + precountW + tempoW + signatureW;
    for (auto g : gapsBefore)
        w += g >> s.gapShift;
    return w;
}

struct Laid
{
    Areas areas;
    bool fits = false;
};

Laid layOut (int width, int height, int logoWidth, const Squeeze& s)
{
    Areas a;
    const int H = height;
    const int L = s.logo ? logoWidth + 6 : 0;

    auto work = juce::Rectangle<int> (0, 0, width, height).reduced (16, 0);
    if (work.getWidth() < 0)
        work.setWidth (0);

    // Left block.
    auto left = takeLeft (work, 156 + L - (s.logo ? 0 : 12));
    a.menu = centred (takeLeft (left, 44), 44, 44);
    takeLeft (left, s.logo ? 10 : 0);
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
    auto right = takeRight (work, 202 + (s.readout > 0 ? s.readout + s.margin : 0));
    a.cpuRam = takeRight (right, s.readout).withY ((H - 42) / 2).withHeight (s.readout > 0 ? 42 : 0);
    if (s.readout > 0)
        takeRight (right, s.margin);
    juce::Rectangle<int>* buttons[] = { &a.video, &a.mixer, &a.pianoRoll, &a.sequencer, &a.browser };
    for (int i = 0; i < 5; ++i)
    {
        if (i > 0)
            takeRight (right, 8);
        *buttons[i] = takeRight (right, 34).withY ((H - 34) / 2).withHeight (34);
    }

    // The middle group, centred in what is left between the blocks; the
    // sequence box takes what room there is between its least width and 170.
    const int E = work.getX(), C = work.getWidth();
    const int fixed = middleFixedWidth (s);
    const int D = std::clamp (C - fixed - 2 * s.margin, s.sequenceMin, 170);
    const int F = fixed + D;
    const int x0 = std::max (E + s.margin, std::min (E + C - F - s.margin, E + (C - F) / 2));
    const int row = (H - 44) / 2;

    int x = x0;
    auto next = [&x, &s] (int index, int w)
    {
        if (index > 0)
            x += gapsBefore[index - 1] >> s.gapShift;
        const int at = x;
        x += w;
        return at;
    };

    const int time = next (0, timeW);
    const int transport = next (1, transportW);
    const int metronome = next (2, metronomeW);
    const int precount = next (3, precountW);
    const int tempo = next (4, tempoW);
    const int signature = next (5, signatureW);
    const int sequence = next (6, D);

    a.time = { time, row, timeW, 44 };
    a.transport = { transport, row, transportW, 44 };
    a.playMode = { transport + 5, row + 5, 56, 34 };
    a.play = { transport + 65, row + 5, 42, 34 };
    a.stop = { transport + 111, row + 5, 34, 34 };
    a.record = { transport + 149, row + 5, 34, 34 };
    a.loop = { transport + 187, row + 5, 34, 34 };
    a.metronome = { metronome, (H - 30) / 2, 30, 30 };
    a.precount = { precount, (H - 30) / 2, 30, 30 };
    a.tempo = { tempo, row, tempoW, 44 };
    a.tempoBox = { tempo + 6, row + 18, 72, 24 };
    a.timeSignature = { signature, row, signatureW, 44 };
    a.sequence = { sequence, row, D, 44 };
    a.sequenceBox = { sequence + 2, row + 6, 30, 32 };

    return { a, x0 + F + s.margin <= E + C };
}
} // namespace

Areas compute (int width, int height, int logoWidth)
{
    for (int step = 0; step < lastStep; ++step)
    {
        const auto laid = layOut (width, height, logoWidth, squeezeAt (step));
        if (laid.fits)
            return laid.areas;
    }
    return layOut (width, height, logoWidth, squeezeAt (lastStep)).areas;
}
} // namespace TopBarLayout
