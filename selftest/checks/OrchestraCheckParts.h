#pragma once

// The two halves of the orchestra check: the sound of a plug-in that sits on
// no track, then channels of the same Session and the window.

#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"
#include "selftest/feature/InstrumentDrivers.h"

class Session;
namespace engine { class Engine; }

namespace FeatureTests::orchestraCheck
{
using P = TolvaOrchestraPlugin::ParameterIndex;
constexpr double rate = 48000.0;

inline bool within (double a, double b, double distance)  { return std::abs (a - b) < distance; }
inline juce::String one (double v)                          { return juce::String (v, 1); }

/** Section 0..4, its articulation limited to the section's. */
inline int sectionOf (const TolvaOrchestraPlugin& p)       { return juce::roundToInt (p.getParameterValue (P::sectionIndex)); }

void soundChecks (bool& pass, TolvaOrchestraPlugin&, InstrumentRig&);
void channelChecks (bool& pass, engine::Engine&, Session&);
void renderCheck (bool& pass, engine::Engine&);
void windowChecks (bool& pass, Session&);
} // namespace FeatureTests::orchestraCheck
