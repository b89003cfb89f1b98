// REAPER's FX chains on import, with an installed VST3 (the outside test
// effect) standing in for every outside plug-in: VST3 and VST2 entries load
// it with their saved settings and bypass, the Master chain goes to the
// Master, REAPER's own and missing plug-ins are listed and grouped by track,
// the result survives saving; ReaEQ and ValhallaVintageVerb settings become
// Tonvar and Halvex settings, and the three replaced plug-ins are said so; a
// plug-in lying unscanned in the VST3 folders is scanned and loaded; a near
// name from the same maker loads.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/OutsidePlugins.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"

#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "interchange/reaper/ReaperImport.h"
#include "interchange/reaper/ReaperPlugins.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    using ReaperPlugins::Replacement;

    // The helpers below return -1 for a missing effect, which is far enough from 0.3 to fail here.
    bool near (double a, double b, double tolerance)     { return std::abs (a - b) < tolerance; }

    juce::String barred (const juce::StringArray& list)  { return list.joinIntoString (" | "); }

    /** What the test effect is and the settings it was given. */
    struct TestEffect
    {
        juce::PluginDescription description;
        juce::MemoryBlock state;   // the component state, first parameter at 0.3

        juce::String name() const   { return description.name; }
        juce::String maker() const  { return description.manufacturerName; }
    };

    std::optional<juce::PluginDescription> describeTestEffect (engine::Engine& engine)
    {
        // An empty result makes reaperPlugins skip the whole phase.
        return findOutsideTestPlugin (engine, "TOLVA_TEST_EFFECT");
    }

    /** The component state after the first parameter was set to 0.3, read on a
        throw-away project. */
    juce::MemoryBlock stateAtPointThree (engine::Engine& engine, const juce::PluginDescription& description)
    {
        // The value is set on a live instance, so the effect has to load here. If it doesn't, or
        // has no parameters, the block returned is empty.
        Session scratch (engine);
        scratch.getEffectChains().addEffect (1, description);
        const auto effects = scratch.getMixer().getEffects (1);
        auto* external = effects.empty() ? nullptr : dynamic_cast<engine::ExternalPlugin*> (effects.front());
        auto* instance = external != nullptr ? external->getAudioPluginInstance() : nullptr;
        if (instance == nullptr || instance->getParameters().isEmpty())
            return {};
        instance->getParameters()[0]->setValueNotifyingHost (0.3f);

        // JUCE wraps a VST3's state in XML, with the component's part as base64 under IComponent.
        // Only that part is wanted, since it is what goes into the chunk of a project entry. The
        // text is in MemoryBlock's own base64 form, so fromBase64Encoding has to read it.
        juce::MemoryBlock whole;
        instance->getStateInformation (whole);
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (whole.getData(), (int) whole.getSize()))
            if (auto* part = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (part->getAllSubText());
        return component;
    }

    /** A VST entry: an optional BYPASS line, the opening line, its chunk, ">". */
    juce::String entry (const juce::String& bypass, const juce::String& opening, const juce::MemoryBlock& state, bool vst3Form)
    {
        // The BYPASS line comes before the entry it applies to; an empty string leaves it out.
        // vst3Form picks the layout of the chunk and has to agree with the opening: true for
        // "VST3:", false for "VST:".
        return (bypass.isNotEmpty() ? "      " + bypass + "\n" : juce::String())
             + "      <" + opening + "\n" + reaperVstChunk (state, vst3Form) + "      >\n";
    }

    // The name is written without quotes, so it has to be a single word. The chain is any number
    // of entry() results put together.
    juce::String track (const juce::String& name, const juce::String& chain)
    {
        return "  <TRACK\n    NAME " + name + "\n    <FXCHAIN\n" + chain + "    >\n  >\n";
    }

    // The body has to end with a line end of its own, or the closing ">" would land on its last
    // line.
    juce::String project (const juce::String& body)
    {
        return "<REAPER_PROJECT 0.1 \"7.27/win64\" 1733500000\n" + body + ">\n";
    }

    // Keeps the Session alive next to its result, because the effect pointers the checks use
    // belong to it. The pointer also lets fxChains close the Session early while it still reads
    // the result.
    struct Imported
    {
        std::unique_ptr<Session> session;
        ReaperImportResult result;
    };

    // Overwrites the file each time, so one path can serve all the imports in turn. The "\n" used
    // in the texts above becomes CR LF on writing. A failed import is not reported here; it shows
    // in the result.
    Imported importText (engine::Engine& engine, const juce::File& rpp, const juce::String& text)
    {
        rpp.replaceWithText (text, false, false, "\r\n");
        Imported imported { std::make_unique<Session> (engine), {} };
        imported.result = imported.session->importReaperProject (rpp);
        return imported;
    }

    /** The effects of the Mixer track of the Track counted from the end (1 the last). */
    std::vector<engine::Plugin*> effectsOfTrackFromEnd (const Session& s, int fromEnd)
    {
        // fromEnd starts at 1: with Tracks A and B, 1 is B and 2 is A, while 0 would index past
        // the end. Too few Tracks give an empty list.
        const auto& lanes = s.getModel().lanes;
        if ((int) lanes.size() < fromEnd)
            return {};
        return s.getMixer().getEffects (lanes[lanes.size() - (size_t) fromEnd].mixer);
    }

    // -1 lies below the 0 to 1 range of a parameter, so a missing effect can't be taken for one
    // with a setting.
    float first (const std::vector<engine::Plugin*>& effects, size_t k)
    {
        return k < effects.size() ? firstParameterValue (*effects[k]) : -1.0f;
    }

    // A missing effect also counts as not enabled, so a check for bypass has to test the number of
    // effects as well.
    bool enabled (const std::vector<engine::Plugin*>& effects, size_t k)
    {
        return k < effects.size() && effects[k]->isEnabled();
    }

    // The name comes from the running instance, not from the saved entry, so an effect that is
    // listed but didn't load gives an empty name.
    juce::String nameOf (const std::vector<engine::Plugin*>& effects, size_t k)
    {
        auto* external = k < effects.size() ? dynamic_cast<engine::ExternalPlugin*> (effects[k]) : nullptr;
        return external != nullptr && external->getAudioPluginInstance() != nullptr ? external->getAudioPluginInstance()->getName()
                                                                                     : juce::String();
    }

    /** A ValhallaVintageVerb state as REAPER keeps it: its XML text and seven zero bytes. */
    juce::MemoryBlock valhallaState()
    {
        const juce::String text ("<ValhallaVintageVerb pluginVersion=\"1.7.1\" presetName=\"Default\" Mix=\"0.41249999403953552\" "
                                 "PreDelay=\"0.25\" Decay=\"0.42048031091690063\" Size=\"1\" ModDepth=\"0.37999999523162842\" "
                                 "HighCut=\"0.59\" LowCut=\"0\"/>");
        juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // The length has to be given, because a literal made of zeros reads as an empty string.
        // The text's byte count leaves out its terminator, so exactly seven zeros follow the XML.
        bytes.append ("\0\0\0\0\0\0\0", 7);
        return bytes;
    }

    // Null both when nothing was converted and when the converted bytes are not in JUCE's binary
    // XML form.
    std::unique_ptr<juce::XmlElement> parse (const std::optional<ReaperPlugins::ConvertedState>& converted)
    {
        if (! converted)
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary (converted->state.getData(), (int) converted->state.getSize());
    }

    // Imports one entry on the Master and four on a single Track: the test effect as VST3, the
    // same as VST2 and bypassed, an equaliser that belongs to REAPER, and one that doesn't exist.
    // Three should load and two be listed. Then it saves the project, closes it and opens it
    // again.
    void fxChains (bool& pass, engine::Engine& engine, const TestEffect& effect, const juce::File& rpp)
    {
        // x.vst3 and x.dll are not the effect's real file names, which leaves the quoted name and
        // maker to find it by. The VST2 line also has "(x86)" between the two, which the match
        // must pass over.
        const auto vst3 = "VST \"VST3: " + effect.name() + " (" + effect.maker() + ")\" x.vst3 0 \"\" 1{00}";
        const auto vst2 = "VST \"VST: " + effect.name() + " (x86) (" + effect.maker() + ")\" x.dll 0 \"\" 1<00>";
        const auto text = project ("  TEMPO 120 4 4\n  <MASTERFXLIST\n" + entry ("BYPASS 0 0 0", vst3, effect.state, true) + "  >\n"
                                   + track ("FX", entry ("BYPASS 0 0 0", vst3, effect.state, true)
                                                      + entry ("BYPASS 1 0 0", vst2, effect.state, false)
                                                      + entry ("BYPASS 0 0 0", "VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1<00>", effect.state, false)
                                                      + entry ({}, "VST \"VST3: Not Here (Nobody)\" n.vst3 0 \"\" 1{00}", effect.state, true)));
        auto imported = importText (engine, rpp, text);
        pump (20);
        const auto& r = imported.result;
        auto& s = *imported.session;
        const auto effects = effectsOfTrackFromEnd (s, 1);
        // Remembered as a number, because the Session it comes from is gone by the time the
        // reopened project is looked at.
        const int mixer = s.getModel().lanes.empty() ? -1 : s.getModel().lanes.back().mixer;

        // Anything on the Master that isn't an outside plug-in is passed over; -1 stays if none is
        // found.
        float master = -1.0f;
        for (auto* p : s.getMixer().getEffects (0))
            if (dynamic_cast<engine::ExternalPlugin*> (p) != nullptr)
                master = firstParameterValue (*p);

        check (pass, "rpp plugins: a VST3 loads with its settings",
               r.error.isEmpty() && effects.size() == 2 && near (first (effects, 0), 0.3, 0.01) && enabled (effects, 0),
               juce::String ((int) effects.size()) + " " + juce::String (first (effects, 0)));
        check (pass, "...a VST2 in REAPER loads as its VST3, with the settings, bypassed as it was",
               effects.size() == 2 && near (first (effects, 1), 0.3, 0.01) && ! enabled (effects, 1));
        check (pass, "...Master FX into Master", near (master, 0.3, 0.01));
        const auto& missing = r.pluginsNotLoaded;
        // The equaliser's entry carries the test effect's state, which is no equaliser state, so
        // it can't be converted. Which of the two messages appears depends on whether Tonvar is
        // installed, and either will do.
        check (pass, "...REAPER's own and missing ones are listed",
               r.pluginsLoaded == 3 && r.vst2Loaded == 1 && missing.size() == 2
                   && (missing.contains ("FX: ReaEQ (Cockos) - REAPER's own (Tonvar would replace it, but it isn't installed)")
                       || missing.contains ("FX: ReaEQ (Cockos) - its settings couldn't be read"))
                   && missing.contains ("FX: Not Here (Nobody) - not installed as VST3"),
               barred (missing));

        const auto saved = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-rpp-plugins.tlv");
        s.getDocument().saveToFile (saved);
        // The first Session is closed before the file is opened again, so the settings can only
        // come from the file. From here on s and effects point to nothing; r is still good, as it
        // belongs to imported.
        imported.session.reset();
        {
            Session reopened (engine, saved);
            pump (20);
            const auto again = reopened.getMixer().getEffects (mixer);
            check (pass, "...and saved with the project", again.size() == 2 && near (first (again, 0), 0.3, 0.01));
        }
        saved.deleteFile();
        rpp.deleteFile();
    }

    void reaEqConversion (bool& pass)
    {
        // Each band is type, on, frequency, gain as a factor and width in octaves; the last number
        // is the output gain. Of the six, the second is flat (gain 1.0) and the fifth is off, so
        // four remain. The 6000 Hz shelf becomes b3 and the 10882.6 Hz one b4, because the high
        // cut goes last.
        const auto state = makeReaEqState ({ { 0, 1, 98.2, 0.0, 2.0 }, { 8, 1, 300.0, 1.0, 2.0 }, { 8, 1, 3086.8, 1.4807, 1.4 },
                                             { 1, 1, 10882.6, 0.0, 1.4 }, { 4, 0, 100.0, 1.0, 2.0 }, { 1, 1, 6000.0, 0.5, 2.0 } },
                                           1.443);
        const auto converted = ReaperPlugins::convertReaEqState (state);
        // -1 marks a failed conversion. Flat and off bands don't count as left out, because
        // dropping them changes nothing in the sound; hence 0 is expected.
        const int leftOver = converted ? converted->bandsLeftOut : -1;
        const auto xml = parse (converted);
        auto value = [&xml] (const char* id) { return stateParamValue (xml.get(), id); };

        check (pass, "ReaEQ -> Tonvar: a shelf all the way down = a low cut, first",
               converted.has_value() && leftOver == 0 && value ("b1_type") == 0 && near (value ("b1_freq"), 98.2, 0.01) && value ("b1_on") == 1);
        // The gain is 20 * log10 (1.4807) = 3.409 dB. For 1.4 octaves, Q is sqrt (2^1.4) / (2^1.4
        // - 1) = 1.624 / 1.639 = 0.99.
        check (pass, "...the band = a bell, gain in dB, octaves -> Q",
               value ("b2_type") == 2 && near (value ("b2_freq"), 3086.8, 0.01) && near (value ("b2_gain"), 3.409, 0.01)
                   && near (value ("b2_q"), 0.99, 0.02),
               juce::String (value ("b2_gain")) + " " + juce::String (value ("b2_q")));
        check (pass, "...a high shelf at -6 dB stays a shelf; the one all the way down = a high cut, last",
               value ("b3_type") == 4 && near (value ("b3_gain"), -6.02, 0.01) && value ("b4_type") == 5
                   && near (value ("b4_freq"), 10882.6, 0.01));
        // The output gain is 20 * log10 (1.443), about 3.186 dB.
        check (pass, "...flat and off bands are left out, the free band is off; auto gain off; output gain",
               value ("b5_on") == 0 && value ("autogain") == 0 && near (value ("output"), 3.186, 0.01), juce::String (value ("output")));
    }

    // Points the Tonvar replacement at the test effect, so the import can be tried without Tonvar
    // installed. The converted settings are not meant for that effect, so only its name, its
    // bypass and the messages are checked, not its parameters.
    void reaEqOnImport (bool& pass, engine::Engine& engine, const TestEffect& effect, const juce::File& rpp)
    {
        const auto state = makeReaEqState ({ { 0, 1, 98.2, 0.0, 2.0 }, { 8, 1, 300.0, 1.0, 2.0 }, { 8, 1, 3086.8, 1.4807, 1.4 },
                                             { 1, 1, 10882.6, 0.0, 1.4 }, { 4, 0, 100.0, 1.0, 2.0 }, { 1, 1, 6000.0, 0.5, 2.0 } },
                                           1.443);
        // target refers to the setting that the import itself reads, while kept is a copy. It has
        // to be put back at the end, or later imports in the same run would still load the test
        // effect for Tonvar.
        auto& target = ReaperPlugins::replacementTarget (Replacement::tonvar);
        const auto kept = target;
        target = { effect.name(), effect.maker() };
        {
            auto imported = importText (engine, rpp, project (track ("DX", entry ("BYPASS 1 0 0",
                                            "VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729<00>", state, false))));
            const auto& r = imported.result;
            const auto effects = effectsOfTrackFromEnd (*imported.session, 1);
            check (pass, "...on import a ReaEQ is replaced by Tonvar (bypassed as it was), and said so",
                   effects.size() == 1 && nameOf (effects, 0) == effect.name() && ! enabled (effects, 0) && r.reaEqReplaced == 1
                       && r.pluginsNotLoaded.isEmpty() && r.notes.joinIntoString ("\n").contains ("1 ReaEQ is now Tonvar"),
                   barred (r.notes) + " / " + barred (r.pluginsNotLoaded));
        }
        target = kept;
    }

    // Makes the effect unknown to the plug-in list while its folder is on the scan path, so the
    // import can only load it by scanning. The scan path and the list are shared by the whole
    // engine, and both are restored at the end.
    void unscanned (bool& pass, engine::Engine& engine, const TestEffect& effect, const juce::File& rpp)
    {
        auto& storage = engine.getPropertyStorage();
        // Read before it is overwritten, so that the last lines can put it back.
        const auto keptPath = storage.getProperty ("lastPluginScanPath_VST3");
        storage.setProperty ("lastPluginScanPath_VST3", juce::File (effect.description.fileOrIdentifier).getParentDirectory().getFullPathName());
        auto& known = engine.getPluginManager().knownPluginList;
        known.removeType (effect.description);

        const auto vst3 = "VST \"VST3: " + effect.name() + " (" + effect.maker() + ")\" x.vst3 0 \"\" 1{00}";
        const auto nearName = "VST \"VST3: " + effect.name() + " Stereo (" + effect.maker() + ")\" x.vst3 0 \"\" 1{00}";
        // The same missing entry goes on both Tracks, to show that one group with the Tracks "A,B"
        // comes out of it and not two groups.
        const auto gone = entry ({}, "VST \"VST: Gone Verb (Nobody)\" GoneVerb_x64.dll 0 \"\" 1<00>", effect.state, false);
        {
            auto imported = importText (engine, rpp, project (track ("A", entry ({}, vst3, effect.state, true) + entry ({}, nearName, effect.state, true) + gone)
                                                              + track ("B", gone)));
            const auto& r = imported.result;
            // Track A is the second from the end, B the last.
            const auto effects = effectsOfTrackFromEnd (*imported.session, 2);
            // The count may be above 1, since the folder scanned can hold other plug-ins besides
            // the test effect.
            check (pass, "rpp plugins: not scanned yet but in the VST3 folders -> scanned and loaded",
                   r.pluginsFound >= 1 && effects.size() == 2 && near (first (effects, 0), 0.3, 0.01),
                   juce::String (r.pluginsFound) + " " + juce::String ((int) effects.size()));
            check (pass, "...a near name from the same maker loads (\"" + effect.name() + " Stereo\")",
                   effects.size() == 2 && nameOf (effects, 1) == effect.name());
            check (pass, "...the ones that didn't load are grouped, with where",
                   r.notLoadedGroups.size() == 1 && r.notLoadedGroups[0].first == "Gone Verb (Nobody) - not installed as VST3"
                       && r.notLoadedGroups[0].second.joinIntoString (",") == "A,B");
        }
        storage.setProperty ("lastPluginScanPath_VST3", keptPath);
        // reverbsOnImport needs the effect in the list again. If the scan has already added it,
        // adding it once more only updates that entry.
        known.addType (effect.description);
    }

    // The state has Mix 0.4125, Size 1 and ModDepth 0.37999999523, expected as whole percentages:
    // 41, 100 and 38. The last one needs rounding, as cutting off 37.9999995 would give 37. The
    // state names no mode, so the hall is what is expected without one.
    void valhallaConversion (bool& pass)
    {
        const auto xml = parse (ReaperPlugins::convertVintageVerbState (valhallaState()));
        auto value = [&xml] (const char* id) { return stateParamValue (xml.get(), id); };
        check (pass, "ValhallaVintageVerb -> Halvex: mix 41 %, size 100 %, modulation 38 %, decay about 2.3 s, a hall",
               xml != nullptr && value ("mix") == 41 && value ("size") == 100 && value ("modulation") == 38
                   && near (value ("decay"), 2.34, 0.05) && value ("mode") == 1,
               juce::String (value ("decay")));
    }

    // Sends both reverb replacements to the test effect and imports four entries: one for Ambiro,
    // two for Halvex and one that has no replacement and isn't installed. Three effects should
    // load, and the fourth should be listed with its Track.
    void reverbsOnImport (bool& pass, engine::Engine& engine, const TestEffect& effect, const juce::File& rpp)
    {
        auto& altiverb = ReaperPlugins::replacementTarget (Replacement::ambiro);
        auto& valhalla = ReaperPlugins::replacementTarget (Replacement::halvex);
        // Both are copied before the next line overwrites them, and put back after the imported
        // Session is closed.
        const auto keptAltiverb = altiverb, keptValhalla = valhalla;
        altiverb = valhalla = { effect.name(), effect.maker() };
        {
            const auto verb = valhallaState();
            auto imported = importText (engine, rpp, project (track ("VERB",
                entry ("BYPASS 1 0 0", "VST \"VST: Altiverb 7 (Audio Ease)\" Altiverb7.dll 0 \"\" 1<00>", effect.state, false)
                + entry ("BYPASS 0 0 0", "VST \"VST: ValhallaVintageVerb (Valhalla DSP, LLC)\" ValhallaVintageVerb_x64.dll 0 \"\" 1<00>", verb, false)
                + entry ({}, "VST \"VST: ValhallaVintageVerb (x86) (Valhalla DSP, LLC)\" ValhallaVintageVerb.dll 0 \"\" 1<00>", verb, false)
                + entry ({}, "VST \"VST: Clear (Supertone)\" Clear.dll 0 \"\" 1<00>", effect.state, false))));
            const auto& r = imported.result;
            const auto effects = effectsOfTrackFromEnd (*imported.session, 1);
            const auto notes = r.notes.joinIntoString ("\n");
            check (pass, "rpp: Altiverb -> Ambiro (bypassed as it was), both ValhallaVintageVerbs -> Halvex, said so",
                   effects.size() == 3 && nameOf (effects, 0) == effect.name() && ! enabled (effects, 0) && enabled (effects, 1)
                       && r.altiverbReplaced == 1 && r.vintageVerbReplaced == 2 && notes.contains ("1 Altiverb is now Ambiro")
                       && notes.contains ("2 ValhallaVintageVerbs are now Halvex"),
                   notes + " / " + juce::String ((int) effects.size()));
            check (pass, "...a plugin that isn't installed is written in the message, with its track",
                   r.notLoadedGroups.size() == 1 && r.notLoadedGroups[0].first == "Clear (Supertone) - not installed as VST3"
                       && r.notLoadedGroups[0].second.joinIntoString (",") == "VERB",
                   barred (r.pluginsNotLoaded));
        }
        altiverb = keptAltiverb;
        valhalla = keptValhalla;
    }
}

// Runs the checks one after another on the same effect and the same project file. Without the test
// effect the phase is reported as skipped and pass is left as it is.
void reaperPlugins (bool& pass, engine::Engine& engine)
{
    const auto description = describeTestEffect (engine);
    if (! description)
    {
        SelfTest::skipped ("rpp plugins", missingOutsideTestPlugin ("TOLVA_TEST_EFFECT"));
        return;
    }
    // The imports look for plug-ins in this list, so the effect has to be in it before the first
    // one runs; unscanned takes it out for a while and puts it back.
    engine.getPluginManager().knownPluginList.addType (*description);
    // The state is read once from a live instance and then reused as the saved settings in the
    // project texts.
    const TestEffect effect { *description, stateAtPointThree (engine, *description) };

    const auto rpp = temporaryFolder().getChildFile ("tolva-rpp-plugins.rpp");
    fxChains (pass, engine, effect, rpp);
    reaEqConversion (pass);
    reaEqOnImport (pass, engine, effect, rpp);
    unscanned (pass, engine, effect, rpp);
    valhallaConversion (pass);
    reverbsOnImport (pass, engine, effect, rpp);
    rpp.deleteFile();
}
} // namespace FeatureTests::actionsPhases
