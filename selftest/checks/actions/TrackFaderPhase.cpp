// With Route to Mixer on a Track's header shows a fader for its Mixer track
// and an FX button, and is wide enough for the name; the fader answers a drag
// (one undo step) and a double-click (0 dB), and its law is the Mixer's. The
// FX window of a Track edits that Track's Mixer track: given an outside test
// effect, its list finds it, Add puts it on, a bypassed one shows it, a drag
// reorders, and a filter that finds nothing lists nothing.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/OutsidePlugins.h"
#include "selftest/feature/UiDriving.h"

#include "selftest/SelfTestConsole.h"

#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/plugins/FxChain.h"
#include "ui/timeline/TracksGeometry.h"
#include "ui/timeline/TracksPanel.h"

#include <cmath>

namespace FeatureTests::actionsPhases
{
namespace
{
    bool near (double a, double b, double tolerance)    { return std::abs (a - b) < tolerance; }

    // The number of the Mixer track a Track feeds, or -1 when there is no such Track. The checks
    // take a number above 0 as a real Mixer track.
    int mixerOf (const Session& s, int lane)
    {
        const auto& lanes = s.getModel().lanes;
        return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].mixer : -1;
    }

    juce::String rectText (juce::Rectangle<float> r)
    {
        return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight());
    }

    // The area is cut to the component and drawn at double size, so 520 x 330 becomes 1040 x 660
    // pixels. The old file is deleted first because a FileOutputStream appends to a file that
    // exists. A path that can't be opened writes nothing and fails no check.
    void writePicture (juce::Component& c, juce::Rectangle<int> area, const juce::String& path)
    {
        const auto image = c.createComponentSnapshot (area.getIntersection (c.getLocalBounds()), true, 2.0f);
        juce::File file (path);
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // The bounds are read once, with routing on, and serve for the gestures that follow. Routing
    // goes off only near the end, when the fader has no bounds any more, and comes back on for the
    // FX window.
    void fader (bool& pass, Session& s, TracksPanel& view, int m)
    {
        const auto& model = s.getModel();
        const auto fx = view.getLaneFxButtonBounds (0);
        const auto faderBounds = view.getLaneInsertFaderBounds (0);
        check (pass, "Route to Mixer on: a Track shows its fader and an FX button",
               m > 0 && ! faderBounds.isEmpty() && ! fx.isEmpty() && fx.getX() > view.getLaneIoBounds (0).getRight());

        // Measures the name in the header's type size and allows 2 px for rounding. The FX button
        // must also end before the Track's button number 3.
        const auto nameWidth = view.getLaneNameBounds (0).getWidth();
        const auto textWidth = Theme::font (13.0f).getStringWidthFloat (model.lanes.front().name);
        check (pass, "...the headers are at least " + juce::String (280) + " px wide so the name still shows ("
                         + juce::String (nameWidth) + " px for it)",
               view.getHeaderWidth() >= 280 && (float) nameWidth + 2.0f >= textWidth && fx.getRight() < view.getLaneButtonBounds (0, 3).getX());

        const auto fr = faderBounds.toFloat();
        const float y = fr.getY() + fr.getHeight() / 2.0f;
        // The press lands 20 px inside the fader and the drag ends 40 px left of its edge, 60 px
        // in all, so the pointer leaves the fader and still has to move it.
        const juce::Point<float> down (fr.getX() + 20.0f, y), to (fr.getX() - 40.0f, y);
        // Press, drag and release are actions 0, 1 and 2. The release carries no button, and each
        // passes the point of the press, from which a drag is measured.
        mouseAction (view, down, leftButton, 0, down);
        mouseAction (view, to, leftButton, 1, down);
        mouseAction (view, to, 0, 2, down);
        auto v = s.getMixer().getInsertVolumeDb (m);
        check (pass, "...dragging the fader left turns its Mixer track down", v < -30.0f, juce::String (v, 1));

        // The pause lets the drag finish as an undo step of its own. The single undo then has to
        // restore the level without also taking back the routing that was switched on before.
        pump (800);
        s.undo();
        v = s.getMixer().getInsertVolumeDb (m);
        check (pass, "...one undo step back to 0 dB (Route to Mixer stays on)",
               near (v, 0.0, 0.05) && model.routeToMixer && mixerOf (s, 0) == m, juce::String (v, 1));

        // Moved away from 0 dB first, as the double-click would otherwise have nothing to reset
        // and the check would pass without it.
        s.getVcas().setInsertFaderDb (m, -6.0f);
        // The click count of 2 goes with both the press and the release.
        mouseAction (view, down, leftButton, 0, down, 2);
        mouseAction (view, down, 0, 2, down, 2);
        v = s.getMixer().getInsertVolumeDb (m);
        check (pass, "...double-click: 0 dB", near (v, 0.0, 0.05), juce::String (v, 2) + " " + rectText (fr));

        s.getVcas().setInsertFaderDb (m, -9.0f);
        // Takes -9 dB to a fader position and back, which shows that the two functions of the
        // Track's law undo each other.
        const auto back = tracks::faderPositionToDb (tracks::dbToFaderPosition (-9.0f));
        check (pass, "...the Mixer's fader and the Track's are the same (-9 dB)",
               near (back, -9.0, 0.01) && near (s.getMixer().getInsertVolumeDb (m), -9.0, 0.01));

        s.getSends().setRouteToMixer (false);
        view.refreshSettings();
        // The stored width is held to 150 to 560: a stored 100 gives 150, and nothing stored gives
        // 196. The minimum of 280 doesn't apply with routing off.
        const auto userWidth = juce::jlimit (150, 560, settings::getInt ("tracks.headerWidth", 196));
        check (pass, "...Route to Mixer off: no fader, no FX button, the headers back to your width",
               view.getLaneInsertFaderBounds (0).isEmpty() && view.getLaneFxButtonBounds (0).isEmpty()
                   && view.getHeaderWidth() == userWidth);
        // The FX window's checks come next and count on the routing.
        s.getSends().setRouteToMixer (true);
        view.refreshSettings();
    }

    // Needs the outside test effect. Without it the checks after the first are reported as
    // skipped, not failed. The effects added here are taken off again at the end.
    void fxWindow (bool& pass, engine::Engine& engine, Session& s, TracksPanel& view, int m)
    {
        // The window is given the Track, number 0, and has to find Mixer track m by itself.
        FxChainComponent window (s, 0);
        window.setSize (780, 440);
        check (pass, "FX window: the Track's Mixer track, empty chain", window.getMixerTrack() == m && window.getChainNames().isEmpty());

        const auto effect = findOutsideTestPlugin (engine, "TOLVA_TEST_EFFECT");
        if (! effect.has_value())
        {
            SelfTest::skipped ("FX window plugins", missingOutsideTestPlugin ("TOLVA_TEST_EFFECT"));
            return;
        }

        pump (400);
        // The first five letters may match other plug-ins too, so the row is looked up below by
        // its full name.
        window.setFilterText (effect->name.substring (0, 5));
        const auto rows = window.getListedPlugins();
        check (pass, "...ADD FX lists the effect (filter, makers)",
               rows.contains ("VST3: " + effect->name) && window.getMakers()[0] == "All", rows.joinIntoString (", "));

        const int row = rows.indexOf ("VST3: " + effect->name);
        const auto before = window.getChainNames().joinIntoString (", ");
        const bool added = window.addFromList (row);
        check (pass, "...Add puts it on the Mixer track",
               added && s.getMixer().getEffects (m).size() == 1 && window.getChainNames()[0] == effect->name, before);

        // The same row once more gives two effects of one name. The bypass mark on the first is
        // then the only thing that tells them apart.
        window.addFromList (row);
        s.getEffectChains().setEffectBypassed (m, 0, true);
        auto chain = window.getChainNames();
        check (pass, "...a second; the first bypassed shows it", chain.size() == 2 && chain[0].contains ("(bypassed)"),
               chain.joinIntoString (", "));

        // The mark has to travel with its effect: from (bypassed, plain) to (plain, bypassed).
        window.moveEffect (0, 1);
        chain = window.getChainNames();
        check (pass, "...drag: the order changes", chain[1].contains ("(bypassed)") && ! chain[0].contains ("(bypassed)"),
               chain.joinIntoString (", "));

        // Pictures are written only when the variable holds a path prefix: "/tmp/fx" gives
        // "/tmp/fx-tracks.png" and "/tmp/fx-window.png". The two fader levels are set just for
        // them.
        const auto prefix = juce::SystemStats::getEnvironmentVariable ("TOLVA_FX_PNG", {});
        if (prefix.isNotEmpty())
        {
            s.getVcas().setInsertFaderDb (m, -4.5f);
            s.getVcas().setInsertFaderDb (mixerOf (s, 1), -12.0f);
            window.setFilterText ({});
            writePicture (view, { 0, 0, 520, 330 }, prefix + "-tracks.png");
            writePicture (window, window.getLocalBounds(), prefix + "-window.png");
        }

        window.selectMaker (window.getMakers().size() - 1);
        window.setFilterText ("zzzz no such");
        check (pass, "...a filter that finds nothing lists nothing", window.getListedPlugins().isEmpty());

        // Slot 0 both times: once the first effect is gone, the second has moved up into its
        // place.
        s.getEffectChains().removeEffect (m, 0);
        s.getEffectChains().removeEffect (m, 0);
    }
}

void trackFader (bool& pass, engine::Engine& engine)
{
    Session s (engine);
    // Comes before the panel is made and the Mixer track's number is read, since both helpers work
    // on a routed Track.
    s.getSends().setRouteToMixer (true);
    pump (100);
    TracksPanel view (s);
    view.setSize (1400, 600);
    const int m = mixerOf (s, 0);
    view.refreshSettings();

    fader (pass, s, view, m);
    fxWindow (pass, engine, s, view, m);
}
} // namespace FeatureTests::actionsPhases
