/*
 * Keeps a fixed-size window in step with the processor by polling. timerCallback copies the
 * profile and capture state into the room pill and the two capture buttons, then invalidates the
 * regions whose painted text can change, and paint reads the processor afresh. Capture clicks,
 * loading a room and committing a rename call timerCallback directly, so the result shows before
 * the next tick. The rename field and the pill share one place, and the renaming flag decides
 * whether an edit may still be saved. Menu and file dialog results arrive later, so their
 * callbacks check that the editor still exists.
 */
#include "plugins/corvane/editor/CorvaneEditor.h"

#include "plugins/common/EngineChip.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"
#include "plugins/corvane/CorvaneParameters.h"
#include "platform/DesktopOpener.h"

namespace
{
const juce::Colour background (0xff0b0b0d), text (0xffe6e6ea), muted (0xffa2a2ac), caption (0xff8e8e98), disabled (0xff6e6e7c),
    accent (0xffe8b84a), well (0xff08080a), offState (0xff2a2a30), menuBackground (0xff141417), errorText (0xffff7a6a),
    headerRule (0xff2e2a22), ruleDot (0xff5c4a22);

// Centred on x = 380, half the window's width; the divider in paint leaves its gap around this
// area.
const juce::Rectangle<float> logoArea { 364.5f, 66.0f, 31.0f, 50.0f };
// Saved rooms take the menu ids from 1 up to their count, so these start at 1000 to stay apart
// from them.
constexpr int renameId = 1000, exportId = 1001, folderId = 1002;

// Table order is layout order: resized puts the first four entries in the upper row and the rest
// in the lower one.
struct KnobEntry { const char* id; const char* label; double reset; };
const KnobEntry knobEntries[] = {
    { corvane::ids::decay, "Decay", 100.0 },  { corvane::ids::predelay, "Pre-delay", 0.0 },
    { corvane::ids::eq, "Tone match", 100.0 }, { corvane::ids::mix, "Mix", 100.0 },
    { corvane::ids::direct, "Direct", 0.0 },  { corvane::ids::early, "Early", 0.0 },
    { corvane::ids::late, "Late", 0.0 },      { corvane::ids::output, "Output", 0.0 },
};

} // namespace

// The order at the end matters. setSize calls resized at once, which needs the title typeface for
// measuring and the knobs for placing, so both exist by then. The direct timerCallback gives the
// buttons their real text and state before the window first appears, instead of 50 ms later.
CorvaneEditor::CorvaneEditor (CorvaneProcessor& p)
    : tolva::KitEditor (p), processor (p), impulseView (p), detailView (p)
{
    auto& tree = p.getTree();
    titleTypeface = tolva::makeTitleTypeface();

    lookAndFeel.setColour (juce::BubbleComponent::backgroundColourId, menuBackground);
    lookAndFeel.setColour (juce::BubbleComponent::outlineColourId, offState);
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, text);
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, menuBackground);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, text);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.85f));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, background);
    setLookAndFeel (&lookAndFeel);

    bypassLink.setIconOnly (true);
    bypassLink.setColours (accent, text, muted);
    bypassLink.setFont (tolva::getFont (12.0f, false, 0.04f));
    // The attachment follows the button's toggle state, so a click has to flip it.
    bypassLink.setClickingTogglesState (true);
    bypassLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    bypassLink.setTooltip ("Bypass: hear the original sound (in time with the processed one). The same switch as the host's bypass.");
    addAndMakeVisible (bypassLink);
    // The attachment links button and parameter both ways. The parameter is dereferenced without a
    // check, so the id must exist in the tree.
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (corvane::ids::bypass), bypassLink);

    roomPill.onClick = [this] { showRoomMenu(); };
    addAndMakeVisible (roomPill);

    renameField.setFont (tolva::getFont (13.0f, true));
    renameField.setIndents (14, 0);
    renameField.setJustification (juce::Justification::centredLeft);
    renameField.setTextToShowWhenEmpty ("Name this room, then Enter", disabled);
    renameField.setColour (juce::TextEditor::backgroundColourId, background);
    renameField.setColour (juce::TextEditor::outlineColourId, accent.withAlpha (0.6f));
    renameField.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    renameField.setColour (juce::TextEditor::textColourId, text);
    renameField.onReturnKey = [this] { commitRename(); };
    // Clicking elsewhere saves the name just as Enter does. Enter also hides the field and so
    // costs it the focus, which can bring a second call; commitRename ignores that one.
    renameField.onFocusLost = [this] { commitRename(); };
    renameField.onEscapeKey = [this] { cancelRename(); };
    // Added hidden: handleRoomMenu shows it in place of the pill when a rename starts.
    addChildComponent (renameField);

    addAndMakeVisible (applyToggle);
    applyAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (corvane::ids::apply), applyToggle);

    for (auto* button : { &captureRoom, &captureAdr })
    {
        button->setRecordDot (true);
        addAndMakeVisible (button);
    }
    captureRoom.onClick = [this] { captureClicked (true); };
    captureAdr.onClick = [this] { captureClicked (false); };

    addAndMakeVisible (impulseView);
    addAndMakeVisible (detailView);
    for (const auto& entry : knobEntries)
    {
        knobs.push_back (std::make_unique<KnobBox> (tree, entry.id, entry.label, entry.reset));
        addAndMakeVisible (*knobs.back());
    }

    setSize (760, 620);
    startTimer (50);
    timerCallback();
}

// Undoes the links between members before the members themselves go. The timer stops first so that
// no tick can reach a half-destroyed editor.
CorvaneEditor::~CorvaneEditor()
{
    stopTimer();
    exportChooser.reset();
    bypassAttachment.reset();
    // Needed here: applyAttachment is declared before applyToggle, so by default it would outlive
    // the button and then try to detach from it.
    applyAttachment.reset();
    knobs.clear();
    // JUCE requires that no component still uses a look-and-feel when it is destroyed, and
    // lookAndFeel is a member of this editor.
    setLookAndFeel (nullptr);
}

void CorvaneEditor::resized()
{
    // The title's first letter is 54 px high, the rest 40 px.
    float titleWidth = 0.0f;
    // With no typeface the width stays 0 and the bypass link lands at x = 38.
    if (titleTypeface != nullptr)
    {
        const juce::Font face (titleTypeface);
        // Measures the title that paint passes to drawPluginTitle; if that text changes, these two
        // pieces must change too.
        titleWidth = face.withHeight (54.0f).getStringWidthFloat ("C") + face.withHeight (40.0f).getStringWidthFloat ("orvane");
    }
    bypassLink.setBounds ((int) (28.0f + titleWidth + 10.0f), 31, 24, 30);
    roomPill.setBounds (28, 108, 268, 36);
    renameField.setBounds (28, 108, 268, 36);
    applyToggle.setBounds (612, 110, 120, 32);
    captureRoom.setBounds (44, 204, 236, 32);
    captureAdr.setBounds (44, 280, 236, 32);
    impulseView.setBounds (308, 160, 424, 188);
    // Four columns, 178 px apart: 166 px of knob and a 12 px gap. Index 5, for example, is column
    // 1 of the lower row, so x = 28 + 178 = 206 and y = 414.
    for (int i = 0; i < (int) knobs.size(); ++i)
        knobs[(std::size_t) i]->setBounds (28 + (i % 4) * 178, i < 4 ? 360 : 414, 166, 48);
    detailView.setBounds (28, 476, 704, 124);
}

void CorvaneEditor::timerCallback()
{
    const auto room = processor.getProfile();
    roomPill.setValue (room.hasRoom ? room.name : juce::String());

    const int s = processor.getCaptureState();
    using P = CorvaneProcessor;
    // The capture state outranks the profile, so a recapture shows "Stop" or "Armed" even when a
    // room already exists.
    captureRoom.setButtonText (s == P::CapturingRoom ? "Stop"
                               : s == P::ArmedRoom   ? "Armed - play the line"
                               : room.hasRoom        ? "Capture another room"
                                                     : "Capture room");
    captureRoom.setActive (s == P::ArmedRoom || s == P::CapturingRoom);
    // Stays enabled during its own capture, because the same button then stops it. Only the other
    // step's capture or a running measurement locks it.
    captureRoom.setEnabled (s != P::ArmedAdr && s != P::CapturingAdr && s != P::Measuring);
    // The primary look marks the next step: this button while there is no room, the ADR button
    // once there is a room without ADR, and neither when both are present.
    captureRoom.setPrimary (! room.hasRoom && s != P::ArmedRoom && s != P::CapturingRoom);

    captureAdr.setButtonText (s == P::CapturingAdr ? "Stop"
                              : s == P::ArmedAdr   ? "Armed - play the line"
                              : room.hasAdr        ? "Capture ADR again"
                                                   : "Capture ADR line");
    captureAdr.setActive (s == P::ArmedAdr || s == P::CapturingAdr);
    // The ADR step also needs a room first.
    captureAdr.setEnabled (room.hasRoom && s != P::ArmedRoom && s != P::CapturingRoom && s != P::Measuring);
    captureAdr.setPrimary (room.hasRoom && ! room.hasAdr && s != P::ArmedAdr && s != P::CapturingAdr);

    impulseView.update();
    detailView.repaint();
    // These three areas hold what paint draws from changing data: the engine chip, the room line
    // and the status text. The rest of the background is static, so changing content painted
    // elsewhere needs its own repaint.
    repaint (0, 0, 760, 100);
    repaint (0, 100, 760, 60);
    repaint (28, 314, 268, 34);
}

// True stands for step 1, the production line, and false for step 2, the ADR line. The processor
// decides whether the click arms or stops; the refresh then shows its new state.
void CorvaneEditor::captureClicked (bool productionLine)
{
    processor.captureButtonClicked (productionLine);
    timerCallback();
}

// Online, the line names the device. Otherwise it gives the link's status, with the hint about
// capturing left out while the engine is still starting.
juce::String CorvaneEditor::engineText() const
{
    if (processor.isEngineOnline())
        return juce::String::fromUTF8 ("Engine \xc2\xb7 ") + processor.getEngineDevice();
    const int state = processor.getEngineState();
    return tolva::EngineLink::statusText (state) + (tolva::isEngineStarting (state) ? juce::String() : juce::String (" (needed to capture)"));
}

juce::String CorvaneEditor::statusText() const
{
    // A message from the processor hides the capture progress. paint relies on this order when it
    // picks the colour.
    const auto status = processor.getStatusText();
    if (status.isNotEmpty())
        return status;
    switch (processor.getCaptureState())
    {
        case CorvaneProcessor::ArmedRoom:
        case CorvaneProcessor::ArmedAdr: return "Waiting for playback...";
        case CorvaneProcessor::CapturingRoom:
        case CorvaneProcessor::CapturingAdr:
            // Samples divided by the rate give seconds: 600000 samples at 48000 Hz read "12.5 s".
            return "Listening: " + juce::String (processor.getCapturedSamples() / processor.getCurrentSampleRate(), 1)
                   + " s - stop playback when done (10-60 s).";
        case CorvaneProcessor::Measuring: return "Measuring the room...";
        default: return {};
    }
}

void CorvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
    tolva::drawPluginTitle (g, titleTypeface, "Corvane", accent);

    // Engine pill.
    const bool ready = processor.isEngineOnline();
    tolva::drawEngineChip (g, { 472.0f, 30.0f, 260.0f, 28.0f }, { well, accent, offState, text, muted }, ready, ready,
                           processor.getEngineState(), engineText());

    // Room line.
    const auto room = processor.getProfile();
    juce::String roomLine = "Capture a production line to measure its room.";
    if (room.hasRoom)
    {
        // The decay parameter is a percentage, so 50 halves the measured times. DetailView scales
        // its bars the same way, which keeps line and bars in agreement.
        const float decay = processor.getTree().getRawParameterValue (corvane::ids::decay)->load() / 100.0f;
        // Averages the 500 Hz, 1 kHz and 2 kHz bands. Times of 0.6, 0.5 and 0.4 s at 50 % decay
        // give 0.5 x 0.5 = 0.25 s.
        const float mid = (room.rt60[2] + room.rt60[3] + room.rt60[4]) / 3.0f * decay;
        const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
        // Negative numbers bring their own sign, so only a positive ratio needs the plus added.
        roomLine = "Reverb " + juce::String (mid, 2) + " s" + dot + "Direct/reverb " + (room.drr_db > 0.0f ? "+" : "")
                   + juce::String (room.drr_db, 1) + " dB";
        if (room.confidence.isNotEmpty())
            roomLine += dot + room.confidence + " confidence";
    }
    g.setFont (tolva::getFont (11.0f));
    g.setColour (room.confidence == "low" ? juce::Colour (0xffffb36a) : muted);
    g.drawFittedText (roomLine, { 310, 110, 292, 32 }, juce::Justification::centredLeft, 2, 0.85f);

    // Divider with the logo between its halves.
    g.setColour (headerRule);
    // Each half is 321.5 px long and ends at a dot; 10 px separate each dot from the logo. The
    // right half mirrors the left and ends at 732, the same 28 px margin as on the left.
    g.fillRect (juce::Rectangle<float> (28.0f, 90.5f, 321.5f, 1.0f));
    g.fillRect (juce::Rectangle<float> (410.5f, 90.5f, 321.5f, 1.0f));
    g.setColour (ruleDot);
    g.fillEllipse (349.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (405.5f, 88.5f, 5.0f, 5.0f);

    // Steps panel.
    const juce::Rectangle<float> steps (28.0f, 160.0f, 268.0f, 188.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff131314), 0.0f, 160.0f, juce::Colour (0xff080809), 0.0f, 348.0f, false));
    g.fillRoundedRectangle (steps, 10.0f);
    g.setColour (accent.withAlpha (0.12f));
    g.fillRect (juce::Rectangle<float> (38.0f, 161.0f, 248.0f, 1.0f));
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle ({ 28.5f, 160.5f, 267.0f, 187.0f }, 10.0f, 1.0f);
    // The first number is the row's top. Each row takes 26 px of text, so row 1 ends at 196 and
    // row 2 at 274, just above their buttons at 204 and 280.
    const std::tuple<int, const char*, const char*, const char*> rows[] = {
        { 170, "1", "PRODUCTION LINE", "on the production track: measures the room" },
        { 248, "2", "ADR LINE", "on the ADR track: matches its tone" },
    };
    for (const auto& [y, number, title, line] : rows)
    {
        g.setFont (tolva::getFont (10.0f, true, 0.18f));
        g.setColour (accent);
        g.drawText (number, juce::Rectangle<int> (44, y, 14, 14), juce::Justification::centredLeft, false);
        g.setColour (caption);
        g.drawText (title, juce::Rectangle<int> (60, y, 200, 14), juce::Justification::centredLeft, false);
        g.setFont (tolva::getFont (9.5f));
        g.drawText (line, juce::Rectangle<int> (60, y + 14, 220, 12), juce::Justification::centredLeft, true);
    }

    // Status area.
    const auto status = statusText();
    if (status.isNotEmpty())
    {
        // Asks the processor again, because statusText mixes its messages with plain progress. Any
        // message of the processor's own is drawn in the error colour.
        const bool failure = processor.getStatusText().isNotEmpty();
        g.setFont (tolva::getFont (10.5f));
        g.setColour (failure ? errorText : processor.getCaptureState() == CorvaneProcessor::Measuring ? accent : muted);
        g.drawFittedText (status, { 44, 318, 240, 28 }, juce::Justification::topLeft, 2, 0.9f);
    }
}

// Runs after the child components have painted, so the logo stays on top of them.
void CorvaneEditor::paintOverChildren (juce::Graphics& g)
{
    tolva::drawMakerLogo (*this, g, logoArea);
}

juce::PopupMenu CorvaneEditor::makeRoomMenu()
{
    const auto room = processor.getProfile();
    juce::PopupMenu menu;
    const auto names = processor.listRooms();
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i], true, room.hasRoom && names[i] == room.name);
    // The placeholder is disabled and its id matches no branch in handleRoomMenu.
    if (names.isEmpty())
        menu.addItem (-1, "No saved rooms yet", false);
    menu.addSeparator();
    menu.addItem (renameId, "Rename this room...", room.hasRoom);
    menu.addItem (exportId, "Export impulse response (WAV)...", room.hasRoom);
    menu.addItem (folderId, "Show rooms folder");
    return menu;
}

void CorvaneEditor::showRoomMenu()
{
    // The menu closes asynchronously and the host may have deleted the editor by then, so the
    // callback must not hold a bare this.
    juce::Component::SafePointer<CorvaneEditor> safe (this);
    tolva::showMenu (makeRoomMenu(), roomPill, juce::PopupMenu::Options().withMinimumWidth (roomPill.getWidth()),
                     [safe] (int result) {
                         if (safe != nullptr)
                             safe->handleRoomMenu (result);
                     });
}

// Turns the menu number back into an action: 3 loads names[2], while 0, a dismissed menu, matches
// no branch. The rooms are listed again here, so the listing must keep the order makeRoomMenu
// used.
void CorvaneEditor::handleRoomMenu (int result)
{
    const auto names = processor.listRooms();
    if (result >= 1 && result <= names.size())
    {
        processor.loadRoom (names[result - 1]);
        timerCallback();
    }
    else if (result == renameId)
    {
        roomPill.setVisible (false);
        renameField.setText (processor.getProfile().name, false);
        // The field must be visible before it can take the keyboard focus, and renaming must be
        // set before that focus can be lost again, or the edit would not be saved.
        renameField.setVisible (true);
        renaming = true;
        renameField.grabKeyboardFocus();
        renameField.selectAll();
    }
    else if (result == exportId)
    {
        exportImpulse();
    }
    else if (result == folderId)
    {
        platform::DesktopOpener::openFile (processor.getRoomsFolder());
    }
}

void CorvaneEditor::commitRename()
{
    if (! renaming)
        return;
    // Cleared before the field is hidden: hiding takes the focus away and calls this method again,
    // which would save the room twice.
    renaming = false;
    const auto name = renameField.getText().trim();
    renameField.setVisible (false);
    roomPill.setVisible (true);
    // A name that is empty after trimming saves nothing, and the pill returns with the old one.
    if (name.isNotEmpty())
        processor.saveRoom (name);
    timerCallback();
}

void CorvaneEditor::cancelRename()
{
    // Clearing the flag first makes the focus loss that follows harmless: commitRename returns
    // early and the typed text is dropped.
    renaming = false;
    renameField.setVisible (false);
    roomPill.setVisible (true);
}

void CorvaneEditor::exportImpulse()
{
    const auto start = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                           .getChildFile (processor.getProfile().name + " IR.wav");
    // Kept as a member because launchAsync returns at once and the chooser has to live until the
    // dialog is done.
    exportChooser = std::make_unique<juce::FileChooser> ("Export impulse response", start, "*.wav");
    juce::Component::SafePointer<CorvaneEditor> safe (this);
    exportChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                [safe] (const juce::FileChooser& chooser) {
                                    if (safe == nullptr)
                                        return;
                                    const auto file = chooser.getResult();
                                    // A cancelled dialog gives an empty File. Otherwise the
                                    // extension is forced, so "Hall.aif" is written as "Hall.wav".
                                    if (file != juce::File())
                                        safe->processor.exportImpulseWav (file.withFileExtension ("wav"));
                                });
}
