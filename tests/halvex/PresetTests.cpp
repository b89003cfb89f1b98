// The presets: every factory preset loads through the host's programs and
// through the list the preset menu offers, and renders cleanly; settings texts
// with missing, unknown or odd pieces load what they can; the decay a preset
// without one takes from its room; user preset files are written, listed and
// named as typed.

#include "plugins/halvex/HalvexPresets.h"
#include "tests/halvex/HalvexTestSupport.h"

#include <cfloat>

using namespace halvextest;

namespace
{
/** A fresh folder under the temporary directory, removed at the end. */
struct ScratchFolder
{
    // The random 64-bit suffix keeps test processes running at the same time out of each other's
    // folders.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("halvex-presets-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ScratchFolder() { folder.createDirectory(); }
    // Runs on an early return from a failed ASSERT too, and takes along whatever the test wrote
    // into the folder.
    ~ScratchFolder() { folder.deleteRecursively(); }
};

juce::String modeName (HalvexProcessor& p) { return dynamic_cast<juce::AudioParameterChoice*> (p.getTree().getParameter ("mode"))->getCurrentChoiceName(); }

/** The value a factory text gives an ID, as the table writes it; empty when it names none. */
juce::String pairValue (const juce::String& text, const juce::String& id)
{
    // The first matching piece wins here, whereas the loader lets the last one win. A name without
    // "=" gives an empty string, just like a missing name.
    for (auto piece : juce::StringArray::fromTokens (text, ";", ""))
        if (piece.upToFirstOccurrenceOf ("=", false, false).trim() == id)
            return piece.fromFirstOccurrenceOf ("=", false, false).trim();
    return {};
}

// A denormal here is a sample that is not zero but smaller in magnitude than FLT_MIN.
struct RenderFigures
{
    float peak = 0;
    bool finite = true;
    int denormals = 0;
};

/** One second of noise at -18 dB RMS and two seconds of its tail, fully wet. */
RenderFigures renderNoiseAndTail (HalvexProcessor& p)
{
    // The fixed seed gives every preset the same noise. The caller must already have prepared the
    // processor and set the mix to 100.
    auto io = noise (2, (int) (3 * rate), 0.2f, 7); // uniform: RMS 0.2 / sqrt(3), about -18.8 dB
    for (int c = 0; c < 2; ++c)
        io.clear (c, (int) rate, io.getNumSamples() - (int) rate);
    run (p, io);
    RenderFigures f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < io.getNumSamples(); ++i)
        {
            const float x = io.getSample (c, i);
            // NaN needs its own flag: std::max keeps the old peak when compared with NaN, so the
            // peak alone would look normal.
            f.finite = f.finite && std::isfinite (x);
            f.peak = std::max (f.peak, std::abs (x));
            if (x != 0.0f && std::abs (x) < FLT_MIN)
                ++f.denormals;
        }
    return f;
}
} // namespace

// The parameter is an index into factoryPresets(), which is also the host's program number.
class HalvexFactoryPreset : public ::testing::TestWithParam<int>
{
};

TEST_P (HalvexFactoryPreset, LoadsAsAProgramAndFromTheListAndRendersCleanly)
{
    const int index = GetParam();
    const auto& entry = halvex::factoryPresets()[(size_t) index];
    SCOPED_TRACE (entry.name);
    ScratchFolder empty;

    HalvexProcessor byProgram;
    // Set before loading, because loading leaves the mix alone and the render below has to be
    // fully wet.
    setParam (byProgram, "mix", 100.0f);
    byProgram.setCurrentProgram (index);

    HalvexProcessor byList;
    setParam (byList, "mix", 100.0f);
    // With an empty user folder the list holds just the factory presets, in program order, so the
    // same index finds the same preset. The size is asserted because the list is indexed next.
    const auto list = halvex::listPresets (empty.folder);
    ASSERT_EQ (list.size(), 53u);
    halvex::loadPreset (byList, list[(size_t) index]);

    for (auto* p : { &byProgram, &byList })
    {
        EXPECT_EQ (p->getPresetName(), entry.name);
        EXPECT_EQ (p->getCurrentProgram(), index);
        // The table may shorten a mode or write it in another case, so only the start is compared.
        // A preset that names no mode passes, as every name starts with an empty string.
        EXPECT_TRUE (modeName (*p).startsWithIgnoreCase (pairValue (entry.values, "mode")));
        EXPECT_FLOAT_EQ (value (*p, "mix"), 100.0f); // presets never touch the mix
        if (const auto d = pairValue (entry.values, "decay"); d.isNotEmpty())
        {
            // The tolerance is just over half of 0.01, and the one for the width just over half of
            // 0.1, so a value rounded to the nearest such step still passes.
            EXPECT_NEAR (value (*p, "decay"), d.getFloatValue(), 0.006f);
        }
        if (const auto w = pairValue (entry.values, "roomW"); w.isNotEmpty())
        {
            EXPECT_NEAR (value (*p, "roomW"), w.getFloatValue(), 0.051f);
        }
    }
    EXPECT_EQ (byProgram.getProgramName (index), entry.category + ": " + entry.name);
    // Compared exactly and over all parameters, so it also covers those the preset doesn't name.
    // This is why rendering one of the two processors is enough.
    for (auto* param : byProgram.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID;
        EXPECT_EQ (value (byProgram, id.toRawUTF8()), value (byList, id.toRawUTF8())) << id;
    }

    byProgram.prepareToPlay (rate, block);
    const auto f = renderNoiseAndTail (byProgram);
    EXPECT_TRUE (f.finite);
    EXPECT_EQ (f.denormals, 0);
    EXPECT_LT (f.peak, 1.0f);
    EXPECT_GT (f.peak, 0.001f); // it does sound
}

// Range leaves out its end, so this runs indices 0 to 52.
INSTANTIATE_TEST_SUITE_P (All53, HalvexFactoryPreset, ::testing::Range (0, 53));

TEST (HalvexPrograms, TheHostSeesTheFactoryPresetsAndNothingOutsideThem)
{
    HalvexProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 53);
    EXPECT_EQ (p.getCurrentProgram(), 0); // "Default" is no factory preset
    EXPECT_EQ (p.getProgramName (0), "Dialogue: Bedroom");
    EXPECT_EQ (p.getProgramName (52), "Creative: Distant memory");
    EXPECT_EQ (p.getProgramName (53), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    // A decay of 7 serves as a marker: if either of the out-of-range programs loaded something or
    // reset the parameters, it would change.
    setParam (p, "decay", 7.0f);
    p.setCurrentProgram (53);
    p.setCurrentProgram (-1);
    EXPECT_FLOAT_EQ (value (p, "decay"), 7.0f);
    EXPECT_EQ (p.getPresetName(), "Default");

    p.setCurrentProgram (28);
    EXPECT_EQ (p.getCurrentProgram(), 28);
    // The current program follows the preset name. A name that is no factory preset gives 0, which
    // is also the number of the first program.
    p.setPresetName ("Mine");
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (HalvexPresetLoading, APresetWithoutDecayTakesItFromItsOwnRoom)
{
    HalvexProcessor p;
    // These values are moved off their defaults so that a missing reset shows. The decay of 9 must
    // also give way to the one taken from the room.
    for (auto [id, v] : { std::pair { "size", 20.0f }, { "modulation", 80.0f }, { "width", 40.0f }, { "eqLowG", 5.0f },
                          { "xlow", 600.0f }, { "decay", 9.0f } })
        setParam (p, id, v);
    halvex::loadPreset (p, halvex::factoryPresets()[0]); // "Bedroom"
    EXPECT_FLOAT_EQ (value (p, "size"), 70.0f);
    EXPECT_NEAR (value (p, "decay"), 0.45f, 0.006f);
    EXPECT_NEAR (value (p, "lowdecay"), 1.01f, 0.006f);
    EXPECT_NEAR (value (p, "highdecay"), 0.73f, 0.006f);
    EXPECT_FLOAT_EQ (value (p, "modulation"), 30.0f);
    EXPECT_FLOAT_EQ (value (p, "width"), 100.0f);
    EXPECT_FLOAT_EQ (value (p, "eqLowG"), 0.0f);
    EXPECT_FLOAT_EQ (value (p, "xlow"), 250.0f);

    halvex::loadPreset (p, halvex::factoryPresets()[28]); // "Open field" names its decay
    EXPECT_NEAR (value (p, "decay"), 0.4f, 0.006f);
    EXPECT_NEAR (value (p, "lowdecay"), 1.0f, 0.006f);
    EXPECT_NEAR (value (p, "highdecay"), 0.5f, 0.006f);

    // A width left over from earlier edits must not survive under a plate, so the whole room is
    // expected back at its defaults.
    setParam (p, "roomW", 3.0f);
    halvex::loadPreset (p, halvex::factoryPresets()[35]); // "Vocal plate"
    EXPECT_EQ (modeName (p), "Plate");
    EXPECT_NEAR (value (p, "roomW"), 24.0f, 0.05f);
    EXPECT_NEAR (value (p, "roomL"), 36.0f, 0.05f);
    EXPECT_NEAR (value (p, "roomH"), 14.0f, 0.05f);
    EXPECT_EQ (value (p, "walls"), 2.0f);
    EXPECT_EQ (value (p, "floor"), 4.0f);
    EXPECT_EQ (value (p, "ceiling"), 2.0f);
    EXPECT_FLOAT_EQ (value (p, "srcX"), 50.0f);
    EXPECT_FLOAT_EQ (value (p, "srcY"), 82.0f);
    EXPECT_FLOAT_EQ (value (p, "lisX"), 50.0f);
    EXPECT_FLOAT_EQ (value (p, "lisY"), 35.0f);
    EXPECT_NEAR (value (p, "decay"), 1.6f, 0.006f);

    halvex::applyPresetValues (p, "mode=Plate", true); // a plate without decay keeps the default decay
    EXPECT_NEAR (value (p, "decay"), 2.4f, 0.006f);
    EXPECT_NEAR (value (p, "highdecay"), 0.6f, 0.006f);
}

// Choices are expected as indices and the rest as plain values, after any limiting or rounding.
struct TextCase
{
    const char* text;
    std::vector<std::pair<const char*, float>> expected; // every other parameter at its default
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// TextCase. Failures then show the settings text.
void PrintTo (const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HalvexSettingsText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (HalvexSettingsText, LoadsWhatItCanAndResetsTheRest)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.text);
    HalvexProcessor p, fresh;
    // The normalised value moves by at least 0.4: a default of 0.3 goes to 0.9, one of 0.8 to 0.1.
    // Otherwise a parameter that the loader forgot to reset would already hold its default and
    // pass.
    for (auto* param : p.getParameters()) // move every parameter off its default
        param->setValueNotifyingHost (param->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    const float mix = value (p, "mix"), output = value (p, "output"), bypass = value (p, "bypass");

    // With false, a text without a decay leaves the default one, which the empty text below relies
    // on.
    halvex::applyPresetValues (p, c.text, false);
    EXPECT_EQ (value (p, "mix"), mix);
    EXPECT_EQ (value (p, "output"), output);
    EXPECT_EQ (value (p, "bypass"), bypass);
    for (auto* param : p.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID;
        if (id == "mix" || id == "output" || id == "bypass")
            continue;
        float want = value (fresh, id.toRawUTF8());
        for (auto [eid, v] : c.expected)
            if (id == eid)
                want = v;
        // The tolerance grows with the value, from 0.0001 up to a magnitude of 1 to 0.002 at 20.
        EXPECT_NEAR (value (p, id.toRawUTF8()), want, 0.0001f * std::max (1.0f, std::abs (want))) << id;
    }
    // The baseline holds what the parameters now are.
    EXPECT_EQ (p.presetBaseline.size(), 35u);
    EXPECT_EQ (p.presetBaseline.count ("mix"), 0u);
    EXPECT_FLOAT_EQ (p.presetBaseline["decay"], value (p, "decay"));
}

// Choices are taken by name in any case, by a shortened name or by index. Numbers are held to
// their range: size 250 becomes 100 and wall 99 becomes 14. Text that is no number reads as 0
// before limiting, so "abc" gives the lowest decay, 0.1, and so does a bare "roomW" its lowest
// width, 1. The last of two equal names wins. A semicolon inside quotes doesn't split, so that
// predelay=77 is never seen and the predelay keeps its default.
INSTANTIATE_TEST_SUITE_P (
    Cases, HalvexSettingsText,
    ::testing::Values (
        TextCase { "", {} },
        TextCase { "walls=plasterb; floor=3; ceiling=Stone; mix=100; output=-6; bypass=1", { { "walls", 3 }, { "floor", 3 }, { "ceiling", 0 } } },
        TextCase { "walls=Plaster; floor=Tile; ceiling=open AIR; mode=chamber", { { "walls", 2 }, { "floor", 6 }, { "ceiling", 14 }, { "mode", 3 } } },
        TextCase { "decay=3; nonsense=7;;  ; =4; roomW; predelay = 33 ms ", { { "decay", 3 }, { "roomW", 1 }, { "predelay", 33 } } },
        TextCase { "decay=abc; size=250; lowcut=5; highdecay=-3", { { "decay", 0.1f }, { "size", 100 }, { "lowcut", 20 }, { "highdecay", 0.1f } } },
        TextCase { "decay=1; decay=2.5; srcX=10.04", { { "decay", 2.5f }, { "srcX", 10.0f } } },
        TextCase { "decay=\"1; predelay=77\"; size=40", { { "decay", 0.1f }, { "size", 40 } } },
        TextCase { "freeze=1; mode=4; walls=99", { { "freeze", 1 }, { "mode", 4 }, { "walls", 14 } } },
        TextCase { "decay=1e999; size=-1e999; predelay=nan; mode=-7", { { "decay", 20 }, { "size", 0 }, { "predelay", 0 }, { "mode", 0 } } }),
    [] (const auto& info) { return "Text" + std::to_string (info.index); });

TEST (HalvexSettingsText, WhatIsWrittenReadsBackToTheSameValues)
{
    HalvexProcessor a;
    for (auto [id, v] : { std::pair { "decay", 3.37f }, { "eqMidG", -4.5f }, { "walls", 11.0f }, { "srcX", 12.3f }, { "freeze", 1.0f } })
        setParam (a, id, v);
    const auto text = halvex::settingsText (a);
    // Values are written with four decimals and choices as their index, so the text doesn't depend
    // on the choice names.
    EXPECT_TRUE (text.startsWith ("mode=1.0000; decay=3.3700; predelay=20.0000; size=70.0000; width=100.0000; lowcut=120.0000;"));
    EXPECT_TRUE (text.endsWith ("centre=50.0000; rear=0.0000"));
    EXPECT_TRUE (text.contains ("eqMidG=-4.5000;"));
    EXPECT_FALSE (text.contains ("mix=") || text.contains ("output=") || text.contains ("bypass="));
    EXPECT_EQ (juce::StringArray::fromTokens (text, ";", "").size(), 35);

    HalvexProcessor b;
    halvex::applyPresetValues (b, text, true);
    for (auto* param : a.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID;
        // Four decimals are off by at most 0.00005, which this tolerance covers. The mix, output
        // and bypass match because both processors still have their defaults.
        EXPECT_NEAR (value (b, id.toRawUTF8()), value (a, id.toRawUTF8()), 1e-4f) << id;
    }
}

TEST (HalvexUserPresets, AreWrittenUnderTheirLegalNameListedAndLoaded)
{
    ScratchFolder scratch;
    const auto folder = scratch.folder.getChildFile ("Tolva").getChildFile ("Halvex Presets");
    HalvexProcessor p;
    setParam (p, "decay", 3.3f);
    setParam (p, "mix", 77.0f);

    // An empty result means success; otherwise the result is the message for the user. The spaces
    // around the name are trimmed for both the file and the preset name.
    EXPECT_EQ (halvex::writePresetFile (p, "  Big Room  ", folder), ""); // makes the folder
    const auto big = folder.getChildFile ("Big Room.hlxpreset");
    ASSERT_TRUE (big.existsAsFile());
    // No file with the ".saving" ending may remain once the preset is written, or it would lie in
    // the user's folder.
    EXPECT_FALSE (folder.getChildFile ("Big Room.hlxpreset.saving").exists());
    EXPECT_EQ (p.getPresetName(), "Big Room");
    auto xml = juce::parseXML (big);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "HALVEX_PRESET");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Big Room");
    EXPECT_EQ (xml->getStringAttribute ("values"), halvex::settingsText (p));
    EXPECT_TRUE (big.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<HALVEX_PRESET"));

    // Characters not allowed in file names are dropped from the file name only. The name inside
    // the file stays as typed, which the list shows further down.
    EXPECT_EQ (halvex::writePresetFile (p, "a/b:c", folder), "");
    EXPECT_TRUE (folder.getChildFile ("abc.hlxpreset").existsAsFile());
    EXPECT_EQ (halvex::writePresetFile (p, "???", folder), "Give the preset a name.");
    EXPECT_EQ (p.getPresetName(), "a/b:c");
    setParam (p, "decay", 5.0f);
    EXPECT_EQ (halvex::writePresetFile (p, "a/b:c", folder), ""); // replaces the file
    folder.getChildFile ("junk.hlxpreset").replaceWithText ("not xml <<");
    // Well-formed XML with another tag is still listed, under its file name and with no values.
    // Only text that can't be parsed is dropped, and the .txt file fails on its extension.
    folder.getChildFile ("bare.hlxpreset").replaceWithText ("<SOMETHING/>");
    folder.getChildFile ("other.txt").replaceWithText ("<HALVEX_PRESET name=\"x\" values=\"\"/>");

    const auto list = halvex::listPresets (folder);
    ASSERT_EQ (list.size(), 53u + 3u); // abc, bare, Big Room: by path, ignoring case; junk left out
    EXPECT_EQ (list[53].name, "a/b:c");
    EXPECT_EQ (list[54].name, "bare");
    EXPECT_EQ (list[54].values, "");
    EXPECT_EQ (list[55].name, "Big Room");
    for (size_t i = 53; i < list.size(); ++i)
        EXPECT_EQ (list[i].category, "User");

    HalvexProcessor q;
    setParam (q, "mix", 12.0f);
    halvex::loadPreset (q, list[53]);
    EXPECT_NEAR (value (q, "decay"), 5.0f, 0.006f);
    EXPECT_FLOAT_EQ (value (q, "mix"), 12.0f);
    EXPECT_EQ (q.getCurrentProgram(), 0);

    // On Linux no folder can be made under /proc, even by root, so this fails whoever runs the
    // tests. The preset name must stay that of the loaded preset.
    const auto noFolder = juce::File ("/proc/halvex-cannot-be-made/Halvex Presets");
    EXPECT_EQ (halvex::writePresetFile (q, "x", noFolder), "Couldn't make the folder " + noFolder.getFullPathName());
    EXPECT_EQ (q.getPresetName(), "a/b:c");
}

TEST (HalvexUserPresets, AFileFarLargerThanAPresetIsLeftOutUnread)
{
    // The folder is the user's, but anything can land in it; the list is read
    // each time the menu opens, so a huge file must not be read whole.
    ScratchFolder scratch;
    juce::String padding;
    // 300 KiB of padding inside otherwise well-formed XML, so the size is the only reason to leave
    // the file out. The small file has the same values and is listed.
    padding = padding.paddedRight ('x', 300 * 1024);
    scratch.folder.getChildFile ("huge.hlxpreset").replaceWithText ("<HALVEX_PRESET name=\"huge\" values=\"decay=3\" pad=\"" + padding + "\"/>");
    scratch.folder.getChildFile ("small.hlxpreset").replaceWithText ("<HALVEX_PRESET name=\"small\" values=\"decay=3\"/>");
    // The name refers to an external entity. The count of 54 below requires this file to be left
    // out as well.
    scratch.folder.getChildFile ("entity.hlxpreset").replaceWithText (
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><HALVEX_PRESET name=\"&e;\" values=\"\"/>");
    const auto list = halvex::listPresets (scratch.folder);
    ASSERT_EQ (list.size(), 54u);
    EXPECT_EQ (list[53].name, "small");
}

TEST (HalvexState, AValueThatIsNoNumberNeverReachesAParameter)
{
    // A state from someone else's project: "nan" would read as NaN and play as NaN.
    juce::XmlElement xml ("STATE");
    xml.setAttribute ("preset", "Odd");
    xml.setAttribute ("version", 2);
    // Limiting to a range doesn't stop NaN by itself, since every comparison with it is false.
    // Hence several spellings are tried, and infinity too.
    for (auto [id, v] : { std::pair { "decay", "nan" }, { "predelay", "-nan" }, { "eqLowG", "inf" }, { "mix", "NaN" } })
    {
        auto* e = xml.createNewChildElement ("PARAM");
        e->setAttribute ("id", id);
        e->setAttribute ("value", v);
    }
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    HalvexProcessor p;
    p.setStateInformation (data.getData(), (int) data.getSize());
    for (auto* param : p.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (param)->paramID;
        // Both the plain and the normalised value are checked, as the processor and the host each
        // read a different one.
        EXPECT_TRUE (std::isfinite (value (p, id.toRawUTF8()))) << id;
        EXPECT_TRUE (std::isfinite (param->getValue())) << id;
    }
    EXPECT_FLOAT_EQ (value (p, "decay"), 2.4f); // the default
    p.prepareToPlay (rate, block);
    // 0.2 seconds of noise, run after the state is loaded, so that the odd values would have had
    // their chance to reach the sound.
    auto io = noise (2, 9600, 0.25f, 3);
    run (p, io);
    for (int i = 0; i < io.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (io.getSample (0, i)));
}

TEST (HalvexState, LoadingAStateClearsThePresetBaseline)
{
    HalvexProcessor a;
    halvex::loadPreset (a, halvex::factoryPresets()[3]);
    EXPECT_FALSE (a.presetBaseline.empty());
    juce::MemoryBlock data;
    a.getStateInformation (data);
    // The processor gets its own state back, so the values and the name are unchanged and the
    // emptied baseline can only come from the loading itself.
    a.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_TRUE (a.presetBaseline.empty());
    EXPECT_EQ (a.getPresetName(), "Bathroom");
}
