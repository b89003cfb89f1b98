/*
 * Stores the switch and the port, asks the server to apply them, and draws what the server then
 * reports. connectPieces() turns the server's state into a list of text pieces, which paint() lays
 * out and connectTexts() returns as plain strings, so both follow the same wording. The QR image
 * is the one costly part and is kept between paints; updateQrCode() has to run whenever the
 * address may have changed. The timer compares a signature string twice a second to notice changes
 * that didn't come from this page.
 */
#include "ui/settings/CompanionPage.h"

#include "companion/CompanionServer.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <qrcodegen/qrcodegen.hpp>

namespace
{
constexpr const char* enabledKey = "companion.enabled";
constexpr const char* portKey = "companion.port";

const char* const steps[] = {
    "1.  Put the phone or tablet on the same WiFi as this computer.",
    "2.  Scan the code with its camera, or type the whole address in its browser.",
    "3.  Add it to the home screen (browser menu > Add to Home screen) to open it like an app.",
};
// Linux asks nothing of the kind; what can stand in the way here is a firewall.
const char* const firewallNote = "If the phone can't reach it, a firewall on this computer may be closing the port: let it through.";

// One text piece of the "Connect" column: its text, colour, font and height.
struct Piece
{
    // Empty text makes the piece a spacer: paint() draws nothing but still moves down by its
    // height.
    juce::String text;
    juce::Colour colour;
    juce::Font font;
    int height = 0;
    // Moves the text right to leave room for the dot, which covers 1 to 9 pixels from the column's
    // left edge; the device line uses 16.
    int indent = 0;
    bool dot = false;
};

// Every path adds at least one piece, and paint() relies on that when it takes the first one
// without a check. A missing server reads the same as one that is switched off.
std::vector<Piece> connectPieces (const CompanionServer* server)
{
    std::vector<Piece> pieces;
    if (server == nullptr || ! server->isRunning())
    {
        // A stopped server with an error text is one that failed to start; without one it is
        // simply off.
        const auto error = server != nullptr ? server->getLastError() : juce::String();
        if (error.isNotEmpty())
            pieces.push_back ({ "Couldn't start: " + error + ". Try another port.", Theme::red, Theme::font (13.0f), 24 });
        else
            pieces.push_back ({ "Switched off.", Theme::textDim, Theme::font (13.0f), 24 });
        return pieces;
    }

    const auto urls = server->getUrl();
    if (urls.isEmpty())
    {
        pieces.push_back ({ "This computer isn't on a network.", Theme::red, Theme::font (13.0f), 26 });
        return pieces;
    }

    // The whole address, pass and all (it is what opens the page): smaller
    // than a bare address would be, so that it fits on one line.
    pieces.push_back ({ urls[0], Theme::accent, Theme::font (15.0f, true), 28 });
    // The first address is already shown above, so this starts at 1 and adds at most three more:
    // with six addresses, those at 1, 2 and 3.
    for (int i = 1; i < juce::jmin (4, urls.size()); ++i)
        pieces.push_back ({ "also: " + urls[i], Theme::textDim, Theme::font (12.0f), 20 });
    pieces.push_back ({ {}, {}, {}, 10 });

    const int devices = server->getEventStreamCount();
    pieces.push_back ({ devices == 0 ? juce::String ("No device connected")
                                     : juce::String (devices) + (devices == 1 ? " device connected" : " devices connected"),
                        devices == 0 ? Theme::textMuted : Theme::text, Theme::font (12.5f), 22, 16, true });
    pieces.push_back ({ {}, {}, {}, 14 });
    for (auto* step : steps)
        pieces.push_back ({ step, Theme::textDim, Theme::font (12.5f), 22 });
    pieces.push_back ({ "The address changes each time the Companion starts: scan the code again then.",
                        Theme::textMuted, Theme::font (11.5f), 20 });
    pieces.push_back ({ firewallNote, Theme::textMuted, Theme::font (11.5f), 40 });
    return pieces;
}
} // namespace

CompanionPage::CompanionPage()
{
    portBox.textFunction = [] (double v) { return juce::String (juce::roundToInt (v)); };
    enable.onClick = [this]
    {
        // Stored before applying, because applyToServer() passes no values along: the server is
        // only told to apply its settings.
        SettingsValues::store (enabledKey, enable.getToggleState());
        applyToServer();
    };
    portBox.onChange = [this] (double v)
    {
        SettingsValues::store (portKey, (int) v);
        applyToServer();
    };
    addAndMakeVisible (enable);
    addAndMakeVisible (portBox);
    // Set without a notification, so that showing the stored state doesn't run onClick, which
    // would store it again and make the server apply its settings.
    enable.setToggleState (settings::getBool (enabledKey, false), juce::dontSendNotification);
    portBox.setValue (settings::getInt (portKey, CompanionServer::defaultPort), false);
    updateQrCode();
    // Taken after the QR code is made, so the first timer tick redraws only if something has
    // changed since.
    signature = signatureOf (CompanionServer::getInstance());
    startTimerHz (2);
}

CompanionPage::~CompanionPage() = default;

void CompanionPage::refresh()
{
    enable.setToggleState (settings::getBool (enabledKey, false), juce::dontSendNotification);
    portBox.setValue (settings::getInt (portKey, CompanionServer::defaultPort), false);
    updateQrCode();
    repaint();
}

juce::StringArray CompanionPage::rowTexts() const
{
    return { "Companion", "Let a phone or tablet connect over WiFi", "Port", "Connect", "QR code", "phone", "tablet" };
}

void CompanionPage::applyToServer()
{
    // Without a server the change is still in the settings, and only the display is brought up to
    // date. Renewing the signature here keeps the next tick from repeating this work; a server
    // state that settles later still differs from it and is picked up then.
    if (auto* server = CompanionServer::getInstance())
        server->applySettings();
    updateQrCode();
    signature = signatureOf (CompanionServer::getInstance());
    repaint();
}

juce::Image CompanionPage::makeQrImage (const juce::String& text)
{
    try
    {
        const auto code = qrcodegen::QrCode::encodeText (text.toRawUTF8(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int n = code.getSize();
        // The image isn't cleared on creation, so the white fill below is needed for the margin
        // and the light modules. A code of 29 modules gives 6 * 29 + 24 = 198 pixels a side, its
        // first module starting at 12.
        juce::Image image (juce::Image::RGB, 6 * n + 24, 6 * n + 24, false);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (code.getModule (x, y))
                    g.fillRect (6 * x + 12, 6 * y + 12, 6, 6);
        return image;
    }
    catch (const qrcodegen::data_too_long&)
    {
        return {};
    }
}

void CompanionPage::updateQrCode()
{
    // Dropped first, so that each early return leaves an invalid image and paint() can't show the
    // code of an address that no longer holds.
    qrImage = {};
    auto* server = CompanionServer::getInstance();
    if (server == nullptr || ! server->isRunning())
        return;
    const auto urls = server->getUrl();
    if (urls.isEmpty())
        return;
    qrImage = makeQrImage (urls[0]);
}

juce::String CompanionPage::signatureOf (const CompanionServer* server)
{
    if (server == nullptr)
        return {};
    // Running with two devices and no error gives "1/2//" and then the access key. The key is
    // included because a stop and restart between two ticks can leave the other three parts equal
    // while the address has changed. A null server gives an empty string, which no existing server
    // can produce.
    return juce::String (server->isRunning() ? 1 : 0) + "/" + juce::String (server->getEventStreamCount()) + "/" + server->getLastError()
           + "/" + server->getAccessKey();
}

void CompanionPage::timerCallback()
{
    const auto now = signatureOf (CompanionServer::getInstance());
    if (now != signature)
    {
        signature = now;
        // A new start has a new pass, and so a new address to show.
        updateQrCode();
        repaint();
    }
}

juce::StringArray CompanionPage::connectTexts() const
{
    juce::StringArray texts;
    // Spacers are left out, so positions here don't match those in the list paint() walks through.
    for (auto& piece : connectPieces (CompanionServer::getInstance()))
        if (piece.text.isNotEmpty())
            texts.add (piece.text);
    return texts;
}

void CompanionPage::resized()
{
    const int w = getWidth();
    enable.setBounds (w - 64, 42, 40, 30);
    portBox.setBounds (w - 114, 112, 90, 30);
}

void CompanionPage::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "Companion", { 24, 18, 300, 16 });
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.5f));
    g.drawText ("Let a phone or tablet connect over WiFi", 24, 42, 520, 32, juce::Justification::centredLeft, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.5f));
    g.drawFittedText ("It shows the picture, the timecode and the Mixer, and has Play, Stop, Record, frame steps and a "
                      "timeline to tap. Only a device that scans the code below, or is given its address, can use it.",
                      24, 72, w - 48, 36, juce::Justification::centredLeft, 2);
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.5f));
    g.drawText ("Port", 24, 112, 300, 32, juce::Justification::centredLeft, true);
    Theme::drawSectionLabel (g, "Connect", { 24, 166, 300, 16 });

    const int c = w - 48;
    auto* server = CompanionServer::getInstance();
    const auto pieces = connectPieces (server);

    if (server == nullptr || ! server->isRunning())
    {
        const auto& p = pieces.front();
        g.setColour (p.colour);
        g.setFont (p.font);
        g.drawText (p.text, 24, 190, c, 24, juce::Justification::centredLeft, true);
        return;
    }

    // The QR card takes up to 220 pixels and the text gets the rest. At a page width of 600, c is
    // 552, q 220 and gap 24, so the text starts at x = 268 and is 308 wide. With c at 200 the card
    // takes it all and gap and width are both 0. The card's space stays reserved when there is no
    // valid image.
    const int q = juce::jmin (c, 220);
    if (qrImage.isValid())
    {
        Theme::fillCard (g, { 24.0f, 190.0f, (float) q, 220.0f }, 10.0f, false);
        // Leaves 14 pixels inside the card on each side: 24 + 14 = 38 and 190 + 14 = 204.
        g.drawImageWithin (qrImage, 38, 204, juce::jmax (0, q - 28), 192, juce::RectanglePlacement::centred);
    }

    const int gap = juce::jmin (c - q, 24);
    const int x = 24 + q + gap, width = c - q - gap, bottom = 520;
    int top = 190;
    for (auto& p : pieces)
    {
        // Cuts a piece off at the column's lower edge and ends the loop once nothing is left. With
        // four addresses the heights add up to 28 + 60 + 10 + 22 + 14 + 66 + 20 + 40 = 260, so the
        // column ends at 450, above the limit of 520.
        const int h = juce::jmin (p.height, bottom - top);
        if (h <= 0)
            break;
        if (p.dot)
        {
            g.setColour (server->getEventStreamCount() > 0 ? Theme::green : Theme::textMuted);
            g.fillEllipse ((float) x + 1.0f, (float) top + 7.0f, 8.0f, 8.0f);
        }
        if (p.text.isNotEmpty())
        {
            g.setColour (p.colour);
            g.setFont (p.font);
            g.drawText (p.text, x + p.indent, top, width - p.indent, h, juce::Justification::centredLeft, true);
        }
        top += h;
    }
}
