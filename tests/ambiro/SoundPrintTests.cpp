// Ambiro sounds as it did: the room mixed, filtered, equalised and bypassed on
// the way, in each layout and latency it takes, against the prints its
// processor left before it moved onto the kit's processor.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "tests/plugin_kit/SoundPrint.h"

namespace
{
const std::vector<std::pair<const char*, float>> room { { "mix", 50.0f }, { "predelay", 12.0f }, { "width", 120.0f },
                                                         { "output", -1.0f }, { "revlevel", 2.0f }, { "lowcut", 80.0f },
                                                         { "highcut", 12000.0f }, { "m1g", 3.0f } };
std::vector<std::pair<const char*, float>> lowCpu()
{
    auto settings = room;
    settings.push_back ({ "latency", 1.0f });
    return settings;
}

class AmbiroSound : public ::testing::TestWithParam<soundprint::Scenario> {};
} // namespace

TEST_P (AmbiroSound, MatchesItsPrint)
{
    // FFTW times its plans when they are made, so two runs of the same code
    // differ by float rounding already (about 1e-7); 1e-6 is far below
    // anything heard.
    soundprint::expectPrint<AmbiroProcessor> (GetParam(), AMBIRO_PRINTS_DIR);
}

INSTANTIATE_TEST_SUITE_P (Layouts, AmbiroSound,
                          ::testing::Values (soundprint::Scenario { "stereo", 2, 2, room },
                                             soundprint::Scenario { "lowCpu", 2, 2, lowCpu() },
                                             soundprint::Scenario { "monoToStereo", 1, 2, room },
                                             soundprint::Scenario { "mono", 1, 1, room }),
                          soundprint::nameOf);
