#pragma once

// `--systemsound-test`: recording the computer's own sound on a lane through
// the sound server's path built for recording: choosing it as the lane's
// input, arming without a sound-card input, the live level, the finished take
// where recording started and as long as the transport ran, a gap in the sound
// kept as silence in time, the lane's source and the take saved with the
// project, a sound-card input clearing the source, and no take with audio
// recording switched off. With TOLVA_FAKE_SYSTEM_SOUND set the check plays its
// test tone into the server's default output itself (TOLVA_FAKE_SYSTEM_GAP
// "start:length" silent); without a sound server it prints how to run it and
// fails. No closing line. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool systemSound (engine::Engine&);
} // namespace FeatureTests
