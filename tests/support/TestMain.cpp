// Every test executable starts here: JUCE's message manager and desktop must
// exist before any test touches components, timers or plug-in hosting.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>

int main (int argc, char** argv)
{
    // The engine's device manager offers no JACK type unless a test asks for it
    // (TOLVA_AUDIO_NO_JACK=0 in the test, or in the environment of the run):
    // scanning JACK joins the metadata database every JACK server remakes as it
    // starts, and other tests start servers at any moment; a client that maps
    // it then dies of SIGBUS. Programs the tests start inherit the setting.
    setenv ("TOLVA_AUDIO_NO_JACK", "1", 0);
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
