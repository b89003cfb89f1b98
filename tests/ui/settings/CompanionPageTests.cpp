// The Companion page driven through its switch and port box against a real
// companion server: the two settings keys it writes, the server it starts,
// moves and stops through them, what it shows in each state (switched off, a
// port that is taken, the addresses with their QR code, a connected device),
// and a picture of each.

#include "companion/CompanionServer.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/CompanionPage.h"

#include <qrcodegen/qrcodegen.hpp>

using namespace settingstest;

namespace
{
// A port nobody listens on now (the system's choice for a socket bound to 0).
int unusedPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, {});
    const int port = probe.getBoundPort();
    probe.close();
    return port;
}

struct CompanionPageTest : ::testing::Test
{
    kittest::ScopedSettings store;
    std::unique_ptr<CompanionServer> server = std::make_unique<CompanionServer> ([] { return static_cast<Session*> (nullptr); });
    CompanionPage page;

    CompanionPageTest() { page.setSize (862, page.getPreferredHeight()); }

    /** Runs the message loop until the test passes or 5 s went by. */
    bool within5s (const std::function<bool()>& test)
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (! test())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }
};
} // namespace

TEST_F (CompanionPageTest, SwitchedOffByDefaultTheBoxClampsThePortAndNothingListens)
{
    EXPECT_FALSE (page.getEnableSwitch().getToggleState());
    EXPECT_EQ (page.getPortBox().getValue(), 47830.0);
    EXPECT_EQ (page.getPortBox().textFunction (47830.0), "47830");
    EXPECT_EQ (page.connectTexts(), juce::StringArray { "Switched off." });
    EXPECT_FALSE (page.getQrImage().isValid());

    // Out-of-range ports are limited by the box before they are stored.
    page.getPortBox().setValue (80, true);
    EXPECT_EQ (stored ("companion.port"), "1024");
    page.getPortBox().setValue (70000, true);
    EXPECT_EQ (stored ("companion.port"), "65535");
    EXPECT_FALSE (server->isRunning()) << "a port change with the switch off starts nothing";
    writeSnapshot (page, "companion-off");
}

TEST_F (CompanionPageTest, TheSwitchStartsTheServerOnTheBoxsPortAndShowsWhereToConnect)
{
    const int port = unusedPort();
    page.getPortBox().setValue (port, true);
    clickButton (page.getEnableSwitch());
    EXPECT_EQ (stored ("companion.enabled"), "1");
    ASSERT_TRUE (server->isRunning());
    EXPECT_EQ (server->getPort(), port);

    const auto urls = server->getUrl();
    const auto texts = page.connectTexts();
    if (urls.isEmpty())
    {
        EXPECT_EQ (texts, juce::StringArray { "This computer isn't on a network." });
        EXPECT_FALSE (page.getQrImage().isValid());
    }
    else
    {
        EXPECT_EQ (texts[0], urls[0]);
        EXPECT_TRUE (texts[0].endsWith (":" + juce::String (port) + "/?key=" + server->getAccessKey())) << texts[0];
        EXPECT_EQ (server->getAccessKey().length(), 26);
        EXPECT_EQ (texts.indexOf ("No device connected"), juce::jmin (4, urls.size())) << texts.joinIntoString ("|");
        EXPECT_TRUE (texts.contains ("1.  Put the phone or tablet on the same WiFi as this computer."));

        // The code of the first address: 6 pixels a module, 12 of white around,
        // dark where the code has its modules (the corner finder's centre, the
        // light ring around it).
        const auto code = qrcodegen::QrCode::encodeText (urls[0].toRawUTF8(), qrcodegen::QrCode::Ecc::MEDIUM);
        const auto& image = page.getQrImage();
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 6 * code.getSize() + 24);
        EXPECT_EQ (image.getHeight(), image.getWidth());
        EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::white);
        for (int y = 0; y < code.getSize(); y += 3)
            for (int x = 0; x < code.getSize(); x += 3)
                EXPECT_EQ (image.getPixelAt (6 * x + 15, 6 * y + 15).getBrightness() < 0.5f, code.getModule (x, y)) << x << "," << y;
    }

    // A phone opens the state stream: the page counts it within its 2 Hz look.
    juce::StreamingSocket phone;
    ASSERT_TRUE (phone.connect ("127.0.0.1", port, 2000));
    const auto request = "GET /events?key=" + server->getAccessKey() + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n\r\n";
    phone.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    EXPECT_TRUE (within5s ([this] { return server->getEventStreamCount() == 1; }));
    if (! urls.isEmpty())
        EXPECT_TRUE (page.connectTexts().contains ("1 device connected"));
    writeSnapshot (page, "companion-on");
    phone.close();

    // Switching off stops it.
    clickButton (page.getEnableSwitch());
    EXPECT_EQ (stored ("companion.enabled"), "0");
    EXPECT_FALSE (server->isRunning());
    EXPECT_EQ (page.connectTexts(), juce::StringArray { "Switched off." });
    EXPECT_FALSE (page.getQrImage().isValid());
}

TEST_F (CompanionPageTest, APortThatIsTakenSaysSoInRedAndAnotherPortRecovers)
{
    juce::StreamingSocket squatter;
    ASSERT_TRUE (squatter.createListener (0, {}));
    const int taken = squatter.getBoundPort();

    store.set ("companion.enabled", true);
    store.set ("companion.port", taken);
    page.refresh();
    EXPECT_TRUE (page.getEnableSwitch().getToggleState());
    EXPECT_EQ ((int) page.getPortBox().getValue(), taken);

    page.getPortBox().setValue (taken, true);
    server->applySettings();
    EXPECT_FALSE (server->isRunning());
    EXPECT_EQ (page.connectTexts(), juce::StringArray { "Couldn't start: Port " + juce::String (taken) + " is in use or blocked. Try another port." });
    writeSnapshot (page, "companion-port-taken");

    // The picture shows the red sentence: red pixels where the text is.
    const auto image = picture (page);
    int red = 0;
    for (int y = 190; y < 214; ++y)
        for (int x = 24; x < 400; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            red += c.getRed() > 150 && c.getGreen() < 120 ? 1 : 0;
        }
    EXPECT_GT (red, 20);

    const int free = unusedPort();
    page.getPortBox().setValue (free, true);
    EXPECT_TRUE (server->isRunning());
    EXPECT_EQ (server->getLastError(), "");
    EXPECT_EQ (stored ("companion.port"), juce::String (free));
}

TEST_F (CompanionPageTest, TheSettingsWindowListsThePageAsCompanion)
{
    Host host;
    SettingsWindow window (host.host);
    window.showPage ("Companion");
    EXPECT_NE (dynamic_cast<CompanionPage*> (window.getContent().getCurrentPage()), nullptr);
}
