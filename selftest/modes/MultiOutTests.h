#pragma once

// "--multiout-test <VST3>" and "--kontakt-layout-test <VST3>": an outside
// instrument with several output buses hosted on an instrument channel of a
// new project, its buses routed to mixer inserts, short renders measured for
// level and pitch. Both run on the message thread before any main window and
// print label-form check lines and a closing line.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class Session;
namespace engine { class Engine; }

namespace SelfTest
{
/** The plug-in a test loads: the first description the VST3 format finds in
    the file, added to the known list; nothing (after "FAIL: no plugin in
    <path>") when there is none. */
std::optional<juce::PluginDescription> loadPluginUnderTest (engine::Engine&, const juce::String& path);

/** What a render of the project's first 1.2 s measured: the peak of each
    channel and the pitch of the louder (for one channel, of the first) over
    0.1 .. 1.1 s, by sign changes; zeros when the file cannot be read. */
struct RenderMeasure
{
    float left = 0.0f, right = 0.0f;
    int hz = 0;
};

/** "tolva_kl_<tag>.wav": both peaks, the louder channel's pitch (the left when equal). */
RenderMeasure renderKontaktLayout (Session&, const juce::String& tag);
/** "tolva_mo_<tag>.wav": the first channel's peak (in left) and pitch. */
RenderMeasure renderMultiOut (Session&, const juce::String& tag);

/** Pitch by sign changes over frames [4800, min (length, 52800)): half the
    count of neighbours that change sign; 0 for fewer than 4802 frames. */
int signChangePitch (const float* samples, int length);

bool multiOutTest (engine::Engine&, const juce::String& path);
bool kontaktLayoutTest (engine::Engine&, const juce::String& path);
} // namespace SelfTest
