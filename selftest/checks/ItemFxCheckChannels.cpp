/*
 * Renders items whose channels carry known amplitudes and compares the peaks of the two output
 * sides with what each channel mode, the phase switch and the three volumes should give.
 * channelChecks makes one Session with a stereo and a four-channel item and hands it on to
 * phaseChecks and then gainChecks. The item settings are shared state: each step starts from what
 * the one before left, and an item that isn't being measured is muted. Saving is tested by opening
 * the written project in a second Session while the first stays open.
 */
#include "builtin/effects/itemfilter/TolvaItemFilterPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"
#include "selftest/checks/ItemFxCheckParts.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"

#include <cmath>
#include <memory>

namespace FeatureTests::ItemFx
{
namespace
{
// 1.5 s of a 440 Hz sine, one amplitude a channel (0: silent).
juce::File writeSineChannels (const juce::String& name, std::initializer_list<float> amplitudes)
{
    // 72000 frames at 48000 Hz are the 1.5 s. The channels are in phase, so a mix of two has the
    // mean of their amplitudes: 0.4 and 0 give 0.2.
    constexpr int frames = 72000;
    juce::AudioBuffer<float> b ((int) amplitudes.size(), frames);
    int c = 0;
    for (const float amplitude : amplitudes)
    {
        for (int k = 0; k < frames; ++k)
            b.setSample (c, k, (float) std::sin (k * 2764.601535159018 / 48000.0) * amplitude);
        ++c;
    }
    return writeTempWav (name, b);
}

juce::String levelsText (std::pair<float, float> levels)
{
    return juce::String (levels.first, 3) + " / " + juce::String (levels.second, 3);
}

// The 0.03 tolerance is well below the gaps between the expected levels (0.1 at the least), so one
// mode's result can't pass for another's.
bool levelsAre (std::pair<float, float> levels, double left, double right)
{
    return near (levels.first, left, 0.03) && near (levels.second, right, 0.03);
}

// The mode stays set on the item afterwards; later checks rely on that or set their own. The peaks
// are those of the whole project, so other items must be muted.
void modeCheck (bool& pass, Session& s, int item, int mode, const juce::String& name, const juce::String& label,
                double left, double right)
{
    setItem (s, item, [mode] (SessionRecords::AudioItem& i) { i.channelMode = mode; });
    const auto levels = renderChannelModePeaks (s, name);
    check (pass, label + " (" + levelsText (levels) + ")", levelsAre (levels, left, right));
}

// The pointer goes into the model's own list, so look it up again after an edit that may change
// the list. Null when there is no such item.
const SessionRecords::AudioItem* itemAt (const Session& s, int item)
{
    const auto& items = s.getModel().audioItems;
    return juce::isPositiveAndBelow (item, (int) items.size()) ? &items[(size_t) item] : nullptr;
}

// The caller owns the second Session, which reads the file just written while s is still open.
// What it holds therefore came through the file and not from the model of s.
std::unique_ptr<Session> saveAndOpen (engine::Engine& engine, Session& s, const juce::String& name)
{
    const auto file = temporaryFolder().getChildFile (name);
    s.getDocument().saveProject (file, {});
    return std::make_unique<Session> (engine, file);
}

// Turns the three item volumes of a saved project back into the one "gain"
// projects had before them.
void downgradeGainAttributes (juce::ValueTree tree)
{
    // A ValueTree is a shared handle, so changing this by-value copy changes the caller's tree.
    // The -4.5 matches none of the volumes saved before (12, 24 and 12), so finding it later shows
    // that the old property was read.
    if (tree.hasProperty ("edgeVolume"))
    {
        tree.setProperty ("gain", -4.5, nullptr);
        tree.removeProperty ("edgeVolume", nullptr);
        tree.removeProperty ("waveVolume", nullptr);
        tree.removeProperty ("knobGain", nullptr);
    }
    for (auto child : tree)
        downgradeGainAttributes (child);
}

void phaseChecks (bool& pass, engine::Engine& engine, Session& s, int stereo, int quad)
{
    // With the four-channel item muted, the renders hold the stereo item alone, and its first
    // channel is the 0.4 tone.
    setItem (s, quad, [] (SessionRecords::AudioItem& i) { i.muted = true; });
    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.muted = false; i.channelMode = 0; });
    const auto upright = renderPhaseTake (s, "upright");
    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.invertPhase = true; });
    const auto inverted = renderPhaseTake (s, "inverted");

    // The window runs from 0.3 s to 0.5 s, inside the 1.5 s tone and away from its start and end.
    constexpr int first = 14400, end = 24000;
    // 1.0 is a failing value: it stands when a render is missing, too short or of another length,
    // so that no sample is read out of range.
    float worst = 1.0f;
    if (upright.getNumSamples() == inverted.getNumSamples() && upright.getNumSamples() >= end
        && upright.getNumChannels() > 0 && inverted.getNumChannels() > 0)
    {
        worst = 0.0f;
        // A sample and its inverted twin cancel, as 0.4 and -0.4 do, so the largest sum left over
        // is the error. The loop ends early once that reaches 1.
        for (int k = first; k < end && worst < 1.0f; ++k)
            worst = std::max (worst, std::abs (upright.getSample (0, k) + inverted.getSample (0, k)));
    }
    // Two silent renders would cancel perfectly as well, so the inverted one must also reach 0.35
    // of its 0.4; -1 marks a render too short to measure.
    const float level = inverted.getNumChannels() > 0 && inverted.getNumSamples() >= end
                            ? inverted.getMagnitude (0, first, end - first) : -1.0f;
    check (pass, "Invert phase: the same sound upside down (worst sum " + juce::String (worst, 5) + ", level "
                     + juce::String (level, 3) + ")",
           worst < 0.0001f && inverted.getNumChannels() > 0 && level > 0.35f);

    const auto opened = saveAndOpen (engine, s, "tolva_phase.tlv");
    const auto* item = itemAt (*opened, stereo);
    check (pass, "...saved with the project", item != nullptr && item->invertPhase);
}

void gainChecks (bool& pass, engine::Engine& engine, Session& s, int stereo, const juce::File& stereoFile)
{
    // Clears the inverted phase left by phaseChecks, so that plain is the reference for the three
    // steps below. The four-channel item is still muted from there.
    setItem (s, stereo, [] (SessionRecords::AudioItem& i)
    {
        i.invertPhase = false;
        i.channelMode = 0;
        i.edgeVolume = i.waveVolume = i.knobGain = 0.0f;
    });
    const float plain = renderChannelModePeaks (s, "vol_plain").first;
    // The cuts pile up, since each edit sets one volume and leaves the earlier ones at -6.
    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.edgeVolume = -6.0f; });
    const float edge = renderChannelModePeaks (s, "vol_1").first;
    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.waveVolume = -6.0f; });
    const float wave = renderChannelModePeaks (s, "vol_2").first;
    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.knobGain = -6.0f; });
    const float knob = renderChannelModePeaks (s, "vol_3").first;
    // The factors are 10^(-6/20) = 0.5012, 10^(-12/20) = 0.2512 and 10^(-18/20) = 0.1259. From a
    // plain peak of 0.4 that gives about 0.200, 0.100 and 0.050; the last has the tighter
    // tolerance because it is so small.
    check (pass, "three volumes add up: -6 (" + juce::String (edge, 3) + "), -12 (" + juce::String (wave, 3)
                     + "), -18 dB (" + juce::String (knob, 3) + ")",
           near (edge, plain * 0.5012, 0.01) && near (wave, plain * 0.2512, 0.01) && near (knob, plain * 0.1259, 0.006));

    // Counted only where the step is the last of its clip's list: a knob
    // applied anywhere before the item's effects would change what they hear.
    int knobSteps = 0;
    // Must run while knobGain is still -6, because the step is recognised by that value.
    for (auto* p : engine::getAllPlugins (s.getEdit(), false))
        if (auto* filter = dynamic_cast<TolvaItemFilterPlugin*> (p); filter != nullptr && near (filter->extraGain.get(), -6.0, 0.01))
        {
            const auto* list = dynamic_cast<const engine::PluginList*> (filter->getOwnerList());
            if (list != nullptr && list->indexOf (filter) == list->size() - 1)
                ++knobSteps;
        }
    check (pass, "...the Gain knob comes after the item's FX (its own step at the end)", knobSteps >= 1,
           juce::String (knobSteps));

    // +48 dB is a factor of about 251, which would take the 0.4 tone to about 100; from 0.001 it
    // ends at 0.251, below full scale.
    const auto quiet = writeSineChannels ("tolva_gain_quiet.wav", { 0.001f, 0.0f });
    setItem (s, stereo, [&quiet] (SessionRecords::AudioItem& i)
    {
        i.file = quiet.getFullPathName();
        i.edgeVolume = 12.0f;
        i.waveVolume = 24.0f;
        i.knobGain = 12.0f;
    });
    const float loud = renderChannelModePeaks (s, "vol_48").first;
    check (pass, "+12 + 24 + 12 = +48 dB (0.001 -> " + juce::String (loud, 3) + ", expected 0.251)", near (loud, 0.251, 0.01));

    auto reopened = saveAndOpen (engine, s, "tolva_gain3.tlv");
    const auto* saved = itemAt (*reopened, stereo);
    // The values are compared exactly, which works because 12 and 24 have exact float forms. The
    // first two differ, so swapping them would show.
    check (pass, "...all three saved, apart",
           saved != nullptr && saved->edgeVolume == 12.0f && saved->waveVolume == 24.0f && saved->knobGain == 12.0f);

    const auto old = temporaryFolder().getChildFile ("tolva_gain_old.tlv");
    // Removed first, so that a file left by an earlier run can't stand in for the one written
    // below.
    old.deleteFile();
    // Reads the project saveAndOpen wrote just above, so the two file names have to stay the same.
    if (auto tree = platform::SafeXml::parseTreeFromFile (temporaryFolder().getChildFile ("tolva_gain3.tlv")))
    {
        downgradeGainAttributes (tree.tree);
        if (auto xml = platform::SafeXml::toXml (tree.tree))
            platform::SafeFileWriter::writeXml (old, *xml);
    }
    {
        Session older (engine, old);
        const auto* item = itemAt (older, stereo);
        check (pass, "an older project: its gain becomes the Tracks line",
               item != nullptr && item->edgeVolume == -4.5f && item->knobGain == 0.0f);
    }

    // Puts the stereo file and the zero volumes back, so the item doesn't stay on the quiet file
    // at +48 dB.
    setItem (s, stereo, [&stereoFile] (SessionRecords::AudioItem& i)
    {
        i.file = stereoFile.getFullPathName();
        i.edgeVolume = i.waveVolume = i.knobGain = 0.0f;
    });
    reopened.reset();
}
} // namespace

void channelChecks (bool& pass, engine::Engine& engine)
{
    const auto stereoFile = writeSineChannels ("tolva_chmode_st.wav", { 0.4f, 0.0f });
    // The four amplitudes differ, so a wrong channel shows in the level. A mix of channels 1 and 2
    // gives (0.2 + 0) / 2 = 0.1, where a mix of all four would give 0.275.
    const auto quadFile = writeSineChannels ("tolva_chmode_quad.wav", { 0.2f, 0.0f, 0.6f, 0.3f });

    Session s (engine);
    // At 0 dB the master leaves levels alone, so the peaks can be compared with the file's
    // amplitudes.
    s.getInserts().setMasterVolumeDb (0.0f);
    auto& audio = s.getItems().getAudio();
    const int stereo = audio.addAudioItem (stereoFile, 0, 0.0);

    const auto normal = renderChannelModePeaks (s, "normal");
    check (pass, "channel mode Normal: L tone, R silent (" + levelsText (normal) + ")", levelsAre (normal, 0.4, 0.0));
    modeCheck (pass, s, stereo, 1, "reverse", "Reverse stereo: the sides swapped", 0.0, 0.4);
    modeCheck (pass, s, stereo, 2, "mix", "Mono (mix L+R): half of each, on both sides", 0.2, 0.2);
    modeCheck (pass, s, stereo, 3, "left", "Mono (left): the left on both sides", 0.4, 0.4);
    modeCheck (pass, s, stereo, 4, "right", "Mono (right): the (silent) right on both sides", 0.0, 0.0);

    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.channelMode = 103; });
    check (pass, "channel 3 of a stereo file: not offered, plays Normal", levelsAre (renderChannelModePeaks (s, "bad"), 0.4, 0.0));

    // Gives the undo below a known value to return to, in place of the 103 just tried.
    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.channelMode = 0; });
    // Set through the edit operation and not through setItem, because its undo step is what is
    // tested.
    s.getItems().getEdits().setItemChannelMode (stereo, 3);
    s.undo();
    check (pass, "setting it is one undo step", itemAt (s, stereo) != nullptr && itemAt (s, stereo)->channelMode == 0);
    s.redo();
    check (pass, "...redo", itemAt (s, stereo) != nullptr && itemAt (s, stereo)->channelMode == 3);

    setItem (s, stereo, [] (SessionRecords::AudioItem& i) { i.muted = true; });
    const int quad = audio.addAudioItem (quadFile, 1, 0.0);
    modeCheck (pass, s, quad, 103, "ch3", "4 channels, Mono (channel 3): it on both sides", 0.6, 0.6);
    // 203 names the pair by its first channel: 3 goes to the left and 4 to the right.
    modeCheck (pass, s, quad, 203, "pair34", "Stereo (3/4): channel 3 left, 4 right", 0.6, 0.3);
    modeCheck (pass, s, quad, 2, "qmix", "Mono (mix L+R) of 4 channels mixes 1 and 2", 0.1, 0.1);

    // Open until the mode ends, as a project a user keeps open beside another.
    const auto modes = saveAndOpen (engine, s, "tolva_chmode.tlv");
    const auto& mine = s.getModel().audioItems;
    const auto& theirs = modes->getModel().audioItems;
    // By now the stereo item is at 3 and the four-channel one at 2, so modes lost in saving and
    // read back as 0 would fail. Comparing the sizes first keeps the loop inside both lists.
    bool same = mine.size() == theirs.size();
    for (size_t i = 0; same && i < mine.size(); ++i)
        same = mine[i].channelMode == theirs[i].channelMode;
    check (pass, "saved with the project", same);

    // This order matters: gainChecks needs the four-channel item muted, which phaseChecks does.
    phaseChecks (pass, engine, s, stereo, quad);
    gainChecks (pass, engine, s, stereo, stereoFile);

    const auto name = [] (int code) { return SessionAudioItems::getChannelModeName (code); };
    check (pass, "names: " + name (2) + ", " + name (103) + ", " + name (203), name (203) == "Stereo (3/4)");
}
} // namespace FeatureTests::ItemFx
