#pragma once

// `--peaks-test`: the waveform overviews kept on disk. The first drawing of a
// file reads the audio and saves a small overview; the next reads it back
// whole at once; a cache of another resolution does not take it; a changed
// file is read again; a damaged overview is replaced from the audio. Prints a
// check line each, then "PEAKS PASS" or "PEAKS FAIL". Message thread.

namespace engine { class Engine; }

namespace FeatureTests
{
bool peaks (engine::Engine&);
} // namespace FeatureTests
