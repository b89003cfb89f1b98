#pragma once

// The About window: the product, its version and build date, what it is built
// on, and the full third-party notices in a read-only text box, with a button
// that opens the folder of licence files beside the program.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AboutComponent final : public juce::Component
{
public:
    AboutComponent();

    // The notices as the text box shows them (LF line ends).
    static juce::String noticesText();

    // "Version 0.1.0   <build date>".
    static juce::String versionLine();

    // The folder "Licences" beside the program.
    static juce::File licenceFolder();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getNoticesBox() noexcept { return notices; }
    juce::TextButton& getLicencesButton() noexcept { return licencesButton; }
    juce::Rectangle<int> getHeaderArea() const noexcept { return header; }

private:
    juce::TextEditor notices;
    juce::TextButton licencesButton { "Licences folder" };
    juce::Image logo;
    juce::Rectangle<int> header;
};

class AboutWindow final : public juce::DocumentWindow
{
public:
    // onClose runs from the message loop after the close click (the creator
    // deletes the window there).
    explicit AboutWindow (std::function<void()> onClose);

    void closeButtonPressed() override;

private:
    std::function<void()> onClose;
};
