// A compressor on one mixer track keyed from another: the choices of key, the
// ducking it gives (after the key track's fader, without the key in the keyed
// track's stem), undo, saving, and a compressor on Master.

#include "selftest/SelfTestConsole.h"
#include "selftest/checks/VcaCheckParts.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/OutsidePlugins.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"
#include "ui/mixer/MixerComponent.h"
#include "selftest/feature/UiDriving.h"
#include "engine/hosting/Plugin.h"

#include <algorithm>

namespace FeatureTests::VcaParts
{
namespace
{
juce::String n3 (double v)   { return juce::String (v, 3); }
juce::String n4 (double v)   { return juce::String (v, 4); }

bool contains (const std::vector<int>& list, int value)
{
    return std::find (list.begin(), list.end(), value) != list.end();
}

// Hard and instant, so that a key at the tone's level holds the music far down.
void setKeyedCompression (engine::Plugin& plugin)
{
    // Values are normalised, 0 to 1, and matched by exact parameter name. A name the plugin
    // doesn't have is passed over silently, so a mismatch shows up only in the peaks measured
    // later.
    const std::pair<const char*, float> settings[] {
        { "Threshold", 0.33333334f }, { "Ratio", 1.0f }, { "Attack", 0.0f },
        { "Knee", 0.0f }, { "Auto makeup", 0.0f }, { "Key", 1.0f },
    };
    for (const auto& [name, value] : settings)
        for (auto* p : plugin.getAutomatableParameters())
            if (p->getParameterName() == name)
                p->setNormalisedParameter (value, juce::sendNotification);
}

int keyOf (Session& s, engine::Plugin* plugin)
{
    return plugin != nullptr ? MixerComponent::getSidechainInsert (s, *plugin) : -1;
}

// Runs on makeProject's mixer: insert 0 is Master, 1 the music with the compressor, 2 the dialogue
// (DX), 3 a track without items. Each step starts from the routing and faders the one before left.
// It must end with the key back on 2, because the caller saves that state and checks it after
// loading.
void keyed (bool& pass, Session& s, engine::Plugin& brukel)
{
    auto& sends = s.getSends();
    setKeyedCompression (brukel);
    FeatureTests::pump (20);
    check (pass, "...it has a sidechain input", brukel.canSidechain());

    auto sources = sends.getSidechainSources (brukel);
    check (pass, "...the key choices: the other tracks, not Master, not itself",
           contains (sources, 2) && contains (sources, 3) && ! contains (sources, 1) && ! contains (sources, 0));

    float music = sidechainMusicPeak (s);
    check (pass, "External, nothing routed: no ducking", near (music, 0.25, 0.01), n3 (music));

    sends.setPluginSidechainInsert (brukel, 2);
    FeatureTests::pump (20);
    check (pass, "Sidechain from DX", keyOf (s, &brukel) == 2);

    // Both lanes play the same tone from 0 s, so without ducking the master would peak near 0.25 +
    // 0.25 = 0.5. A reading near 0.25 means that only the dialogue is left at full level.
    const float full = peakOf (s, -1, "sc_full");
    check (pass, "...the whole mix: the music ducked, the dialogue in it", near (full, 0.25, 0.03), n3 (full));
    music = sidechainMusicPeak (s);
    // The lower bound matters: a negative peak, which is how peakOf reports a failed render, would
    // otherwise pass as well ducked.
    check (pass, "...the dialogue ducks the music (its stem: the key drives it, isn't in it)", music >= 0.0f && music < 0.05f, n4 (music));

    // -100 dB takes the 0.25 tone down to about 0.0000025. A key tapped before the fader would
    // still duck the music here.
    s.getInserts().setInsertVolumeDb (2, -100.0f);
    music = sidechainMusicPeak (s);
    check (pass, "...the key follows its fader (down: no ducking)", near (music, 0.25, 0.01), n3 (music));

    s.getInserts().setInsertVolumeDb (2, 0.0f);
    // Insert 1 now feeds insert 3, so keying 1 from 3 would close a loop. Insert 2 must stay on
    // offer, which shows that the list wasn't simply emptied.
    sends.setInsertOutput (1, 3);
    FeatureTests::pump (20);
    sources = sends.getSidechainSources (brukel);
    check (pass, "...a track it feeds isn't offered", ! contains (sources, 3) && contains (sources, 2));

    sends.setInsertOutput (1, 0);
    // Has to be the last edit before the undo below, so that a single undo takes back the key's
    // removal and not the output change.
    sends.setPluginSidechainInsert (brukel, -1);
    FeatureTests::pump (20);
    music = sidechainMusicPeak (s);
    check (pass, "None again: no ducking", keyOf (s, &brukel) == -1 && near (music, 0.25, 0.01));

    FeatureTests::pump (300);
    s.undo();
    FeatureTests::pump (20);
    // Looked up again through the session, since the undo may have replaced the plugin that brukel
    // refers to.
    const int key = keyOf (s, firstEffect (s, 1));
    check (pass, "...undo: from DX again", key == 2, juce::String (key));
}
} // namespace

void sidechainPhase (bool& pass, engine::Engine& engine)
{
    const auto type = findOutsideTestPlugin (engine, "TOLVA_TEST_BRUKEL");
    if (! type)
    {
        SelfTest::skipped ("Sidechain", missingOutsideTestPlugin ("TOLVA_TEST_BRUKEL"));
        return;
    }

    const auto file = temporaryFolder().getChildFile ("tolva_sidechain.tlv");
    {
        auto s = makeProject (engine, toneFile(), 3, 2);
        if (s == nullptr)
        {
            check (pass, "Brukel on the music track", false, "test file");
            return;
        }
        const auto error = s->getEffectChains().addEffect (1, *type);
        FeatureTests::pump (20);
        auto* brukel = firstEffect (*s, 1);
        check (pass, "Brukel on the music track", error.isEmpty() && brukel != nullptr && effectCount (*s, 1) == 1, error);
        if (brukel != nullptr)
            keyed (pass, *s, *brukel);
        // keyed ends on the undone state, with insert 2 as the key, and the next block expects to
        // load exactly that.
        s->getDocument().saveToFile (file);
    }
    {
        auto s = std::make_unique<Session> (engine, file);
        FeatureTests::pump (50);
        auto* brukel = firstEffect (*s, 1);
        check (pass, "...saved with the project", brukel != nullptr && keyOf (*s, brukel) == 2);
        // With no plugin, 1.0 serves as the reading: it is over the 0.05 limit, so the check below
        // fails too.
        const float music = brukel != nullptr ? sidechainMusicPeak (*s) : 1.0f;
        check (pass, "...and still ducks", music >= 0.0f && music < 0.05f, n4 (music));
    }
    {
        Session s (engine);
        s.getInserts().addInsert();
        s.getInserts().addInsert();
        FeatureTests::pump (20);
        s.getEffectChains().addEffect (0, *type);
        FeatureTests::pump (20);
        auto* onMaster = firstEffect (s, 0);
        const auto sources = onMaster != nullptr ? s.getSends().getSidechainSources (*onMaster) : std::vector<int>();
        // Only the number of sources is compared with the model's inserts, not which ones they
        // are.
        check (pass, "on Master: every track can key it",
               onMaster != nullptr && (int) sources.size() == (int) s.getModel().inserts.size(), juce::String ((int) sources.size()));
    }
}
} // namespace FeatureTests::VcaParts
