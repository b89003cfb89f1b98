#pragma once

namespace tolva::dsp
{
/** What every piece of dsp/ is prepared with: the one `prepare (spec)`,
    `reset()`, `process (...)` shape the filters, meters and smoothers share, so
    an owner prepares them all alike from its own prepareToPlay or render setup. */
struct ProcessSpec
{
    double sampleRate = 48000.0;
    int maximumBlockSize = 512;
    int numChannels = 2;
};
} // namespace tolva::dsp
