/*
 * Builds the pad sampler's editor window and carries edits and readings between its views and the
 * plug-in. Clicks and menu choices write straight to the plug-in; a 30 Hz timer then reads back
 * its hit counters, levels, peaks and change counter, and repaints what moved. selectPad and
 * showBank work as a pair that keeps the selected pad inside the shown bank. The static hooks
 * serve every open editor and look up the current project through one file-level pointer, which
 * attachSession must renew or clear before that project goes away.
 */
#include "ui/plugins/pads/PadsEditor.h"

#include "session/Session.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/plugins/PluginAutomation.h"

#include <cmath>

namespace
{
const juce::Colour accent { 0xffe8b84a }, textColour { 0xffe6e6ea }, softText { 0xffa2a2ac }, mutedText { 0xff6e6e7c },
                   lightAmber { 0xfff3cf78 }, red { 0xffe0594b }, chipFace { 0xff2a2416 }, editorBg { 0xff0b0b0d };

juce::Colour mutedLabel()       { return mutedText.brighter (0.25f); }

juce::Font labelFont()          { return Theme::font (10.0f).withExtraKerningFactor (0.06f); }
} // namespace

// One set of hooks for all editors. Calling an empty std::function throws, so a caller has to test
// a hook before using it.
std::function<juce::StringArray()> PadsEditor::mixerTrackNamesHook;
std::function<std::optional<int> (TolvaPadsPlugin&, int)> PadsEditor::getPadTrackHook;
std::function<void (TolvaPadsPlugin&, int, std::optional<int>)> PadsEditor::setPadTrackHook;

void PadsEditor::install()
{
    // The editor keeps a reference to p, so the plug-in must outlive the editor made here.
    TolvaPadsPlugin::editorMaker() = [] (TolvaPadsPlugin& p) -> std::unique_ptr<engine::Plugin::EditorComponent>
    {
        return std::make_unique<PadsEditor> (p);
    };
}

namespace
{
// Not owned. The hooks read it each time they run, so it must be replaced or nulled through
// attachSession before the session is destroyed.
Session* shownSession = nullptr;

/** The instrument channels whose pads plug-in is this one. */
std::vector<int> channelsOf (TolvaPadsPlugin& p)
{
    // Matches by address, so a plug-in found on several channels gives several indices, in rising
    // order. With no session the list is empty, which lets the hooks below use shownSession inside
    // their loops without testing it again.
    std::vector<int> found;
    if (shownSession != nullptr)
        for (int c = 0; c < (int) shownSession->getModel().channels.size(); ++c)
            if (shownSession->getPadsPlugin (c) == &p)
                found.push_back (c);
    return found;
}
} // namespace

void PadsEditor::attachSession (Session* session)
{
    shownSession = session;

    if (session == nullptr)
    {
        // Clearing the hooks as well as the pointer lets a caller see that there is no project,
        // instead of getting an answer with nothing behind it.
        mixerTrackNamesHook = nullptr;
        getPadTrackHook = nullptr;
        setPadTrackHook = nullptr;
        return;
    }

    mixerTrackNamesHook = []
    {
        // Inserts count from 1 behind the master, so a name's place in the list equals its insert
        // number: two inserts give "Master", "1  ..." and "2  ...".
        juce::StringArray names { "Master" };
        if (shownSession != nullptr)
            for (int i = 1; i <= (int) shownSession->getModel().inserts.size(); ++i)
                names.add (juce::String (i) + "  " + shownSession->getModel().getInsertName (i));
        return names;
    };

    // Pad p's own pair starts at channel 2p + 2 of the plug-in's output; a route
    // kept as -1 goes where the channel's own insert goes.
    getPadTrackHook = [] (TolvaPadsPlugin& p, int pad) -> std::optional<int>
    {
        // The first channel with a route for this pad decides. Pad 5 looks up output channel 12; a
        // stored 4 returns 4, while a stored -1 on a channel whose mixer is 3 returns 3. nullopt
        // means no channel has an entry for the pad.
        for (int c : channelsOf (p))
        {
            const auto& channel = shownSession->getModel().channels[(size_t) c];
            if (const auto found = channel.outputChannels.find (2 * pad + 2); found != channel.outputChannels.end())
                return found->second < 0 ? channel.mixer : found->second;
        }
        return std::nullopt;
    };

    setPadTrackHook = [] (TolvaPadsPlugin& p, int pad, std::optional<int> track)
    {
        // Written to every channel that uses the plug-in, so they agree and the getter may stop at
        // the first one. An empty track is passed on as it is.
        for (int c : channelsOf (p))
            shownSession->getInstrumentOutputs().setChannelOutputInsert (c, 2 * pad + 2, track);
    };
}

//==============================================================================
PadsEditor::Chip::Chip (const juce::String& text) : juce::Button (text)
{
    // A click must not flip the state by itself: clicking the chip of the bank already shown would
    // otherwise unlight it. The owner's onClick leads to setToggleState instead.
    setClickingTogglesState (false);
}

void PadsEditor::Chip::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    // A press lights only the face; the font and the accent text follow the toggle state, so
    // holding the mouse down does not look like a finished change.
    Theme::fillToggleButton (g, r, 7.0f, on || down, chipFace);
    g.setFont (Theme::font (12.0f, on));
    g.setColour (on ? accent : highlighted ? textColour : softText);
    g.drawFittedText (getButtonText(), getLocalBounds().withTrimmedLeft (4).withTrimmedRight (4), juce::Justification::centred, 1);
}

PadsEditor::MenuKey::MenuKey() : juce::Button ("menu") {}

void PadsEditor::MenuKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    Theme::fillButton (g, getLocalBounds().toFloat().reduced (0.5f), 7.0f, highlighted, down);
    // The text has a 10 px margin on each side and leaves 14 px more for the arrow. A button 300
    // wide draws text from 10 to 276 and the arrow from 279 to 287. The std::max keeps the text
    // width from going negative on a very narrow button.
    const int w = getWidth();
    g.setFont (Theme::font (12.0f));
    g.setColour (lit ? accent : textColour);
    g.drawText (getButtonText(), juce::Rectangle<int> (10, 0, std::max (0, w - 20 - 14), getHeight()),
                juce::Justification::centredLeft, true);

    const float cx = 10.0f + (float) (w - 20) - 7.0f, cy = (float) getHeight() / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f, cx, cy + 3.0f);
    g.setColour (accent.withAlpha (0.85f));
    g.fillPath (arrow);
}

PadsEditor::LabelledKnob::LabelledKnob (const juce::String& name, double minimum, double maximum, double defaultValue, int size)
    : label (name.toUpperCase()), knobSize (size), knob (name, minimum, maximum, defaultValue)
{
    // A double-click returns to the default; the modifier is for the other way, a single click
    // with Alt held.
    knob.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // syncing marks a value that comes from the model, so it is not written back as if the user
    // had turned the knob. The repaint is needed in both cases because the value text is painted
    // by this component, not by the knob.
    knob.onValueChange = [this]
    {
        if (! syncing && onChange)
            onChange (knob.getValue());
        repaint();
    };
    addAndMakeVisible (knob);
}

void PadsEditor::LabelledKnob::show (double value)
{
    // Called on timer ticks, so it leaves early when nothing moved: on a range of 0 to 1,
    // differences below 0.000001 are ignored. Without the dragging test a tick could pull the knob
    // away from the user's hand.
    const auto range = knob.getMaximum() - knob.getMinimum();
    if (dragging || std::abs (knob.getValue() - value) < range * 1e-6)
        return;
    syncing = true;
    knob.setValue (value, juce::dontSendNotification);
    syncing = false;
    repaint();
}

void PadsEditor::LabelledKnob::resized()
{
    // The knob gets 2 px more than its nominal size. With size 34 beside its label in a cell 52
    // high, it is 36 square and starts at y 8.
    const int d = knobSize + 2;
    if (labelBeside)
        knob.setBounds (0, (getHeight() - d) / 2, d, d);
    else
        knob.setBounds ((getWidth() - d) / 2, 0, d, d);
}

void PadsEditor::LabelledKnob::paint (juce::Graphics& g)
{
    const auto value = knob.getValue();
    const auto text = valueText ? valueText (value) : juce::String (value, 2);

    if (labelBeside)
    {
        // The two text lines take 13 + 15 = 28 px and are centred as a block. With a knob size of
        // 34 the text starts at x 44, 8 px past the knob's edge.
        const int x = knobSize + 10, w = std::max (0, getWidth() - x), y = (getHeight() - 28) / 2;
        g.setFont (labelFont());
        g.setColour (mutedLabel());
        g.drawText (label, x, y, w, 13, juce::Justification::centredLeft, true);
        g.setFont (Theme::monoFont (11.0f));
        g.setColour (textColour);
        g.drawText (text, x, y + 13, w, 15, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setFont (labelFont());
        g.setColour (mutedLabel());
        g.drawText (label, 0, knobSize + 5, getWidth(), 12, juce::Justification::centredTop, true);
        g.setFont (Theme::monoFont (11.0f));
        g.setColour (textColour);
        g.drawText (text, 0, knobSize + 17, getWidth(), 14, juce::Justification::centredTop, true);
    }
}

// i must be a valid index into the parameter table, since it is used there unchecked before the
// body runs.
PadsEditor::GlobalKnob::GlobalKnob (TolvaPadsPlugin& p, int i)
    : LabelledKnob (TolvaPadsPlugin::getParameterTable()[i].name, TolvaPadsPlugin::getParameterTable()[i].minimum,
                    TolvaPadsPlugin::getParameterTable()[i].maximum, TolvaPadsPlugin::getParameterTable()[i].defaultValue, 34),
      plugin (p), index (i)
{
    labelBeside = true;
    const auto range = TolvaPadsPlugin::getParameterRange (i);
    // Replaces the plain minimum and maximum given to the base class, so the knob also takes on
    // the parameter's step and skew. The current value is set after this, so that it is placed in
    // the final range, and before onChange exists, so that opening the editor writes nothing.
    knob.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval, (double) range.skew });
    knob.setValue (p.getParameterValue (i), juce::dontSendNotification);
    valueText = [i] (double v) { return TolvaPadsPlugin::formatParameterValue (i, (float) v); };
    knob.textFromValueFunction = valueText;

    auto param = p.getAutomatableParameter (i);
    // dragging covers the whole gesture, from before its begin to after its end, so show() leaves
    // the knob alone throughout. Each begin needs its end, which is why the editor's destructor
    // finishes drags that are still under way.
    knob.onDragStart = [this, param] { dragging = true; param->parameterChangeGestureBegin(); };
    knob.onDragEnd = [this, param] { param->parameterChangeGestureEnd(); dragging = false; };
    onChange = [param] (double v) { param->setParameter ((float) v, juce::sendNotification); };

    // The hook is optional; without it the knob keeps its default target.
    if (PluginAutomation::parameterTargetHook)
        knob.target = PluginAutomation::parameterTargetHook (p, TolvaPadsPlugin::getParameterTable()[i].id);
}

//==============================================================================
PadsEditor::PadsEditor (TolvaPadsPlugin& p) : plugin (p)
{
    // The stored number is clamped because it comes from outside: 70 becomes pad 63. Without
    // settings pad 0 is chosen. The bank follows from the pad, so 37 opens bank 2.
    selectedPad = settings::appSettings != nullptr ? juce::jlimit (0, 63, settings::getInt ("sampler.selectedPad", 0)) : 0;
    bank = selectedPad / 16;

    library = std::make_unique<Library> (*this);
    pads = std::make_unique<Pads> (*this);
    panel = std::make_unique<PadPanel> (*this);
    addAndMakeVisible (*library);
    addAndMakeVisible (*pads);
    addAndMakeVisible (*panel);

    for (int k = 0; k < 4; ++k)
    {
        const auto letter = juce::String::charToString ((juce::juce_wchar) ('A' + k));
        auto* chip = bankButtons.add (new Chip (letter));
        // Each bank covers sixteen notes in a row: 36 to 51 for A, 52 to 67 for B, up to 84 to 99
        // for D.
        chip->setTooltip ("Bank " + letter + ": notes " + TolvaPadsPlugin::noteName (36 + 16 * k) + " - "
                          + TolvaPadsPlugin::noteName (51 + 16 * k));
        chip->onClick = [this, k] { showBank (k); };
        addAndMakeVisible (chip);
    }

    for (int i = 0; i < 3; ++i)
        addAndMakeVisible (globalKnobs.add (new GlobalKnob (plugin, i)));
    globalKnobs[2]->knob.setTooltip ("How much softer a soft hit is (0% = every hit as loud)");

    kitButton.setTooltip ("The kit: all the pads with their sounds and settings. Save it, load another, or fill a bank from your library");
    kitButton.onClick = [this] { showKitMenu(); };
    addAndMakeVisible (kitButton);

    // The order matters from here. showBank writes into the pads view and the chips, setSize calls
    // resized(), which places every child, and the timer reads them all, so these calls come after
    // everything has been created.
    showBank (bank);
    setSize (1240, 690);
    startTimerHz (30);
}

PadsEditor::~PadsEditor()
{
    // The knobs' callbacks write their flags and the plug-in's parameters: a
    // reset running now lands and ends its gesture while those are there, and
    // a drag under way ends where it stands.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::land);
    ParamSlider::finishDragsIn (*this);
    stopTimer();
    // The plug-in is not destroyed with its editor, so its preview has to be stopped explicitly.
    plugin.stopPreview();
}

void PadsEditor::selectPad (int n)
{
    n = juce::jlimit (0, 63, n);
    // A running reset of a pad's knob lands on the pad it began on.
    if (n != selectedPad)
        ParamSlider::finishResetsIn (*panel, ParamSlider::ResetEnding::land);
    // showBank moves the selection to the same position in the new bank, so the wanted pad is set
    // only afterwards. Going from pad 5 to pad 40, it first selects 37, then the line below makes
    // it 40.
    if (n / 16 != bank)
        showBank (n / 16);
    selectedPad = n;
    settings::set ("sampler.selectedPad", n);
    // Must follow the assignment, because the panel shows whichever pad is selected at that
    // moment.
    panel->refresh();
    pads->repaint();
}

void PadsEditor::showBank (int b)
{
    // Out-of-range banks are clamped, so 7 shows bank 3.
    bank = juce::jlimit (0, 3, b);
    for (int k = 0; k < bankButtons.size(); ++k)
        bankButtons[k]->setToggleState (k == bank, juce::dontSendNotification);

    if (selectedPad / 16 != bank)
    {
        // Has to come before selectedPad changes, or the running reset would end on the new bank's
        // pad.
        ParamSlider::finishResetsIn (*panel, ParamSlider::ResetEnding::land);
        // Keeps the position within the bank: pad 5 becomes 37 when bank 2 is shown.
        selectedPad = selectedPad % 16 + 16 * bank;
        panel->refresh();
    }

    for (int i = 0; i < 16; ++i)
    {
        // Takes over the current counters, so hits made while this bank was hidden do not flash as
        // if they were new.
        pads->lastHits[(size_t) i] = plugin.padHits[(size_t) (16 * bank + i)].load();
        pads->flash[(size_t) i] = 0.0f;
    }
    pads->repaint();
}

void PadsEditor::timerCallback()
{
    bool glowMoved = false;
    for (int i = 0; i < 16; ++i)
    {
        const int p = 16 * bank + i;
        const int hits = plugin.padHits[(size_t) p].load();
        auto& flash = pads->flash[(size_t) i];
        // Only a difference counts, not its size: several hits between two ticks give one full
        // flash.
        if (hits != pads->lastHits[(size_t) i])
        {
            pads->lastHits[(size_t) i] = hits;
            flash = 1.0f;
        }
        else
        {
            // A flash fades by 0.06 a tick, so it is gone after 17 ticks, a little over half a
            // second.
            flash = std::max (0.0f, flash - 0.06f);
        }

        // The square root lifts quiet sounds: a level of 0.25 glows at 0.6, and full glow is
        // reached at about 0.69.
        const float level = juce::jlimit (0.0f, 1.0f, std::sqrt (plugin.padLevels[(size_t) p].load()) * 1.2f);
        const float value = std::max (level, flash);
        // Compared with the last value painted, not with the last tick, so slow changes add up
        // until they are worth a repaint and a steady glow costs none.
        if (std::abs (value - pads->glow[(size_t) i]) > 0.01f)
        {
            pads->glow[(size_t) i] = value;
            glowMoved = true;
        }
    }
    if (glowMoved)
        pads->repaint();

    // However many changes fall between two ticks, they cause one refresh. The count is read once,
    // so a change that arrives after the read still differs on the next tick.
    if (const int count = plugin.changeCount.load(); count != lastChangeCount)
    {
        lastChangeCount = count;
        panel->refresh();
        pads->repaint();
        // The button is not opaque, so this also brings the editor's own paint() into play, and
        // that is where the kit name is put on the button.
        kitButton.repaint();
    }

    // Read on every tick rather than with changeCount, so movements by automation show too.
    for (auto* k : globalKnobs)
        k->show (plugin.getParameterValue (k->index));

    bool meterMoved = false;
    for (int c = 0; c < 2; ++c)
        if (const float peak = plugin.outputPeaks[(size_t) c].load(); std::abs (peak - shownPeaks[(size_t) c]) > 0.001f)
        {
            shownPeaks[(size_t) c] = peak;
            meterMoved = true;
        }
    // Only the meter is repainted, since its peaks can move on every tick.
    if (meterMoved)
        repaint (meterArea.expanded (2));
}

void PadsEditor::resized()
{
    auto bounds = getLocalBounds();
    const int W = getWidth();
    headerArea = bounds.removeFromTop (52);

    // Each cut is limited to what is left, so a tiny size gives empty areas rather than negative
    // ones. At 1240 wide the row runs from 16 to 1224: 210 px stay free for the lettering and the
    // kit button takes 226 to 526.
    juce::Rectangle<int> row (headerArea.getX() + 16, headerArea.getY() + 9, W < 33 ? 0 : W - 32, 34);
    row.removeFromLeft (std::min (210, row.getWidth()));
    kitButton.setBounds (row.removeFromLeft (std::min (300, row.getWidth())));

    const auto meterColumn = row.removeFromRight (std::min (12, row.getWidth()));
    meterArea = { meterColumn.getX(), headerArea.getY() + 11, meterColumn.getWidth(), 30 };
    row.removeFromRight (std::min (14, row.getWidth()));
    // Placed from the right edge inwards, hence the countdown: knob 0 ends up leftmost.
    for (int i = 2; i >= 0; --i)
    {
        const auto cell = row.removeFromRight (std::min (122, row.getWidth()));
        globalKnobs[i]->setBounds (cell.getX(), headerArea.getY(), cell.getWidth(), 52);
    }

    auto body = bounds;
    body.removeFromTop (std::min (12, body.getHeight()));
    body.removeFromBottom (std::min (14, body.getHeight()));
    body.removeFromLeft (std::min (14, body.getWidth()));
    body.removeFromRight (std::min (14, body.getWidth()));

    library->setBounds (body.removeFromLeft (std::min (290, body.getWidth())));
    body.removeFromLeft (std::min (14, body.getWidth()));
    panel->setBounds (body.removeFromRight (std::min (356, body.getWidth())));
    body.removeFromRight (std::min (14, body.getWidth()));

    auto column = body;
    auto chips = column.removeFromTop (std::min (30, column.getHeight()));
    bankLabelArea = chips.removeFromLeft (std::min (48, chips.getWidth()));
    for (int k = 0; k < 4; ++k)
    {
        bankButtons[k]->setBounds (chips.removeFromLeft (std::min (34, chips.getWidth())));
        chips.removeFromLeft (std::min (6, chips.getWidth()));
    }
    column.removeFromTop (std::min (10, column.getHeight()));
    // At 1240 x 690 the column left for the grid is 538 x 572. The square is 538 and the pads view
    // takes half of the spare 34 px as well, so it is 538 x 555.
    const int square = std::min (column.getWidth(), column.getHeight());
    pads->setBounds (column.getX(), column.getY(), column.getWidth(), square + (column.getHeight() - square) / 2);
}

void PadsEditor::paint (juce::Graphics& g)
{
    g.fillAll (editorBg);
    Theme::fillPanel (g, headerArea.toFloat());

    g.setFont (Theme::logoFont (30.0f));
    g.setColour (accent);
    g.drawText ("Tolva Sampler", headerArea.withTrimmedLeft (16), juce::Justification::centredLeft, true);

    // A parent paints before its children, so the button shows this name in the same pass.
    // setButtonText asks for a repaint only when the text differs, so setting it here does not
    // cause endless painting.
    kitButton.setButtonText ("KIT   " + plugin.getKitName());

    g.setFont (labelFont());
    g.setColour (mutedLabel());
    g.drawText (juce::String ("Bank").toUpperCase(), bankLabelArea, juce::Justification::centredLeft, true);

    const float barWidth = (float) (meterArea.getWidth() - 2) / 2.0f;
    for (int c = 0; c < 2; ++c)
    {
        const juce::Rectangle<float> bar ((float) meterArea.getX() + (float) c * (barWidth + 2.0f), (float) meterArea.getY(),
                                          barWidth, (float) meterArea.getHeight());
        Theme::fillMeterBackground (g, bar);
        const float peak = shownPeaks[(size_t) c];
        // Silence is set to -60 dB directly, as the logarithm of 0 is not finite. The bar spans
        // -60 to +6 dB: a peak of 1.0 is 0 dB and fills 60/66, about 91%, and above that the bar's
        // first colour turns red.
        float db = peak > 0.0f ? 20.0f * std::log10 (peak) : -60.0f;
        if (db < -60.0f)
            db = -60.0f;
        const float fraction = std::min (1.0f, (db + 60.0f) / 66.0f);
        if (fraction > 0.002f)
            Theme::fillMeterBar (g, bar, bar.getBottom() - fraction * bar.getHeight(), bar.getBottom(),
                                 db > 0.0f ? red : lightAmber, accent.darker (0.6f), 1.0f, false,
                                 bar.getY(), bar.getBottom());
    }
}

//==============================================================================
void PadsEditor::showKitMenu()
{
    // Item numbers are grouped so kitMenuChosen can tell them apart: 1 to 4 for single actions, 10
    // to 13 for banks, 100 and up for kits. 99 is a disabled line and cannot be chosen.
    juce::PopupMenu menu;
    menu.addSectionHeader ("Kit: " + plugin.getKitName());
    menu.addItem (1, "Save kit");
    menu.addItem (2, "Save kit as...");

    auto kits = TolvaPadsPlugin::getUserKitFolder().findChildFiles (juce::File::findFiles, false, "*.tolvakit");
    std::sort (kits.begin(), kits.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    juce::PopupMenu load;
    for (int i = 0; i < kits.size(); ++i)
        load.addItem (100 + i, kits[i].getFileNameWithoutExtension());
    if (kits.isEmpty())
        load.addItem (99, "(no kits saved yet)", false);
    menu.addSubMenu ("Load a kit", load);

    menu.addSeparator();
    // Read once, so the folder named in the menu is the one the bank is filled from, even if the
    // browser moves on while the menu is open.
    const auto folder = library->getCurrentFolder();
    const bool exists = folder.isDirectory();
    juce::PopupMenu fill;
    for (int k = 0; k < 4; ++k)
        fill.addItem (10 + k, "Bank " + juce::String::charToString ((juce::juce_wchar) ('A' + k)), exists);
    menu.addSubMenu ("Fill a bank from " + (exists ? TolvaPadsPlugin::normaliseKitName (folder) : juce::String ("your library")),
                     fill, exists);
    menu.addItem (3, "Clear every pad");
    menu.addSeparator();
    menu.addItem (4, "Show the kits folder");

    // The menu answers later, when the editor may be gone; the safe pointer is null then. The kit
    // list is captured by value, so a chosen number still means the file that was listed under it.
    juce::Component::SafePointer<PadsEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&kitButton),
                        [safe, kits, folder] (int result)
                        {
                            if (safe != nullptr)
                                safe->kitMenuChosen (result, kits, folder);
                        });
}

void PadsEditor::kitMenuChosen (int result, const juce::Array<juce::File>& kits, const juce::File& fillFolder)
{
    // Saving and loading report by string, and an empty one means there is nothing to show.
    auto showError = [] (const juce::String& title, const juce::String& error)
    {
        if (error.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, error);
    };

    const auto name = plugin.getKitName();

    if (result == 1)
    {
        // A kit with no name of its own yet has no file name to save under, so the user is asked
        // for one.
        if (name.isEmpty() || name == "New kit")
            showSaveDialog();
        else
            showError ("Save kit", plugin.saveKitFile (TolvaPadsPlugin::getUserKitFolder()
                                                           .getChildFile (juce::File::createLegalFileName (name) + ".tolvakit")));
    }
    else if (result == 2)
    {
        showSaveDialog();
    }
    else if (result == 3)
    {
        for (int p = 0; p < 64; ++p)
            plugin.clearPad (p);
        // The null argument means no undo manager, so this name change cannot be undone. Raising
        // changeCount makes the next tick refresh the panel, the grid and the button.
        plugin.state.setProperty ("kitName", "New kit", nullptr);
        ++plugin.changeCount;
    }
    else if (result == 4)
    {
        const auto folder = TolvaPadsPlugin::getUserKitFolder();
        // The folder may not exist before the first save, so it is created before it is revealed.
        folder.createDirectory();
        folder.revealToUser();
    }
    else if (result >= 10 && result <= 13)
    {
        plugin.fillBank (result - 10, fillFolder);
        // Shows the bank just filled: result 11 fills and shows bank 1.
        showBank (result - 10);
    }
    else if (result >= 100 && result - 100 < kits.size())
    {
        showError ("Load kit", plugin.loadKitFile (kits[result - 100]));
    }

    repaint();
}

void PadsEditor::showSaveDialog()
{
    // Owned by the modal state: the final true passed to enterModalState deletes the window once
    // it is dismissed. The callback runs before that, so it can still read the text field.
    auto* window = new juce::AlertWindow ("Save kit", "The kit goes into " + TolvaPadsPlugin::getUserKitFolder().getFullPathName(),
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", plugin.getKitName(), "Name");
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<PadsEditor> safe (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, window] (int result)
    {
        // Characters that file names cannot hold are dropped, so "Live: 1" becomes "Live 1", and a
        // name may end up empty.
        const auto name = juce::File::createLegalFileName (window->getTextEditorContents ("name").trim());
        // Nothing is saved if the editor was closed meanwhile, the user cancelled or no name is
        // left.
        if (safe == nullptr || result != 1 || name.isEmpty())
            return;
        auto& p = safe->plugin;
        // The state gets the same cleaned name as the file, so a later "Save kit" writes to that
        // file again.
        p.state.setProperty ("kitName", name, nullptr);
        ++p.changeCount;
        const auto error = p.saveKitFile (TolvaPadsPlugin::getUserKitFolder().getChildFile (name + ".tolvakit"));
        if (error.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Save kit", error);
        safe->repaint();
    }), true);
}
