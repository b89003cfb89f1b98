/*
 * Puts one engine behind a plain C handle. denoiser_create hands the archive from ownArchive to
 * createFromArchive, which falls back to the default one, builds the engine and moves it into a
 * heap state. Processing and copying then reach the engine through that state until denoiser_free
 * deletes it.
 */
#include "Denoiser.h"
#include "DenoiseCore.h"
#include "Log.h"
#include <limits>
#include <new>

struct DenoiserState
{
    denoiser::DenoiseCore engine;
};

namespace denoiser
{

DenoiserState* createFromArchive (const unsigned char* own, unsigned long ownSize, float attenuationLimitDb,
                                  bool voiceGuard)
{
    try
    {
        RuntimeParams params;
        params.channels = 1;
        params.postFilterBeta = 0.02f;
        params.attenuationLimitDb = attenuationLimitDb;
        params.minDbThreshold = -15.0f;
        params.maxDbErbThreshold = 35.0f;
        params.maxDbDfThreshold = 35.0f;
        params.reduceMask = ReduceMask::Mean;
        params.postFilter = false;
        // A beta of 0 leaves postFilter at false, since withPostFilter turns it on only above 0.
        params = params.withPostFilter (0.0f);
        params.voiceGuard = voiceGuard;

        // A null pointer becomes an error value, so a missing archive and an unreadable one take
        // the same fallback below.
        auto archive = own != nullptr ? ModelArchive::load (own, ownSize) : Expected<ModelArchive> (Error { "no archive" });

        if (! archive.ok())
        {
            logLine (LogLevel::debug, "Loading model Mervotane3_onnx.tar.gz");
            archive = ModelArchive::loadDefault();
        }

        // create fails in two ways: a returned error, tested next, or a thrown Fatal, say for a
        // missing configuration section, which ends in the catch.
        auto engine = DenoiseCore::create (std::move (archive.value()), params);

        if (! engine.ok())
            return nullptr;

        return new DenoiserState { std::move (engine.value()) };
    }
    catch (...)
    {
        return nullptr;
    }
}

// The pointer leads into the state, so it survives denoiser_copy, which assigns the engine in
// place, but not denoiser_free.
DenoiseCore* engineOf (DenoiserState* state) noexcept
{
    return state != nullptr ? &state->engine : nullptr;
}

} // namespace denoiser

extern "C"
{

DenoiserState* denoiser_create (float attenuationLimitDb)
{
    const auto own = denoiser::ownArchive();
    return denoiser::createFromArchive (own.bytes, own.size, attenuationLimitDb);
}

float denoiser_process (DenoiserState* state, const float* input, float* output)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    if (state == nullptr || input == nullptr || output == nullptr)
        return nan;

    try
    {
        // processHop takes one row pointer per channel, and createFromArchive sets a single
        // channel.
        const float* rows[] = { input };
        float* outRows[] = { output };
        const auto result = state->engine.processHop (rows, outRows);
        return result.error != nullptr ? nan : result.localSnr;
    }
    catch (...)
    {
        return nan;
    }
}

int denoiser_copy (DenoiserState* destination, const DenoiserState* source)
{
    if (destination == nullptr || source == nullptr)
        return -1;

    if (destination == source)
        return 0;

    try
    {
        // Between engines of one archive every buffer already has its size, so
        // the state is copied in place and nothing is allocated (Quenra copies on
        // its audio thread). Otherwise a complete copy is built first and only
        // then takes the destination's place.
        if (destination->engine.sharesModelsWith (source->engine))
        {
            destination->engine.copyStateFrom (source->engine);
        }
        else
        {
            // Afterwards the destination holds the source's networks, so the next copy between the
            // two can take the branch above.
            denoiser::DenoiseCore copy (source->engine);
            destination->engine = std::move (copy);
        }

        return 0;
    }
    catch (...)
    {
        return -1;
    }
}

void denoiser_free (DenoiserState* state)
{
    delete state;
}

}
