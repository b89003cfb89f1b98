#pragma once

// The reverb's convolution: the family's partitioned convolver in the two
// layouts the latency switch chooses between. "Zero" plays the first taps in
// the call they arrive in; "Low CPU" gathers blocks of 512 and transforms once
// a block, 512 samples late. Both cut the tail into the same partitions, so one
// set of tail spectra serves both.

#include "plugins/common/PartitionedConvolver.h"

#include <memory>
#include <utility>
#include <vector>

namespace ambiro
{
class Convolver : public tolva::PartitionedConvolver
{
public:
    using tolva::PartitionedConvolver::PartitionedConvolver;

    static constexpr Layout zeroLatency { 128, 32, false };
    static constexpr Layout lowCpu { 512, 8, true };

    /** Both layouts the processor uses, for one set of paths, sharing the
        tail's spectra. Any thread but the audio thread. */
    static std::pair<std::unique_ptr<Convolver>, std::unique_ptr<Convolver>> makeBoth (const std::vector<Path>& paths)
    {
        static_assert (zeroLatency.headSize * zeroLatency.headPartitions == lowCpu.headSize * lowCpu.headPartitions,
                       "both layouts share their tail partitions");
        auto first = std::make_unique<Convolver> (zeroLatency, paths);
        auto second = std::make_unique<Convolver> (lowCpu, paths, first->tailSpectra());
        return { std::move (first), std::move (second) };
    }
};
} // namespace ambiro
