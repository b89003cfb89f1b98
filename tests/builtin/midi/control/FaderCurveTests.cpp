// The fader curves of the MIDI control channel: the curve at its table points, its
// text form both ways, the tables of the two faders, and the default curves kept
// in the settings store.

#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "settings/Settings.h"
#include "tests/engine/hosting/HostingTestSupport.h"
#include "tests/support/EngineStorage.h"

using Curve = TolvaMidiControlPlugin::Curve;

namespace
{
// Looks a preset up by its display name, matching case and spaces exactly. A miss is reported with
// ADD_FAILURE, which unlike the ASSERT macros may be used in a function that returns a value; the
// caller then carries on with a default-constructed curve.
Curve preset (const char* name)
{
    for (auto& p : Curve::presets())
        if (juce::String (p.name) == name)
            return p.curve();

    ADD_FAILURE() << "no preset " << name;
    return {};
}

struct FaderCurves : public ::testing::Test
{
    FaderCurves()
    {
        folder = juce::File::createTempFile ("tolva-curves");
        folder.createDirectory();
        store = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), 2000);
        settings::appSettings = store.get();
        host.manager.createBuiltInType<TolvaMidiControlPlugin>();
    }

    ~FaderCurves() override
    {
        // The order matters: the plug-ins go while the store still exists, the global pointer is
        // cleared before the store it points to is destroyed, and the folder is deleted once
        // nothing holds the settings file.
        plugins.clear();
        settings::appSettings = nullptr;
        store.reset();
        folder.deleteRecursively();
    }

    // Makes another instance on the shared host. The array keeps a counted reference, so the
    // returned plain reference stays good until the destructor clears the array.
    TolvaMidiControlPlugin& make()
    {
        auto p = host.makePlugin (TolvaMidiControlPlugin::xmlTypeName);
        plugins.add (p);
        return *dynamic_cast<TolvaMidiControlPlugin*> (p.get());
    }

    // Reads the whole table of one fader, the output for each of the 128 controller positions, so
    // that two tables can be compared in one expectation.
    static std::vector<int> table (const TolvaMidiControlPlugin& p, int kind)
    {
        std::vector<int> t;
        for (int i = 0; i < 128; ++i)
            t.push_back (p.curveOutput (kind, i));
        return t;
    }

    static std::vector<int> identity()
    {
        std::vector<int> t;
        for (int i = 0; i < 128; ++i)
            t.push_back (i);
        return t;
    }

    juce::File folder;
    std::unique_ptr<settings::SettingsFile> store;
    hostingtest::StandInHost host;
    engine::Plugin::Array plugins;
};
} // namespace

TEST (FaderCurve, PresetsAreTheCssEasingsInOrder)
{
    auto& list = Curve::presets();
    ASSERT_EQ (list.size(), 4u);
    EXPECT_STREQ (list[0].name, "Linear");
    EXPECT_STREQ (list[1].name, "Ease in");
    EXPECT_STREQ (list[2].name, "Ease out");
    EXPECT_STREQ (list[3].name, "Ease in-out");
    EXPECT_TRUE (list[0].curve().isLinear());
    EXPECT_TRUE (list[3].curve().isNear ({ 0.42f, 0.0f, 0.58f, 1.0f }));
    EXPECT_FALSE (list[1].curve().isNear (list[3].curve()));
}

// The curve itself, checked where it can be worked out by hand: the middle of a
// symmetric curve, the ends of every curve, and a point of Ease in against its
// parametric form solved independently (Newton's method on X(t) = x).
TEST (FaderCurve, ValueAtMatchesTheBezier)
{
    // The control points mirror each other (0.42 + 0.58 = 1 and 0 + 1 = 1), so t = 0.5 gives
    // exactly 0.5 on both axes.
    EXPECT_FLOAT_EQ (preset ("Ease in-out").valueAt (0.5f), 0.5f);
    // With the points 0 0 1 1, X(t) and Y(t) are the same polynomial, so the output equals the
    // input whatever t the solver lands on.
    EXPECT_FLOAT_EQ (preset ("Linear").valueAt (0.3f), 0.3f);

    for (auto& p : Curve::presets())
    {
        EXPECT_NEAR (p.curve().valueAt (0.0f), 0.0f, 1.0e-6f) << p.name;
        EXPECT_NEAR (p.curve().valueAt (1.0f), 1.0f, 1.0e-6f) << p.name;
        // Input outside 0 to 1 is held at the nearer end: -3 reads as 0 and 7 as 1.
        EXPECT_NEAR (p.curve().valueAt (-3.0f), 0.0f, 1.0e-6f) << p.name;
        EXPECT_NEAR (p.curve().valueAt (7.0f), 1.0f, 1.0e-6f) << p.name;
    }

    // The two axes of Ease in written out from its points (0.42, 0) and (1, 1). The term with y1 =
    // 0 drops out of Y.
    auto X = [] (double t) { return 3 * (1 - t) * (1 - t) * t * 0.42 + 3 * (1 - t) * t * t + t * t * t; };
    auto Y = [] (double t) { return 3 * (1 - t) * t * t + t * t * t; };

    for (double x : { 0.1, 0.25, 0.5, 0.8 })
    {
        double lo = 0.0, hi = 1.0;
        // Bisection: X rises over the whole range, so the root stays between lo and hi. For x =
        // 0.5 the first middle gives X(0.5) = 0.6575, which is too large, so hi moves to 0.5. A
        // hundred halvings go past what a double can resolve.
        for (int i = 0; i < 100; ++i)
            (X ((lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
        EXPECT_NEAR (preset ("Ease in").valueAt ((float) x), Y ((lo + hi) / 2), 2.0e-5) << "x " << x;
    }
}

TEST (FaderCurve, TextRoundTrip)
{
    EXPECT_EQ (preset ("Ease in").toText(), "0.42 0 1 1");
    EXPECT_EQ (preset ("Linear").toText(), "0 0 1 1");
    EXPECT_EQ (preset ("Ease in-out").toText(), "0.42 0 0.58 1");
    // The text carries at most three decimals, rounded, without trailing zeros: 0.1234 becomes
    // 0.123 and 0.0005 becomes 0.001.
    EXPECT_EQ (Curve ({ 0.1234f, 0.5f, 0.999f, 0.0005f }).toText(), "0.123 0.5 0.999 0.001");

    struct Case { const char* text; Curve expected; };
    // Commas and runs of spaces both separate. Any count other than four numbers gives the default
    // curve, each number is limited to 0 to 1 (-1 and 2 become 0 and 1), and a word that is no
    // number counts as 0.
    const std::vector<Case> cases {
        { "0.42,0,1,1", { 0.42f, 0.0f, 1.0f, 1.0f } },
        { "  0.42   0 ,, 1 1 ", { 0.42f, 0.0f, 1.0f, 1.0f } },
        { "0.5 0.5 0.5", {} },
        { "", {} },
        { "1 2 3 4 5", {} },
        { "-1 2 0.5 0.5", { 0.0f, 1.0f, 0.5f, 0.5f } },
        { "abc 0.3 x 1", { 0.0f, 0.3f, 0.0f, 1.0f } },
    };

    for (auto& c : cases)
    {
        auto got = Curve::fromText (c.text);
        EXPECT_TRUE (got.isNear (c.expected)) << "\"" << c.text << "\" read as " << got.toText();
    }

    // The presets need two decimals at most, so the rounding in the text costs them nothing.
    for (auto& p : Curve::presets())
        EXPECT_TRUE (Curve::fromText (p.curve().toText()).isNear (p.curve())) << p.name;
}

// The tables at their points: the identity for linear, ends fixed, and the values
// the presets send.
TEST_F (FaderCurves, TablesAtTheirPoints)
{
    auto& p = make();
    EXPECT_EQ (table (p, TolvaMidiControlPlugin::dynamics), identity());
    EXPECT_EQ (table (p, TolvaMidiControlPlugin::expression), identity());

    struct Case { const char* curve; int position, sent; };
    const std::vector<Case> cases {
        { "Ease in", 64, 41 }, { "Ease out", 64, 87 }, { "Ease in-out", 64, 64 }, { "Ease in", 32, 12 },
        { "Linear", 100, 100 },
    };

    // The cases run on one instance, so each setCurve also has to replace the table left by the
    // case before. Ease in at 64 shows the rounding: the input is 64/127 = 0.504, the curve gives
    // about 0.320, and 0.320 x 127 = 40.6 is sent as 41.
    for (auto& c : cases)
    {
        p.setCurve (TolvaMidiControlPlugin::expression, preset (c.curve));
        EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, c.position), c.sent) << c.curve << " at " << c.position;
        EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, 0), 0) << c.curve;
        EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, 127), 127) << c.curve;
        EXPECT_EQ (table (p, TolvaMidiControlPlugin::dynamics), identity()) << "Dynamics keeps its own table";
    }

    // Positions are limited to 0 to 127 before the lookup, and the same limit holds for a kind
    // that has no table.
    EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, 500), 127);
    EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, -5), 0);
    EXPECT_EQ (p.curveOutput (5, 64), 64) << "another kind sends the position";
    EXPECT_EQ (p.curveOutput (5, 200), 127);
}

// A fader that follows the default changes when the default is saved; one with a
// curve of its own (even the linear text) does not, until it is reset.
TEST_F (FaderCurves, DefaultCurvesInTheSettings)
{
    auto& follows = make();
    auto& own = make();
    // Linear is chosen on purpose: its output equals that of the untouched default, so only the
    // stored property can tell the two instances apart.
    own.setCurve (TolvaMidiControlPlugin::dynamics, preset ("Linear"));
    EXPECT_EQ (own.state.getProperty ("curve_dynamics").toString(), "0 0 1 1");
    EXPECT_FALSE (own.usesDefaultCurve (TolvaMidiControlPlugin::dynamics));
    EXPECT_TRUE (follows.usesDefaultCurve (TolvaMidiControlPlugin::dynamics));

    // Saving is static and names no instance, yet the existing follower must answer with the new
    // curve at once, without being rebuilt or restored.
    TolvaMidiControlPlugin::saveDefaultCurve (TolvaMidiControlPlugin::dynamics, preset ("Ease in"));
    EXPECT_EQ (settings::getString ("midiControl.curve.dynamics", "?"), "0.42 0 1 1");
    EXPECT_EQ (follows.curveOutput (TolvaMidiControlPlugin::dynamics, 64), 41);
    EXPECT_EQ (own.curveOutput (TolvaMidiControlPlugin::dynamics, 64), 64);
    EXPECT_EQ (follows.curveOutput (TolvaMidiControlPlugin::expression, 64), 64) << "the other kind's default is apart";

    auto& later = make();
    EXPECT_EQ (later.curveOutput (TolvaMidiControlPlugin::dynamics, 64), 41) << "a new instance reads the default";

    own.resetCurveToDefault (TolvaMidiControlPlugin::dynamics);
    EXPECT_TRUE (own.usesDefaultCurve (TolvaMidiControlPlugin::dynamics));
    EXPECT_EQ (own.curveOutput (TolvaMidiControlPlugin::dynamics, 64), 41);

    TolvaMidiControlPlugin::saveDefaultCurve (TolvaMidiControlPlugin::dynamics, preset ("Linear"));
    // The key stays in the store after linear is saved. The "?" fallback below would come back if
    // it had been removed.
    EXPECT_TRUE (settings::appSettings->containsKey ("midiControl.curve.dynamics"));
    EXPECT_EQ (settings::getString ("midiControl.curve.dynamics", "?"), "") << "linear is stored as the empty text";
    EXPECT_EQ (follows.curveOutput (TolvaMidiControlPlugin::dynamics, 64), 64);

    // From here there is no store. Loading falls back to linear, and saving must leave the
    // followers alone: Ease out would have turned 64 into 87.
    settings::appSettings = nullptr;
    EXPECT_TRUE (TolvaMidiControlPlugin::loadDefaultCurve (TolvaMidiControlPlugin::dynamics).isLinear());
    TolvaMidiControlPlugin::saveDefaultCurve (TolvaMidiControlPlugin::dynamics, preset ("Ease out"));
    EXPECT_EQ (follows.curveOutput (TolvaMidiControlPlugin::dynamics, 64), 64) << "without a store nothing changes";
}

// The curve is state: undo takes it back (and the table with it), a restore brings
// it in, and a saved state keeps it.
TEST_F (FaderCurves, OwnCurveIsStateAndUndoes)
{
    auto& p = make();
    // Starts a new transaction so that the undo below takes back setCurve and not the steps that
    // created the plug-in.
    host.undoManager.beginNewTransaction();
    p.setCurve (TolvaMidiControlPlugin::expression, preset ("Ease in"));
    EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, 64), 41);

    host.undoManager.undo();
    EXPECT_TRUE (p.usesDefaultCurve (TolvaMidiControlPlugin::expression));
    EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, 64), 64) << "the table follows the undo";

    // A tree with just this one property is enough for a restore. The text is that of Ease out,
    // hence 87 for position 64.
    juce::ValueTree saved ("PLUGIN");
    saved.setProperty ("curve_expression", "0 0 0.58 1", nullptr);
    p.restorePluginStateFromValueTree (saved);
    EXPECT_EQ (p.curveOutput (TolvaMidiControlPlugin::expression, 64), 87);

    auto copy = p.state.createCopy();
    // The copy must not carry the id of p, which is still alive in the same host.
    copy.removeProperty ("id", nullptr);
    auto reloaded = host.cache.createNewPlugin (copy);
    ASSERT_NE (reloaded, nullptr);
    auto* r = dynamic_cast<TolvaMidiControlPlugin*> (reloaded.get());
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->curveOutput (TolvaMidiControlPlugin::expression, 64), 87);
    EXPECT_TRUE (r->usesDefaultCurve (TolvaMidiControlPlugin::dynamics));
}

// A curve of its own is saved with the Edit and comes back with it; a fader that
// followed the default still does.
TEST_F (FaderCurves, AnOwnCurveComesBackWithASavedEdit)
{
    // Keeps the engine from opening audio devices by itself when it is created.
    struct Headless : public engine::EngineBehaviour
    {
        bool autoInitialiseDeviceManager() override     { return false; }
    };

    engine::Engine engine (testsupport::engineStorage ("TolvaCurveTests", folder.getChildFile ("engine")),
                           std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>());
    // This engine is separate from the fixture's host, so the type has to be registered again,
    // before the insert and the later load need it.
    engine.getPluginManager().createBuiltInType<TolvaMidiControlPlugin>();
    auto edit = engine::Edit::createEmptyEdit (engine);
    auto* track = edit->getAudioTracks().getFirst();
    auto* p = dynamic_cast<TolvaMidiControlPlugin*> (track->pluginList.insertPlugin (engine::Plugin::create (TolvaMidiControlPlugin::xmlTypeName), 0).get());
    ASSERT_NE (p, nullptr);
    p->setCurve (TolvaMidiControlPlugin::expression, preset ("Ease out"));

    // The text is taken before the Edit is destroyed. After the reset, track and p point to
    // objects that are gone, so the loaded plug-in is searched for afresh.
    auto xml = edit->state.toXmlString();
    edit.reset();
    engine::Edit::Options options { engine, juce::ValueTree::fromXml (xml), engine::ProjectItemID::createNewID (0) };
    edit = engine::Edit::createEdit (options);

    TolvaMidiControlPlugin* loaded = nullptr;
    for (auto* plugin : edit->getAudioTracks().getFirst()->pluginList.getPlugins())
        if (auto* m = dynamic_cast<TolvaMidiControlPlugin*> (plugin))
            loaded = m;

    ASSERT_NE (loaded, nullptr);
    // Checks the curve and the table separately, since a load could bring back the property
    // without rebuilding the table that is sent from.
    EXPECT_TRUE (loaded->getCurve (TolvaMidiControlPlugin::expression).isNear (preset ("Ease out")));
    EXPECT_EQ (loaded->curveOutput (TolvaMidiControlPlugin::expression, 64), 87);
    EXPECT_TRUE (loaded->usesDefaultCurve (TolvaMidiControlPlugin::dynamics));
}
