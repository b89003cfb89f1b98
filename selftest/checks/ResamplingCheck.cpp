/*
 * Renders small sessions at quality 0 (Fast) and 3 (Best) and judges aliasing, level and timing
 * from the peak or click position in the rendered audio. Each part builds its own Session on the
 * shared engine with the master at 0 dB, so no item or pitch carries over from one part to the
 * next. The results meet in one pass flag handed on by reference, which is printed as the closing
 * PASS or FAIL.
 */
#include "selftest/checks/ResamplingCheck.h"

#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/model/Clip.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItemEdits.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTransport.h"

namespace FeatureTests
{
namespace
{
// Clips that aren't audio clips fail the cast and are passed over, so an edit without audio clips
// counts as fast. Asked after a render at 3, it shows whether that quality stayed behind in the
// clips.
bool everyClipPlaysFast (Session& session)
{
    for (auto* track : session.getEdit().getAudioTracks())
        for (auto* clip : track->getClips())
            if (auto* audio = dynamic_cast<engine::AudioClipBase*> (clip))
                if (audio->getResamplingQuality() != 0)
                    return false;
    return true;
}

// Works in semitones: 12 doubles the frequency, 0 plays the sample as recorded. Without a "pitch"
// parameter nothing changes.
void setPitch (TolvaSamplerPlugin& sampler, float semitones)
{
    if (auto parameter = sampler.getAutomatableParameterByID ("pitch"))
        parameter->setParameter (semitones, juce::sendNotification);
}

void itemPart (engine::Engine& engine, bool& pass, const juce::File& tone)
{
    Session session (engine);
    session.getLanes().addLane();
    session.getInserts().setMasterVolumeDb (0.0f);
    const int item = session.getItems().getAudio().addAudioItem (tone, 0, 0.0);
    session.getItems().getEdits().setItemSpeed (item, 2.0);

    // At speed 2 the 15 kHz tone plays at 30 kHz, above the render's 24 kHz.
    const float fast = renderResampledPeak (session, 0, "item_fast", 0.2, 0.8);
    const float best = renderResampledPeak (session, 3, "item_best", 0.2, 0.8);
    // Sampled at 48 kHz, a 30 kHz tone folds down to 48 - 30 = 18 kHz, so a clear peak here is the
    // alias itself.
    check (pass, "sped-up audio item, Fast: aliasing folds down (" + juce::String (fast, 3) + ")", fast > 0.05f);
    // The lower bound keeps a negative result from passing as silence.
    check (pass, "sped-up audio item, Best: none (" + juce::String (best, 4) + ")", best >= 0.0f && best < 0.01f);
    check (pass, "playing quality back after the render", everyClipPlaysFast (session));

    // At speed 1 the tone stays at 15 kHz, under the 24 kHz limit, so nothing folds and both
    // qualities must give a peak between 0.48 and 0.52.
    session.getItems().getEdits().setItemSpeed (item, 1.0);
    const float plainFast = renderResampledPeak (session, 0, "item_plain0", 0.2, 0.8);
    const float plainBest = renderResampledPeak (session, 3, "item_plain3", 0.2, 0.8);
    check (pass, "same rate and speed: the same either way (" + juce::String (plainFast, 3) + " / " + juce::String (plainBest, 3) + ")",
           std::abs (plainFast - 0.5f) < 0.02f && std::abs (plainBest - 0.5f) < 0.02f);
}

// A 48000 Hz file plays sample for sample, a 44100 Hz one has to be converted. In both cases the
// click must land half a second in, at 24000, give or take two samples, so a delay added by one of
// the resamplers would show.
void clickPart (engine::Engine& engine, bool& pass, int rate)
{
    const auto click = writeImpulseWav ("tolva_rs_click_" + juce::String (rate) + ".wav", (double) rate);
    Session session (engine);
    session.getLanes().addLane();
    session.getInserts().setMasterVolumeDb (0.0f);
    session.getItems().getAudio().addAudioItem (click, 0, 0.0);
    const int fast = renderImpulsePosition (session, 0, "click0");
    const int best = renderImpulsePosition (session, 3, "click3");
    check (pass, "timing, a " + juce::String (rate) + " Hz file: click at " + juce::String (fast) + " (Fast) / "
                     + juce::String (best) + " (Best), expected 24000",
           std::abs (fast - 24000) <= 2 && std::abs (best - 24000) <= 2);
}

void samplerPart (engine::Engine& engine, bool& pass)
{
    const auto sample = writeHighToneWav ("tolva_rs_15k_sample.wav", 1.0);
    Session session (engine);
    session.getInserts().setMasterVolumeDb (0.0f);
    const auto error = session.getChannels().addSampleChannel (sample, {});
    check (pass, "sample channel", error.isEmpty(), error);
    auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (session.getSamplerPlugin (0));
    if (sampler == nullptr)
        return;
    // The sample has to be loaded before the first render, or the peaks would say nothing about
    // interpolation.
    sampler->waitUntilLoaded (60000);

    setPitch (*sampler, 12.0f);
    // This session has no items on its lanes; the sound comes from the single step set on channel
    // 0, which needs pattern mode to play.
    session.getTransport().setPlayMode (PlayMode::pattern);
    session.getSequences().setStep (0, 0, true);
    const float fast = renderResampledPeak (session, 0, "sampler_fast", 0.02, 0.1);
    const float best = renderResampledPeak (session, 3, "sampler_best", 0.02, 0.1);
    check (pass, "Sampler an octave up, Fast (Hermite): aliasing (" + juce::String (fast, 3) + ")", fast > 0.05f);
    check (pass, "Sampler an octave up, Best (sinc): none (" + juce::String (best, 4) + ")", best >= 0.0f && best < 0.02f);
    // The sampler holds its quality itself, apart from the clips, so it needs its own look after
    // the render at 3.
    check (pass, "Sampler back to Hermite after", sampler->quality.load() == 0);

    // Back at 15 kHz the sinc must let the tone through. This shows that the near silence an
    // octave up was filtering and not a sampler that failed to sound.
    setPitch (*sampler, 0.0f);
    const float root = renderResampledPeak (session, 3, "sampler_root", 0.02, 0.1);
    check (pass, "Sampler at the root, sinc: the tone as it is (" + juce::String (root, 3) + ")", root > 0.2f);
}
} // namespace

bool resampling (engine::Engine& engine)
{
    bool pass = true;
    itemPart (engine, pass, writeHighToneWav ("tolva_rs_15k.wav", 2.0));
    for (const int rate : { 48000, 44100 })
        clickPart (engine, pass, rate);
    samplerPart (engine, pass);
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
