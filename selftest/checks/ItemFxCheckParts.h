#pragma once

// The phases of the item effects check (ItemFxCheck.h), one source each; they
// share the pass flag only.

#include "session/model/SessionRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class Session;
namespace engine { class Engine; }

namespace FeatureTests::ItemFx
{
/** Sets fields of an item as a test sets up a project (an edit of its own),
    then rebuilds every item, as a change made behind the operations would
    need. */
void setItem (Session&, int item, const std::function<void (SessionRecords::AudioItem&)>& set);
bool near (double value, double expected, double tolerance);

/** 2 s of a 440 Hz tone of 0.3 with 20 clicks at known places, one channel. */
juce::AudioBuffer<float> clickyTone();

/** The detector on buffers: clicks found and repaired, a clean tone and
    plucked notes left alone. */
void declickChecks (bool& pass);
/** The cuts, the de-click switch, another file for an item, outside effects on
    an item, and the project those leave, opened again. */
void itemChecks (bool& pass, engine::Engine&);
/** Channel modes, invert phase and the item volumes. */
void channelChecks (bool& pass, engine::Engine&);
} // namespace FeatureTests::ItemFx
