// Kelvor sounds as it did: shifted, mixed and bypassed on the way, in each
// layout it takes, against the prints its processor left before it moved onto
// the kit's processor.

#include "plugins/kelvor/KelvorProcessor.h"
#include "tests/plugin_kit/SoundPrint.h"

namespace
{
const std::vector<std::pair<const char*, float>> shifted { { "pitch", 5.0f }, { "formant", 2.0f }, { "mix", 80.0f },
                                                            { "output", -2.0f }, { "spread", 12.0f } };

class KelvorSound : public ::testing::TestWithParam<soundprint::Scenario> {};
} // namespace

TEST_P (KelvorSound, MatchesItsPrint)
{
    soundprint::expectPrint<KelvorProcessor> (GetParam(), KELVOR_PRINTS_DIR);
}

INSTANTIATE_TEST_SUITE_P (Layouts, KelvorSound,
                          ::testing::Values (soundprint::Scenario { "stereo", 2, 2, shifted },
                                             soundprint::Scenario { "monoToStereo", 1, 2, shifted },
                                             soundprint::Scenario { "mono", 1, 1, shifted },
                                             soundprint::Scenario { "lowLatencyBass", 2, 2,
                                                                    { { "pitch", -7.0f }, { "quality", 0.0f }, { "srcMusic", 2.0f },
                                                                      { "mix", 100.0f } } }),
                          soundprint::nameOf);
