#pragma once

// What the phases of the VCA check share: the project they start from, the
// renders they hear it by and the mixer values they read. Message thread.

#include "selftest/feature/MixerProbes.h"

#include <juce_core/juce_core.h>

#include <memory>

class Session;
class TolvaStripPlugin;
namespace engine { class Engine; class Plugin; }

namespace FeatureTests::VcaParts
{
/** The tone every phase plays: two channels, 1.5 s, 0.25. */
juce::File toneFile();

/** A project of `inserts` mixer inserts and two lanes with the tone at 0 s
    (lane n into insert n + 1, or only lane 0 when `lanes` is 1), Master at
    0 dB; null when an item could not be added. */
std::unique_ptr<Session> makeProject (engine::Engine&, const juce::File& audio, int inserts, int lanes);

bool near (double a, double b, double tolerance);

/** The first peak of a render of the master (-1) or a stem; -1 when nothing came back. */
float peakOf (Session&, int insert, const juce::String& name);
/** Any reading of a render that failed counts as not silent. */
bool isSilent (float peak);

/** False (after "FAIL: test file") when the tone could not be placed. */
bool groupsPhase (bool& pass, engine::Engine&);
void busAndMixPhases (bool& pass, engine::Engine&);
void sidechainPhase (bool& pass, engine::Engine&);
} // namespace FeatureTests::VcaParts
