// Any bytes as a pad sampler kit file: loading it into the pad sampler either
// refuses it with a message and changes no pad, or applies it: every pad
// setting then holds a finite value within its row's range, and the pads'
// sounds are loaded or refused with a message. The sampler then plays every
// pad for a block with finite output.

#include "ProgramFuzzing.h"

#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Edit.h"
#include "engine/util/MidiMessageArray.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using fuzzing::check;

namespace
{
TolvaPadsPlugin& pads()
{
    static TolvaPadsPlugin* const made = [] {
        const auto& folder = fuzzing::runFolder ("padkits");
        auto& e = fuzzing::headlessEngine (folder);
        // The built-in kit folder stands in the run's folder: a kit's
        // "tolvakit:" references look there.
        const auto kitFolder = folder.getChildFile ("Tolva KIT");
        TolvaPadsPlugin::kitFolderOverride() = kitFolder;
        // One sound there for the seeds' references ("tolvakit:kick.wav"): a
        // tenth of a second of a decaying tone.
        kitFolder.createDirectory();
        {
            juce::AudioBuffer<float> tone (1, 4800);
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, 0.5f * std::exp (-i / 800.0f) * std::sin (0.06f * (float) i));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (kitFolder.getChildFile ("kick.wav").createOutputStream().release(), 48000.0, 1, 16, {}, 0));
            check (writer != nullptr && writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
        }
        e.getPluginManager().createBuiltInType<TolvaPadsPlugin>();
        static auto edit = engine::Edit::createEmptyEdit (e);
        static auto plugin = edit->getPluginCache().createNewPlugin (TolvaPadsPlugin::xmlTypeName, {});
        auto* p = dynamic_cast<TolvaPadsPlugin*> (plugin.get());
        check (p != nullptr);
        engine::PluginInitialisationInfo info;
        info.sampleRate = 48000.0;
        info.blockSizeSamples = 256;
        p->baseClassInitialise (info);
        return p;
    }();
    return *made;
}

void checkSettings (const TolvaPadsPlugin& p)
{
    const auto* rows = TolvaPadsPlugin::getPadSettingTable();
    for (int pad = 0; pad < TolvaPadsPlugin::numPads; ++pad)
        for (int s = 0; s < builtin::pads::numPadSettings; ++s)
        {
            const auto v = p.getPadValue (pad, s);
            check (std::isfinite (v) && v >= rows[s].minimum && v <= rows[s].maximum);
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = pads();
    const auto file = fuzzing::runFolder ("padkits").getChildFile ("fuzz.tolvakit");
    {
        juce::FileOutputStream out (file);
        check (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
        check (size == 0 || out.write (data, size));
    }

    const auto before = p.createKitTree();
    const auto error = p.loadKitFile (file);
    if (error.isNotEmpty())
        check (p.createKitTree().isEquivalentTo (before));
    check (p.waitForLoads (10000));
    checkSettings (p);
    for (int pad = 0; pad < TolvaPadsPlugin::numPads; ++pad)
        check (p.getPadSound (pad) != nullptr || p.getPadFile (pad) == juce::File() || p.getPadMessage (pad).isNotEmpty()
               || p.isPadMissing (pad));

    // Every pad struck at once, one block.
    juce::AudioBuffer<float> out (2, 256);
    out.clear();
    engine::MidiMessageArray midi;
    for (int note = 0; note < 128; ++note)
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0, 0);
    engine::PluginRenderContext rc;
    rc.destBuffer = &out;
    rc.bufferNumSamples = 256;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;
    p.applyToBuffer (rc);
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            check (std::isfinite (out.getSample (c, i)));
    return 0;
}
