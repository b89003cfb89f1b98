#pragma once

// The speech-enhancement engine's only way in: four functions with plain C
// types. One state processes one channel of 48 kHz audio in hops of 480
// samples, its output 1440 samples behind its input. Every failure inside the
// engine comes back as a value (null, NaN or -1); nothing is thrown across.
//
// denoiser_create and denoiser_free: the message thread (creation parses and
// prepares three networks, far slower than a hop). denoiser_process and
// denoiser_copy: the thread that owns the state, one call at a time; neither
// allocates nor locks (a copy between two states made from the same archive
// reuses the destination's buffers; see denoiser_copy).

extern "C"
{

struct DenoiserState;

/** The attenuation limit in dB: 100 or more for none, 0 for no reduction at all.
    Null when no engine could be built. */
DenoiserState* denoiser_create (float attenuationLimitDb);

/** Reads hopSize (480) samples from input and writes as many to output. Returns
    the hop's local SNR estimate in dB, or a quiet NaN when an argument is null or
    the hop failed (the output is then not to be relied on; the state stays usable). */
float denoiser_process (DenoiserState* state, const float* input, float* output);

/** Brings `destination` to exactly where `source` stands. 0 when done; -1 (and
    the destination unchanged) for a null argument or a failed copy. */
int denoiser_copy (DenoiserState* destination, const DenoiserState* source);

/** Releases the state; null is ignored. */
void denoiser_free (DenoiserState* state);

}

namespace denoiser
{
class DenoiseCore;

/** The same creation from archives in memory: `own` is tried first, the stored
    default archive when it does not read. Null pointers skip `own`. Without
    `voiceGuard` the networks' gains are applied as they come (for measuring
    what the guard adds). Message thread. */
DenoiserState* createFromArchive (const unsigned char* own, unsigned long ownSize, float attenuationLimitDb,
                                  bool voiceGuard = true);

/** The engine behind a state, for tests and measurements. */
DenoiseCore* engineOf (DenoiserState* state) noexcept;
}
