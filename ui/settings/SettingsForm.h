#pragma once

// The settings pages' base classes and the row builder most pages are made
// of. A Form stacks rows (section headings, choices, numbers, switches,
// buttons, notes), lays each control out at the right of its row or across
// it, paints the labels and hints, and writes each row's settings key the
// moment its control changes, saving the store at once. Pages read the store
// when built and through refresh(). Message thread.

#include "ui/kit/NumberBox.h"
#include "ui/settings/SettingsControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// One page of the settings window.
class Page : public juce::Component
{
public:
    virtual int getPreferredHeight() { return 640; }
    // Brings the controls back in line with the settings store.
    virtual void refresh() {}
    // The texts of its rows, which the window's search also looks through.
    virtual juce::StringArray rowTexts() const { return {}; }
};

class Form : public juce::Component
{
public:
    struct Row
    {
        juce::String label, hint;
        std::function<juce::String()> hintFunction;
        bool isSection = false;
        juce::Component* control = nullptr;
        int width = 0;      // 0: the control spans the row under its label
        int height = 30;
        std::function<void()> refresh;
    };

    using Formatter = std::function<juce::String (double)>;

    void section (const juce::String& label, const juce::String& hint);
    // Stores values[i] for segment i (values empty: 0, 1, 2 ...), as an
    // integer when whole; shows the segment nearest the stored value.
    Segmented& choice (const juce::String& label, const juce::String& hint, const juce::String& key,
                       const juce::StringArray& items, std::vector<double> values, double defaultValue, int width,
                       std::function<void()> onChange = {});
    // Stored as an integer when the step is at least 1.
    NumberBox& number (const juce::String& label, const juce::String& hint, const juce::String& key, double minimum,
                       double maximum, double defaultValue, double step, Formatter text,
                       std::function<void()> onChange = {});
    Switch& toggle (const juce::String& label, const juce::String& hint, const juce::String& key, bool defaultValue,
                    std::function<void()> onChange = {});
    juce::TextButton& button (const juce::String& label, const juce::String& hint, const juce::String& buttonText,
                              int width, std::function<void()> onClick);
    void note (std::function<juce::String()> text);
    Row& addRow (const juce::String& label, const juce::String& hint, juce::Component* control, int width, int height,
                 std::function<void()> refresh);

    // The row added last (to give it a computed hint, say).
    Row& lastRow() { return rows.back(); }

    void refreshAll();
    // The height the rows want: 8 + their heights + 16.
    int getWantedHeight() const;
    const std::vector<Row>& getRows() const noexcept { return rows; }
    // The labels and fixed hints of the rows.
    juce::StringArray rowTexts() const;

    // The height a row takes.
    static int rowHeight (const Row& row);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::vector<Row> rows;
    std::vector<std::unique_ptr<juce::Component>> controls;

    template <typename C>
    C& own (std::unique_ptr<C> control);
};

// A page that is one form filling it.
class FormPage : public Page
{
public:
    FormPage();
    int getPreferredHeight() override { return form.getWantedHeight(); }
    void refresh() override { form.refreshAll(); }
    juce::StringArray rowTexts() const override { return form.rowTexts(); }
    void paint (juce::Graphics&) override;
    void resized() override { form.setBounds (getLocalBounds()); }

protected:
    Form form;
};

namespace SettingsValues
{
// Writes the key and saves the store at once; nothing without a store.
void store (const juce::String& key, const juce::var& value);
// A number as the settings keep it: whole numbers (within 1e-9) as integers.
juce::var number (double value);
} // namespace SettingsValues
