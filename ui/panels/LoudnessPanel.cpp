/*
 * Shows how loud the master is against a chosen target, with the level of each channel, and lets
 * the user pick a dialogue track for targets that need one. A 30 Hz timer updates the meters, the
 * playing flag and the bars, then asks for a repaint, and painting works from what the timer left.
 * Choices go out through the session's loudness operations, and a change message from the session
 * refreshes the chooser and tooltip. There are two layouts, split at 520 pixels wide; resized()
 * places the controls and the paint methods leave gaps for them, so the numbers in both must
 * agree.
 */
#include "ui/panels/LoudnessPanel.h"

#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLoudness.h"
#include "session/ops/SessionTransport.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
// Used where there is no value to show, such as an empty reading or no dialogue track, and for the
// hold line of the LFE bar.
const juce::Colour dim { 0xff6e6e7c };
const juce::Colour red { 0xffe0594b };
const juce::Colour holdColour { 0xfff3cf78 };
// Written as UTF-8 bytes and decoded explicitly, because juce::String's constructor from a plain
// char pointer expects ASCII.
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String plusMinus = juce::String::fromUTF8 ("\xc2\xb1");

juce::Path pathOf (const char* svg)
{
    return juce::Drawable::parseSVGPath (svg);
}

// Each icon shows the state the panel is in, while the button's tooltip names what a click will
// do.
const char* const dockedIcon = "M8 2h4v4M12 2 7 7M10 8v4H2V4h4";
const char* const floatingIcon = "M12 2 7 7M7 3v4h4M10 8v4H2V4h4";

// The last argument turns ellipses off, so text that does not fit is cut without a sign of it;
// callers must pass an area wide enough.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Font font,
               juce::Colour colour, juce::Justification just = juce::Justification::centredLeft)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, just, false);
}

void drawHeldBadge (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (Theme::accent.withAlpha (0.18f));
    g.fillRoundedRectangle (area, 3.0f);
    drawText (g, "HELD", area, Theme::font (10.0f, true), Theme::accent, juce::Justification::centred);
}
} // namespace

//==============================================================================
LoudnessPanel::LoudnessPanel (Session& s)
    : session (s), floatButton ("Float", pathOf (dockedIcon), false)
{
    // Item ids are the preset index plus one, since a ComboBox keeps id 0 for "nothing selected".
    // Preset 0 is id 1, and onChange subtracts the one again.
    const auto& presets = LoudnessTarget::presets();
    for (size_t i = 0; i < presets.size(); ++i)
        targetChooser.addItem (juce::String (presets[i].name), (int) i + 1);
    // The index is clamped so that a stored preset outside the list still selects an item. No
    // notification is sent, as this only shows what the model already holds.
    targetChooser.setSelectedId (juce::jlimit (0, (int) presets.size() - 1, session.getModel().loudnessPreset) + 1,
                                 juce::dontSendNotification);
    targetChooser.setTooltip ("Loudness target");
    targetChooser.onChange = [this]
    {
        session.getLoudness().setLoudnessPreset (targetChooser.getSelectedId() - 1);
        repaint();
    };
    addAndMakeVisible (targetChooser);

    resetButton.setTooltip ("Clear Integrated, Range, maxima and peaks (Master and dialogue)");
    resetButton.onClick = [this]
    {
        // Either plugin can be absent, so each is looked up and checked on its own at the moment
        // of the click.
        if (auto* m = masterPlugin())
            m->meter.reset();
        if (auto* d = dialoguePlugin())
            d->meter.reset();
        repaint();
    };
    addAndMakeVisible (resetButton);

    floatButton.iconSize = 12.0f;
    floatButton.setTooltip ("Float in its own window (drag it to another monitor)");
    floatButton.onClick = [this] { if (onFloatClicked) onFloatClicked(); };
    addAndMakeVisible (floatButton);

    setTooltip (juce::String (target().description));
    session.addChangeListener (this);
    startTimerHz (30);
}

// The session is held by reference and is used here, so it must outlive the panel. Without this
// call it would keep a pointer to a deleted listener.
LoudnessPanel::~LoudnessPanel()
{
    session.removeChangeListener (this);
}

// Updates only the flag and the button. Nothing is moved between windows here; a click on the
// button goes to onFloatClicked.
void LoudnessPanel::setFloating (bool shouldFloat)
{
    floating = shouldFloat;
    floatButton.setIcon (pathOf (floating ? floatingIcon : dockedIcon));
    floatButton.setTooltip (floating ? "Dock back into the Mixer" : "Float in its own window (drag it to another monitor)");
    repaint();
}

//==============================================================================
TolvaLoudnessPlugin* LoudnessPanel::masterPlugin() const
{
    return dynamic_cast<TolvaLoudnessPlugin*> (session.getMixer().getMasterLoudnessPlugin());
}

TolvaLoudnessPlugin* LoudnessPanel::dialoguePlugin() const
{
    return dynamic_cast<TolvaLoudnessPlugin*> (session.getMixer().getLoudnessInsertPlugin());
}

// Falls back to the panel's own meter when there is no master plugin, so the paint methods can
// read values without a null check. Use the reference within the current call and don't keep it.
const LoudnessMeter& LoudnessPanel::masterMeter() const
{
    auto* m = masterPlugin();
    return m != nullptr ? m->meter : standIn;
}

const LoudnessTarget& LoudnessPanel::target() const
{
    return LoudnessTarget::preset (session.getModel().loudnessPreset);
}

// A format of 0 or below counts as stereo, and anything above 8 is cut to 8: format 6 gives 6
// channels, 0 gives 2, 12 gives 8. paintLevels() indexes the bars and channel levels with this
// count.
int LoudnessPanel::masterChannelCount() const
{
    const int format = session.getModel().masterFormat;
    return format <= 0 ? 2 : juce::jmin (format, 8);
}

// The model stores the dialogue insert counted from 1, with 0 for none: 3 means inserts[2], and 0
// becomes -1 and fails the range check. An empty result makes the paint methods show "choose..."
// instead of a name.
juce::String LoudnessPanel::dialogueTrackName() const
{
    const auto& model = session.getModel();
    const int n = model.loudnessDialogue;
    if (dialoguePlugin() == nullptr || ! juce::isPositiveAndBelow (n - 1, (int) model.inserts.size()))
        return {};
    return model.inserts[(size_t) n - 1].name;
}

LoudnessReadout::Judgement LoudnessPanel::currentJudgement (bool wide) const
{
    auto* d = dialoguePlugin();
    return LoudnessReadout::judge (target(), masterMeter(), d != nullptr ? &d->meter : nullptr, playing, wide);
}

//==============================================================================
void LoudnessPanel::timerCallback()
{
    // The meters are updated first, because the bars below and the next paint read the values this
    // leaves in them.
    if (auto* m = masterPlugin())
        m->meter.update();
    if (auto* d = dialoguePlugin())
        d->meter.update();

    // Sampled once per tick, so that the held badge, the judgement and the bar colours of one
    // paint agree with each other.
    playing = session.getTransport().isPlaying();

    const auto& levels = masterMeter().channelLevels;
    for (size_t c = 0; c < bars.size(); ++c)
        LoudnessReadout::advance (bars[c], masterPlugin() != nullptr ? levels[c].rmsDb : -100.0,
                                  masterPlugin() != nullptr ? levels[c].peakDb : -100.0);
    repaint();
}

// Keeps the chooser and tooltip right when the preset is changed from somewhere else. The chooser
// is set without a notification, or onChange would send the same preset back to the session.
void LoudnessPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    targetChooser.setSelectedId (juce::jlimit (0, 4, session.getModel().loudnessPreset) + 1, juce::dontSendNotification);
    setTooltip (juce::String (target().description));
    repaint();
}

void LoudnessPanel::mouseDown (const juce::MouseEvent& e)
{
    // The area is set by the last paint and is empty when no dialogue track is shown; an empty
    // rectangle contains no point, so the click then does nothing.
    if (dialogueChooserArea.contains (e.getPosition()))
        chooseDialogueTrack();
}

void LoudnessPanel::chooseDialogueTrack()
{
    const auto& model = session.getModel();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Dialogue (anchor) track");
    // "None" needs an id of its own, as a menu result of 0 means it was dismissed. The inserts use
    // ids 1 upwards, so their number must stay below 1000.
    menu.addItem (1000, "None", true, model.loudnessDialogue == 0);
    for (int i = 1; i <= (int) model.inserts.size(); ++i)
        menu.addItem (i, juce::String (i) + "  " + model.inserts[(size_t) i - 1].name, true, i == model.loudnessDialogue);

    // The menu returns at once and answers later, by which time the panel may have been deleted;
    // the SafePointer is then null and the answer is dropped.
    juce::Component::SafePointer<LoudnessPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (dialogueChooserArea)),
                        [safe] (int result) { if (safe != nullptr) safe->dialogueMenuChosen (result); });
}

// A dismissed menu gives 0 and leaves the track as it was. "None" arrives as 1000 and is turned
// into insert 0, which is how the model says no track.
void LoudnessPanel::dialogueMenuChosen (int result)
{
    if (result == 1000)
        session.getLoudness().setLoudnessMeterInsert (0);
    else if (result > 0)
        session.getLoudness().setLoudnessMeterInsert (result);
}

//==============================================================================
void LoudnessPanel::resized()
{
    auto area = getLocalBounds();
    if (getWidth() >= 520)
    {
        // These margins, the header height and the block height are repeated in paintWide();
        // change them in both places or the controls drift off the painted text.
        auto inner = area.withTrimmedLeft (14).withTrimmedRight (14).withTrimmedTop (8);
        auto header = inner.removeFromTop (26);
        floatButton.setBounds (header.removeFromRight (22).withSizeKeepingCentre (22, 22));
        // Three tenths of the height, held between 190 and 214: a panel 600 high gives 180, raised
        // to 190, and one 800 high gives 240, cut to 214.
        const int blockHeight = juce::jlimit (190, 214, (int) (0.3 * getHeight()));
        auto block = inner.removeFromTop (blockHeight);
        auto row = block.removeFromBottom (32);
        row.removeFromLeft (64); // "TARGET"
        targetChooser.setBounds (row.removeFromLeft (220).withSizeKeepingCentre (220, 26));
        row.removeFromLeft (10);
        resetButton.setBounds (row.removeFromLeft (80).withSizeKeepingCentre (80, 26));
    }
    else
    {
        // paintNarrow() skips the same strips with a little air added: 28 for the 24 high chooser
        // and 30 for the 24 high Reset button.
        auto inner = area.reduced (10);
        floatButton.setBounds (inner.getRight() - 22, inner.getY(), 22, 22);
        inner.removeFromTop (26); // the title
        targetChooser.setBounds (inner.removeFromTop (24));
        resetButton.setBounds (inner.removeFromBottom (24));
    }
}

void LoudnessPanel::paint (juce::Graphics& g)
{
    Theme::fillCard (g, getLocalBounds().toFloat(), 8.0f, false);
    // Cleared before each paint and set again only if a dialogue track is drawn. Otherwise a click
    // on the old spot would still open the menu after the target or layout had changed.
    dialogueChooserArea = {};
    if (getWidth() >= 520)
        paintWide (g);
    else
        paintNarrow (g);
}

void LoudnessPanel::paintWide (juce::Graphics& g)
{
    const auto& meter = masterMeter();
    const auto& t = target();
    const auto judgement = currentJudgement (true);
    // Stopped, but with something measured: the figures on show are those of the last playback.
    const bool held = ! playing && meter.seconds > 0.0;

    auto inner = getLocalBounds().toFloat().withTrimmedLeft (14).withTrimmedRight (14).withTrimmedTop (8);

    // Header.
    auto header = inner.removeFromTop (26);
    // Room for the float button, 22 wide, and a gap of 8, so the duration at the right does not
    // run under it.
    header.removeFromRight (30);
    const auto title = "Loudness  " + SessionInserts::getFormatName (session.getModel().masterFormat);
    const auto titleFont = Theme::font (14.0f, true);
    drawText (g, title, header.removeFromLeft (titleFont.getStringWidthFloat (title) + 12.0f), titleFont, Theme::text);
    if (held)
        drawHeldBadge (g, header.removeFromLeft (40).withSizeKeepingCentre (40, 16));
    drawText (g, (held ? "Measured (held) " : "Measured ") + LoudnessReadout::formatDuration (meter.seconds),
              header, Theme::font (11.0f), Theme::textDim, juce::Justification::centredRight);

    // Readout in thirds.
    const float blockHeight = (float) juce::jlimit (190, 214, (int) (0.3 * getHeight()));
    auto block = inner.removeFromTop (blockHeight);
    auto row = block.removeFromBottom (32);
    const float third = block.getWidth() / 3.0f;
    auto left = block.removeFromLeft (third), middle = block.removeFromLeft (third), right = block;

    // The text takes 16 + 34 + 16 = 66 pixels. The smallest block of 190 leaves 158 above the
    // target row, 130 inside the card's margins and 114 inside its padding, so it fits at each
    // height.
    auto statBox = [&] (juce::Rectangle<float> box, const char* name, double value, double max)
    {
        box = box.reduced (6.0f, 14.0f);
        Theme::fillCard (g, box, 6.0f, true);
        auto r = box.reduced (10.0f, 8.0f);
        drawText (g, name, r.removeFromTop (16), Theme::font (11.0f), Theme::textMuted);
        drawText (g, LoudnessReadout::formatLoudness (value) + " " + juce::String (t.unit), r.removeFromTop (34),
                  Theme::monoFont (24.0f), LoudnessReadout::isEmpty (value) ? dim : Theme::text);
        drawText (g, "Max " + LoudnessReadout::formatLoudness (max), r.removeFromTop (16), Theme::monoFont (11.0f), Theme::textDim);
    };
    statBox (left, "Short-term", meter.shortTerm, meter.maxShortTerm);
    statBox (right, "Momentary", meter.momentary, meter.maxMomentary);

    drawText (g, judgement.label, middle.removeFromTop (20), Theme::font (11.0f), Theme::textMuted, juce::Justification::centred);
    auto valueRow = middle.removeFromTop (64);
    // The number is right-aligned up to the last 40 pixels, which the unit takes on the next call,
    // so the unit stays put as the number changes width.
    drawText (g, LoudnessReadout::formatLoudness (judgement.value), valueRow.withTrimmedRight (40), Theme::monoFont (58.0f),
              judgement.colour, juce::Justification::centredRight);
    drawText (g, juce::String (t.unit), valueRow.removeFromRight (40), Theme::font (13.0f), Theme::textDim);
    drawText (g, judgement.status, middle.removeFromTop (18), Theme::font (12.0f), judgement.colour, juce::Justification::centred);
    auto pairs = middle.removeFromTop (22);
    // A range of 0 is treated as not measured yet and shows a dash.
    const auto lra = meter.loudnessRange > 0.0 ? juce::String (meter.loudnessRange, 1) : dash;
    drawText (g, "LRA  " + lra + " LU", pairs.removeFromLeft (pairs.getWidth() / 2), Theme::monoFont (12.0f), Theme::textDim,
              juce::Justification::centred);
    drawText (g, "True peak  " + LoudnessReadout::formatLoudness (meter.truePeakMax) + " dBTP", pairs, Theme::monoFont (12.0f),
              meter.truePeakMax > t.truePeakMax ? red : Theme::textDim, juce::Justification::centred);

    // Target row.
    drawText (g, "TARGET", row.removeFromLeft (64), Theme::font (11.0f, true), Theme::textMuted);
    // Steps over the controls resized() put in this row: chooser 220, gap 10 and Reset 80 make
    // 310, then 14 of space.
    row.removeFromLeft (310 + 14);
    if (t.dialogueGated)
    {
        const auto prefix = juce::String ("Dialogue track: ");
        const auto font = Theme::font (12.0f);
        const float prefixWidth = font.getStringWidthFloat (prefix) + 2.0f;
        drawText (g, prefix, row.removeFromLeft (prefixWidth), font, Theme::textDim);
        const auto name = dialogueTrackName();
        // Limited to what is left of the row, so a long track name cannot push the clickable area
        // past the panel's edge.
        auto nameArea = row.removeFromLeft (juce::jmin (row.getWidth(), font.getStringWidthFloat (name.isEmpty() ? "choose..." : name) + 8.0f));
        drawText (g, name.isEmpty() ? "choose..." : name, nameArea, font, name.isEmpty() ? dim : Theme::accent);
        // Rounded outwards to whole pixels, so the clickable area covers the whole name;
        // mouseDown() tests it with integer positions.
        dialogueChooserArea = nameArea.getSmallestIntegerContainer();
    }
    else if (! t.gated)
    {
        drawText (g, "Gated (BS.1770-4): " + LoudnessReadout::formatLoudness (meter.integrated) + " " + juce::String (t.unit),
                  row, Theme::font (12.0f), Theme::textDim);
    }

    inner.removeFromTop (12);
    paintLevels (g, inner);
}

void LoudnessPanel::paintLevels (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawText (g, "Levels", area.removeFromTop (18), Theme::font (11.0f, true), Theme::textMuted);
    // Two rows of 18 for the maximum peak and the RMS figures. They are cut off before the scales,
    // so bars and scales share one top and height and their levels line up.
    auto rows = area.removeFromBottom (36);
    auto scaleLeft = area.removeFromLeft (30), scaleRight = area.removeFromRight (30);
    area.removeFromTop (16); // the speaker names

    const int columns = session.getModel().masterFormat == 1 ? 1 : masterChannelCount();
    const auto names = TolvaStripPlugin::speakerNames (columns);
    const float columnWidth = area.getWidth() / (float) juce::jmax (1, columns);

    for (auto dB : { 0, -5, -10, -15, -20, -30, -40, -50, -60 })
    {
        // meterFraction() is used as a distance from the top, so louder levels have a smaller y.
        // Taking off 6 centres the 12 high label on its level.
        const float y = area.getY() + LoudnessReadout::meterFraction (dB) * area.getHeight();
        for (auto side : { scaleLeft, scaleRight })
            drawText (g, juce::String (dB), { side.getX(), y - 6.0f, side.getWidth() - 4.0f, 12.0f }, Theme::monoFont (9.0f),
                      Theme::textMuted, juce::Justification::centredRight);
    }

    const auto& levels = masterMeter().channelLevels;
    for (int c = 0; c < columns; ++c)
    {
        auto column = juce::Rectangle<float> (area.getX() + c * columnWidth, area.getY(), columnWidth, area.getHeight());
        // With six or more channels the fourth is taken as the LFE. Its bar is drawn in grey and
        // without the red zone, though its maximum peak figure can still turn red.
        const bool lfe = columns > 5 && c == 3;
        drawText (g, names[c], column.withY (column.getY() - 16.0f).withHeight (14.0f), Theme::font (10.0f), Theme::textDim,
                  juce::Justification::centred);

        // Bars are 28 wide at most and keep 8 pixels free in a narrow column: eight columns in 240
        // pixels are 30 each, giving bars of 22.
        auto barArea = column.withSizeKeepingCentre (juce::jmin (28.0f, columnWidth - 8.0f), column.getHeight());
        g.setColour (Theme::deep);
        g.fillRoundedRectangle (barArea, 3.0f);

        const auto& b = bars[(size_t) c];
        auto heightOf = [&] (double dB) { return (1.0f - LoudnessReadout::meterFraction (dB)) * barArea.getHeight(); };
        // Painted in layers, back to front: the faint peak bar, its red part, the RMS bar, then
        // the hold line. Another order would cover the thinner marks.
        const float peakTop = barArea.getBottom() - heightOf (b.peak);
        g.setColour ((lfe ? Theme::textMuted : Theme::accent).withAlpha (0.35f));
        g.fillRect (barArea.withTop (peakTop));
        const float redTop = barArea.getBottom() - heightOf (-1.0);
        // y grows downwards, so a smaller peakTop means the peak is above -1 dB. Just the stretch
        // between the two is painted red.
        if (peakTop < redTop && ! lfe)
        {
            g.setColour (red.withAlpha (0.6f));
            g.fillRect (barArea.withTop (peakTop).withBottom (redTop));
        }

        auto rmsBar = barArea.withTop (barArea.getBottom() - heightOf (b.rms));
        if (lfe)
            g.setColour (Theme::textMuted);
        else
            g.setGradientFill (juce::ColourGradient (Theme::accentLight, 0.0f, barArea.getY(), Theme::accentMid, 0.0f, barArea.getBottom(), false));
        // The gradient above spans the whole bar area, not the filled part, so a given level keeps
        // its colour while the bar moves.
        g.fillRect (rmsBar);

        const float holdY = barArea.getBottom() - heightOf (b.hold);
        g.setColour (lfe ? dim : (b.hold > -0.1 ? red : holdColour));
        g.fillRect (barArea.getX(), holdY - 1.0f, barArea.getWidth(), 2.0f);

        auto rowArea = juce::Rectangle<float> (column.getX(), rows.getY(), columnWidth, 18.0f);
        // Taken from the meter and not from the moving bar, so it stays until the meter lets go of
        // it, while the RMS figure below follows the bar.
        const double maxPeak = levels[(size_t) c].maxPeakDb;
        drawText (g, LoudnessReadout::formatLoudness (maxPeak), rowArea, Theme::monoFont (10.0f),
                  maxPeak > -1.0 ? red : Theme::textDim, juce::Justification::centred);
        // The timer feeds -100 dB when there is no plugin, so a bar at or below -99 shows a dash
        // instead of a number.
        drawText (g, b.rms > -99.0 ? juce::String (b.rms, 1) : dash, rowArea.translated (0.0f, 18.0f), Theme::monoFont (10.0f),
                  Theme::textDim, juce::Justification::centred);
    }
    // rows may be cut up only now, since the loop above places its figures from the untouched top
    // of rows.
    drawText (g, "Max peak", rows.removeFromTop (18).withX (scaleLeft.getX()).withWidth (60.0f), Theme::font (9.0f), Theme::textMuted);
    drawText (g, "RMS", rows.withX (scaleLeft.getX()).withWidth (60.0f), Theme::font (9.0f), Theme::textMuted);
}

void LoudnessPanel::paintNarrow (juce::Graphics& g)
{
    const auto& meter = masterMeter();
    const auto& t = target();
    const auto judgement = currentJudgement (false);
    const bool held = ! playing && meter.seconds > 0.0;

    auto inner = getLocalBounds().toFloat().reduced (10.0f);
    auto title = inner.removeFromTop (26);
    title.removeFromRight (26);
    drawText (g, "Loudness", title.removeFromLeft (80), Theme::font (14.0f, true), Theme::text);
    if (held)
        drawHeldBadge (g, title.removeFromLeft (40).withSizeKeepingCentre (40, 16));
    inner.removeFromTop (28); // the chooser
    inner.removeFromBottom (30); // Reset

    drawText (g, judgement.label, inner.removeFromTop (16), Theme::font (11.0f), Theme::textMuted);
    drawText (g, LoudnessReadout::formatLoudness (judgement.value) + " " + juce::String (t.unit), inner.removeFromTop (36),
              Theme::monoFont (28.0f), judgement.colour);
    drawText (g, "Target " + LoudnessReadout::formatTarget (t.targetLoudness) + " " + plusMinus
                  + LoudnessReadout::formatTolerance (t.tolerance) + " LU",
              inner.removeFromTop (16), Theme::font (11.0f), Theme::textDim);
    drawText (g, judgement.shortStatus, inner.removeFromTop (16), Theme::font (11.0f), judgement.colour);
    drawText (g, (held ? "Measured (held)" : "Measured") + juce::String ("  ") + LoudnessReadout::formatDuration (meter.seconds),
              inner.removeFromTop (16), Theme::font (10.0f), Theme::textDim);

    // The M and S bars on a scale around the target.
    auto rows = inner.removeFromBottom ((t.dialogueGated ? 5 : 4) * 18.0f + 6.0f);
    auto barsArea = inner.reduced (0.0f, 6.0f);
    // The scale spans 45 units, with the target a little under a third of the way down. For a
    // target of -23 it runs from -9 to -54, and -23 lies 14/45 from the top. Values beyond the
    // ends are clamped, so a bar cannot leave its area.
    const double top = t.targetLoudness + 14.0, bottom = t.targetLoudness - 31.0;
    auto yOf = [&] (double lufs) { return barsArea.getY() + (float) ((top - juce::jlimit (bottom, top, lufs)) / (top - bottom)) * barsArea.getHeight(); };

    auto labels = barsArea.removeFromLeft (30);
    // Starting one above the bottom puts a label on the target itself: for -23 the labels run -53,
    // -48 and so on through -23, up to -13.
    for (double l = bottom + 1.0; l <= top; l += 5.0)
        drawText (g, juce::String ((int) l), { labels.getX(), yOf (l) - 6.0f, 26.0f, 12.0f }, Theme::monoFont (9.0f), Theme::textMuted,
                  juce::Justification::centredRight);

    const float bandTop = yOf (t.targetLoudness + t.tolerance), bandBottom = yOf (t.targetLoudness - t.tolerance);
    g.setColour (Theme::accent.withAlpha (0.10f));
    // At least one pixel high, so the band can still be seen when the tolerance is zero.
    g.fillRect (barsArea.getX(), bandTop, barsArea.getWidth(), juce::jmax (1.0f, bandBottom - bandTop));
    g.setColour (Theme::accent);
    g.fillRect (barsArea.getX(), yOf (t.targetLoudness) - 0.75f, barsArea.getWidth(), 1.5f);

    const float half = barsArea.getWidth() / 2.0f;
    int index = 0;
    for (auto [name, value] : { std::pair<const char*, double> { "M", meter.momentary }, { "S", meter.shortTerm } })
    {
        // index goes up here, ahead of the early continue below, so S keeps the right half even
        // when M has no reading.
        auto column = juce::Rectangle<float> (barsArea.getX() + index++ * half, barsArea.getY(), half, barsArea.getHeight());
        auto bar = column.withSizeKeepingCentre (juce::jmin (26.0f, half - 10.0f), column.getHeight());
        drawText (g, name, bar.withY (bar.getBottom() - 14.0f).withHeight (14.0f).translated (0.0f, 14.0f), Theme::font (10.0f),
                  Theme::textDim, juce::Justification::centred);
        // The letter is already drawn, so a column without a reading is still labelled.
        if (LoudnessReadout::isEmpty (value))
            continue;
        const float valueY = yOf (value);
        g.setColour (Theme::accent.withAlpha (playing ? 1.0f : 0.45f));
        g.fillRect (bar.withTop (valueY));
        const float overY = yOf (t.targetLoudness + t.tolerance);
        // The part above the upper tolerance is tinted red over the accent colour. With a target
        // of -23 and a tolerance of 1, a bar at -20 is red from -20 down to -22.
        if (valueY < overY)
        {
            g.setColour (red.withAlpha (0.35f));
            g.fillRect (bar.withTop (valueY).withBottom (overY));
        }
    }

    // Each call takes the next 18 pixels from the top of rows, so the order of the calls is the
    // order on screen.
    auto rowPair = [&] (const juce::String& name, const juce::String& value, juce::Colour colour)
    {
        auto r = rows.removeFromTop (18.0f);
        drawText (g, name, r, Theme::font (10.0f), Theme::textMuted);
        drawText (g, value, r, Theme::monoFont (10.0f), colour, juce::Justification::centredRight);
        return r;
    };
    rowPair ("True peak", LoudnessReadout::formatLoudness (meter.truePeakMax) + " dBTP", meter.truePeakMax > t.truePeakMax ? red : Theme::textDim);
    rowPair ("Range (LRA)", (meter.loudnessRange > 0.0 ? juce::String (meter.loudnessRange, 1) : dash) + " LU", Theme::textDim);
    rowPair ("Max M / S", LoudnessReadout::formatLoudness (meter.maxMomentary) + " / " + LoudnessReadout::formatLoudness (meter.maxShortTerm),
             Theme::textDim);
    if (t.dialogueGated)
    {
        const auto name = dialogueTrackName();
        // Drawn by hand rather than with rowPair, because the name's own width is needed for the
        // clickable area and its colour differs from a plain value.
        auto r = rows.removeFromTop (18.0f);
        drawText (g, "Dialogue", r, Theme::font (10.0f), Theme::textMuted);
        const auto font = Theme::font (10.0f);
        const auto text = name.isEmpty() ? juce::String ("choose...") : name;
        auto nameArea = r.removeFromRight (font.getStringWidthFloat (text) + 6.0f);
        drawText (g, text, nameArea, font, name.isEmpty() ? dim : Theme::accent, juce::Justification::centredRight);
        dialogueChooserArea = nameArea.getSmallestIntegerContainer();
        rowPair ("Programme", LoudnessReadout::formatLoudness (meter.integrated) + " " + juce::String (t.unit), Theme::textDim);
    }
    else if (t.gated)
    {
        // Here the judged figure has no gated counterpart to add, so the fourth row shows the
        // sample peak, red once it goes over 0 dBFS.
        rowPair ("Sample peak", LoudnessReadout::formatLoudness (meter.samplePeakMax) + " dBFS", meter.samplePeakMax > 0.0 ? red : Theme::textDim);
    }
    else
    {
        rowPair ("Gated (1770-4)", LoudnessReadout::formatLoudness (meter.integrated) + " " + juce::String (t.unit), Theme::textDim);
    }
}
