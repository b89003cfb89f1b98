// The mixer strip of one insert, its power light, and the VCA strip with its
// light. Message thread.

#include "ui/mixer/MixerComponent.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSolo.h"
#include "session/ops/SessionVcas.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Icons.h"
#include "ui/kit/InlineRename.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
// Draws and wires the vertical strips of the mixer, for inserts and for VCAs, with their on/off
// lights. The strips read their state from the Session when built or painted, write changes back
// through its operation objects, then repaint what shows the result. A strip knows its insert or
// VCA only by number, so the VCA code tests the number before it looks into the list. Hovering,
// selecting and dragging are reported to the owning mixer. The layout in resized and the drawing
// in paint rely on the same fixed heights and must change together.
const juce::Colour text (0xffe6e6ea), faint (0xff6e6e7c), accent (0xffe8b84a), warm (0xfff3cf78), red (0xffe0594b);

// Readings at or below -59.9 dB show as -inf. The plus sign starts above 0.05, where one decimal
// no longer rounds to zero: 0.04 gives 0.0 and 0.06 gives +0.1.
juce::String dbText (double dB, bool plusSign)
{
    if (dB <= -59.9)
        return "-inf";
    return (plusSign && dB > 0.05 ? "+" : "") + juce::String (dB, 1);
}

void dimAllBut (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Point<float> keep)
{
    juce::Path cover;
    cover.addRoundedRectangle (bounds, 8.0f);
    // Even-odd filling makes the circle a hole in the rectangle, so the light at keep stays
    // undimmed; with non-zero winding it could be filled over. The 17 px hole leaves 3 px around
    // the 11 px light.
    cover.setUsingNonZeroWinding (false);
    cover.addEllipse (juce::Rectangle<float> (17.0f, 17.0f).withCentre (keep));
    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillPath (cover);
}
} // namespace

//==============================================================================
PowerLight::PowerLight (Session& s, int i) : session (s), insert (i)
{
    setTooltip ("Click: on / off (mute). Right-click: solo (right-click again: all back on)");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PowerLight::paint (juce::Graphics& g)
{
    Theme::drawLed (g, getLocalBounds().toFloat().withSizeKeepingCentre (11.0f, 11.0f), session.getInserts().isInsertOn (insert));
}

void PowerLight::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        session.getSolo().soloInsert (insert);
    else
        session.getInserts().setInsertOn (insert, ! session.getInserts().isInsertOn (insert));
    // The strip hangs on here: its dimming covers more than the light, so repainting the light
    // alone would not be enough.
    if (onChange)
        onChange();
    repaint();
}

VcaLight::VcaLight (Session& s, int v) : session (s), vca (v)
{
    setTooltip ("Click: the group on / off (mute). Right-click: solo the group (right-click again: all back on)");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void VcaLight::paint (juce::Graphics& g)
{
    const auto& vcas = session.getModel().vcas;
    // A number past the end of the list counts as off, so a strip whose VCA was just deleted can
    // still be painted.
    const bool on = juce::isPositiveAndBelow (vca, (int) vcas.size()) && ! vcas[(size_t) vca].mute;
    Theme::drawLed (g, getLocalBounds().toFloat().withSizeKeepingCentre (11.0f, 11.0f), on);
}

void VcaLight::mouseDown (const juce::MouseEvent& e)
{
    const auto& vcas = session.getModel().vcas;
    if (e.mods.isRightButtonDown())
        session.getSolo().soloVca (vca);
    else
    {
        const bool muted = ! juce::isPositiveAndBelow (vca, (int) vcas.size()) || vcas[(size_t) vca].mute;
        session.getVcas().setVcaMute (vca, ! muted);
    }
    if (onChange)
        onChange();
    repaint();
}

//==============================================================================
MixerComponent::Strip::Strip (MixerComponent& o, int i)
    : owner (o), session (o.session), insert (i),
      surroundPad (o.session, i, true),
      routeButton ("Route", Icons::triangleDown(), true),
      powerLight (o.session, i),
      fxRack (o, i, *this)
{
    const auto name = i > 0 ? session.getModel().getInsertName (i) : juce::String ("Master");
    addAndMakeVisible (fader);
    fader.target = "mix:" + juce::String (i) + ":vol";
    addAndMakeVisible (pan);
    pan.target = "mix:" + juce::String (i) + ":pan";
    pan.textFromValueFunction = [] (double v) { return panText (v); };
    addAndMakeVisible (meter);
    meter.setSource (session.getMixer().getInsertLevelMeasurer (i));
    addChildComponent (surroundPad);
    addChildComponent (routeButton);
    addAndMakeVisible (powerLight);
    fader.toBehind (&powerLight);

    // Values are loaded before the callbacks are attached and without notification, so building a
    // strip doesn't look like a fader move.
    fader.setValue (session.getMixer().getInsertVolumeDb (i), juce::dontSendNotification);
    pan.setValue (session.getMixer().getInsertPan (i), juce::dontSendNotification);

    // A drag (and the animated double-click reset) is one hand on the fader:
    // the Session makes its moves one undo step.
    fader.onDragStart = [this] { session.getFaderGestures().begin (FaderControl::insertLevel (insert)); };
    fader.onDragEnd = [this] { session.getFaderGestures().end (FaderControl::insertLevel (insert)); };
    fader.onValueChange = [this]
    {
        // Alt moves this fader alone, not the others of a linked VCA.
        session.getFaderGestures().move (FaderControl::insertLevel (insert), (float) fader.getValue(),
                                         juce::ModifierKeys::currentModifiers.isAltDown());
        repaint();
    };
    pan.onDragStart = [this] { session.getFaderGestures().begin (FaderControl::insertPan (insert)); };
    pan.onDragEnd = [this] { session.getFaderGestures().end (FaderControl::insertPan (insert)); };
    pan.onValueChange = [this] { session.getFaderGestures().move (FaderControl::insertPan (insert), (float) pan.getValue()); };

    surroundPad.onOpen = [this] { owner.openSurroundPanner (insert); };
    surroundPad.onMenu = [this] (const juce::MouseEvent&) { showPadMenu(); };
    powerLight.onChange = [this] { repaint(); };

    routeButton.setTooltip (i > 0 ? "Click: add or remove a send from the selected strip. Right-click: make this its output."
                                  : "Click: plug / unplug the selected strip's cable into Master");
    // The lit state stands for the routing and comes from refreshRouteButton; a button that
    // toggled itself would light up even when the session refused the route.
    routeButton.setClickingTogglesState (false);
    routeButton.onClick = [this] { owner.routeButtonClicked (insert); };
    routeButton.onRightClick = [this] (const juce::MouseEvent&) { owner.routeButtonRightClicked (insert); };

    juce::ignoreUnused (name);
    refreshFormat();
    fxRack.refresh();
}

MixerComponent::Strip::~Strip()
{
    // A reset running now ends its gesture while the strip is whole. It stops
    // where it stands: a strip goes when inserts came, went or moved, and its
    // number may name another insert by now.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::stop);
    // A drag under way ends now too, through its callbacks, where it was left.
    ParamSlider::finishDragsIn (*this);

    // And the faders are let go of whatever still holds them (their parameter
    // undo would wait for them for good); ending a gesture that is not held
    // does nothing.
    session.getFaderGestures().end (FaderControl::insertLevel (insert));
    session.getFaderGestures().end (FaderControl::insertPan (insert));
}

juce::String MixerComponent::Strip::panText (double p)
{
    // Below half a percent the rounded figure would be 0, so C stands for it. -0.25 gives 25L and
    // 0.006 gives 1R.
    if (std::abs (p) < 0.005)
        return "C";
    return juce::String ((int) std::round (std::abs (p) * 100.0)) + (p < 0 ? "L" : "R");
}

bool MixerComponent::Strip::isSelected() const
{
    return owner.getSelectedStrip() == insert || owner.getMultiSelection().count (insert) > 0;
}

void MixerComponent::Strip::refreshFormat()
{
    // Pan and surround pad share one place, so they are never both visible. A strip that is wider
    // than stereo but not surround panned shows neither.
    const bool surround = insert > 0 && session.getInserts().isInsertSurroundPanned (insert);
    surroundPad.setVisible (surround);
    pan.setVisible (! surround && session.getMixer().getInsertEffectiveFormat (insert) <= 2
                    && session.getModel().getInsertFormat (insert) <= 2);
    meter.setChannelCount (session.getMixer().getInsertEffectiveFormat (insert));
    // The channel count changes the meter's width, and with it the fader's, so the strip is laid
    // out anew.
    resized();
    repaint();
}

void MixerComponent::Strip::refreshRouteButton()
{
    const int s = owner.getSelectedStrip(), h = owner.getHoveredStrip();
    // Shown only on the hovered strip while another one is selected, as the button acts from the
    // selected strip onto this one.
    const bool visible = s >= 0 && s != insert && insert == h && ! (insert == 0 && s < 1);
    routeButton.setVisible (visible);
    bool lit = false;
    // Lit means that the selected strip already reaches this one, by a send or by its main output.
    if (s >= 0)
    {
        for (auto& send : session.getMixer().getInsertSends (s))
            lit = lit || send.first == insert;
        if (s >= 1 && session.getMixer().getInsertDestination (s) == insert)
            lit = true;
    }
    routeButton.setToggleState (lit, juce::dontSendNotification);
    routeButton.repaint();
}

void MixerComponent::Strip::rename()
{
    if (insert <= 0)
        return;
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    const int n = insert;
    // The editor is opened in the parent and may outlast this strip, so the callback holds the
    // session and a copy of the number, not the strip.
    auto& s = session;
    InlineRename::show (*parent, { getX() + 4, getY() + 20, getWidth() - 8, 22 }, session.getModel().getInsertName (insert),
                        [&s, n] (const juce::String& t) { s.getInserts().setInsertName (n, t); },
                        juce::Justification::centred, 12.0f);
}

void MixerComponent::Strip::showPadMenu()
{
    juce::PopupMenu m;
    m.addItem (1, "Surround panner...");
    m.addItem (2, "Front centre");
    juce::Component::SafePointer<Strip> safe (this);
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&surroundPad), [safe] (int r)
    {
        if (safe == nullptr)
            return;
        if (r == 1)
            safe->owner.openSurroundPanner (safe->insert);
        else if (r == 2)
        {
            safe->session.getInserts().setInsertSurroundPan (safe->insert, 0.0f, 1.0f);
            safe->surroundPad.repaint();
        }
    });
}

// Parts are stacked from y = 44 down, below the header and name that paint draws. Each takes at
// most the height still left, so a strip too low for all of them squeezes the lower ones to
// nothing instead of giving them negative sizes.
void MixerComponent::Strip::resized()
{
    const int W = getWidth(), H = getHeight();
    const int ix = 6, b = juce::jmax (0, W - 12);
    int y = juce::jmin (44, H);

    // A folded strip shows only as many effect slots as the owner asks for, each 1 px less tall;
    // the others are hidden and take no room.
    const int n = folded ? owner.getVisibleFxSlots() : fxSlotCount;
    const int slotHeight = folded ? 16 : 17;
    for (int i = 0; i < fxSlotCount; ++i)
    {
        auto& slot = *fxRack.slots[(size_t) i];
        slot.setVisible (i < n);
        if (i < n)
        {
            const int h = juce::jmin (slotHeight, juce::jmax (0, H - y));
            slot.setBounds (ix, y, b, h);
            y += h;
        }
    }

    const int f = folded ? 34 : 46, gap = folded ? 3 : 4;
    y += juce::jmin (gap, juce::jmax (0, H - y));
    const int panBand = juce::jmin (juce::jmax (0, H - y), f);
    pan.setBounds (juce::Rectangle<int> (ix, y, b, panBand).withSizeKeepingCentre (f, f));
    const int padHeight = folded ? 28 : 40;
    // Centres the pad, with 12 px more kept free below it when unfolded: there (46 - 40 - 12) / 2
    // = -3 puts it 3 px above the band, while folded (34 - 28) / 2 = 3 puts it 3 px inside.
    const int padY = y + (panBand - padHeight - (folded ? 0 : 12)) / 2;
    surroundPad.setBounds (ix + 2, padY, juce::jmax (0, b - 4), padHeight);
    y += panBand;

    const int rh = folded ? 20 : 24;
    const int routeBand = juce::jmin (juce::jmax (0, H - y), rh);
    routeButton.setBounds (juce::Rectangle<int> (ix, y, b, routeBand).withSizeKeepingCentre (26, rh));
    y += routeBand + 2;

    // The last 44 px stay free for the readout, the VCA line, the output line and the light.
    const int bandHeight = juce::jmax (0, H - 44 - y);
    // The well reaches 3 px beyond the slots on either side; paint hands it to the owner, which
    // supplies the background to draw behind the controls.
    well = { ix - 3, y, b + 6, bandHeight + 2 };
    const int channels = meter.getChannelCount();
    // Above stereo the meter takes 4 px for each channel less one: 6 channels need 23 px and 8
    // need 31, while mono and stereo take 8. The fader gets what remains.
    const int meterWidth = juce::jmin (channels > 2 ? 4 * channels - 1 : 8, juce::jmax (0, b - 2));
    meter.setBounds (ix + b - meterWidth, y + 17, meterWidth, juce::jmax (0, bandHeight - 34));
    // 3 px between fader and meter come off the fader. With W = 80, b is 68, and an 8 px meter
    // leaves 58 - 3 = 55. The inner jmin keeps a very narrow strip at 0 rather than below.
    const int faderWidth = (b - 2 - meterWidth) - juce::jmin (b - 2 - meterWidth, 3);
    fader.setBounds (ix, y, juce::jmax (0, faderWidth), bandHeight);

    powerLight.setBounds (W / 2 + 26 - 9, H - 22, 18, 18);
}

void MixerComponent::Strip::stepGlow()
{
    // glowTime is both the time of the last step and the sign that a ticker is running: above 0 no
    // second one is started, and both exits that end the ticker set it back to 0 so that the next
    // change can start one.
    if (glowTime > 0.0)
        return;
    glowTime = Anim::nowMs();
    juce::Component::SafePointer<Strip> safe (this);
    Anim::Ticker::instance().add (this, [this]
    {
        if (! Anim::motionAllowed())
        {
            glow = glowTarget;
            glowTime = 0.0;
            repaint();
            return false;
        }
        const double now = Anim::nowMs();
        // Real elapsed time, held to 100 ms so that a stall doesn't make the fade jump; a clock
        // that stood still counts as 16 ms.
        const double dt = juce::jlimit (0.0, 100.0, glowTime > 0.0 && now > glowTime ? now - glowTime : 16.0);
        glowTime = now;
        // Covers the same share of the remaining distance per unit of time, whatever the frame
        // rate: 16 ms close 1 - exp (-16 / 46.67), about 29 %, and two such steps about 50 %. A
        // target changed midway is simply followed, as it is read anew here.
        glow += (float) (1.0 - std::exp (-dt / 46.666666)) * (glowTarget - glow);
        if (std::abs (glow - glowTarget) <= 0.0005f)
        {
            glow = glowTarget;
            glowTime = 0.0;
            repaint();
            return false;
        }
        repaint();
        return true;
    });
}

void MixerComponent::Strip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float W = bounds.getWidth(), H = bounds.getHeight();
    const bool selected = isSelected();
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto& background = owner.stripBackground (getLocalBounds(), well, insert == 0, scale);
        if (background.getWidth() == getWidth() && background.getHeight() == getHeight())
            g.drawImageAt (background, 0, 0);
        else
            g.drawImage (background, bounds, juce::RectanglePlacement::stretchToFit);
    }

    const float target = selected ? 1.0f : 0.0f;
    // The first paint takes the state as it is, so a strip built while selected doesn't fade in.
    // Later changes are noticed here, in paint, which is why a selection change only has to
    // repaint the strips.
    if (! glowStarted)
    {
        glowStarted = true;
        glow = glowTarget = target;
    }
    else if (target != glowTarget)
    {
        glowTarget = target;
        if (Anim::motionAllowed())
            stepGlow();
        else
            glow = glowTarget;
    }

    if (insert == 0)
    {
        g.setColour (juce::Colour (0xff4a3d1e).withAlpha (1.0f - glow));
        g.drawRoundedRectangle (bounds.reduced (1.5f), 7.0f, 1.0f);
    }
    if (glow > 0.002f)
    {
        g.setColour (accent.withAlpha (glow));
        g.drawRoundedRectangle (bounds.reduced (1.25f), 7.0f, 1.5f);
    }
    // The header tab.
    const auto colour = (insert > 0 ? session.getModel().getInsertColour (insert) : session.getModel().masterColour);
    const auto tabColour = colour.withMultipliedBrightness (0.8f);
    // An insert's tab is tall enough to hold its number; Master has a thin bar, and its M stands
    // below that on the strip itself.
    const auto tab = insert > 0 ? juce::Rectangle<float> (5.0f, 4.0f, W - 10.0f, 19.0f)
                                : juce::Rectangle<float> (8.0f, 4.0f, W - 16.0f, 5.0f);
    const float corner = insert > 0 ? 4.0f : 2.5f;
    g.setGradientFill (juce::ColourGradient (tabColour.interpolatedWith (juce::Colours::white, 0.18f), 0.0f, tab.getY(),
                                             tabColour.darker (0.25f), 0.0f, tab.getBottom(), false));
    g.fillRoundedRectangle (tab, corner);
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.fillRect (tab.getX() + 3.0f, tab.getY() + 1.0f, juce::jmax (0.0f, tab.getWidth() - 6.0f), 1.0f);
    g.setColour (tabColour.darker (0.9f).withAlpha (0.9f));
    g.drawRoundedRectangle (tab.reduced (0.5f), corner, 1.0f);

    const auto numberBox = juce::Rectangle<float> (4.0f, 8.0f, W - 8.0f, 14.0f);
    // Dark lettering above a brightness of 0.6, white otherwise, so that the number stands out
    // from the tab.
    const bool brightTab = tabColour.getPerceivedBrightness() > 0.6f;
    const auto tabText = brightTab ? juce::Colour (0xff111111) : juce::Colours::white;
    if (insert > 0)
    {
        g.setColour (tabText.withAlpha (0.9f));
        g.setFont (Theme::monoFont (11.0f));
        g.drawText (juce::String (insert), numberBox, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (accent);
        g.setFont (Theme::monoFont (11.0f).boldened());
        g.drawText ("M", numberBox, juce::Justification::centred, false);
    }

    const int format = session.getModel().getInsertFormat (insert);
    if (format != 2)
    {
        g.setColour (tabText.withAlpha (0.85f));
        g.setFont (Theme::font (9.5f, true));
        g.drawText (SessionInserts::getFormatName (format), tab.withTrimmedLeft (2.0f), juce::Justification::centredLeft, false);
    }

    const int vca = session.getMixer().getVcaOfInsert (insert);
    const auto& vcas = session.getModel().vcas;
    if (juce::isPositiveAndBelow (vca, (int) vcas.size()))
    {
        const float w = juce::jmin (tab.getWidth(), 30.0f);
        const auto box = tab.withLeft (tab.getRight() - w);
        g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.7f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (vcas[(size_t) vca].colour.brighter (0.3f));
        g.setFont (Theme::font (9.0f, true));
        g.drawText (vcas[(size_t) vca].name.substring (0, 4), box, juce::Justification::centred, false);
    }

    g.setColour (text);
    g.setFont (Theme::font (12.0f, insert == 0));
    // Fills the room from the tab down to 44, where resized puts the first slot; change both
    // together.
    g.drawText (insert > 0 ? session.getModel().getInsertName (insert) : juce::String ("Master"),
                juce::Rectangle<float> (4.0f, tab.getBottom(), W - 8.0f, juce::jmax (0.0f, 44.0f - tab.getBottom())),
                juce::Justification::centred, true);

    // The dB readout.
    const float bw = juce::jmin (W - 12.0f, 54.0f);
    const auto readout = juce::Rectangle<float> ((W - bw) / 2.0f, H - 45.0f, bw, 15.0f);
    Theme::fillGlossy (g, readout, 3.0f, juce::Colour (0xff060607));
    const double dB = fader.getValue();
    g.setColour (dB > 0.05 ? warm : text);
    g.setFont (Theme::monoFont (11.0f));
    g.drawText (dbText (dB, false), readout, juce::Justification::centred, false);

    if (insert > 0 && juce::isPositiveAndBelow (vca, (int) vcas.size()))
    {
        const auto band = juce::Rectangle<float> (0.0f, H - 29.0f, W, 10.0f);
        g.setFont (Theme::font (9.0f, true));
        // Mute takes the line before the level does, as the two share one band. A level within
        // 0.05 dB of zero prints nothing.
        const float level = session.getVcas().getVcaLevelDb (vca);
        if (vcas[(size_t) vca].mute)
        {
            g.setColour (red);
            g.drawText ("VCA mute", band, juce::Justification::centred, false);
        }
        else if (std::abs (level) > 0.05f)
        {
            g.setColour (accent);
            g.drawText ("VCA " + juce::String (level > 0 ? "+" : "") + juce::String (level, 1), band, juce::Justification::centred, false);
        }
    }

    if (insert > 0)
    {
        const auto band = juce::Rectangle<float> (0.0f, H - 24.0f, W, 24.0f);
        g.setFont (Theme::font (10.0f));
        // A negative number is unplugged, 0 is Master, and other numbers name the insert that is
        // fed.
        const int d = session.getMixer().getInsertDestination (insert);
        const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x86\x92 "));
        if (d < 0)
        {
            g.setColour (red.withAlpha (0.8f));
            g.drawText ("unplugged", band, juce::Justification::centred, false);
        }
        else if (d == 0)
        {
            g.setColour (faint);
            g.drawText (arrow + "M", band, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (accent);
            g.drawText (arrow + juce::String (d), band, juce::Justification::centred, false);
        }
    }
}

void MixerComponent::Strip::paintOverChildren (juce::Graphics& g)
{
    // Painted over the children, so slots, fader and meter are dimmed along with the strip; only
    // the light that turns it on again stays bright.
    if (! session.getInserts().isInsertOn (insert))
        dimAllBut (g, getLocalBounds().toFloat(), powerLight.getBounds().toFloat().getCentre());
}

void MixerComponent::Strip::mouseMove (const juce::MouseEvent& e)
{
    // The same 24 px in which mouseDown starts a header drag, so the cursor shows where a strip
    // can be picked up. Master can't be dragged.
    setMouseCursor (insert > 0 && e.y < 24 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void MixerComponent::Strip::mouseEnter (const juce::MouseEvent&)
{
    owner.setHoveredStrip (insert);
}

void MixerComponent::Strip::mouseExit (const juce::MouseEvent& e)
{
    // The exit also comes when the pointer passes onto a child such as the fader. Only a position
    // outside the strip ends the hover, otherwise the route button would vanish on the way to it.
    if (! getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        owner.setHoveredStrip (-1);
}

void MixerComponent::Strip::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press that ends in a menu or a Ctrl toggle leaves no old drag behind.
    heldOnHeader = false;
    dragging = false;
    if (e.mods.isRightButtonDown())
    {
        owner.showStripMenu (insert);
        return;
    }
    if (e.mods.isCtrlDown())
    {
        owner.toggleInMultiSelection (insert);
        return;
    }
    // Master and the area below the header select at once. A press on an insert's header waits for
    // mouseUp, as it can still become a drag.
    if (insert == 0 || e.y >= 24)
        owner.selectStrip (insert);
    else
        heldOnHeader = true;
}

void MixerComponent::Strip::mouseDrag (const juce::MouseEvent& e)
{
    // More than 3 px make it a drag, so a shaky click still selects. Once begun it stays one, even
    // if the pointer comes back to its start.
    if (! heldOnHeader || ! (dragging || e.getDistanceFromDragStart() > 3))
        return;
    dragging = true;
    owner.stripDragged (insert, owner.getLocalPoint (this, e.getPosition()));
}

void MixerComponent::Strip::mouseUp (const juce::MouseEvent& e)
{
    if (! heldOnHeader)
        return;
    heldOnHeader = false;
    if (dragging)
    {
        // Both flags are cleared before the owner is told, because a drop can move inserts and
        // replace the strips; nothing of this strip is used after the call.
        dragging = false;
        owner.stripDropped (insert, owner.getLocalPoint (this, e.getPosition()));
    }
    else
        owner.selectStrip (insert);
}

void MixerComponent::Strip::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.y < 44)
        rename();
}

//==============================================================================
MixerComponent::VcaStrip::VcaStrip (MixerComponent& o, int v)
    : owner (o), session (o.session), vca (v), light (o.session, v),
      fxRack (o, vcaTargetBase + v, *this)
{
    const auto& vcas = session.getModel().vcas;
    // The strip can be built for a number that has no VCA; link then shows as off instead of
    // reading past the list.
    const bool exists = juce::isPositiveAndBelow (v, (int) vcas.size());
    // The range comes before the value, since a slider holds its value to its range and a higher
    // VCA level would be cut.
    fader.setMaxDb (TolvaStripPlugin::vcaTopDb);
    fader.target = "vca:" + juce::String (v) + ":vol";
    fader.setTooltip ("VCA: trims every track of the group; their own faders don't move (double-click: 0 dB)");
    fader.setValue (session.getVcas().getVcaLevelDb (v), juce::dontSendNotification);
    fader.onValueChange = [this]
    {
        session.getVcas().setVcaLevelDb (vca, (float) fader.getValue());
        // Member strips print the VCA's level above their output, so they are repainted with this
        // one.
        owner.repaintStrips();
        repaint();
    };
    addAndMakeVisible (fader);
    addAndMakeVisible (light);
    light.onChange = [this] { owner.repaintStrips(); };

    meter.setTooltip ("The loudest of the group's tracks");
    meter.sourcesProvider = [this] { return meterSources(); };
    // Compares addresses without following m, so it can be asked about a measurer that was deleted
    // with its insert.
    meter.isSourceAlive = [this] (const engine::LevelMeasurer* m)
    {
        for (int i = 1; i <= (int) session.getModel().inserts.size(); ++i)
            if (session.getMixer().getInsertLevelMeasurer (i) == m)
                return true;
        return false;
    };
    addAndMakeVisible (meter);

    link.setClickingTogglesState (true);
    link.setToggleState (exists && vcas[(size_t) v].link, juce::dontSendNotification);
    link.setTooltip ("Link: moving a member's fader moves the others by as much (Alt: only that one)");
    link.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2a2416));
    link.setColour (juce::TextButton::textColourOnId, accent);
    link.onClick = [this] { session.getVcas().setVcaLinked (vca, link.getToggleState()); };
    addAndMakeVisible (link);

    fxRack.refresh();
}

std::vector<engine::LevelMeasurer*> MixerComponent::VcaStrip::meterSources() const
{
    std::vector<engine::LevelMeasurer*> out;
    const auto& vcas = session.getModel().vcas;
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()))
        return out;
    for (int m : vcas[(size_t) vca].members)
        if (auto* measurer = session.getMixer().getInsertLevelMeasurer (m))
            out.push_back (measurer);
    return out;
}

bool MixerComponent::VcaStrip::isGroupOff() const
{
    const auto& vcas = session.getModel().vcas;
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()))
        return false;
    const auto& record = vcas[(size_t) vca];
    if (record.mute)
        return true;
    // A group counts as off when it is muted or when every member is off by itself. An empty group
    // is off only by mute; without this test the loop would find nothing on and call it off.
    if (record.members.empty())
        return false;
    for (int m : record.members)
        if (session.getInserts().isInsertOn (m))
            return false;
    return true;
}

void MixerComponent::VcaStrip::rename()
{
    const auto& vcas = session.getModel().vcas;
    auto* parent = getParentComponent();
    if (parent == nullptr || ! juce::isPositiveAndBelow (vca, (int) vcas.size()))
        return;
    // As with an insert, the editor may outlast the strip. The mixer is held by a safe pointer
    // because its strips are repainted once the name is stored.
    juce::Component::SafePointer<MixerComponent> safe (&owner);
    const int v = vca;
    InlineRename::show (*parent, { getX() + 4, getY() + 22, getWidth() - 8, 20 }, vcas[(size_t) vca].name,
                        [safe, v] (const juce::String& t)
                        {
                            if (safe == nullptr)
                                return;
                            safe->session.getVcas().setVcaName (v, t);
                            safe->repaintStrips();
                        },
                        juce::Justification::centred, 12.0f);
}

void MixerComponent::VcaStrip::resized()
{
    const int W = getWidth(), H = getHeight();
    const int ix = 6, a = juce::jmax (0, W - 12);
    // Starts at 58, below the name and the track count. Unlike a folded insert strip, this one
    // lays out all its slots.
    int y = juce::jmin (58, H);
    for (auto& slot : fxRack.slots)
    {
        const int h = juce::jmin (17, juce::jmax (0, H - y));
        slot->setBounds (ix, y, a, h);
        y += h;
    }
    fxLine = { ix, y, a, juce::jmin (13, juce::jmax (0, H - y)) };
    y += fxLine.getHeight() + 2;
    const int bottom = juce::jmin (50, juce::jmax (0, H - y));
    const int g = juce::jmax (0, H - y - bottom);
    well = { ix, y, a, g };
    const int meterWidth = juce::jmin (a, 8);
    meter.setBounds (ix + a - meterWidth, y + 15, meterWidth, juce::jmax (0, g - 34));
    // With W = 80, a is 68 and the meter starts at 66; the fader runs from 8 to 62, as 68 - 8 - 2
    // - 4 = 54.
    fader.setBounds (8, y + 2, juce::jmax (0, (a - meterWidth) - juce::jmin (a - meterWidth, 2) - 4), juce::jmax (0, g - 8));
    // The light and the link button share the bottom row with 2 px between them: a = 68 gives 33
    // px each.
    const int lightWidth = juce::jmin (a, a / 2 - 1);
    light.setBounds (ix, H - 22, lightWidth, 20);
    link.setBounds (ix + lightWidth + 2, H - 22, juce::jmax (0, a - lightWidth - 2), 20);
}

void MixerComponent::VcaStrip::paint (juce::Graphics& g)
{
    const auto& vcas = session.getModel().vcas;
    if (! juce::isPositiveAndBelow (vca, (int) vcas.size()))
        return;
    const auto& record = vcas[(size_t) vca];
    const auto bounds = getLocalBounds().toFloat();
    const float W = bounds.getWidth(), H = bounds.getHeight();

    Theme::fillCard (g, bounds, 8.0f, false);
    g.setColour (record.colour.withAlpha (0.55f));
    g.drawRoundedRectangle (bounds.reduced (1.5f), 7.0f, 1.0f);
    g.setColour (record.colour.withAlpha (0.25f));
    g.fillRoundedRectangle (8.5f, 2.5f, juce::jmax (0.0f, W - 20.0f) + 3.0f, 6.0f, 3.0f);
    g.setColour (record.colour);
    g.fillRoundedRectangle (10.0f, 4.0f, juce::jmax (0.0f, W - 20.0f), 3.0f, 1.5f);
    if (! well.isEmpty())
        Theme::fillGlossy (g, well.toFloat(), 5.0f, juce::Colour (0xff050506));

    auto label = Theme::font (9.5f, true);
    label.setExtraKerningFactor (0.12f);
    g.setFont (label);
    g.setColour (record.colour.brighter (0.2f));
    g.drawText ("VCA", juce::Rectangle<float> (4.0f, 8.0f, W - 8.0f, 14.0f), juce::Justification::centred, false);
    g.setFont (Theme::font (12.0f, true));
    g.setColour (text);
    g.drawText (record.name, juce::Rectangle<float> (4.0f, 22.0f, W - 8.0f, 16.0f), juce::Justification::centred, true);
    const int count = (int) record.members.size();
    g.setFont (Theme::font (10.0f));
    g.setColour (faint);
    g.drawText (juce::String (count) + (count == 1 ? " track" : " tracks"), juce::Rectangle<float> (4.0f, 38.0f, W - 8.0f, 14.0f),
                juce::Justification::centred, true);

    const float bw = juce::jmin (W - 12.0f, 54.0f);
    const auto readout = juce::Rectangle<float> ((W - bw) / 2.0f, H - 48.0f, bw, 16.0f);
    Theme::fillGlossy (g, readout, 3.0f, juce::Colour (0xff060607));
    const double dB = fader.getValue();
    g.setColour (dB > 0.05 ? warm : text);
    g.setFont (Theme::monoFont (11.0f));
    g.drawText (dbText (dB, true), readout, juce::Justification::centred, false);

    // The line appears only once the VCA has effects. It tells how many members run through them,
    // in the accent colour when some are left out: 3 of 4 gives "FX: 3 of 4", 4 of 4 gives "FX:
    // all tracks".
    if (! session.getMixer().getEffects (vcaTargetBase + vca).empty())
    {
        const int z = session.getMixer().getVcaBusMemberCount (vca);
        g.setFont (Theme::font (9.0f));
        g.setColour (z < count ? accent.withAlpha (0.85f) : faint);
        g.drawText (z == count ? juce::String ("FX: all tracks") : "FX: " + juce::String (z) + " of " + juce::String (count),
                    fxLine, juce::Justification::centred, false);
    }
}

void MixerComponent::VcaStrip::paintOverChildren (juce::Graphics& g)
{
    if (isGroupOff())
        dimAllBut (g, getLocalBounds().toFloat(), light.getBounds().toFloat().getCentre());
}

void MixerComponent::VcaStrip::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        owner.showVcaMenu (vca);
}

void MixerComponent::VcaStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.y < 58)
        rename();
}
