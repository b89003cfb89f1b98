// The Tracks view's ripple button and what deleting a block does in each of
// its modes: Off moves nothing, Single closes the gap on that Track, All
// Tracks on every Track (a block starting inside the gap lands at its start);
// one undo brings it all back. The view is photographed in each mode. The
// mode is a setting, so the phase runs on a settings store of its own.

#include "selftest/checks/actions/ActionsPhases.h"
#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ScopedSettingsStore.h"

#include "session/Session.h"
#include "session/ops/SessionLanes.h"
#include "ui/timeline/TracksPanel.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    void deleteBlockOne (TracksPanel& view)
    {
        view.clearSelectedSets();
        view.setSelectedItem (0, 1);
        view.deleteSelected();
    }

    /** The top of the view in each mode, where the ripple button shows it;
        the pictures are for a person to look at, nothing reads them. */
    void photograph (TracksPanel& view)
    {
        for (int mode = 0; mode < 3; ++mode)
        {
            view.setRippleMode (mode);
            juce::Image image (juce::Image::ARGB, 520, 40, true);
            {
                juce::Graphics g (image);
                view.paintEntireComponent (g, true);
            }
            juce::FileOutputStream out (FeatureTests::pictureFile ("ripple_" + juce::String (mode) + ".png"), 16384);
            if (out.openedOk())
            {
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }
        view.setRippleMode (0);
    }
}

void ripple (bool& pass, engine::Engine& engine)
{
    const ScopedSettingsStore store;
    Session s (engine);
    while (s.getModel().lanes.size() < 2)
        s.getLanes().addLane();
    TracksPanel view (s);
    view.setSize (1400, 600);

    view.setRippleMode (0);
    view.cycleRippleMode();
    check (pass, "ripple: one click = Single", view.getRippleMode() == 1);
    view.cycleRippleMode();
    check (pass, "...two = All Tracks", view.getRippleMode() == 2);
    view.cycleRippleMode();
    check (pass, "...three = Off", view.getRippleMode() == 0);

    resetPlacements (s);
    deleteBlockOne (view);
    auto layout = placementsText (s);
    check (pass, "ripple Off: nothing moves", layout == "0@0 0@10 1@6 1@12", layout);

    resetPlacements (s);
    view.setRippleMode (1);
    deleteBlockOne (view);
    layout = placementsText (s);
    check (pass, "ripple Single: the rest of that Track moves left, other Tracks stay", layout == "0@0 0@6 1@6 1@12", layout);

    resetPlacements (s);
    view.setRippleMode (2);
    deleteBlockOne (view);
    layout = placementsText (s);
    check (pass, "ripple All Tracks: everything after it moves (one inside the gap lands at its start)",
           layout == "0@0 0@6 1@4 1@8", layout);

    s.undo();
    layout = placementsText (s);
    check (pass, "...one undo brings it all back", layout == "0@0 0@4 0@10 1@6 1@12", layout);

    photograph (view);
}
} // namespace FeatureTests::actionsPhases
