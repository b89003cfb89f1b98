#pragma once

// The Companion page: switches the workstation's web server for a phone or
// tablet on and off and sets its port; while the server runs it shows the
// addresses to open, a QR code of the first, how many devices are connected
// and how to connect. It keeps no server state of its own: every paint reads
// the server, and a 2 Hz signature of its running flag, device count and
// error turns a change into a repaint. The page never starts or stops the
// server itself; it writes the settings and asks the server to apply them.
// Message thread.

#include "ui/kit/NumberBox.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsForm.h"

class CompanionServer;

class CompanionPage : public Page,
                      private juce::Timer
{
public:
    CompanionPage();
    ~CompanionPage() override;

    int getPreferredHeight() override { return 560; }
    void refresh() override;
    juce::StringArray rowTexts() const override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // --- for tests --------------------------------------------------------------
    Switch& getEnableSwitch() noexcept          { return enable; }
    NumberBox& getPortBox() noexcept            { return portBox; }
    const juce::Image& getQrImage() const       { return qrImage; }
    /** The QR image of a text: 6 pixels a module with a 12-pixel white margin;
        invalid when the text does not fit any version. */
    static juce::Image makeQrImage (const juce::String& text);
    /** The lines the page shows under "Connect", top to bottom, as painted. */
    juce::StringArray connectTexts() const;

private:
    Switch enable;
    NumberBox portBox { 1024.0, 65535.0, 47830.0, 1.0 };
    juce::Image qrImage;
    juce::String signature;

    void updateQrCode();
    void applyToServer();
    void timerCallback() override;
    static juce::String signatureOf (const CompanionServer*);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompanionPage)
};
