// Halvex sounds as it did: the reverb mixed, widened and bypassed on the way,
// in each layout it takes, against the prints its processor left before it
// moved onto the kit's processor.

#include "plugins/halvex/HalvexProcessor.h"
#include "tests/plugin_kit/SoundPrint.h"

namespace
{
const std::vector<std::pair<const char*, float>> hall { { "mix", 45.0f }, { "width", 120.0f }, { "output", -1.5f },
                                                         { "decay", 1.8f }, { "predelay", 10.0f } };
const std::vector<std::pair<const char*, float>> plate { { "mode", 2.0f }, { "mix", 60.0f }, { "decay", 3.0f } };

class HalvexSound : public ::testing::TestWithParam<soundprint::Scenario> {};
} // namespace

TEST_P (HalvexSound, MatchesItsPrint)
{
    soundprint::expectPrint<HalvexProcessor> (GetParam(), HALVEX_PRINTS_DIR);
}

INSTANTIATE_TEST_SUITE_P (Layouts, HalvexSound,
                          ::testing::Values (soundprint::Scenario { "stereo", 2, 2, hall },
                                             soundprint::Scenario { "monoToStereo", 1, 2, hall },
                                             soundprint::Scenario { "mono", 1, 1, hall },
                                             soundprint::Scenario { "stereoTo51", 2, 6, hall },
                                             soundprint::Scenario { "monoTo51", 1, 6, hall },
                                             soundprint::Scenario { "surround51", 6, 6, hall },
                                             soundprint::Scenario { "plate", 2, 2, plate }),
                          soundprint::nameOf);
