#pragma once

// A model archive read into memory, and the run-time settings an engine starts
// with. Message thread (creation of an engine).

#include "IniDocument.h"
#include "Status.h"
#include <cstdint>
#include <vector>

namespace denoiser
{

struct ModelArchive
{
    IniDocument config;                         // empty when the archive has no config.ini
    std::vector<std::uint8_t> encoderBytes;     // empty when a member is missing
    std::vector<std::uint8_t> erbDecoderBytes;
    std::vector<std::uint8_t> dfDecoderBytes;

    /** Reads one gzip-compressed tar archive from memory. */
    static Expected<ModelArchive> load (const std::uint8_t* bytes, std::size_t length);

    /** The stored default archive ("Mervotane3_onnx.tar"); a failure is fatal. */
    static ModelArchive loadDefault();
};

/** The two archives built into the library. */
struct StoredArchive
{
    const std::uint8_t* bytes;
    std::size_t size;
};
StoredArchive ownArchive() noexcept;         // "QuenraRoom2_onnx.tar"
StoredArchive defaultArchive() noexcept;     // "Mervotane3_onnx.tar"

enum class ReduceMask : std::uint8_t { None = 0, Max = 1, Mean = 2 };

struct RuntimeParams
{
    std::uint64_t channels = 1;
    float postFilterBeta = 0.02f;
    float attenuationLimitDb = 100.0f;       // 100 or more: unlimited
    float minDbThreshold = -15.0f;
    float maxDbErbThreshold = 35.0f;
    float maxDbDfThreshold = 35.0f;
    ReduceMask reduceMask = ReduceMask::Mean;
    bool postFilter = false;
    bool voiceGuard = false;                 // keep what the measured noise floor says is voice (VoiceGuard)

    /** Sets the post-filter's beta (which must be >= 0); a beta above 0 switches
        the post-filter on, and nothing switches it off again. */
    RuntimeParams withPostFilter (float beta) const;
};

} // namespace denoiser
