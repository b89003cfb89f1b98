/*
 * Shows and edits the routing of one track: its channel count, its parent, and its sends, receives
 * and hardware outputs. The controls write straight to the session, and the panel catches up when
 * the session reports a change: changeListenerCallback compares routingSignature with the stored
 * one, then either rebuilds the rows and lists or refreshes the values in place. Rows hold a lane
 * and a send index rather than pointers into the model, so they look the record up again and check
 * both indexes before use. Model values are put into the combo boxes without notification, so
 * showing a value doesn't write it back. resized stores the section tops that paint draws from.
 */
#include "ui/mixer/RoutingComponent.h"

#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionMonitorRouting.h"
#include "session/ops/SessionSends.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
const juce::Colour text (0xffe6e6ea), faint (0xff6e6e7c), dim (0xffa2a2ac);

// The bytes are UTF-8 and need CharPointer_UTF8, because juce::String's plain char* constructor
// expects ASCII.
juce::String arrowRight() { return juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")); }
juce::String arrowLeft()  { return juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90")); }

// i counts from 1 here, as 0 stands for Master in the lists that use this text.
juce::String insertItemText (const Session& s, int i)
{
    return "Mixer " + juce::String (i) + "  " + s.getModel().getInsertName (i);
}
} // namespace

//==============================================================================
RoutingComponent::RoutingComponent (Session& s, int l) : session (s), lane (l)
{
    // The item id is the channel count itself, so the selected id can go to the session with no
    // mapping.
    for (int c : SessionLanes::getLaneChannelCounts())
        channelBox.addItem (SessionAudioItems::getChannelCountText (c), c);
    channelBox.setTooltip ("How many channels this Track carries. Mono sums its audio to one signal (centred).");
    channelBox.onChange = [this] { session.getSends().setLaneChannels (lane, channelBox.getSelectedId()); };

    parentSend.setTooltip ("Play this Track into its parent (Master or a Mixer track). Off: only its sends and hardware outputs play.");
    parentSend.onClick = [this] { session.getSends().setLaneParentSend (lane, parentSend.getToggleState()); };

    parentBox.setTooltip ("Parent: Master, or a Mixer track (turns on Route to Mixer)");
    parentBox.onChange = [this]
    {
        // Ids are the insert number plus one, since JUCE keeps id 0 for "nothing selected": id 1
        // is Master (insert 0) and id 3 is insert 2.
        const int id = parentBox.getSelectedId();
        if (id <= 0)
            return;
        // rebuild shows Master while routeToMixer is off, whatever insert the lane holds, so
        // picking a mixer track has to turn the flag on as well. Picking Master leaves the flag
        // alone.
        if (id >= 2 && ! session.getModel().routeToMixer)
            session.getSends().setRouteToMixerFlag (true);
        session.getSends().setLaneInsert (lane, id - 1);
    };

    addSendBox.setTextWhenNothingSelected ("Add new send...");
    addReceiveBox.setTextWhenNothingSelected ("Add new receive...");
    addOutputBox.setTextWhenNothingSelected ("Add new hardware output...");

    addSendBox.onChange = [this]
    {
        // fillAddLists packs kind and target into one id: 1000 + lane for a track, 2000 + insert
        // for the mixer. So 1004 becomes kind 0 with dest 4, 2003 becomes kind 1 with dest 3, and
        // 2000 is Master.
        const int id = addSendBox.getSelectedId();
        if (id == 0)
            return;
        // The box works as a menu: going back to 0 brings the prompt text back and lets the same
        // entry be picked twice in a row, as a combo box reports only a changed selection.
        addSendBox.setSelectedId (0, juce::dontSendNotification);
        SessionRecords::Send send;
        send.kind = id < 2000 ? 0 : 1;
        send.dest = id < 2000 ? id - 1000 : id - 2000;
        session.getSends().addLaneSend (lane, send);
    };
    addReceiveBox.onChange = [this]
    {
        const int id = addReceiveBox.getSelectedId();
        if (id == 0)
            return;
        addReceiveBox.setSelectedId (0, juce::dontSendNotification);
        // A receive is stored as a send on the other track, with this lane as its destination. Id
        // 3002 therefore adds a send to lane 2, and this lane's own send list stays as it was.
        SessionRecords::Send send;
        send.kind = 0;
        send.dest = lane;
        session.getSends().addLaneSend (id - 3000, send);
    };
    addOutputBox.onChange = [this]
    {
        const int id = addOutputBox.getSelectedId();
        if (id == 0)
            return;
        addOutputBox.setSelectedId (0, juce::dontSendNotification);
        // The device names are fetched again instead of being kept from fillAddLists, so the
        // chosen position is checked against the current list before it is used.
        const auto devices = session.getMonitorRouting().getOutputDeviceNames();
        const int k = id - 4000;
        if (! juce::isPositiveAndBelow (k, devices.size()) || ! juce::isPositiveAndBelow (lane, (int) session.getModel().lanes.size()))
            return;
        SessionRecords::Send send;
        send.kind = 2;
        // The output is stored by name, not by its position in the list. A track with two or more
        // channels starts with a pair (count 2); a mono track starts with count 0, which the row
        // shows as "All".
        send.device = devices[k];
        send.count = session.getModel().lanes[(size_t) lane].channels >= 2 ? 2 : 0;
        session.getSends().addLaneSend (lane, send);
    };

    for (auto* box : { &channelBox, &parentBox, &addSendBox, &addReceiveBox, &addOutputBox })
    {
        box->setColour (juce::ComboBox::textColourId, text);
        addAndMakeVisible (*box);
    }
    addAndMakeVisible (parentSend);

    session.addChangeListener (this);
    rebuild();
}

RoutingComponent::~RoutingComponent()
{
    // Stop listening first, so that no change message can reach the panel while its rows are being
    // destroyed.
    session.removeChangeListener (this);
    sends.clear();
    receives.clear();
    outputs.clear();
}

void RoutingComponent::setLane (int l)
{
    lane = l;
    // rebuild returns early for a lane that is out of range and would then leave the old signature
    // standing. A real signature is never empty, so clearing it makes the next change with a valid
    // lane rebuild.
    signature.clear();
    rebuild();
}

// Direction matters: from is the sending lane and to the receiving one. The send list asks with
// this lane as from, the receive list with this lane as to.
bool RoutingComponent::wouldFeedBack (int from, int to) const
{
    return session.getSends().laneSendWouldCycle (from, to);
}

// Text that changes when rows or list entries have to be made anew. Send gain, the parent switch
// and the chosen parent are left out on purpose: refreshInPlace handles them, so dragging a level
// doesn't destroy the row under the mouse. Anything new that refreshInPlace can't update belongs
// in here.
juce::String RoutingComponent::routingSignature() const
{
    const auto& model = session.getModel();
    juce::String s;
    s << lane << "/" << (int) model.lanes.size() << "/" << (int) model.inserts.size() << "/"
      << session.getMonitorRouting().getOutputDeviceNames().size();
    // The inserts' names stand in the parent and add lists, so a rename rebuilds them.
    for (auto& insert : model.inserts)
        s << "#" << insert.name;
    for (auto& l : model.lanes)
    {
        s << "|" << l.name << ":" << l.channels;
        for (auto& send : l.sends)
            s << "," << send.kind << "." << send.dest << "." << send.device << "." << send.source << "."
              << send.count << "." << send.destChannel << "." << (send.muted ? 1 : 0);
    }
    return s;
}

// Deletes and recreates every row, so no pointer to a row may be kept across a call. With a lane
// out of range it does nothing and the old contents stay.
void RoutingComponent::rebuild()
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return;
    signature = routingSignature();
    const auto& record = model.lanes[(size_t) lane];

    // A count without an entry in the list reads back as 0 and so fails the comparison; the box is
    // then cleared rather than left holding an unknown id.
    channelBox.setSelectedId (record.channels, juce::dontSendNotification);
    if (channelBox.getSelectedId() != record.channels)
        channelBox.setSelectedId (0, juce::dontSendNotification);
    parentSend.setToggleState (record.parentSend, juce::dontSendNotification);

    parentBox.clear (juce::dontSendNotification);
    parentBox.addItem ("Master", 1);
    for (int i = 1; i <= (int) model.inserts.size(); ++i)
        parentBox.addItem (insertItemText (session, i), i + 1);
    // With routeToMixer on, insert 2 selects id 3. With it off, the box shows Master (id 1),
    // though the lane keeps its insert number.
    parentBox.setSelectedId ((model.routeToMixer ? record.mixer : 0) + 1, juce::dontSendNotification);
    parentBox.setEnabled (record.parentSend);

    sends.clear();
    receives.clear();
    outputs.clear();
    // k stays the index in the lane's full send list even though the rows are split by kind. With
    // kinds 0, 2, 1 the send section gets rows 0 and 2 and the output section gets row 1, and each
    // still edits the right record.
    for (int k = 0; k < (int) record.sends.size(); ++k)
    {
        auto row = std::make_unique<SendRow> (*this, lane, k, false);
        addAndMakeVisible (*row);
        (record.sends[(size_t) k].kind == 2 ? outputs : sends).push_back (std::move (row));
    }
    // Each pair is the sending lane and the index in that lane's list, so a receive row edits the
    // other track's send.
    for (auto [j, k] : model.getSendsToLane (lane))
    {
        auto row = std::make_unique<SendRow> (*this, j, k, true);
        addAndMakeVisible (*row);
        receives.push_back (std::move (row));
    }

    fillAddLists();
    // With no rows, the layout in resized ends at 402, and each row adds 34. The base of 420 thus
    // leaves 18 pixels below the last box; three rows give a height of 522.
    const int rows = (int) (sends.size() + receives.size() + outputs.size());
    setSize (780, juce::jmax (420, 420 + 34 * rows));
    // There is no parent window while the constructor runs, so the title is set only by a rebuild
    // made once the panel sits in its window.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName ("Routing - " + record.name);
    // setSize calls resized only when the size really changes. Another track with the same number
    // of rows keeps the size, and the new rows would stay without bounds.
    resized();
    repaint();
}

void RoutingComponent::fillAddLists()
{
    const auto& model = session.getModel();
    addSendBox.clear (juce::dontSendNotification);
    addSendBox.addSectionHeading ("Tracks");
    for (int j = 0; j < (int) model.lanes.size(); ++j)
    {
        if (j == lane)
            continue;
        // A track that would close a loop stays in the list, marked and disabled, so the user can
        // see why it can't be chosen.
        const bool loops = wouldFeedBack (lane, j);
        addSendBox.addItem (model.lanes[(size_t) j].name + (loops ? "  (would feed back)" : ""), 1000 + j);
        if (loops)
            addSendBox.setItemEnabled (1000 + j, false);
    }
    addSendBox.addSectionHeading ("Mixer");
    addSendBox.addItem ("Master", 2000);
    for (int i = 1; i <= (int) model.inserts.size(); ++i)
        addSendBox.addItem (insertItemText (session, i), 2000 + i);

    addReceiveBox.clear (juce::dontSendNotification);
    for (int j = 0; j < (int) model.lanes.size(); ++j)
    {
        if (j == lane)
            continue;
        addReceiveBox.addItem (model.lanes[(size_t) j].name, 3000 + j);
        // The test runs the other way round from the send list, because here j is the sender.
        addReceiveBox.setItemEnabled (3000 + j, ! wouldFeedBack (j, lane));
    }

    addOutputBox.clear (juce::dontSendNotification);
    const auto devices = session.getMonitorRouting().getOutputDeviceNames();
    for (int k = 0; k < devices.size(); ++k)
        addOutputBox.addItem (devices[k], 4000 + k);
    // The prompt doubles as the empty state: with no devices it points to the audio settings.
    addOutputBox.setTextWhenNothingSelected (devices.isEmpty() ? "No outputs (Settings > Audio)" : "Add new hardware output...");
}

void RoutingComponent::hideWindow()
{
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setVisible (false);
}

// Updates values without touching the set of rows. It indexes the lane unchecked, so the caller
// must have made sure the lane exists, as changeListenerCallback does.
void RoutingComponent::refreshInPlace()
{
    for (auto* list : { &sends, &receives, &outputs })
        for (auto& row : *list)
            row->refresh();
    const auto& model = session.getModel();
    const auto& record = model.lanes[(size_t) lane];
    parentSend.setToggleState (record.parentSend, juce::dontSendNotification);
    parentBox.setSelectedId ((model.routeToMixer ? record.mixer : 0) + 1, juce::dontSendNotification);
    parentBox.setEnabled (record.parentSend);
}

void RoutingComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // This check has to come first: rebuild would just return for a missing lane, and
    // refreshInPlace would index past the end. The window is hidden, not deleted.
    if (! juce::isPositiveAndBelow (lane, (int) session.getModel().lanes.size()))
    {
        hideWindow();
        return;
    }
    if (routingSignature() != signature)
    {
        rebuild();
        return;
    }
    refreshInPlace();
}

// Gives an empty text for indexes that no longer match the model, so a row can ask without
// checking first.
juce::String RoutingComponent::sendTargetName (int l, int k) const
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (l, (int) model.lanes.size()) || ! juce::isPositiveAndBelow (k, (int) model.lanes[(size_t) l].sends.size()))
        return {};
    return session.getSends().describeLaneSendTarget (model.lanes[(size_t) l].sends[(size_t) k]);
}

//==============================================================================
void RoutingComponent::paintSectionHeader (juce::Graphics& g, int top, const juce::String& title, int rows)
{
    // The column offsets repeat the widths and gaps in SendRow::resized, counted from the right
    // edge. The source box starts at W - 330, the destination box ends at W - 158, and the level
    // runs from W - 146 to W - 74. At the normal width of 780, W is 744 and "CHANNELS" starts at x
    // = 432. Change both places together.
    const int L = 18, W = juce::jmax (getWidth() - 36, 0);
    g.setColour (text);
    g.setFont (Theme::font (13.0f, true));
    g.drawText (title, L, top, W, 24, juce::Justification::bottomLeft, true);
    g.setColour (faint);
    if (rows > 0)
    {
        g.setFont (Theme::font (10.0f));
        g.drawText ("CHANNELS", L + W - 330, top, juce::jmax (W - 158, 0) - (W - 330), 24, juce::Justification::bottomLeft, true);
        g.drawText ("LEVEL", L + W - 146, top, juce::jmax (W - 74, 0) - (W - 146), 24, juce::Justification::bottomLeft, true);
    }
    else
    {
        g.setFont (Theme::font (11.0f));
        g.drawText ("None", L + 140, top, juce::jmax (W - 140, 0), 24, juce::Justification::bottomLeft, true);
    }
}

void RoutingComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (lane, (int) model.lanes.size()))
        return;
    const auto& record = model.lanes[(size_t) lane];
    const int L = 18, W = juce::jmax (getWidth() - 36, 0);

    g.setColour (record.colour);
    g.fillRoundedRectangle ((float) L, 18.0f, (float) juce::jmin (W, 5), 30.0f, 2.0f);
    g.setColour (text);
    g.setFont (Theme::font (17.0f, true));
    g.drawText (record.name, L + 15, 18, juce::jmax (0, W - 15), 30, juce::Justification::centredLeft, true);
    g.setColour (faint);
    g.setFont (Theme::font (12.0f));
    g.drawText ("Routing", L + 15, 18, juce::jmax (0, W - 15), 30, juce::Justification::centredRight, true);

    g.setColour (dim);
    g.setFont (Theme::font (12.5f));
    // Labels and hint take their height from the controls' bounds, so they follow when resized
    // moves those.
    g.drawText ("Track channels", L, channelBox.getY(), 150, channelBox.getHeight(), juce::Justification::centredLeft, true);

    g.setColour (faint);
    g.setFont (Theme::font (11.0f));
    const juce::String hint = record.channels > 2 ? "Master plays channels 1-2. Send the others with sends or hardware outputs."
                            : record.channels == 1 ? "Mono: the Track's audio is summed to one signal, played centred."
                                                   : "Master gets channels 1-2.";
    g.drawText (hint, L, parentSend.getBottom() + 2, W, 18, juce::Justification::centredLeft, true);

    paintSectionHeader (g, sendsTop, "Sends", (int) sends.size());
    paintSectionHeader (g, receivesTop, "Receives", (int) receives.size());
    paintSectionHeader (g, outputsTop, "Hardware outputs", (int) outputs.size());
}

// Places one section and moves y on to the top of the next: 30 for the header, 34 per row, then 34
// plus the gap for the add box. Two sends from y = 182 put rows at 212 and 246 and the add box at
// 283, and leave y at 328 for the receives.
void RoutingComponent::layoutSection (int& y, std::vector<std::unique_ptr<SendRow>>& rows, juce::ComboBox& addBox, int gap)
{
    const int L = 18, W = juce::jmax (getWidth() - 36, 0);
    y += 30;
    for (auto& row : rows)
    {
        row->setBounds (L, y, W, 34);
        y += 34;
    }
    addBox.setBounds (L, y + 3, 260, 28);
    y += 34 + gap;
}

void RoutingComponent::resized()
{
    const int L = 18;
    channelBox.setBounds (L + 168, 68, 200, 28);
    parentSend.setBounds (L, 108, 190, 28);
    parentBox.setBounds (L + 200, 108, 260, 28);
    int y = 182;
    // Each top is noted before layoutSection moves y, as paint puts the section header in the
    // space skipped there.
    sendsTop = y;
    layoutSection (y, sends, addSendBox, 14);
    receivesTop = y;
    layoutSection (y, receives, addReceiveBox, 14);
    outputsTop = y;
    layoutSection (y, outputs, addOutputBox, 0);
}

//==============================================================================
RoutingComponent::SendRow::SendRow (RoutingComponent& o, int l, int k, bool receive)
    : owner (o), session (o.session), lane (l), send (k), isReceive (receive),
      remove (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")))
{
    // refresh clamps the gain to -60 for display, so the lowest step reads "-inf". The limit of
    // 0.05 keeps a value that rounds to 0.0 from getting a plus sign: 0.04 reads "0.0 dB", 0.06
    // reads "+0.1 dB".
    level.textFunction = [] (double v)
    {
        if (v <= -59.9)
            return juce::String ("-inf");
        return (v > 0.05 ? "+" : "") + juce::String (v, 1) + " dB";
    };
    level.setTooltip ("Send level - drag or scroll, double-click for 0 dB");
    // The bottom of the range is stored as -100 dB instead of -60. refresh turns it back into -60,
    // so the row shows "-inf" again.
    level.onChange = [this] (double v) { session.getSends().setLaneSendGain (lane, send, v <= -59.9 ? -100.0f : (float) v); };

    // The button flips its own state before onClick runs, so the handler reads the new state.
    mute.setClickingTogglesState (true);
    mute.setTooltip ("Mute this send");
    mute.onClick = [this] { session.getSends().setLaneSendMuted (lane, send, mute.getToggleState()); };

    remove.setTooltip ("Remove");
    remove.onClick = [this]
    {
        // Removing a send can lead to a rebuild that deletes this row, so the removal waits until
        // the click handler has returned. The lambda takes copies of the indexes and a reference
        // to the session instead of this, and the weak pointer tells it whether the session still
        // exists by then.
        auto& s = session;
        const int l = lane, k = send;
        std::weak_ptr<bool> alive = s.alive;
        juce::MessageManager::callAsync ([&s, alive, l, k]
        {
            if (! alive.expired())
                s.getSends().removeLaneSend (l, k);
        });
    };

    for (auto* box : { &sourceBox, &destinationBox })
        box->setColour (juce::ComboBox::textColourId, text);
    sourceBox.setTooltip ("Channels of the sending Track");
    destinationBox.setTooltip ("Where they arrive");
    sourceBox.onChange = [this] { applyChannels (true); };
    destinationBox.onChange = [this] { applyChannels (false); };

    for (juce::Component* c : { (juce::Component*) &sourceBox, (juce::Component*) &destinationBox, (juce::Component*) &level,
                                (juce::Component*) &mute, (juce::Component*) &remove })
        addAndMakeVisible (c);
    refresh();
}

// Looked up on each call instead of being stored. A row whose send is gone counts as kind 0.
int RoutingComponent::SendRow::kind() const
{
    const auto& lanes = session.getModel().lanes;
    if (! juce::isPositiveAndBelow (lane, (int) lanes.size()) || ! juce::isPositiveAndBelow (send, (int) lanes[(size_t) lane].sends.size()))
        return 0;
    return lanes[(size_t) lane].sends[(size_t) send].kind;
}

// s is the zero-based first channel and e the number of channels: (2, 2) gives "3-4" and (2, 1)
// gives "3".
juce::String RoutingComponent::SendRow::channelRangeText (int s, int e)
{
    return e <= 1 ? juce::String (s + 1) : juce::String (s + 1) + "-" + juce::String (s + e);
}

// Only a send to another track can have more than two channels to arrive on. A mono track still
// counts as two, and so do mixer and hardware targets.
int RoutingComponent::SendRow::destinationChannelCount() const
{
    const auto& lanes = session.getModel().lanes;
    if (! juce::isPositiveAndBelow (lane, (int) lanes.size()) || ! juce::isPositiveAndBelow (send, (int) lanes[(size_t) lane].sends.size()))
        return 2;
    const auto& record = lanes[(size_t) lane].sends[(size_t) send];
    if (record.kind != 0 || ! juce::isPositiveAndBelow (record.dest, (int) lanes.size()))
        return 2;
    return juce::jmax (2, lanes[(size_t) record.dest].channels);
}

void RoutingComponent::SendRow::refresh()
{
    const auto& lanes = session.getModel().lanes;
    if (! juce::isPositiveAndBelow (lane, (int) lanes.size()) || ! juce::isPositiveAndBelow (send, (int) lanes[(size_t) lane].sends.size()))
        return;
    const auto& record = lanes[(size_t) lane].sends[(size_t) send];
    // lane is the sender in both cases, so a receive row shows that track's name and the others
    // show the target.
    label = isReceive ? lanes[(size_t) lane].name : owner.sendTargetName (lane, send);

    const int n = juce::jmax (1, lanes[(size_t) lane].channels);
    sourceBox.clear (juce::dontSendNotification);
    sourceBox.addItem ("All", 1);
    // Pairs get id 100 + first channel and single channels 200 + channel, both zero-based. Four
    // channels give "1-2" (100), "3-4" (102) and singles 200 to 203, so count 2 with source 2
    // selects 102. With three channels the last one is offered only as a single.
    for (int i = 1; i < n; i += 2)
        sourceBox.addItem (juce::String (i) + "-" + juce::String (i + 1), 99 + i);
    for (int k = 1; k <= n; ++k)
        sourceBox.addItem (juce::String (k), 199 + k);
    sourceBox.setSelectedId (record.count == 0 ? 1 : record.count == 2 ? 100 + record.source : 200 + record.source, juce::dontSendNotification);

    const int D = destinationChannelCount();
    // "All" (count 0) has no width of its own, so it takes the smaller of the two channel counts.
    // The loop keeps the whole range inside the destination: a pair into six channels gives "1-2",
    // "3-4" and "5-6", while a single gives six entries.
    const int e = record.count != 0 ? record.count : juce::jmin (D, n);
    const int step = e == 2 ? 2 : 1;
    destinationBox.clear (juce::dontSendNotification);
    for (int s = 0; s + e <= D; s += step)
        destinationBox.addItem (channelRangeText (s, e), 300 + s);
    destinationBox.setSelectedId (300 + record.destChannel, juce::dontSendNotification);
    // "All" is sent from the first destination channel on, so there is nothing to choose;
    // applyChannels sets destChannel to 0 for it.
    destinationBox.setEnabled (record.count != 0);

    level.setValue (juce::jmax (record.gain, -60.0f), false);
    mute.setToggleState (record.muted, juce::dontSendNotification);
    repaint();
}

void RoutingComponent::SendRow::applyChannels (bool sourceChanged)
{
    const auto& lanes = session.getModel().lanes;
    if (! juce::isPositiveAndBelow (lane, (int) lanes.size()) || ! juce::isPositiveAndBelow (send, (int) lanes[(size_t) lane].sends.size()))
        return;
    // Works on a copy, so that the new source, count and destination reach the session together in
    // one call.
    auto record = lanes[(size_t) lane].sends[(size_t) send];
    if (sourceChanged)
    {
        const int id = sourceBox.getSelectedId();
        if (id == 1)
        {
            record.source = record.count = record.destChannel = 0;
        }
        else if (id > 1)
        {
            record.count = id < 200 ? 2 : 1;
            record.source = id < 200 ? id - 100 : id - 200;
            // A wider source can run past the end of the destination. Going from a single on
            // channel 6 (destChannel 5) to a pair, with six channels there, gives min(5, 6 - 2) =
            // 4, shown as "5-6".
            record.destChannel = juce::jmin (record.destChannel, juce::jmax (destinationChannelCount() - record.count, 0));
        }
    }
    else
        record.destChannel = juce::jmax (destinationBox.getSelectedId() - 300, 0);
    session.getSends().setLaneSend (lane, send, record);
}

void RoutingComponent::SendRow::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    Theme::fillGlossy (g, juce::Rectangle<float> ((float) b.getX(), (float) b.getY() + 2.0f, (float) b.getWidth(),
                                                  (float) juce::jmax (b.getHeight() - 4, 0)), 7.0f, juce::Colour (0xff070708));
    const int k = kind();
    g.setFont (Theme::font (11.0f));
    g.setColour (k == 2 ? juce::Colour (0xffc9a24a) : faint);
    g.drawText (isReceive ? arrowLeft() : arrowRight(), b.getX(), b.getY(), juce::jmin (b.getWidth(), 26), b.getHeight(),
                juce::Justification::centred, false);

    const auto& lanes = session.getModel().lanes;
    bool muted = false;
    if (juce::isPositiveAndBelow (lane, (int) lanes.size()) && juce::isPositiveAndBelow (send, (int) lanes[(size_t) lane].sends.size()))
        muted = lanes[(size_t) lane].sends[(size_t) send].muted;
    g.setFont (Theme::font (12.5f));
    g.setColour (muted ? faint : text);
    // The text starts at 26, after the arrow, and ends 6 pixels before the source box; a longer
    // name is shortened with an ellipsis.
    g.drawText (label, b.getX() + 26, b.getY(), juce::jmax (sourceBox.getX() - 32, 0), b.getHeight(), juce::Justification::centredLeft, true);
    g.setColour (faint);
    g.drawText (arrowRight(), sourceBox.getRight(), b.getY(), juce::jmax (0, destinationBox.getX() - sourceBox.getRight()), b.getHeight(),
                juce::Justification::centred, false);
}

void RoutingComponent::SendRow::resized()
{
    // Controls are taken from the right edge, so the order of the calls is the order from right to
    // left, and the label gets what remains. Widths and gaps are limited to the space left, which
    // keeps them from going negative in a narrow row.
    auto inner = getLocalBounds().reduced (6, 5);
    auto take = [&inner] (juce::Component& c, int width, int gap)
    {
        c.setBounds (inner.removeFromRight (juce::jmin (width, inner.getWidth())));
        inner.removeFromRight (juce::jmin (gap, inner.getWidth()));
    };
    take (remove, 26, 6);
    take (mute, 30, 6);
    take (level, 72, 12);
    take (destinationBox, 76, 20);
    take (sourceBox, 76, 0);
}

//==============================================================================
RoutingWindow::RoutingWindow (Session& s, int lane)
    : juce::DocumentWindow ("Routing", juce::Colour (0xff0b0b0d), juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    // setContentOwned hands the component to the window, which deletes it; routing stays as a
    // plain pointer for calls. The true argument makes the window follow the content's size, so it
    // grows and shrinks as rebuild adds or drops rows.
    routing = new RoutingComponent (s, lane);
    setContentOwned (routing, true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    // The component's constructor has already built the rows, but before it had a window. This
    // second pass puts the track name in the title.
    routing->rebuild();
}
