/*
 * Fills the About window: a painted header card, the third-party notices in a read-only box and a
 * button for the licence folder. resized() cuts the area into strips and stores the header
 * rectangle, which paint() then reads, so the gaps of the two must agree. The window owns the
 * component and takes its size from it; a close click only posts the creator's callback.
 */
#include "app/shell/AboutWindow.h"

#include "ui/kit/WindowKeeper.h"

#include "app/shell/Notices.h"
#include "app/shell/ShellLook.h"
#include "platform/DesktopOpener.h"
#include "platform/ShellSupport.h"

#ifndef TOLVA_VERSION
 #define TOLVA_VERSION "0.1.0"
#endif

AboutComponent::AboutComponent()
    : logo (ShellLook::logo())
{
    notices.setMultiLine (true, false);
    notices.setReadOnly (true);
    notices.setScrollbarsShown (true);
    notices.setCaretVisible (false);
    // The font and text colour apply to text added afterwards, so both are set before setText().
    notices.setFont (ShellLook::monoFont (12.0f));
    notices.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff08080a));
    notices.setColour (juce::TextEditor::textColourId, ShellLook::Colours::secondaryText);
    notices.setColour (juce::TextEditor::outlineColourId, ShellLook::Colours::outline);
    notices.setColour (juce::TextEditor::focusedOutlineColourId, ShellLook::Colours::outline);
    notices.setText (noticesText(), false);
    notices.setCaretPosition (0);
    addAndMakeVisible (notices);

    licencesButton.setTooltip ("Open the Licences folder: these notices and each Tolva plugin's");
    licencesButton.onClick = []
    {
        // Checked again on each click: the button's enabled state is decided once, at
        // construction, and the folder may have gone since.
        const auto folder = licenceFolder();
        if (folder.isDirectory())
            platform::DesktopOpener::openFile (folder);
    };
    licencesButton.setEnabled (licenceFolder().isDirectory());
    addAndMakeVisible (licencesButton);

    // Triggers the first resized(), which places the children and sets the header.
    setSize (760, 620);
}

juce::String AboutComponent::noticesText()
{
    const auto text = Notices::text();
    if (text.isEmpty())
        return "The third-party notices are missing from this build.";
    return text.replace ("\r\n", "\n");
}

juce::String AboutComponent::versionLine()
{
    // __DATE__ is the day this source file was compiled, so an incremental build that leaves it
    // alone keeps the older date.
    return juce::String ("Version ") + TOLVA_VERSION + "   " + __DATE__;
}

juce::File AboutComponent::licenceFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("Licences");
}

// At 760 x 620 the inner area is 728 x 588: header 196, gap 30, then from the bottom the button
// row 32 and a gap of 10, which leaves the notices 320. Each cut is capped at what is left, so in
// a low window the notices run out of height first and nothing goes negative.
void AboutComponent::resized()
{
    auto inner = getLocalBounds().reduced (16);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));

    header = inner.removeFromTop (juce::jmin (inner.getHeight(), 196));
    inner.removeFromTop (juce::jmin (inner.getHeight(), 30));

    auto buttonRow = inner.removeFromBottom (juce::jmin (inner.getHeight(), 32));
    inner.removeFromBottom (juce::jmin (inner.getHeight(), 10));

    notices.setBounds (inner);
    licencesButton.setBounds (buttonRow.removeFromRight (juce::jmin (buttonRow.getWidth(), 150)));
}

void AboutComponent::paint (juce::Graphics& g)
{
    using namespace ShellLook;
    g.fillAll (Colours::windowBackground);
    fillCard (g, header.toFloat(), 10.0f, true);

    auto content = juce::Rectangle<int> (header.getX() + 22, header.getY() + 16,
                                         juce::jmax (0, header.getWidth() - 44), juce::jmax (0, header.getHeight() - 32));

    if (logo.isValid())
    {
        // With the 728 x 196 header the content is 684 x 164, so s is 164: the logo gets a
        // 156-pixel square and the text starts 180 further right.
        const auto s = juce::jmin (content.getWidth(), content.getHeight());
        g.setOpacity (1.0f);
        g.drawImageWithin (logo, content.getX() + 4, content.getY() + 4, juce::jmax (s - 8, 0),
                           juce::jmax (content.getHeight() - 8, 0), juce::RectanglePlacement::centred);
        content.removeFromLeft (juce::jmin (content.getWidth(), s + 16));
    }

    // Takes the next row off the top of content, so the order of calls is the order on screen. The
    // rows add up to 140 of the 164 pixels; in a lower header the last ones shrink to nothing.
    auto row = [&content] (int nominal) { return content.removeFromTop (juce::jmin (nominal, content.getHeight())); };

    auto title = row (54);
    const auto lettering = logoFont (52.0f);
    const auto nameWidth = juce::jmin (title.getWidth(), lettering.getStringWidth ("Tolva") + 10);
    g.setColour (Colours::accent);
    g.setFont (lettering);
    g.drawText ("Tolva", title.removeFromLeft (nameWidth), juce::Justification::centredLeft, false);
    g.setColour (Colours::brightText);
    g.setFont (font (22.0f, true));
    g.drawText ("DAW", title, juce::Justification::centredLeft, false);

    g.setColour (Colours::secondaryText);
    g.setFont (monoFont (12.5f));
    g.drawText (versionLine(), row (20), juce::Justification::centredLeft, true);

    g.setFont (font (12.5f));
    g.drawText (juce::String (juce::Time::getCurrentTime().getYear()) + " Tolva", row (20), juce::Justification::centredLeft, true);

    row (8);
    g.setColour (Colours::gold);
    g.setFont (font (13.0f, true));
    g.drawText ("Built on JUCE 7.0.5, with Tolva's own audio engine", row (20), juce::Justification::centredLeft, true);

    g.setColour (Colours::dimText);
    g.setFont (font (11.5f));
    g.drawText ("Made with JUCE.   VST is a registered trademark of Steinberg Media Technologies GmbH.", row (18),
                juce::Justification::centredLeft, true);

    g.setFont (font (10.0f, true));
    // Sits below the card, in the 30-pixel gap from resized(): at first y 220 to 236, between the
    // header's end at 212 and the notices at 242.
    g.drawText ("THIRD-PARTY SOFTWARE AND LICENCES",
                juce::Rectangle<int> (notices.getX(), notices.getY() - 22, notices.getWidth(), 16),
                juce::Justification::centredLeft, false);
}

AboutWindow::AboutWindow (std::function<void()> closeCallback)
    : juce::DocumentWindow ("About Tolva DAW", ShellLook::Colours::windowBackground, juce::DocumentWindow::closeButton, true),
      onClose (std::move (closeCallback))
{
    platform::ShellSupport::applyTitleBar (*this);
    setResizable (true, false);
    setResizeLimits (620, 480, 1400, 1400);
    setContentOwned (new AboutComponent(), true);
    centreWithSize (getWidth(), getHeight());
    // Kept, it belongs to the main window and opens in front of it.
    WindowKeeper::keep (*this);
}

void AboutWindow::closeButtonPressed()
{
    // Posted, so the window is not deleted inside its own click handling.
    juce::MessageManager::callAsync ([cb = onClose]
    {
        // Works on a copy of the callback, so it needs nothing of the window, which may be gone by
        // now.
        if (cb)
            cb();
    });
}
