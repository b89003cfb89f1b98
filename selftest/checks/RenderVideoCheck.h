#pragma once

// `--render-video-test`: through the outside FFmpeg, the project's sound is
// rendered and written with its picture into MP4 and MOV files (the MOV
// keeping the start timecode), the picture is edited on a Video track (cuts,
// a black gap, fades, a dissolve, the magnet, deleting and undoing the
// track) and rendered as edited, and a video's own sound plays as a guide on
// its own channel: it follows the offset, mutes, goes quiet while imported as
// a track, stays out of Master renders and is saved with the project. Without
// FFmpeg it passes after a skip line. Ends with "PASS" or "FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool renderVideo (engine::Engine&);
} // namespace FeatureTests
