/*
 * Describes the page as a list of form rows, each tied to a settings key, in the order they are
 * added; the form handles the controls. The open session is asked for through the host each time
 * it is needed and may be null, so neither the callback nor historyText() holds on to one.
 */
#include "ui/settings/EditingPage.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "ui/settings/SettingsWindow.h"

#include <cmath>

namespace
{
juce::String msText (double v)
{
    return juce::String ((int) std::round (v)) + " ms";
}
} // namespace

EditingPage::EditingPage (SettingsHost& h) : host (h)
{
    form.section ("New audio items", "Dropped, imported or recorded");
    form.number ("Fade in", "Its length", "edit.fadeInMs", 0, 5000, 0, 1, msText);
    form.number ("Fade out", "Its length", "edit.fadeOutMs", 0, 5000, 0, 1, msText);
    form.choice ("Fade shape", {}, "edit.fadeShape", { "Linear", "Convex", "Concave", "S-curve" }, { 1, 2, 3, 4 }, 1, 400);

    form.section ("Crossfades", "Where two audio items on a Track overlap, the overlap plays as a crossfade");
    // The second list pairs each label with its number. S-curve is 4, as in the fade shape row
    // above; 3, which is Concave there, isn't offered here.
    form.choice ("Crossfade shape",
                 "Equal power keeps the level up in the middle (different sounds); Linear suits the same sound",
                 "edit.crossfadeShape", { "Linear", "Equal power", "S-curve" }, { 1, 2, 4 }, 1, 360, [this]
                 {
                     // With no session open only the setting changes.
                     if (auto* s = host.currentSession())
                         s->getItems().rebuildAllAudioItems();
                 });
    form.number ("Crossfade at splits",
                 "Splitting an audio item overlaps the two parts by this much around the cut (0 = a plain cut)",
                 "edit.splitCrossfadeMs", 0, 500, 0, 1, msText);

    form.section ("Tracks", {});
    form.choice ("Follow the playhead", "While playing", "tracks.follow", { "Off", "Page by page", "Continuously" }, {},
                 0, 380);
    form.choice ("Magnet when Tolva starts", {}, "tracks.magnetStart", { "Off", "As you left it" }, {}, 0, 260);
    form.choice ("Ripple when Tolva starts", {}, "tracks.rippleStart", { "Off", "As you left it" }, {}, 1, 260);

    form.section ("Undo", {});
    // "No limit" is paired with 0, so code reading this key must not take 0 as keeping no steps.
    form.choice ("Undo steps to keep", "Older steps are packed small, so a long history costs little memory",
                 "undo.maxSteps", { "100", "300", "1000", "No limit" }, { 100, 300, 1000, 0 }, 300, 360);
    // Given as a function because the history grows while the program runs; a fixed string would
    // keep the figures from when the page was built.
    form.note ([this] { return historyText(); });
    form.refreshAll();
}

juce::String EditingPage::historyText() const
{
    auto* s = host.currentSession();
    if (s == nullptr)
        return {};
    // Only the call needs this variable; the text uses the number of entries and not the position.
    int current = 0;
    const auto entries = s->getUndo().getEntries (current);
    return "This project's history now: " + juce::String ((int) entries.size()) + " steps, "
         + juce::File::descriptionOfSizeInBytes (s->getUndo().getMemoryBytes()) + ".";
}
