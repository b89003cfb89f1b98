/*
 * Builds, lays out and paints the scene bar and the module panels. A static table names the
 * parameters behind each module; a ModulePanel made from one row ties its switch and three knobs
 * to them through JUCE attachments, and adds a TypeSelector if the row has a type id. SceneBar and
 * TypeSelector share one scheme, in which the clicked zone means previous, next or a menu.
 * SceneBar then sets the processor's program, while TypeSelector writes its parameter and shows
 * whatever the parameter reports back.
 */
#include "plugins/patrel/editor/PatrelPanels.h"

#include "plugins/common/KitEditor.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/patrel/editor/PatrelLookAndFeel.h"

namespace patrel
{
// Each ModulePanel keeps a reference to its row, not a copy, so the table has to live as long as
// the program. Every id that is not null must exist in the panel's parameter tree, because the
// panel dereferences what the lookup returns. A row has either a type id or a subtitle, as both
// would take the same strip under the title.
const std::array<ModuleDescriptor, 7>& moduleDescriptors()
{
    static const std::array<ModuleDescriptor, 7> table { {
        { "Noise", "noise_on", "noise_amt", "noise_type", nullptr, "noise_tone", "Tone", "noise_follow", "Follow", false, false },
        { "Wobble", "wob_on", "wob_amt", nullptr, "wow  \xe2\x80\x93  flutter", "wob_bal", "Flutter", "wob_rate", "Rate", false, false },
        { "Drive", "drv_on", "drv_amt", "drv_type", nullptr, "drv_tone", "Tone", "drv_mix", "Mix", true, false },
        { "Tape", "tape_on", "tape_amt", nullptr, "age \xc2\xb7 wear", "tape_drop", "Drops", "tape_bump", "Bump", false, false },
        { "Digital", "dig_on", "dig_amt", nullptr, "bits \xc2\xb7 rate", "dig_bits", "Bits", "dig_rate", "Rate", false, false },
        { "Space", "sp_on", "sp_amt", "sp_type", nullptr, "sp_decay", "Decay", "sp_pre", "Pre-delay", false, false },
        { "Device", "dev_on", "dev_amt", "dev_type", nullptr, "dev_breakup", "Breakup", "dev_tone", "Tone", false, true },
    } };
    return table;
}
} // namespace patrel

namespace
{
using namespace patrel::colours;

// Gives 0 for the left arrow, 2 for the right and 1 between them. With a width of 200 and an edge
// of 30, x = 29 is left, 30 to 170 is the middle and 171 is right.
int zoneFor (int x, int width, int edge) { return x < edge ? 0 : (x > width - edge ? 2 : 1); }
} // namespace

//==============================================================================
SceneBar::SceneBar (juce::AudioProcessor& p) : processor (p) {}

// The mark is cleared after the program is set, so it ends up off even if loading the program set
// it. onChange runs last and finds the bar in its new state.
void SceneBar::choose (int program)
{
    processor.setCurrentProgram (program);
    modified = false;
    repaint();
    if (onChange)
        onChange();
}

void SceneBar::mouseMove (const juce::MouseEvent& e)
{
    const int zone = zoneFor (e.x, getWidth(), 30);
    // Moves arrive far more often than the zone changes, so only a crossing repaints.
    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
    }
}

void SceneBar::mouseExit (const juce::MouseEvent&)
{
    hoverZone = -1;
    repaint();
}

void SceneBar::mouseDown (const juce::MouseEvent& e)
{
    const int n = processor.getNumPrograms(), c = processor.getCurrentProgram();
    if (n <= 0)
        return;
    // Adding n first keeps the remainder from going negative: from program 0 of 7, (0 + 7 - 1) % 7
    // gives 6, the last one. The edges agree with the zones in mouseMove, so the arrow that is lit
    // is the one a click uses.
    if (e.x <= 29)
        return choose ((c + n - 1) % n);
    if (e.x > getWidth() - 30)
        return choose ((c + 1) % n);

    juce::PopupMenu menu;
    for (int i = 0; i < n; ++i)
    {
        // Sets entry 0 apart and splits the rest after entry 4, so the grouping depends on the
        // processor's program order.
        if (i == 1 || i == 5)
            menu.addSeparator();
        // Ids start at 1 because a JUCE menu reports 0 when it is dismissed; the callback takes
        // the 1 off again.
        menu.addItem (i + 1, processor.getProgramName (i), true, i == c);
    }
    // The answer can come after the bar has been deleted along with its window. The SafePointer is
    // null by then and the choice is dropped.
    tolva::showMenu (menu, *this, juce::PopupMenu::Options(),
                     [safe = juce::Component::SafePointer<SceneBar> (this)] (int id)
                     {
                         if (safe != nullptr && id > 0)
                             safe->choose (id - 1);
                     });
}

void SceneBar::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    tolva::drawRaisedPanel (g, area, area.getHeight() / 2.0f, isMouseOver(), false);
    g.setFont (tolva::getFont (14.0f));
    g.setColour (hoverZone == 0 ? brightText : mutedText);
    g.drawText (juce::String::fromUTF8 ("\xe2\x80\xb9"), 0, 0, 30, getHeight(), juce::Justification::centred);
    g.setColour (hoverZone == 2 ? brightText : mutedText);
    g.drawText (juce::String::fromUTF8 ("\xe2\x80\xba"), getWidth() - 30, 0, 30, getHeight(), juce::Justification::centred);
    g.setFont (tolva::getFont (13.0f, true));
    g.setColour (brightText);
    // The name is asked for at each paint and not stored, so a program changed from elsewhere
    // shows once something repaints the bar.
    g.drawText (processor.getProgramName (processor.getCurrentProgram()) + (modified ? " *" : ""), 30, 0, getWidth() - 60,
                getHeight(), juce::Justification::centred, true);
}

//==============================================================================
TypeSelector::TypeSelector (juce::RangedAudioParameter& p)
    : parameter (p),
      attachment (p, [this] (float v)
                  {
                      selected = juce::roundToInt (v);
                      repaint();
                  })
{
    // Runs the callback above with the parameter's present value. It has to wait for the
    // constructor body: selected is declared after the attachment, so its default of 0 would
    // overwrite a value set any earlier.
    attachment.sendInitialUpdate();
}

// Passes the index itself, not a 0 to 1 value. It leaves selected alone, since the attachment's
// callback sets that and repaints, just as for a change made by the host.
void TypeSelector::select (int index)
{
    // One complete gesture per click.
    attachment.setValueAsCompleteGesture ((float) index);
}

void TypeSelector::mouseMove (const juce::MouseEvent& e)
{
    const int zone = zoneFor (e.x, getWidth(), 18);
    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
    }
}

void TypeSelector::mouseExit (const juce::MouseEvent&)
{
    hoverZone = -1;
    repaint();
}

void TypeSelector::mouseDown (const juce::MouseEvent& e)
{
    const auto names = parameter.getAllValueStrings();
    const int n = names.size();
    if (n <= 0)
        return;
    // Steps wrap at both ends: with 4 types, left from 0 gives 3 and right from 3 gives 0.
    if (e.x <= 17)
        return select ((selected + n - 1) % n);
    if (e.x > getWidth() - 18)
        return select ((selected + 1) % n);

    juce::PopupMenu menu;
    for (int i = 0; i < n; ++i)
        menu.addItem (i + 1, names[i], true, i == selected);
    tolva::showMenu (menu, *this, juce::PopupMenu::Options(),
                     [safe = juce::Component::SafePointer<TypeSelector> (this)] (int id)
                     {
                         if (safe != nullptr && id > 0)
                             safe->select (id - 1);
                     });
}

void TypeSelector::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    tolva::drawRaisedPanel (g, area, 5.0f, hoverZone >= 0, false);
    g.setFont (tolva::getFont (12.0f));
    g.setColour (hoverZone == 0 ? brightText : greyText);
    g.drawText (juce::String::fromUTF8 ("\xe2\x80\xb9"), 0, 0, 16, getHeight(), juce::Justification::centred);
    g.setColour (hoverZone == 2 ? brightText : greyText);
    g.drawText (juce::String::fromUTF8 ("\xe2\x80\xba"), getWidth() - 16, 0, 16, getHeight(), juce::Justification::centred);

    const auto names = parameter.getAllValueStrings();
    g.setFont (tolva::getFont (11.0f, true, 0.06f));
    g.setColour (isEnabled() ? accent : dimText);
    g.drawFittedText (names[juce::jlimit (0, names.size() - 1, selected)].toUpperCase(),
                      juce::Rectangle<float> (area.getX() + 16.0f, area.getY(), area.getWidth() - 32.0f, area.getHeight()).toNearestInt(),
                      juce::Justification::centred, 1, 0.75f);
}

//==============================================================================
ModulePanel::ModulePanel (juce::AudioProcessorValueTreeState& tree, const patrel::ModuleDescriptor& d) : descriptor (d)
{
    // Plain pointers kept for knobValueText. The tree owns the parameters, so it must outlive the
    // panel.
    knobParameters[0] = tree.getParameter (d.knob1Id);
    knobParameters[1] = tree.getParameter (d.knob2Id);

    onSwitch.setButtonText ({});
    onSwitch.onClick = [this] { repaint(); };
    addAndMakeVisible (onSwitch);
    switchAttachment = std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter (d.switchId), onSwitch);
    // Background, title and veil all follow the switch, but a button repaints only itself. The
    // host can flip it through the attachment without a click, so a state change has to repaint
    // the whole panel.
    onSwitch.onStateChange = [this] { repaint(); };

    auto* amountParameter = tree.getParameter (d.amountId);
    tolva::styleKnob (amount, tolva::KnobSweep::wide);
    amount.setMouseDragSensitivity (220);
    amount.getProperties().set ("noName", true);
    amount.setName (d.title);
    if (amountParameter->getLabel() == "%")
        amount.getProperties().set ("unit", "%");
    addAndMakeVisible (amount);
    amountAttachment = std::make_unique<juce::SliderParameterAttachment> (*amountParameter, amount);

    juce::Slider* knobs[] { &knob1, &knob2 };
    const bool bipolar[] { d.knob1Bipolar, d.knob2Bipolar };
    for (int i = 0; i < 2; ++i)
    {
        auto& k = *knobs[i];
        tolva::styleKnob (k);
        k.setMouseDragSensitivity (180);
        k.getProperties().set ("small", true);
        k.getProperties().set ("bipolar", bipolar[i]);
        addAndMakeVisible (k);
    }
    knob1Attachment = std::make_unique<juce::SliderParameterAttachment> (*knobParameters[0], knob1);
    knob2Attachment = std::make_unique<juce::SliderParameterAttachment> (*knobParameters[1], knob2);
    // The panel paints the values under these knobs itself, so each change of value must repaint
    // it.
    knob1.onValueChange = knob2.onValueChange = [this] { repaint(); };

    // A parameter's default is stored as 0 to 1, while the slider wants its own units: on a range
    // of -100 to 100, a stored 0.5 becomes 0.
    auto defaultOf = [] (juce::RangedAudioParameter* p) { return (double) p->convertFrom0to1 (p->getDefaultValue()); };
    amount.setDoubleClickReturnValue (true, defaultOf (amountParameter));
    knob1.setDoubleClickReturnValue (true, defaultOf (knobParameters[0]));
    knob2.setDoubleClickReturnValue (true, defaultOf (knobParameters[1]));

    if (d.typeId != nullptr)
    {
        typeSelector = std::make_unique<TypeSelector> (*tree.getParameter (d.typeId));
        addAndMakeVisible (*typeSelector);
    }
    repaint();
}

// An attachment listens to its control and removes itself from it when destroyed, so it must go
// while the control still exists.
ModulePanel::~ModulePanel()
{
    switchAttachment.reset();
    amountAttachment.reset();
    knob1Attachment.reset();
    knob2Attachment.reset();
}

void ModulePanel::resized()
{
    const int w = getWidth();
    onSwitch.setBounds (12, 10, 26, 15);
    if (typeSelector != nullptr)
        typeSelector->setBounds (8, 36, w - 16, 22);
    amount.setBounds ((w - 100) / 2, 64, 100, 100);
    // Shares the width left beside two 40-pixel knobs into three equal gaps: a width of 122 leaves
    // 42, so the gaps are 14 and the knobs start at 14 and 68.
    knob1.setBounds ((w - 80) / 3, 170, 40, 40);
    knob2.setBounds (2 * (w - 80) / 3 + 40, 170, 40, 40);
}

// Lets the parameter format its own value, which getValue and getText both handle as 0 to 1. A
// percent sign follows directly ("40%"), any other unit after a space ("12 ms"), and an empty
// label adds nothing.
juce::String ModulePanel::knobValueText (int i) const
{
    const auto* p = knobParameters[i];
    const auto text = p->getText (p->getValue(), 32);
    const auto label = p->getLabel();
    if (label == "%")
        return text + "%";
    return label.isEmpty() ? text : text + " " + label;
}

void ModulePanel::paint (juce::Graphics& g)
{
    const bool on = isOn();
    const auto r = getLocalBounds().toFloat().reduced (0.5f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (on ? 0xff1a160cu : 0xff131314u), 0.0f, r.getY(),
                                             juce::Colour (on ? 0xff0b0a06u : 0xff080809u), 0.0f,
                                             r.getY() + std::min (420.0f, r.getHeight()), false));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (accent.withAlpha (on ? 0.22f : 0.12f));
    g.fillRect (r.getX() + 10.0f, r.getY() + 1.0f, std::max (r.getWidth() - 20.0f, 0.0f), 1.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (r.reduced (0.5f), 10.0f, 1.0f);
    if (on)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (r.getX() + 18.0f, r.getY(), r.getWidth() - 36.0f, 2.0f, 1.0f);
    }

    const int w = getWidth();
    g.setFont (tolva::getFont (11.0f, true, 0.16f));
    g.setColour (on ? brightText : mutedText);
    g.drawText (juce::String (descriptor.title).toUpperCase(), 44, 10, w - 48, 16, juce::Justification::centredLeft, true);

    if (descriptor.typeId == nullptr && descriptor.subtitle != nullptr)
    {
        g.setFont (tolva::getFont (10.0f));
        g.setColour (greyText);
        g.drawText (juce::String::fromUTF8 (descriptor.subtitle), 8, 36, w - 16, 20, juce::Justification::centred, true);
    }

    // Captions and values hang from the knobs, so a change in resized moves them too: knobs ending
    // at 210 put the captions at 212 and the values at 225.
    const int t = knob1.getBottom() + 2;
    g.setFont (tolva::getFont (9.0f, true, 0.06f));
    g.setColour (mutedText);
    g.drawFittedText (juce::String (descriptor.knob1Caption).toUpperCase(), 0, t, w / 2, 12, juce::Justification::centred, 1, 0.8f);
    g.drawFittedText (juce::String (descriptor.knob2Caption).toUpperCase(), w / 2, t, w / 2, 12, juce::Justification::centred, 1, 0.8f);

    g.setFont (tolva::getFont (10.0f));
    g.setColour (on ? brightText : greyText);
    const juce::Slider* knobs[] { &knob1, &knob2 };
    for (int i = 0; i < 2; ++i)
        g.drawText (knobValueText (i), knobs[i]->getX() - 10, t + 13, knobs[i]->getWidth() + 20, 12,
                    juce::Justification::centred, false);
}

// Drawn after the children so that it dims the knobs as well. It starts at y = 33, below the
// switch and title, which stay clear. It is only paint: the controls beneath still take the mouse.
void ModulePanel::paintOverChildren (juce::Graphics& g)
{
    if (isOn())
        return;
    const int w = getWidth(), h = getHeight();
    g.setColour (popup.withAlpha (0.55f));
    g.fillRoundedRectangle (1.0f, 33.0f, (float) std::max (w - 2, 0), (float) std::max (std::max (h - 32, 0) - 2, 0), 10.0f);
}
