// The lane under the piano roll's notes: the sticks of one note property
// (velocity, pan, release, fine pitch, cutoff, resonance) or the graph of one
// controller lane of the channel in the current sequence, with its gestures,
// its two menus and its painting. Lane gestures share the notes' edit
// transaction. Message thread.

#include "ui/editors/PianoRoll.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionSequences.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
// Both tables are indexed by the property number, in the same order as the switches below. A new
// property needs an entry in each table, a case in those switches, and wider limits in
// showNoteProperty and showLaneMenu.
const char* const shortNames[] = { "Velocity", "Pan", "Release", "Fine pitch", "Cutoff", "Resonance" };
const char* const menuNames[] = { "Note velocity", "Note pan", "Note release", "Note fine pitch",
                                  "Note filter cutoff", "Note filter resonance" };
} // namespace

// Maps a property to the 0 to 1 height of its stick, as the inverse of setNoteProperty. Velocity
// runs from 1 to 127, so 100 gives 99 / 126, about 0.786. An unknown property gives 0.
float PianoRoll::notePropertyValue (const Note& n, int property)
{
    switch (property)
    {
        case 0: return (float) (n.velocity - 1) / 126.0f;
        case 1: return (n.pan + 1.0f) / 2.0f;
        case 2: return n.release;
        case 3: return (n.finePitch + 100.0f) / 200.0f;
        case 4: return n.cutoff;
        case 5: return n.resonance;
        default: return 0.0f;
    }
}

// Takes a height from 0 to 1, clamped first, and stores it in the property's own unit. The stored
// value may differ from v through rounding, which is why the read-out is taken back from the note.
void PianoRoll::setNoteProperty (Note& n, int property, float v)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    switch (property)
    {
        // The lowest height gives velocity 1 and not 0, and the highest gives 127.
        case 0: n.velocity = (int) std::round (v * 126.0f) + 1; break;
        // Heights within 0.012 of the middle snap to exact centre, which would be hard to hit with
        // the mouse: 0.49 gives pan 0, while 0.25 gives -0.5.
        case 1: n.pan = std::abs (v - 0.5f) < 0.012f ? 0.0f : 2.0f * v - 1.0f; break;
        case 2: n.release = v; break;
        // Rounded to whole units between -100 and 100: a height of 0.75 gives 50.
        case 3: n.finePitch = std::round (v * 200.0f - 100.0f); break;
        case 4: n.cutoff = v; break;
        case 5: n.resonance = v; break;
        default: break;
    }
}

// Formats a 0 to 1 height, not the stored value, with the same rounding and pan centre as
// setNoteProperty, so that the text agrees with what is stored.
juce::String PianoRoll::propertyValueText (int property, float v)
{
    switch (property)
    {
        case 0: return juce::String ((int) std::round (v * 126.0f) + 1);
        case 1:
        {
            if (std::abs (v - 0.5f) < 0.012f)
                return "C";
            // The side is shown by the letter, so the number drops its sign: 0.25 reads as L50 and
            // 1.0 as R100.
            const auto amount = (int) std::abs (std::round ((2.0f * v - 1.0f) * 100.0f));
            return (v < 0.5f ? "L" : "R") + juce::String (amount);
        }
        case 3: return juce::String ((int) std::round (v * 200.0f - 100.0f)) + " ct";
        default: return juce::String ((int) std::round (v * 100.0f)) + " %";
    }
}

juce::String PianoRoll::laneValueText (int value) const
{
    // Id 128 lies just past the MIDI controllers, 0 to 127, and is the one lane with a 14-bit
    // range, 0 to 16383 with its centre at 8192.
    if (controller != 128)
        return juce::String (value);
    const auto offset = value - 8192;
    // Shows the signed distance from the centre and the same in semitones, taking full deflection
    // as two semitones: 12288 reads as +4096 and 1.00 st.
    return (value >= 8192 ? "+" : "") + juce::String (offset) + "  (" + juce::String (offset / 8192.0 * 2.0, 2) + " st)";
}

// Turns a y position into a height in the lane, 1 at the top of the plot and 0 at the bottom. The
// plot begins 8 pixels below laneTop, so with a plot of 100 pixels, y = laneTop + 58 gives 0.5.
// Positions above or below it are clamped, so a drag may leave the lane.
float PianoRoll::yToLaneProportion (double y) const
{
    const auto laneTop = 106 + getGridHeight();
    const auto plot = std::max (getHeight() - laneTop - 26, 0);
    // A lane squeezed to nothing would otherwise divide by zero.
    const auto divisor = plot <= 1 ? 1.0 : (double) plot;
    return juce::jlimit (0.0f, 1.0f, (float) ((laneTop + 8 + plot - y) / divisor));
}

int PianoRoll::yToLaneValue (double y) const
{
    // Scales to the lane's full range: half height gives 64 in an ordinary lane and 8192 in lane
    // 128.
    return (int) std::round (yToLaneProportion (y) * (controller == 128 ? 16383 : 127));
}

void PianoRoll::showControllerLane (int id)
{
    laneIsController = true;
    controller = id;
    repaint();
}

void PianoRoll::showNoteProperty (int property)
{
    laneIsController = false;
    // Clamped because noteProperty is later used unchecked as an index into shortNames.
    noteProperty = juce::jlimit (0, 5, property);
    repaint();
}

const std::vector<SessionRecords::ControllerPoint>& PianoRoll::getLanePoints() const
{
    return notesAccess.peekControllerLane (channel, controller);
}

namespace
{
    using LanePoints = std::vector<SessionRecords::ControllerPoint>;

    /** Takes out the points in [a, b] (either order); true when any went. */
    bool erasePoints (LanePoints& points, double a, double b)
    {
        // The margin of 1e-9 takes in points at the very ends, whose beats may differ slightly
        // from a and b through rounding.
        const auto lo = std::min (a, b) - 1e-9, hi = std::max (a, b) + 1e-9;
        const auto before = points.size();
        points.erase (std::remove_if (points.begin(), points.end(),
                                      [lo, hi] (auto& p) { return p.beat >= lo && p.beat <= hi; }),
                      points.end());
        return points.size() != before;
    }
}

void PianoRoll::eraseLanePoints (double a, double b)
{
    if (! notesAccess.hasChannel (channel))
        return;
    // Works on a copy that is written back only if a point went, so erasing an empty stretch
    // leaves the lane and the changed flag alone.
    auto points = getLanePoints();
    if (erasePoints (points, a, b))
    {
        notesAccess.setControllerLane (channel, controller, std::move (points));
        changed = true;
    }
}

// Replaces whatever lies between the two beats with a straight ramp of points, one every 1/96
// beat. The ends may come in either order, and equal beats place a single point. Used for freehand
// segments as well as for the line drawn on release.
void PianoRoll::drawLaneLine (double beatA, int valueA, double beatB, int valueB)
{
    if (! notesAccess.hasChannel (channel))
        return;
    auto points = getLanePoints();
    // Negative beats become 0 and the rest go to the nearest 1/96, so that repeated strokes place
    // points on the same beats and replace one another.
    auto toGrid = [] (double x) { return std::round (std::max (0.0, x) * 96.0) / 96.0; };
    if (beatB < beatA)
    {
        // The values are swapped along with their beats, or the ramp would run the wrong way.
        std::swap (beatA, beatB);
        std::swap (valueA, valueB);
    }
    const auto lo = toGrid (beatA), hi = toGrid (beatB);
    erasePoints (points, lo, hi);
    const auto top = controller == 128 ? 16383 : 127;
    for (int k = 0;; ++k)
    {
        // Each beat is computed from k rather than by adding steps, so rounding errors don't build
        // up. A ramp from beat 0 to 1 gets 97 points, both ends included.
        const auto o = lo + k / 96.0;
        if (o > hi + 1e-9)
            break;
        // When both ends share a beat, t is 1 and the point takes valueB, with no division by
        // zero.
        const auto t = hi > lo ? (o - lo) / (hi - lo) : 1.0;
        points.push_back ({ o, juce::jlimit (0, top, (int) std::round (valueA + (valueB - valueA) * t)) });
    }
    // The new points were added at the back, so the list has to be put in beat order again before
    // neighbours can be compared.
    std::stable_sort (points.begin(), points.end(), [] (auto& x, auto& y) { return x.beat < y.beat; });
    LanePoints kept;
    for (auto& p : points)
        if (kept.empty() || kept.back().value != p.value)
            kept.push_back (p);
    notesAccess.setControllerLane (channel, controller, std::move (kept));
    changed = true;
}

//==============================================================================
std::vector<int> PianoRoll::getStickNotes() const
{
    // With Ctrl held at the press, only the selected notes can be changed; this also gives access
    // to one note of a chord whose sticks share the same x.
    if (stickCtrlHeld)
        return getSelectedIndices();
    std::vector<int> all;
    for (int i = 0; i < (int) getNotes().size(); ++i)
        all.push_back (i);
    return all;
}

// Sets the stick nearest to the pointer, and with it the sticks of all candidate notes that start
// at the same beat, so a chord is edited as one.
void PianoRoll::editStickAt (juce::Point<int> p)
{
    if (! notesAccess.hasChannel (channel))
        return;
    const auto& notes = getNotes();
    int best = -1;
    // Sticks farther than 8 pixels away are out of reach, and the edit then does nothing. With
    // equal distances the later note wins, which matters little since notes at the same start are
    // edited together.
    double bestDistance = 8.0;
    for (auto i : getStickNotes())
    {
        const auto d = std::abs (beatToX (notes[(size_t) i].start) - p.x);
        if (d <= bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0)
        return;
    const auto v = yToLaneProportion (p.y);
    // Taken by value before the edit, as it decides which other notes belong to the same chord.
    const auto start = notes[(size_t) best].start;
    std::vector<std::pair<int, Note>> edited;
    for (auto i : getStickNotes())
        if (std::abs (notes[(size_t) i].start - start) < 1e-9)
        {
            auto n = notes[(size_t) i];
            setNoteProperty (n, noteProperty, v);
            edited.emplace_back (i, n);
        }
    notesAccess.setNotes (channel, edited);
    // Read back from the stored note, so the read-out shows the rounded or centred value and not
    // the raw mouse height.
    readout = juce::String (shortNames[noteProperty]) + "  "
            + propertyValueText (noteProperty, notePropertyValue (getNotes()[(size_t) best], noteProperty));
    changed = true;
}

// Without Shift each stick follows the pointer. With Shift the height at the moment Shift came
// into play is held and spread over every stick the pointer passes, which gives a level row.
void PianoRoll::dragSticks (juce::Point<int> p, bool shift)
{
    if (! shift)
    {
        // Forgetting the held height here means that pressing Shift again in the same drag takes a
        // new one.
        stickHeld = false;
        editStickAt (p);
        return;
    }
    if (! notesAccess.hasChannel (channel))
        return;
    const auto& notes = getNotes();
    if (! stickHeld)
    {
        stickHeld = true;
        stickHeldValue = yToLaneProportion (p.y);
        stickLastX = p.x;
    }
    // Covers the whole way since the last event plus 8 pixels at either side, so a fast sweep
    // skips no stick: from x 100 to 140 it reaches 92 to 148.
    const auto lo = std::min (stickLastX, p.x) - 8, hi = std::max (stickLastX, p.x) + 8;
    // Shows the held height until a note is touched, then that note's value as stored.
    auto shown = stickHeldValue;
    std::vector<std::pair<int, Note>> edited;
    for (auto i : getStickNotes())
    {
        const auto x = beatToX (notes[(size_t) i].start);
        if (x >= lo && x <= hi)
        {
            auto n = notes[(size_t) i];
            setNoteProperty (n, noteProperty, stickHeldValue);
            shown = notePropertyValue (n, noteProperty);
            edited.emplace_back (i, n);
            changed = true;
        }
    }
    notesAccess.setNotes (channel, edited);
    stickLastX = p.x;
    readout = juce::String (shortNames[noteProperty]) + "  " + propertyValueText (noteProperty, shown);
}

// Applied once on release: each stick between the two points takes the height of the line at its
// own x. Sticks outside the line are left alone.
void PianoRoll::drawStickLine (juce::Point<int> a, juce::Point<int> b)
{
    if (! notesAccess.hasChannel (channel))
        return;
    // The loop expects a to be the left end; whole points are swapped, so their heights go with
    // them.
    if (b.x < a.x)
        std::swap (a, b);
    const auto& notes = getNotes();
    std::vector<std::pair<int, Note>> edited;
    for (auto i : getStickNotes())
    {
        const auto x = beatToX (notes[(size_t) i].start);
        if (x < a.x - 0.5 || x > b.x + 0.5)
            continue;
        // Plain interpolation between the ends: from (100, 200) to (200, 100), a stick at x 150
        // gets y 150. A vertical line has no slope to divide by and uses a.y.
        const auto y = a.x == b.x ? (double) a.y : std::round (a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x));
        auto n = notes[(size_t) i];
        setNoteProperty (n, noteProperty, yToLaneProportion (y));
        edited.emplace_back (i, n);
    }
    notesAccess.setNotes (channel, edited);
    changed = true;
}

// Chooses the lane gesture from the button and modifiers. Drawing and stick edits act at once;
// lines and erasing only set dragMode here and are carried out by laneUp. mouseDown has already
// opened the edit.
void PianoRoll::laneDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (laneIsController)
    {
        const auto beat = xToBeat (p.x);
        const auto value = yToLaneValue (p.y);
        if (e.mods.isPopupMenu())
            dragMode = DragMode::laneLine;
        else if (e.mods.isShiftDown())
            dragMode = DragMode::laneErase;
        else
        {
            dragMode = DragMode::laneDraw;
            // A line from the point to itself, so a click without a drag still places one point.
            drawLaneLine (beat, value, beat, value);
            lastLaneBeat = beat;
            lastLaneValue = value;
        }
        readout = beatText (beat) + "  \xc2\xb7  " + laneValueText (value);
        return;
    }
    // Fixed for the whole gesture, so releasing Ctrl during the drag doesn't suddenly bring in the
    // unselected notes. Shift, by contrast, is read anew at each move.
    stickCtrlHeld = e.mods.isCommandDown() || e.mods.isCtrlDown();
    stickHeld = false;
    if (e.mods.isPopupMenu())
        dragMode = DragMode::stickLine;
    else
    {
        dragMode = DragMode::stickEdit;
        dragSticks (p, e.mods.isShiftDown());
    }
}

void PianoRoll::laneDrag (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    switch (dragMode)
    {
        case DragMode::laneDraw:
        {
            const auto beat = std::max (0.0, xToBeat (p.x));
            const auto value = yToLaneValue (p.y);
            // Joins the previous position to this one, so a fast drag leaves no gaps between mouse
            // events.
            drawLaneLine (lastLaneBeat, lastLaneValue, beat, value);
            lastLaneBeat = beat;
            lastLaneValue = value;
            readout = beatText (beat) + "  \xc2\xb7  " + laneValueText (value);
            break;
        }
        // Only the read-out follows the pointer; the points are written in laneUp, from the press
        // to the release.
        case DragMode::laneLine:
            readout = beatText (xToBeat (p.x)) + "  \xc2\xb7  " + laneValueText (yToLaneValue (p.y));
            break;
        case DragMode::laneErase:
            readout = beatText (xToBeat (p.x));
            break;
        case DragMode::stickEdit:
            dragSticks (p, e.mods.isShiftDown());
            break;
        case DragMode::stickLine:
            readout = juce::String (shortNames[noteProperty]) + "  " + propertyValueText (noteProperty, yToLaneProportion (p.y));
            break;
        default:
            break;
    }
}

// Called from mouseUp before endEdit, so that these late changes still belong to the open edit.
void PianoRoll::laneUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (dragMode == DragMode::laneLine)
        drawLaneLine (xToBeat (mouseDownPos.x), yToLaneValue (mouseDownPos.y), xToBeat (p.x), yToLaneValue (p.y));
    else if (dragMode == DragMode::laneErase)
        eraseLanePoints (xToBeat (mouseDownPos.x), xToBeat (p.x));
    else if (dragMode == DragMode::stickLine)
        drawStickLine (mouseDownPos, p);
}

//==============================================================================
void PianoRoll::showLaneMenu()
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (channel, (int) model.channels.size()))
        return;
    auto& midiControl = session.getMidiControl();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Note properties \xc2\xb7 edit as sticks");
    // Result ids must not overlap, since one handler receives them all: 1 to 6 are note
    // properties, 100 and up are controllers, 5000 and 5001 are the commands. Id 0 is left free
    // because PopupMenu returns it when nothing is chosen.
    for (int i = 0; i < 6; ++i)
        menu.addItem (i + 1, menuNames[i], true, ! laneIsController && noteProperty == i);
    menu.addSeparator();
    auto header = model.channels[(size_t) channel].name;
    if (! midiControl.isMidiControlChannel (channel))
        header << " (" << getInstrumentText() << ")";
    menu.addSectionHeader (header + " \xc2\xb7 edit as graph");

    std::vector<int> ids;
    // Keeps the first appearance of each id, so the order of the three sources below is the order
    // of the menu, and a controller found in several of them is listed once.
    auto add = [&ids] (int id) { if (std::find (ids.begin(), ids.end(), id) == ids.end()) ids.push_back (id); };
    for (auto cc : midiControl.getMidiControlCcs (channel))
        add (cc);
    for (auto id : { 1, 11, 128, 7, 10 })
        add (id);
    if (juce::isPositiveAndBelow (model.currentSequence, (int) model.sequences.size()))
    {
        // Lanes that hold points are listed as well, so existing data stays reachable even if its
        // controller is in neither of the lists above.
        const auto& lanes = model.sequences[(size_t) model.currentSequence].controllerLanes;
        if (auto it = lanes.find (channel); it != lanes.end())
            for (auto& [id, points] : it->second)
                if (! points.empty())
                    add (id);
    }
    for (auto id : ids)
        menu.addItem (id + 100, midiControl.describeMidiControl (channel, id), true, laneIsController && controller == id);
    menu.addItem (5000, "+ Any CC or plugin parameter...");
    if (laneIsController)
    {
        menu.addSeparator();
        menu.addItem (5001, "Clear this lane", ! getLanePoints().empty());
    }

    const auto area = juce::Rectangle<int> (0, getLaneBounds().getY(), keyboardWidth, 50);
    // The first argument tells menuChoice which menu the result came from: -1 for this one, -2 for
    // the chooser below, whose ids have their own meaning.
    showMenuAt (menu, area, [this] (int result) { menuChoice (-1, result); }, 220);
}

void PianoRoll::showControllerChooser()
{
    auto& midiControl = session.getMidiControl();
    juce::PopupMenu menu, ccs;
    for (int block = 0; block < 4; ++block)
    {
        juce::PopupMenu sub;
        // Controllers 110 to 119 are left out, so the last block lists 96 to 109 and 120 to 127.
        for (int cc = block * 32; cc < block * 32 + 32; ++cc)
            if (cc < 110 || cc > 119)
                sub.addItem (cc + 100, midiControl.describeMidiControl (channel, cc));
        ccs.addSubMenu ("CC " + juce::String (block * 32) + " - " + juce::String (block * 32 + 31), sub);
    }
    menu.addSubMenu ("MIDI CC", ccs);

    juce::PopupMenu parameters;
    // The closing colon matters: without it, channel 1 would also match the targets of channels 10
    // to 19.
    const auto prefix = "ch:" + juce::String (channel) + ":";
    int k = 0;
    for (auto& t : session.getTargets().getParameterTargets())
        if (t.target.startsWith (prefix))
            parameters.addItem (1000 + k++, t.name + "  (" + t.group + ")");
    menu.addSubMenu ("Plugin parameter", parameters, parameters.getNumItems() > 0);

    const auto area = juce::Rectangle<int> (0, getLaneBounds().getY(), keyboardWidth, 50);
    showMenuAt (menu, area, [this] (int result) { menuChoice (-2, result); });
}
