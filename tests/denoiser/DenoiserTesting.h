#pragma once

// What the denoiser's tests share: archives of chosen behaviour made with the
// model maker, the parameters denoiser_create starts an engine with, signals,
// and a log sink that keeps what it was told.

#include "denoiser/DenoiseCore.h"
#include "denoiser/Log.h"
#include "tools/denoiser/ModelMaker.h"
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace denoisertesting
{
using denoiser::models::Bytes;

inline denoiser::RuntimeParams createParams (float attenuationLimitDb = 100.0f)
{
    denoiser::RuntimeParams p;
    p.attenuationLimitDb = attenuationLimitDb;
    return p.withPostFilter (0.0f);
}

/** An archive in memory for a recipe; `editConfig` may change config.ini's text first. */
inline Bytes archiveBytes (const denoiser::models::ModelRecipe& recipe,
                           const std::function<void (std::string&)>& editConfig = {},
                           const std::string& folder = "models/")
{
    auto members = denoiser::models::archiveMembers (recipe, folder, false, "");

    if (editConfig)
    {
        std::string text (members[3].content.begin(), members[3].content.end());
        editConfig (text);
        members[3].content.assign (text.begin(), text.end());
    }

    return denoiser::models::gzip (denoiser::models::makeTar (members), "test.tar");
}

inline denoiser::ModelArchive archiveFor (const denoiser::models::ModelRecipe& recipe,
                                          const std::function<void (std::string&)>& editConfig = {})
{
    const auto bytes = archiveBytes (recipe, editConfig);
    auto archive = denoiser::ModelArchive::load (bytes.data(), bytes.size());

    if (! archive.ok())
        throw std::runtime_error (archive.error().message);

    return std::move (archive.value());
}

/** An identity model whose SNR estimate is always `snrDb`. */
inline denoiser::models::ModelRecipe identityRecipe (float snrDb = 20.0f, std::size_t nbDf = 96)
{
    denoiser::models::ModelRecipe recipe;
    recipe.nbDf = nbDf;
    recipe.lsnrOffset = snrDb;
    return recipe;
}

inline denoiser::DenoiseCore makeEngine (const denoiser::models::ModelRecipe& recipe, float attenuationLimitDb = 100.0f)
{
    auto engine = denoiser::DenoiseCore::create (archiveFor (recipe), createParams (attenuationLimitDb));

    if (! engine.ok())
        throw std::runtime_error (engine.error().message);

    return std::move (engine.value());
}

/** Uniform noise in [-amplitude, amplitude] from a fixed seed, plus a sine. */
inline std::vector<float> testSignal (std::size_t length, float noise = 0.1f, float sine = 0.3f, std::uint32_t seed = 7)
{
    std::vector<float> s (length);
    std::uint32_t x = seed;

    for (std::size_t i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const float r = static_cast<float> (x >> 8) / 8388608.0f - 1.0f;
        s[i] = noise * r + sine * static_cast<float> (std::sin (2.0 * 3.14159265358979 * 440.0 * static_cast<double> (i) / 48000.0));
    }

    return s;
}

struct HopRun
{
    std::vector<float> output;
    std::vector<float> snr;
    std::vector<bool> failed;
};

/** Runs every complete hop of `input` through the engine. */
inline HopRun runHops (denoiser::DenoiseCore& engine, const std::vector<float>& input)
{
    const auto hop = engine.getHopSize();
    HopRun run;
    run.output.assign (input.size() / hop * hop, 0.0f);

    for (std::size_t start = 0; start + hop <= input.size(); start += hop)
    {
        const float* in[] = { input.data() + start };
        float* out[] = { run.output.data() + start };
        const auto result = engine.processHop (in, out);
        run.snr.push_back (result.localSnr);
        run.failed.push_back (result.error != nullptr);
    }

    return run;
}

/** Keeps every line logged while it lives. */
struct LogCapture
{
    std::vector<std::pair<denoiser::LogLevel, std::string>> lines;

    LogCapture()    { denoiser::setLogSink (&LogCapture::receive, this); }
    ~LogCapture()   { denoiser::setLogSink (nullptr, nullptr); }

    bool contains (denoiser::LogLevel level, const std::string& text) const
    {
        for (const auto& [l, t] : lines)
            if (l == level && t == text)
                return true;

        return false;
    }

    int count (denoiser::LogLevel level) const
    {
        int n = 0;
        for (const auto& line : lines) n += line.first == level ? 1 : 0;
        return n;
    }

    static void receive (void* context, denoiser::LogLevel level, const char* text)
    {
        static_cast<LogCapture*> (context)->lines.emplace_back (level, text);
    }
};

} // namespace denoisertesting
