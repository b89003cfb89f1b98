#pragma once

// `--settings-test`: settings of the Recording, Editing, Project, MIDI, Files
// and Piano-roll pages set in the settings store, and the workstation's code
// honouring each: the inputs' bit depth and offset, Broadcast Wave stamps, the
// pre-count, default fades and the split crossfade, Replace (with a real
// recording when there is an audio input), the undo depth, MIDI timecode, the
// cache folder, rate conversion on import, the loudness target of new
// projects, the velocity curves and new piano-roll notes. Every key it touches
// is put back. No closing line. Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool settings (engine::Engine&);
} // namespace FeatureTests
