/*
 * Builds the plugin window from fixed pixel positions and paints its header, captions and status
 * text. Changes leave through the bound controls or through setPlain, which the order menu and the
 * mono choice use. State comes back by polling: timerCallback collects the output peaks, ages
 * them, hands them to the routing view and marks the changing areas for repaint. The status line,
 * its warning colour and the routing note all derive from currentRouting, so they share one rule
 * for a track with too few channels.
 */
#include "plugins/gyrane/editor/GyraneEditor.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/gyrane/GyraneParameters.h"
#include "plugins/gyrane/GyraneProcessor.h"

namespace
{
using namespace gyrane;
namespace palette = tolva::palette;

// The separator is stored as UTF-8 bytes, so it has to pass through CharPointer_UTF8; a plain char
// string is taken as ASCII by juce::String.
const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
const juce::Rectangle<int> formatBounds { 520, 126, 320, 30 }, orderBounds { 520, 186, 320, 30 };
// The logo sits centred in the 868-pixel width (418.5 + 15.5 = 434), in the gap that paint leaves
// between the two header dots.
const juce::Rectangle<float> logoArea { 418.5f, 66.0f, 31.0f, 50.0f };

struct KnobPlace
{
    const char* id;
    const char* caption;
    double reset;
    juce::Rectangle<int> bounds;
};
// The order of this table is the index order of the knobs array. It needs one entry per knob, and
// widthKnob and rotationKnob below must move along with their rows.
const KnobPlace knobPlaces[] = {
    { ids::divergence, "Divergence", 100.0, { 520, 270, 156, 48 } }, { ids::output, "Output", 0.0, { 684, 270, 156, 48 } },
    { ids::lfe, "LFE send", -60.0, { 520, 326, 156, 48 } },          { ids::lfeCut, "LFE low-pass", 120.0, { 684, 326, 156, 48 } },
    { ids::width, "Stereo width", 60.0, { 520, 382, 156, 48 } },     { ids::rotation, "Rotation", 0.0, { 684, 382, 156, 48 } },
};
constexpr int widthKnob = 4, rotationKnob = 5;

// Takes the value in the parameter's own units, since the host is given the normalised one. The
// begin and end calls make the change one complete gesture, which a host can record as a single
// automation edit.
void setPlain (juce::RangedAudioParameter& p, float value)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (value));
    p.endChangeGesture();
}
} // namespace

GyraneEditor::GyraneEditor (GyraneProcessor& p)
    : tolva::KitEditor (p),
      processor (p),
      topView (p),
      routingView (p),
      formatControl (*p.getTree().getParameter (ids::format), { "LCR", "Quad", "5.1", "7.1" }, { 0.0f, 1.0f, 2.0f, 3.0f },
                     tolva::Segmented::Look::glass),
      sourceControl (*p.getTree().getParameter (ids::source), { "Mono", "Stereo" }, { 0.0f, 1.0f }, tolva::Segmented::Look::glass)
{
    auto& tree = p.getTree();
    // The knobs must exist before setSize below, because the size change calls resized, which
    // dereferences each of them.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& place = knobPlaces[i];
        knobs[i] = std::make_unique<GyraneKnobBox> (tree, place.id, place.caption, place.reset);
        addAndMakeVisible (*knobs[i]);
    }
    knobs[rotationKnob]->getSlider().getProperties().set ("bipolar", true);

    // Choosing a mono source narrows the pair to one point; the host setting
    // "source" leaves the width alone.
    sourceControl.onChange = [this] (float value) {
        // Mono has the value 0 and stereo 1, so the half-way test picks mono. Choosing stereo
        // again does not bring the earlier width back from here.
        if (value < 0.5f)
            setPlain (*processor.getTree().getParameter (ids::width), 0.0f);
    };
    orderPill.onClick = [this] { showOrderMenu(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &topView, &routingView, &formatControl, &sourceControl, &orderPill })
        addAndMakeVisible (c);

    titleTypeface = tolva::makeTitleTypeface();
    setLookAndFeel (&lookAndFeel);
    setSize (868, 640);
    startTimerHz (30);
    // Runs one tick at once, so the order pill has its text before the first paint instead of
    // showing its empty state until the timer fires.
    timerCallback();
}

GyraneEditor::~GyraneEditor()
{
    stopTimer();
    // The look and feel is a member and is destroyed before the Component base, so the base must
    // let go of it first.
    setLookAndFeel (nullptr);
}

void GyraneEditor::resized()
{
    topView.setBounds (28, 104, 470, 512);
    sourceControl.setBounds (440, 30, 128, 28);
    formatControl.setBounds (formatBounds);
    orderPill.setBounds (orderBounds);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (knobPlaces[i].bounds);
    routingView.setBounds (520, 446, 320, 170);
}

juce::StringArray GyraneEditor::orderMenuItems()
{
    return { "Host - follow the track's speaker layout", "SMPTE / ITU - L R C LFE Ls Rs ... (Reaper, Nuendo)",
             "Film - L C R Ls Rs LFE ... (Pro Tools)", "DTS - L R Ls Rs C LFE ..." };
}

void GyraneEditor::showOrderMenu()
{
    const int current = (int) processor.getTree().getRawParameterValue (ids::order)->load();
    juce::PopupMenu menu;
    const auto items = orderMenuItems();
    // Item ids start at 1 because a JUCE menu reports 0 when it is dismissed; the parameter value
    // is the id minus 1, so the second item has id 2 and sets 1.
    for (int i = 0; i < items.size(); ++i)
        menu.addItem (i + 1, items[i], true, i == current);
    // The menu's callback may run after the window has been closed. The SafePointer is null by
    // then, where a captured this would dangle.
    juce::Component::SafePointer<GyraneEditor> safe (this);
    tolva::showMenu (menu, orderPill, juce::PopupMenu::Options().withMinimumWidth (orderPill.getWidth()),
                     [safe] (int id) {
                         if (safe != nullptr)
                             safe->orderMenuChosen (id);
                     });
}

void GyraneEditor::orderMenuChosen (int itemId)
{
    if (itemId >= 1 && itemId <= 4)
        setPlain (*processor.getTree().getParameter (ids::order), (float) (itemId - 1));
}

// Takes one copy of the table and derives everything from it, so the format, the needed count and
// the warning agree. With 6 channels needed, an output count of 2 is short; a count of 0 is not,
// so an absent layout raises no warning.
GyraneEditor::Routing GyraneEditor::currentRouting() const
{
    Routing r;
    r.table = processor.copyRoutingTable();
    r.needed = channelsNeeded (r.table.format);
    r.isShort = r.table.outputCount > 0 && r.table.outputCount < r.needed;
    return r;
}

bool GyraneEditor::isShortOfChannels() const { return currentRouting().isShort; }

juce::String GyraneEditor::statusText() const
{
    const auto r = currentRouting();
    return juce::String (processor.stereo.load() ? "Stereo" : "Mono") + " source" + dot + formatName (r.table.format) + dot
           + juce::String (r.table.outputCount) + " ch out";
}

// The cases are tested by urgency: too few channels hides the other notes, then a layout taken
// from the host. The third case is reached when the order is set to follow the host but the table
// does not do so; the last names the order in use.
juce::String GyraneEditor::routingNote() const
{
    const auto r = currentRouting();
    if (r.isShort)
        return juce::String (formatName (r.table.format)) + " needs " + juce::String (r.needed) + " channels; this track has "
               + juce::String (r.table.outputCount) + ". In Reaper: Route > Track channels: " + juce::String (r.needed) + ".";
    if (r.table.followsHost)
        return "Follows the host's layout (" + processor.getOutputLayout().getDescription() + ").";
    if ((int) processor.getTree().getRawParameterValue (ids::order)->load() == orderHost)
        return "The host gives plain channels: SMPTE / ITU order.";
    return juce::String (r.needed) + " channels in " + orderName (r.table.order) + " order.";
}

void GyraneEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::background);
    tolva::drawPluginTitle (g, titleTypeface, "Gyrane", palette::accent);

    g.setColour (palette::headerRule);
    g.fillRect (juce::Rectangle<float> (28.0f, 90.5f, 375.5f, 1.0f));
    g.fillRect (juce::Rectangle<float> (464.5f, 90.5f, 375.5f, 1.0f));
    g.setColour (palette::headerDot);
    g.fillEllipse (403.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (459.5f, 88.5f, 5.0f, 5.0f);

    const bool isShort = isShortOfChannels();

    // The status pill.
    const juce::Rectangle<float> pill (580.0f, 30.0f, 260.0f, 28.0f);
    // The gradient runs from the pill's top edge at 30 to its bottom at 58, so these numbers must
    // follow if the pill moves. The highlight line starts and ends 14 pixels in, where the rounded
    // corners stop.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff131314), 0.0f, 30.0f, juce::Colour (0xff080809), 0.0f, 58.0f, false));
    g.fillRoundedRectangle (pill, 14.0f);
    g.setColour (palette::accent.withAlpha (0.12f));
    g.fillRect (juce::Rectangle<float> (594.0f, 31.0f, 232.0f, 1.0f));
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle ({ 580.5f, 30.5f, 259.0f, 27.0f }, 14.0f, 1.0f);
    g.setColour (isShort ? palette::warning : palette::brightText);
    g.setFont (tolva::getFont (11.0f));
    g.drawFittedText (statusText(), { 594, 30, 232, 28 }, juce::Justification::centred, 1, 0.85f);

    g.setColour (palette::mutedText);
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    const auto& divergenceBox = knobPlaces[0].bounds;
    g.drawText ("FORMAT", formatBounds.getX() + 2, formatBounds.getY() - 18, 120, 12, juce::Justification::centredLeft, false);
    g.drawText ("ROUTING", orderBounds.getX() + 2, orderBounds.getY() - 18, 120, 12, juce::Justification::centredLeft, false);
    g.drawText ("SOURCE", divergenceBox.getX() + 2, divergenceBox.getY() - 20, 120, 12, juce::Justification::centredLeft, false);

    g.setColour (isShort ? palette::warning : palette::mutedText);
    g.setFont (tolva::getFont (10.0f));
    g.drawFittedText (routingNote(), { orderBounds.getX(), orderBounds.getBottom() + 6, orderBounds.getWidth(), 28 },
                      juce::Justification::topLeft, 2, 0.85f);
}

void GyraneEditor::paintOverChildren (juce::Graphics& g)
{
    // This runs after the child components have painted, which is what lets the veil below cover
    // the knobs; drawn in paint, it would lie beneath them.
    tolva::drawMakerLogo (*this, g, logoArea);
    if (! processor.stereo.load())
    {
        // The stereo-only controls look dimmed for a mono source; they stay usable.
        g.setColour (palette::background.withAlpha (0.6f));
        g.fillRect (knobs[widthKnob]->getBounds());
        g.fillRect (knobs[rotationKnob]->getBounds());
    }
}

void GyraneEditor::timerCallback()
{
    orderPill.setValueText (orderName ((int) processor.getTree().getRawParameterValue (ids::order)->load()));

    for (size_t ch = 0; ch < displayed.size(); ++ch)
    {
        // The exchange reads the peak and leaves zero, so each tick sees just what arrived since
        // the last one. A second reader of outputPeaks would take peaks away from this meter.
        const float peak = processor.outputPeaks[ch].exchange (0.0f);
        // A higher peak shows at once; otherwise the level falls by 14 percent a tick, about 1.3
        // dB, or some 39 dB a second at 30 Hz. A level of 0.5 drops to 0.43 after one silent tick.
        displayed[ch] = peak > displayed[ch] ? peak : displayed[ch] * 0.86f;
        routingView.levels[ch] = displayed[ch];
    }

    // The dimming of the stereo-only knobs follows the source.
    if (processor.stereo.load() != shownStereo)
    {
        // The two differ here, so a flip brings them level. The flag starts as true, so a mono
        // source causes one full repaint on the first tick.
        shownStereo = ! shownStereo;
        repaint();
    }

    routingView.repaint();
    topView.repaint();
    repaint (0, 0, 868, 100);
    // The strip covers the routing note, which starts 6 pixels below the order pill and is 28
    // high; 36 pixels hold all of it.
    repaint (orderBounds.getX(), orderBounds.getBottom(), orderBounds.getWidth(), 36);
}
