// The mixer's routing gestures and menus: the strip menu (one strip or a
// multi-selection), the VCA menu, and the route button of a strip. Refusals
// come from the Session; each gesture shows one message. Message thread.

#include "ui/mixer/MixerComponent.h"
#include "ui/kit/MenuWindows.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionMonitorRouting.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"
#include "ui/timeline/Swatches.h"

namespace
{
// Builds the mixer's popup menus and turns the picked item numbers into session calls.
// showStripMenu gathers the strips a click concerns, shows the menu asynchronously and passes the
// result to applyStripMenuResult; the two share one set of item numbers, so a number changed in
// one must change in the other. A colour pick travels beside the item number in a shared int that
// starts at -1, meaning no swatch. The VCA menu handles its own result in the same way, and the
// route button edits the selected strip's sends and output directly.
const char* loopRoute = "That route would feed the signal back into itself.";
const char* loopSends = "Some sends would feed the signal back into itself, so they weren't added.";
const char* loopOutputs = "Some outputs would feed the signal back into itself, so they weren't changed.";

// The first of each pair is the strip a send goes to.
bool sendsTo (Session& s, int from, int to)
{
    for (auto& send : s.getMixer().getInsertSends (from))
        if (send.first == to)
            return true;
    return false;
}

juce::Array<juce::Colour> paletteArray()
{
    juce::Array<juce::Colour> colours;
    for (auto c : SessionInserts::getPalette())
        colours.add (c);
    return colours;
}
} // namespace

//==============================================================================
void MixerComponent::routeButtonClicked (int t)
{
    // The button sits on strip t, but the cable edited is that of the selected strip s; without a
    // selection there is nothing to route.
    const int s = selectedStrip;
    if (s < 0)
        return;
    if (t == 0)
    {
        // Master is reached by the main output rather than by a send: a strip already plugged in
        // there goes to -1 (unplugged), from anywhere else it goes to 0.
        session.getSends().setInsertOutput (s, session.getMixer().getInsertDestination (s) == 0 ? -1 : 0);
        return;
    }
    if (sendsTo (session, s, t))
        session.getSends().removeInsertSend (s, t);
    else if (! session.getSends().addInsertSend (s, t).wasDone())
        showMessage ("Mixer", loopRoute);
}

void MixerComponent::routeButtonRightClicked (int t)
{
    const int s = selectedStrip;
    if (s > 0 && ! session.getSends().setInsertOutput (s, t).wasDone())
        showMessage ("Mixer", loopRoute);
}

//==============================================================================
void MixerComponent::showStripMenu (int clicked)
{
    // A holds the strips the menu acts on: the whole multi-selection when the clicked strip is in
    // it, otherwise the clicked strip alone. B is A without Master, for the entries that Master
    // doesn't get, such as an output or a VCA.
    std::vector<int> A;
    if (multiSelection.size() > 1 && multiSelection.count (clicked) > 0)
        A.assign (multiSelection.begin(), multiSelection.end());
    else
        A.push_back (clicked);
    std::vector<int> B;
    for (int i : A)
        if (i > 0)
            B.push_back (i);

    const auto& model = session.getModel();
    const int count = (int) model.inserts.size();
    juce::PopupMenu m;
    if (A.size() > 1)
        m.addSectionHeader (juce::String ((int) A.size()) + " MIXER TRACKS");

    // A tick means that every strip in B passes the test. An empty B gives false, where a plain
    // loop would end in true.
    auto all = [&] (auto&& test) { for (int i : B) if (! test (i)) return false; return ! B.empty(); };

    if (B.empty())
    {
        m.addItem (9, "Master goes to your sound card's main outputs", false);
        m.addItem (5, "Show loudness meter", true, session.getWindowLayout().loudnessShown);
    }
    else
    {
        if (A.size() == 1)
            m.addItem (1, "Rename...");

        juce::PopupMenu output, sends, vca;
        output.addItem (999, "None (unplugged)", true, all ([&] (int i) { return session.getMixer().getInsertDestination (i) == -1; }));
        output.addItem (1000, "Master", true, all ([&] (int i) { return session.getMixer().getInsertDestination (i) == 0; }));
        for (int i = 1; i <= count; ++i)
        {
            if (A.size() == 1 && i == clicked)
                continue;
            const auto label = juce::String (i) + "  " + model.getInsertName (i);
            output.addItem (1000 + i, label, true, all ([&] (int k) { return session.getMixer().getInsertDestination (k) == i; }));
            // A target that is itself in the selection counts as already sent to, since it is not
            // sent to itself; applyStripMenuResult makes the same exception.
            sends.addItem (2000 + i, label, true, all ([&] (int k) { return k == i || sendsTo (session, k, i); }));
        }
        m.addSubMenu ("Output to", output);
        m.addSubMenu ("Send to", sends);

        vca.addItem (3000, B.size() == 1 ? juce::String ("New VCA with this track")
                                         : "New VCA from these " + juce::String ((int) B.size()) + " tracks");
        for (int j = 0; j < (int) model.vcas.size(); ++j)
            vca.addItem (3100 + j, "In " + model.vcas[(size_t) j].name, true,
                         all ([&] (int k) { return session.getMixer().getVcaOfInsert (k) == j; }));
        vca.addSeparator();
        bool anyInVca = false;
        for (int k : B)
            anyInVca = anyInVca || session.getMixer().getVcaOfInsert (k) >= 0;
        vca.addItem (3099, "Out of its VCA group", anyInVca);
        m.addSubMenu ("VCA group", vca);

        if (A.size() == 1 && session.getInserts().isInsertSurroundPanned (clicked))
            m.addItem (3500, "Surround panner...");
    }

    // Formats go by A, so Master can be changed here too.
    juce::PopupMenu formats;
    for (int f : { 1, 2, 6, 8 })
    {
        bool every = true;
        for (int i : A)
            every = every && model.getInsertFormat (i) == f;
        formats.addItem (4000 + f, SessionInserts::getFormatName (f), true, every);
    }
    m.addSubMenu ("Format", formats);

    const int masterFormat = model.getInsertFormat (0);
    // Only Master, clicked alone and wider than stereo, has further channels to send to other
    // devices.
    if (clicked == 0 && A.size() == 1 && masterFormat > 2)
    {
        juce::PopupMenu listen;
        listen.addItem (4100, "Fold down to stereo (headphones, stereo speakers)", true, model.monitorMode == 0);
        listen.addItem (4101, "Speakers: every channel on its own output", true, model.monitorMode == 1);
        listen.addSeparator();
        const auto names = TolvaStripPlugin::speakerNames (masterFormat);
        const auto devices = session.getMonitorRouting().getOutputDeviceNames();
        // k counts channel pairs from 0, and pair 0 is left out: with 6 channels k runs over 1 and
        // 2 (Master 3-4 and 5-6), with 8 over 1 to 3.
        for (int k = 1; k <= masterFormat / 2 - 1; ++k)
        {
            juce::PopupMenu pair;
            // Each pair owns a hundred numbers: 0 to 98 for devices and 99 for None, hence the cap
            // of 99 devices below. Device 5 for pair 2 is 4300 + 100 + 5 = 4405.
            const int base = 4300 + 100 * (k - 1);
            const auto current = session.getMonitorRouting().getMonitorDevice (k);
            pair.addItem (base + 99, "None", true, current.isEmpty());
            for (int d = 0; d < juce::jmin (99, devices.size()); ++d)
                pair.addItem (base + d, devices[d], true, devices[d] == current);
            listen.addSubMenu (names[2 * k] + " + " + names[2 * k + 1] + " (Master " + juce::String (2 * k + 1) + "-"
                                   + juce::String (2 * k + 2) + ")",
                               pair, model.monitorMode == 1);
        }
        m.addSubMenu ("Listen", listen);
    }

    // Lives on the heap because the menu outlasts this call; both the swatches and the callback
    // hold it.
    auto swatch = std::make_shared<int> (-1);
    if (! B.empty())
    {
        m.addSeparator();
        m.addSectionHeader ("Colour");
        m.addCustomItem (4, std::make_unique<tracks::ColourSwatches> (paletteArray(), model.getInsertColour (B.front()), swatch), nullptr);
    }
    m.addSeparator();
    m.addItem (3, session.getWindowLayout().isInsertDocked (clicked) ? "Undock (back with the others)" : "Dock to right (always in view)");

    auto* strip = getStrip (clicked);
    if (strip == nullptr)
        return;
    // The mixer may be gone when the menu closes, and the selection may have changed, so the
    // callback checks a safe pointer and carries its own copy of A.
    juce::Component::SafePointer<MixerComponent> safe (this);
    // At the pointer: a strip is nearly the window's height, and a menu under
    // it would open far from the header that was clicked.
    m.showMenuAsync (MenuWindows::atPointer (*strip), [safe, clicked, A, swatch] (int r)
    {
        if (safe != nullptr)
            safe->applyStripMenuResult (clicked, A, r, *swatch);
    });
}

void MixerComponent::applyStripMenuResult (int clicked, const std::vector<int>& A, int r, int p)
{
    std::vector<int> B;
    for (int i : A)
        if (i > 0)
            B.push_back (i);
    const auto& palette = SessionInserts::getPalette();

    // The swatch is looked at first, so that a colour pick doesn't go on to the item numbers; -1
    // fails this test.
    if (juce::isPositiveAndBelow (p, (int) palette.size()))
    {
        for (int i : A)
            session.getInserts().setInsertColour (i, palette[(size_t) p]);
        repaintStrips();
        return;
    }
    if (r == 1)
    {
        if (auto* s = getStrip (clicked))
            s->rename();
    }
    else if (r == 3)
    {
        // Read once from the clicked strip, so a mixed selection ends up all docked or all
        // undocked instead of each strip flipping its own state.
        const bool docked = session.getWindowLayout().isInsertDocked (clicked);
        for (int i : A)
            session.getInserts().setInsertDocked (i, ! docked);
        rebuild();
    }
    else if (r == 5)
    {
        auto& layout = session.getWindowLayout();
        layout.loudnessShown = ! layout.loudnessShown;
        if (layout.loudnessFloating)
            setLoudnessWindowShown (layout.loudnessShown, false);
        resized();
    }
    else if (r == 999 || (r >= 1000 && r <= 1000 + (int) session.getModel().inserts.size()))
    {
        const int k = r == 999 ? -1 : r - 1000;
        bool refused = false;
        // The call stands left of the || so that it still runs for the remaining strips after one
        // refusal. The target itself is skipped.
        for (int i : B)
            if (i != k)
                refused = ! session.getSends().setInsertOutput (i, k).wasDone() || refused;
        if (refused)
            showMessage ("Mixer", loopOutputs);
    }
    else if (r > 2000 && r <= 2000 + (int) session.getModel().inserts.size())
    {
        const int k = r - 2000;
        // The same test as the tick in the menu: only if all strips already send to k are the
        // sends removed, otherwise the missing ones are added. With 2 sending to 5 and 3 not, the
        // first pick adds 3 to 5 and the next removes both.
        bool every = ! B.empty();
        for (int i : B)
            every = every && (i == k || sendsTo (session, i, k));
        bool refused = false;
        for (int i : B)
        {
            if (i == k)
                continue;
            if (every)
                session.getSends().removeInsertSend (i, k);
            else if (! sendsTo (session, i, k))
                refused = ! session.getSends().addInsertSend (i, k).wasDone() || refused;
        }
        if (refused)
            showMessage ("Mixer", loopSends);
    }
    else if (r == 3000)
    {
        session.getVcas().addVca ({}, B);
        rebuild();
    }
    else if (r == 3099)
    {
        for (int i : B)
            session.getVcas().assignInsertToVca (i, -1);
        rebuild();
    }
    else if (r >= 3100 && r < 3100 + (int) session.getModel().vcas.size())
    {
        for (int i : B)
            session.getVcas().assignInsertToVca (i, r - 3100);
        rebuild();
    }
    else if (r == 3500)
        openSurroundPanner (clicked);
    else if (r > 4000 && r <= 4008)
    {
        for (int i : A)
            session.getInserts().setInsertFormat (i, r - 4000);
        // All strips, not only the changed ones, work out again which pan control fits and how
        // many channels the meter shows.
        for (auto& s : strips)
            s->refreshFormat();
    }
    else if (r == 4100 || r == 4101)
        session.getMonitorRouting().setMonitorMode (r == 4101 ? 1 : 0);
    else if (r >= 4300)
    {
        // Undoes the numbering of showStripMenu: 4405 leaves 105, so the pair is 105 / 100 + 1 = 2
        // and the device 105 % 100 = 5. None (99), or an index past a list that has shrunk since,
        // stores an empty name.
        const int k = (r - 4300) / 100 + 1, d = (r - 4300) % 100;
        const auto devices = session.getMonitorRouting().getOutputDeviceNames();
        session.getMonitorRouting().setMonitorDevice (k, d == 99 || d >= devices.size() ? juce::String() : devices[d]);
    }
}

//==============================================================================
void MixerComponent::showVcaMenu (int vca)
{
    const auto& vcas = session.getModel().vcas;
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()))
        return;
    const auto& record = vcas[(size_t) vca];
    juce::PopupMenu m;
    m.addSectionHeader ("VCA  " + record.name);
    m.addItem (1, "Rename...");
    m.addItem (2, "Link faders", true, record.link);
    m.addItem (3, "Apply to faders (VCA back to 0 dB)");
    m.addItem (4, "Select its tracks");
    m.addSeparator();
    m.addSectionHeader ("Colour");
    auto swatch = std::make_shared<int> (-1);
    m.addCustomItem (5, std::make_unique<tracks::ColourSwatches> (paletteArray(), record.colour, swatch), nullptr);
    m.addSeparator();
    m.addItem (6, "Delete VCA (tracks keep their faders)");

    auto* strip = getVcaStrip (vca);
    if (strip == nullptr)
        return;
    juce::Component::SafePointer<MixerComponent> safe (this);
    m.showMenuAsync (MenuWindows::atPointer (*strip), [safe, vca, swatch] (int r)
    {
        if (safe == nullptr)
            return;
        auto& s = safe->session;
        const auto& list = s.getModel().vcas;
        // Checked again, since the VCA may have been deleted while the menu was open.
        if (! juce::isPositiveAndBelow (vca, (int) list.size()))
            return;
        const auto& palette = SessionInserts::getPalette();
        if (juce::isPositiveAndBelow (*swatch, (int) palette.size()))
        {
            s.getVcas().setVcaColour (vca, palette[(size_t) *swatch]);
            safe->rebuild();
            return;
        }
        switch (r)
        {
            case 1: if (auto* v = safe->getVcaStrip (vca)) v->rename(); break;
            // Flips the link as it is now, not as the menu showed it.
            case 2: s.getVcas().setVcaLinked (vca, ! list[(size_t) vca].link); break;
            case 3: s.getVcas().applyVcaToFaders (vca); break;
            case 4:
                // The members replace the multi-selection rather than joining it.
                safe->multiSelection.clear();
                for (int member : list[(size_t) vca].members)
                    safe->multiSelection.insert (member);
                safe->repaintStrips();
                break;
            case 6: s.getVcas().deleteVca (vca); safe->rebuild(); break;
            default: break;
        }
    });
}
