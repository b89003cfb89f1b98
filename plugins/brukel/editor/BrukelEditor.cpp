/*
 * Lays out the compressor's editor window, ties its controls to the parameter tree and keeps the
 * meters moving. A 30 Hz timer takes levels from the processor's readings, smooths them and passes
 * them to the displays, then repaints the areas whose text or meters can change without a click.
 * Two pages share one card: showPage switches the child controls, while paint adds the sidechain
 * page's own drawing when the tab bar reports page 1. Positions are fixed for a window of 820 by
 * 524, and the painting code repeats several of them, so a moved control may need its drawing
 * moved too.
 */
#include "plugins/brukel/editor/BrukelEditor.h"

#include "plugins/brukel/editor/BrukelColours.h"
#include "plugins/brukel/BrukelParameters.h"
#include "plugins/brukel/BrukelProcessor.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"

using namespace brukel::colours;

namespace
{
// Linear peak to decibels with a floor of -100; 0.5 gives about -6. Zero and negative input take
// the floor directly, so log10 is not asked for them.
float toDb (float linear) { return linear > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (linear)) : -100.0f; }

/** Rises at once, falls by at most 1.5 dB per tick. */
float follow (float displayed, float level) { return level > displayed ? level : std::max (displayed - 1.5f, level); }


// Reads the current value in the parameter's own units rather than 0 to 1. The id must exist in
// the tree, because the returned pointer is dereferenced without a check.
float param (BrukelProcessor& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }
} // namespace

BrukelEditor::BrukelEditor (BrukelProcessor& p)
    : tolva::KitEditor (p),
      processor (p),
      watch (p.getReadingsWatch()),
      historyView (p),
      characterList (p.getTree()),
      detectSelector (*p.getTree().getParameter (brukel::ids::detect), { "Peak", "RMS" }, tolva::Segmented::Look::lit),
      keySourceSelector (*p.getTree().getParameter (brukel::ids::scSource), { "Internal", "External" }, tolva::Segmented::Look::lit),
      thresholdMeter (p.getTree()),
      curveEditor (p),
      ratioBox (p.getTree(), brukel::ids::ratio, "Ratio", 4.0),
      attackBox (p.getTree(), brukel::ids::attack, "Attack", 10.0),
      releaseBox (p.getTree(), brukel::ids::release, "Release", 150.0),
      kneeBox (p.getTree(), brukel::ids::knee, "Knee", 6.0)
{
    auto& tree = p.getTree();

    bypassLink.setFont (tolva::getFont (12.0f, false, 0.04f));
    bypassLink.setColours (accent, brightText, mutedText);
    // The bypass attachment writes the button's toggle state to the parameter, so a click has to
    // flip that state.
    bypassLink.setClickingTogglesState (true);
    bypassLink.setTooltip ("Bypass: hear the original sound (in time with the processed one). The same switch as the host's bypass.");
    bypassLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    lookAndFeel.setColour (juce::BubbleComponent::backgroundColourId, popupBackground);
    lookAndFeel.setColour (juce::BubbleComponent::outlineColourId, bubbleOutline);
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, brightText);
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, popupBackground);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, brightText);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.85f));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, windowBackground);

    titleTypeface = tolva::makeTitleTypeface();
    makeupAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (brukel::ids::makeup), makeupSlider);
    mixAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (brukel::ids::mix), mixSlider);
    keyHighPassAttachment = std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (brukel::ids::scHpf), keyHighPassSlider);
    autoGainAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (brukel::ids::automakeup), autoGainToggle);
    listenAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (brukel::ids::scListen), listenToggle);
    addAndMakeVisible (bypassLink);
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (brukel::ids::bypass), bypassLink);

    // Children without a look and feel of their own inherit this one; the destructor has to undo
    // it.
    setLookAndFeel (&lookAndFeel);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &historyView, &characterList, &detectSelector, &tabBar, &thresholdMeter,
                                                                         &curveEditor, &ratioBox, &attackBox, &releaseBox, &kneeBox,
                                                                         &makeupSlider, &mixSlider, &autoGainToggle })
        addAndMakeVisible (c);
    // Added hidden, since the tab bar starts on page 0; showPage reveals them.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &keySourceSelector, &keyHighPassSlider, &listenToggle })
        addChildComponent (c);

    // FET runs a tenth of the set attack: show what it really uses.
    attackBox.setValueToText ([this] (float attack) {
        if ((int) param (processor, brukel::ids::character) == BrukelCompressor::fet)
        {
            // An attack of 5 ms shows as "0.50 ms", and 30 ms stops at the upper limit and shows
            // as "2.0 ms".
            const float used = juce::jlimit (0.02f, 2.0f, attack * 0.1f);
            return juce::String (used, used < 1.0f ? 2 : 1) + " ms";
        }
        return brukel::timeToText (attack) + " ms";
    });

    for (auto* s : { &makeupSlider, &mixSlider })
    {
        s->setSliderStyle (juce::Slider::LinearVertical);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The value pills under these sliders are painted by the editor, not by the sliders, so
        // the area around both must be redrawn when either moves.
        s->onValueChange = [this] { repaint (640, 200, 180, 320); };
    }
    // Must follow the creation of the attachments: a SliderParameterAttachment sets its own
    // double-click value, the parameter's default, and would replace these.
    makeupSlider.setDoubleClickReturnValue (true, 0.0);
    mixSlider.setDoubleClickReturnValue (true, 100.0);
    keyHighPassSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    keyHighPassSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    keyHighPassSlider.setDoubleClickReturnValue (true, 20.0);
    // The frequency text is painted by paintSidechainPage, outside the slider's bounds.
    keyHighPassSlider.onValueChange = [this] { repaint(); };

    listenToggle.setButtonText ({});
    tabBar.onChange = [this] (int page) { showPage (page); };

    // Setting the size calls resized(), so the children must be set up by now. The timer starts
    // last, because its callback uses them as well.
    setSize (820, 524);
    startTimerHz (30);
}

BrukelEditor::~BrukelEditor()
{
    // Stops the callbacks before anything they use is taken apart.
    stopTimer();
    // A component must not keep pointing at a look and feel that is being destroyed.
    setLookAndFeel (nullptr);
    // The attachments listen to the sliders and buttons, so they go first here, whatever order the
    // members are declared in.
    makeupAttachment.reset();
    mixAttachment.reset();
    keyHighPassAttachment.reset();
    autoGainAttachment.reset();
    listenAttachment.reset();
    bypassAttachment.reset();
}

// Picks the routing advice by host. The executable's path is tested first, with a case-sensitive
// match anywhere in it, then JUCE's own host detection; any other host gets the general text.
// Texts with non-ASCII bytes go through CharPointer_UTF8, because a plain char literal given to
// juce::String is expected to be ASCII.
juce::String BrukelEditor::keyRoutingHelp()
{
    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    if (host.contains ("Tolva"))
        return juce::String (juce::CharPointer_UTF8 ("In Tolva: click Sidechain at the top of this window (or right-click Brukel\xe2\x80\x99s slot in the Mixer > Sidechain from) and pick the key track."));
    if (juce::PluginHostType().isReaper())
        return "In Reaper: make this track 4 channels, and send the other track to channels 3/4.";
    return juce::String (juce::CharPointer_UTF8 ("Route the key track to Brukel\xe2\x80\x99s sidechain input (your DAW\xe2\x80\x99s sidechain / key input setting)."));
}

// Runs from the tab bar's onChange, after the tab bar has stored the new page; paint relies on
// that when it asks getCurrent(). It does not move the tab itself, so calling it directly would
// leave the tab and the controls out of step.
void BrukelEditor::showPage (int page)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &thresholdMeter, &curveEditor, &ratioBox, &attackBox, &releaseBox, &kneeBox })
        c->setVisible (page == 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &keySourceSelector, &keyHighPassSlider, &listenToggle })
        c->setVisible (page == 1);
    // The sidechain page's labels, meter and status text belong to the editor, so hiding children
    // alone would not remove them.
    repaint();
}

void BrukelEditor::resized()
{
    bypassLink.setBounds (722, 31, 70, 30);
    historyView.setBounds (28, 104, 764, 104);
    characterList.setBounds (28, 226, 120, 150);
    detectSelector.setBounds (28, 410, 120, 26);
    // Ends at y = 246, exactly where paint starts the card, so the tabs sit on its upper edge.
    tabBar.setBounds (164, 220, 304, 26);
    thresholdMeter.setBounds (176, 256, 110, 244);
    KnobBox* boxes[] = { &ratioBox, &attackBox, &releaseBox, &kneeBox };
    // Tops at 266, 324, 382 and 440; the last box ends at 488, inside the card's lower edge at
    // 508.
    for (int i = 0; i < 4; ++i)
        boxes[i]->setBounds (296, 266 + 58 * i, 120, 48);
    curveEditor.setBounds (428, 256, 204, 244);
    makeupSlider.setBounds (672, 250, 36, 180);
    mixSlider.setBounds (736, 250, 36, 180);
    autoGainToggle.setBounds (664, 472, 116, 26);
    keySourceSelector.setBounds (184, 296, 240, 28);
    keyHighPassSlider.setBounds (184, 372, 240, 14);
    listenToggle.setBounds (398, 410, 26, 14);
}

void BrukelEditor::drawValuePill (juce::Graphics& g, const juce::Slider& s, const juce::String& text)
{
    const auto b = s.getBounds().toFloat();
    // Placed 8 px under the slider and 8 px wider on each side. For the gain slider that is x 664
    // to 724 and y 438 to 458, which the timer's repaint area for automatic gain has to contain.
    const juce::Rectangle<float> pill (b.getX() - 8.0f, b.getBottom() + 8.0f, b.getWidth() + 16.0f, 20.0f);
    tolva::drawTrack (g, pill, 4.0f, trough);
    g.setFont (tolva::getFont (11.0f, true));
    g.setColour (brightText);
    g.drawText (text, pill, juce::Justification::centred, false);
}

void BrukelEditor::paint (juce::Graphics& g)
{
    g.fillAll (windowBackground);
    tolva::drawPluginTitle (g, titleTypeface, "Brukel", accent);

    g.setColour (headerRule);
    // The rules and dots mirror each other about x = 410, the middle of the window; the gap
    // between them holds the logo from paintOverChildren.
    g.fillRect (juce::Rectangle<float> (28.0f, 90.5f, 351.5f, 1.0f));
    g.fillRect (juce::Rectangle<float> (440.5f, 90.5f, 351.5f, 1.0f));
    g.setColour (headerDot);
    g.fillEllipse (379.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (435.5f, 88.5f, 5.0f, 5.0f);

    tolva::drawCard (g, { 164.0f, 246.0f, 476.0f, 262.0f }, 10.0f, false);
    g.setColour (accent.withAlpha (0.25f));
    // Inset by half a pixel so that the 1 px stroke falls on whole pixels.
    g.drawRoundedRectangle ({ 164.5f, 246.5f, 475.0f, 261.0f }, 10.0f, 1.0f);
    tolva::drawCard (g, { 652.0f, 220.0f, 140.0f, 288.0f }, 10.0f, false);

    g.setFont (tolva::getFont (10.0f, true, 0.16f));
    g.setColour (mutedText);
    for (auto* s : { &makeupSlider, &mixSlider })
        g.drawText (s == &makeupSlider ? "GAIN" : "MIX",
                    juce::Rectangle<float> ((float) s->getX() - 10.0f, 228.0f, (float) s->getWidth() + 20.0f, 14.0f), juce::Justification::centred, false);

    // With automatic gain on, the pill shows the gain the processor reports; the slider's own
    // value is not what is shown then.
    const float shownMakeup = autoGainToggle.getToggleState() ? processor.getReadings().makeupDb.load() : (float) makeupSlider.getValue();
    drawValuePill (g, makeupSlider, juce::String (shownMakeup, 1) + " dB");
    drawValuePill (g, mixSlider, juce::String (juce::roundToInt (mixSlider.getValue())) + " %");

    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.setColour (greyText);
    g.drawText ("DETECTION", juce::Rectangle<float> ((float) detectSelector.getX() + 2.0f, (float) detectSelector.getY() - 18.0f, 120.0f, 14.0f),
                juce::Justification::centredLeft, false);

    // Drawn after the card so that the page's contents land on top of it.
    if (tabBar.getCurrent() == 1)
        paintSidechainPage (g);
}

// The order of the tests matters: waiting for a key comes before a silent key, and both before the
// plain external message. Within waiting, noKeyInput separates a missing input, where the text
// says the track itself is used, from a connected one that has not played yet.
juce::String BrukelEditor::sidechainStatusText() const
{
    const auto& r = processor.getReadings();
    const bool external = param (processor, brukel::ids::scSource) > 0.5f;
    const juce::String lowEnd = "\n\nKey high-pass keeps low end from triggering the compressor.";
    if (external && r.waitingForKey.load())
    {
        if (r.noKeyInput.load())
            return "No sidechain input.\n\n" + keyRoutingHelp() + "\n\nUntil then Brukel compresses from the track itself.";
        return "No key signal yet.\n\n" + keyRoutingHelp() + "\n\nNothing is compressed until the key plays.";
    }
    if (external && r.keySilent.load())
        return "The key is silent right now: nothing to compress from until it plays again." + lowEnd;
    if (external)
        return (juce::PluginHostType().isReaper() ? "Compressing from the sidechain input (channels 3/4)." : "Compressing from the sidechain input.") + lowEnd;
    return "Compressing from the track itself.\n\nChoose External to duck this track from another one - e.g. music under dialogue.";
}

void BrukelEditor::paintSidechainPage (juce::Graphics& g)
{
    const auto ks = keySourceSelector.getBounds().toFloat(), hp = keyHighPassSlider.getBounds().toFloat();
    g.setFont (tolva::getFont (11.0f));
    g.setColour (mutedText);
    g.drawText ("Key source", juce::Rectangle<float> (ks.getX(), ks.getY() - 18.0f, 120.0f, 14.0f), juce::Justification::centredLeft, false);
    g.drawText ("Key high-pass", juce::Rectangle<float> (hp.getX(), hp.getY() - 18.0f, 120.0f, 14.0f), juce::Justification::centredLeft, false);

    const double hpf = keyHighPassSlider.getValue();
    g.setColour (brightText);
    // Up to 21 Hz the text reads "Off", which includes the 20 that a double-click returns to.
    g.drawText (hpf <= 21.0 ? juce::String ("Off") : juce::String (juce::roundToInt (hpf)) + " Hz",
                juce::Rectangle<float> (hp.getRight() - 80.0f, hp.getY() - 18.0f, 80.0f, 14.0f), juce::Justification::centredRight, false);

    g.setColour (listenToggle.getToggleState() ? accent : mutedText);
    g.drawText ("Listen to the key", juce::Rectangle<float> (hp.getX(), (float) listenToggle.getY(), 160.0f, 14.0f), juce::Justification::centredLeft, false);

    tolva::drawTrack (g, { 452.0f, 270.0f, 12.0f, 200.0f }, 4.0f, trough);
    // -60 to 0 dB becomes 0 to 1, and the bar grows upwards from y = 470. At -15 dB, e is 0.75, so
    // the bar is 150 px tall and starts at 320. At zero it is skipped.
    const float e = juce::jlimit (0.0f, 1.0f, (keyDb + 60.0f) / 60.0f);
    if (e > 0.0f)
    {
        g.setColour (accent);
        g.fillRoundedRectangle ({ 452.0f, 470.0f - 200.0f * e, 12.0f, 200.0f * e }, 4.0f);
    }
    g.setFont (tolva::getFont (9.5f, true));
    g.setColour (greyText);
    g.drawText ("KEY", juce::Rectangle<float> (442.0f, 474.0f, 32.0f, 12.0f), juce::Justification::centred, false);

    const auto& r = processor.getReadings();
    // The same condition as the first branch of sidechainStatusText(), so the warning colour goes
    // with the routing advice. That text is longer and gets 14 lines instead of 12.
    const bool waiting = param (processor, brukel::ids::scSource) > 0.5f && r.waitingForKey.load();
    g.setFont (tolva::getFont (10.5f));
    g.setColour (waiting ? warningText : greyText);
    g.drawFittedText (sidechainStatusText(), juce::Rectangle<int> (480, 276, 148, 200), juce::Justification::topLeft, waiting ? 14 : 12, 0.9f);
}

// The logo spans y 66 to 116 and the history view begins at 104, so it has to be painted after the
// children or its lower part would be covered.
void BrukelEditor::paintOverChildren (juce::Graphics& g)
{
    tolva::drawMakerLogo (*this, g, { 394.5f, 66.0f, 31.0f, 50.0f });
}

void BrukelEditor::timerCallback()
{
    auto& r = processor.getReadings();
    // Exchanging with zero takes the peak gathered since the last tick and starts a new one, so a
    // short peak between ticks still shows. A second reader doing the same would take peaks away
    // from this one. At 30 ticks a second the fall of 1.5 dB per tick comes to 45 dB a second.
    leftDb = follow (leftDb, toDb (r.inputPeakLeft.exchange (0.0f)));
    rightDb = follow (rightDb, toDb (r.inputPeakRight.exchange (0.0f)));
    // Already in decibels and only read, not reset, since the curve display uses the same value.
    keyDb = follow (keyDb, r.keyLevelDb.load());

    // Plain fields that do not trigger a repaint, hence the explicit call after them.
    thresholdMeter.leftDb = leftDb;
    thresholdMeter.rightDb = rightDb;
    thresholdMeter.repaint();
    curveEditor.repaint();
    historyView.repaint();

    const bool external = param (processor, brukel::ids::scSource) > 0.5f;
    // No badge for the internal source; for the external one, "NONE" until a key has arrived and
    // "EXT" afterwards.
    tabBar.setBadge (! external ? juce::String() : r.waitingForKey.load() ? "NONE" : "EXT");

    // Exactly the card's rectangle, which holds the key meter and the status text; page 0 has
    // nothing there that the editor itself must refresh.
    if (tabBar.getCurrent() == 1)
        repaint (164, 246, 476, 262);
    // Automatic gain can change without the slider moving, so its onValueChange would not refresh
    // the pill.
    if (autoGainToggle.getToggleState())
        repaint (652, 420, 140, 50);
}
