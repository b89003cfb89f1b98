#pragma once

// `--vca-test`: VCA groups and the mixer features around them, in four
// projects: the groups themselves (level above 0 dB, trim without moving the
// faders, linked faders, Apply to faders, mute, solo, the mixer's lights and
// dimming, automation, membership, saving); with TOLVA_TEST_EFFECT an effect
// on a VCA and the group bus it makes, and the dry/wet Mix of an inserted
// plug-in (its bypass and removal by clicks, with TOLVA_TEST_LATENCY its
// latency); with TOLVA_TEST_BRUKEL a compressor keyed from another mixer
// track. Ends with "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool vca (engine::Engine&);
} // namespace FeatureTests
