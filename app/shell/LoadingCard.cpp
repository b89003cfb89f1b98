/*
 * Puts up a splash card and redraws it as progress is reported. show() creates the desktop window,
 * forces the first painting and hands ownership to the caller; after that setProgress() stores the
 * new state and paint() works the whole layout out from the card's size.
 */
#include "app/shell/LoadingCard.h"

#include "app/shell/ShellLook.h"

LoadingCard::LoadingCard()
    : logo (ShellLook::logo())
{
    // The rounded corners leave pixels unpainted, so the window must be see-through;
    // addToDesktop() reads this flag when it creates the window.
    setOpaque (false);
    setSize (width, height);
}

std::unique_ptr<LoadingCard> LoadingCard::show()
{
    auto card = std::make_unique<LoadingCard>();
    card->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    card->centreWithSize (width, height);
    card->setAlwaysOnTop (true);
    card->setVisible (true);
    card->toFront (false);

    // Paints now instead of waiting for the message loop, which a busy caller may not reach for a
    // while.
    if (auto* peer = card->getPeer())
        peer->performAnyPendingRepaintsNow();

    return card;
}

void LoadingCard::setProgress (float newProgress, const juce::String& newText)
{
    // Compares with the last accepted value, so small steps add up: from 0.500, a report of 0.501
    // is dropped, but 0.503 gets through.
    if (std::abs (newProgress - progress) <= 0.002f && newText == text)
        return;

    progress = newProgress;
    text = newText;
    ++repaintRequests;
    repaint();
}

void LoadingCard::paint (juce::Graphics& g)
{
    using namespace ShellLook;
    const auto b = getLocalBounds().toFloat();
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    g.setColour (juce::Colour (0xf00b0b0d));
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 18.0f);
    g.setColour (Colours::accent.withAlpha (0.25f));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 18.0f, 1.0f);

    // At 340 x 470 this gives a 260 x 410 area at (40, 30): logo 310 high, title 64 from y 340,
    // status 36 from y 404. The status and title claim their height first; the logo gets the rest.
    const auto cx = x + 40.0f, cy = y + 30.0f;
    const auto cw = juce::jmax (w - 80.0f, 0.0f), ch = juce::jmax (h - 60.0f, 0.0f);
    const auto sh = juce::jmin (36.0f, ch);
    const auto rest = ch - sh;
    const auto th = juce::jmin (64.0f, rest);
    const juce::Rectangle<float> logoArea (cx, cy, cw, rest - th);
    const juce::Rectangle<float> titleBand (cx, cy + rest - th, cw, th);
    auto statusBand = juce::Rectangle<float> (cx, cy + rest, cw, sh);

    if (logo.isValid())
    {
        g.setOpacity (1.0f); // images are drawn with the current colour's alpha
        g.drawImageWithin (logo, (int) logoArea.getX(), (int) logoArea.getY(), (int) logoArea.getWidth(),
                           (int) logoArea.getHeight(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    }

    const auto nameHeight = juce::jmin (44.0f, th);
    g.setColour (Colours::accent);
    g.setFont (logoFont (40.0f));
    g.drawText ("Tolva", titleBand.withHeight (nameHeight), juce::Justification::centred, true);

    g.setColour (juce::Colour (0xff6e6e7c));
    g.setFont (ShellLook::font (11.0f).withExtraKerningFactor (0.2f));
    g.drawText ("DAW", titleBand.withTrimmedTop (nameHeight), juce::Justification::centredTop, false);

    if (progress >= 0.0f)
    {
        const auto barHeight = juce::jmin (4.0f, sh);
        const auto bar = statusBand.removeFromTop (barHeight);
        g.setColour (juce::Colour (0xff141417).brighter (0.08f));
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (Colours::accent);
        // At least 2 % is filled, so progress 0 still shows 5.2 of the 260 pixels; values above 1
        // stop at the full width.
        g.fillRoundedRectangle (bar.withWidth (cw * juce::jlimit (0.02f, 1.0f, progress)), 2.0f);
    }

    g.setColour (juce::Colour (0xffa2a2ac));
    g.setFont (ShellLook::font (11.0f));
    g.drawFittedText (text, (int) cx, (int) (statusBand.getY() + 6.0f), (int) cw,
                      (int) juce::jmax (statusBand.getHeight() - 6.0f, 0.0f), juce::Justification::centredTop, 2, 0.85f);
}
