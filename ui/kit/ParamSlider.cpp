#include "ui/kit/ParamSlider.h"

#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"

#include <cmath>

std::function<std::optional<float> (const juce::String&)> ParamSlider::valueHook;

namespace
{
float easeInOutCubic (float t)
{
    return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow (2.0f - 2.0f * t, 3.0f) / 2.0f;
}
} // namespace

//==============================================================================
ParamSlider::ParamSlider (const juce::String& name, double defaultValue) : paramName (name)
{
    setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setPopupDisplayEnabled (true, true, nullptr, 2000);
    setNumDecimalPlacesToDisplay (1);
    setTooltip (name + " (double-click to reset, right-click for options)");
    startTimerHz (25);
}

ParamSlider::~ParamSlider()
{
    stopTimer();

    // Ending the reset's gesture here would call the owner back while it is
    // half destroyed: the owner finishes it first (finishResetsIn). A reset
    // still running now left its parameter's gesture open.
    jassert (! resetRunning || onDragEnd == nullptr);
}

void ParamSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        rightClickActive = true;
        ParameterMenu::show (*this, paramName);
        return;
    }

    rightClickActive = false;

    // Grabbing the control during its reset stops the reset where it is; the
    // reset's gesture ends before the drag's own begins, so the two never nest.
    if (resetRunning)
        endResetGesture();

    juce::Slider::mouseDown (e);
}

void ParamSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! rightClickActive)
        juce::Slider::mouseDrag (e);
}

void ParamSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! rightClickActive)
        juce::Slider::mouseUp (e);

    rightClickActive = false;
}

void ParamSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (rightClickActive || ! isDoubleClickReturnEnabled() || e.mods.isPopupMenu())
        return;

    const auto from = (float) valueToProportionOfLength (getValue());
    const auto to = (float) valueToProportionOfLength (getDoubleClickReturnValue());

    if (! Anim::motionAllowed() || std::abs (from - to) < 1.0e-6f)
    {
        juce::Slider::mouseDoubleClick (e);
        return;
    }

    if (resetRunning)
        endResetGesture();

    if (onDragStart != nullptr)
        onDragStart();

    startedDragging();
    resetRunning = true;
    const auto number = ++resetNumber;

    const auto startMs = Anim::nowMs();
    Anim::Ticker::instance().add (this, [this, from, to, startMs, number]
    {
        if (! resetRunning || number != resetNumber)
            return false;

        if (isMouseButtonDown())
        {
            endResetGesture();
            return false;
        }

        auto t = (float) juce::jlimit (0.0, 1.0, (Anim::nowMs() - startMs) / resetMs);

        // Motion turned off half-way: land at once rather than keep the clock running.
        if (! Anim::motionAllowed())
            t = 1.0f;

        // The values are delivered at once, not later, so that every one of them
        // lands inside the reset's gesture and the gesture ends after the last.
        if (t < 1.0f)
        {
            const auto p = from + (to - from) * easeInOutCubic (t);
            setValue (proportionOfLengthToValue ((double) p), juce::sendNotificationSync);
            return true;
        }

        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
        endResetGesture();
        return false;
    });
}

void ParamSlider::finishResetNow (ResetEnding ending)
{
    if (! resetRunning)
        return;

    if (ending == ResetEnding::land)
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);

    // The value's callback may have finished the reset itself (an owner that
    // finishes its resets as it turns to another target): it ends only once.
    if (resetRunning)
        endResetGesture();
}

void ParamSlider::finishResetsIn (juce::Component& root, ResetEnding ending)
{
    for (auto& s : gather (root, [] (const ParamSlider& p) { return p.resetRunning; }))
        if (s != nullptr)
            s->finishResetNow (ending);
}

void ParamSlider::finishDragNow()
{
    // The slider knows a mouse drag by its thumb, held from the press to the
    // release (a reset holds none).
    if (getThumbBeingDragged() < 0)
        return;

    // The slider's own release ends the drag: its gesture once, through
    // onDragEnd, and nothing is left for the destruction or that press's
    // mouse-up to end again. The press holds no thumb any more, so its later
    // drags move nothing.
    // (The slider reads nothing of the release but that it came; the display
    // is not asked where the mouse is on the way out.)
    const auto now = juce::Time::getCurrentTime();
    const auto at = getLocalBounds().getCentre().toFloat();
    juce::Slider::mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f,
                                             0.0f, 0.0f, this, this, now, at, now, 1, true));
}

void ParamSlider::finishDragsIn (juce::Component& root)
{
    for (auto& s : gather (root, [] (const ParamSlider& p) { return p.getThumbBeingDragged() >= 0; }))
        if (s != nullptr)
            s->finishDragNow();
}

std::vector<juce::Component::SafePointer<ParamSlider>> ParamSlider::gather (juce::Component& root,
                                                                            bool (*pick) (const ParamSlider&))
{
    std::vector<juce::Component::SafePointer<ParamSlider>> picked;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* s = dynamic_cast<ParamSlider*> (&c); s != nullptr && pick (*s))
            picked.emplace_back (s);

        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return picked;
}

void ParamSlider::endResetGesture()
{
    resetRunning = false;
    stoppedDragging();

    if (onDragEnd != nullptr)
        onDragEnd();
}

void ParamSlider::timerCallback()
{
    if (target.isEmpty() || valueHook == nullptr || ! isShowing() || isMouseButtonDown())
        return;

    const auto v = valueHook (target);

    if (! v.has_value())
        return;

    if (std::abs ((double) *v - getValue()) > 1.0e-4 * (getMaximum() - getMinimum()))
    {
        setValue ((double) *v, juce::dontSendNotification);

        // Value labels drawn around the control by its parent follow it.
        if (auto* parent = getParentComponent())
            parent->repaint (getBounds().expanded (40, 34));
    }
}

//==============================================================================
Knob::Knob (const juce::String& name, double minimum, double maximum, double defaultValue)
    : ParamSlider (name, defaultValue)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setRange (minimum, maximum, 0.0);
    setValue (defaultValue, juce::dontSendNotification);
    setMouseDragSensitivity (180);
}

//==============================================================================
namespace
{
constexpr double faderFloorDb = -60.0;
constexpr double faderMidDb = -12.0;
// The top must stay above the middle mark for the -12 dB midpoint to exist.
constexpr double lowestTopDb = -59.0;
} // namespace

Fader::Fader (const juce::String& name) : ParamSlider (name, 0.0)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextValueSuffix (" dB");
    applyRange();
    setValue (0.0, juce::dontSendNotification);
}

void Fader::applyRange()
{
    setRange (faderFloorDb, maxDb, 0.1);

    // With the top at or below -12 dB there is no middle to put it at: the
    // travel is then straight (as positionForDb is).
    if (maxDb > faderMidDb)
        setSkewFactorFromMidPoint (faderMidDb);
    else
        setSkewFactor (1.0);
}

void Fader::setMaxDb (double dB)
{
    const auto value = getValue();
    maxDb = juce::jmax (lowestTopDb, dB);
    applyRange();
    setValue (value, juce::dontSendNotification);
    repaint();
}

float Fader::positionForDb (float dB, double top)
{
    top = juce::jmax (lowestTopDb, top);
    const auto span = top - faderFloorDb;
    const auto p = juce::jlimit (0.0, 1.0, (juce::jlimit (faderFloorDb, top, (double) dB) - faderFloorDb) / span);

    if (top <= faderMidDb)
        return (float) p;

    const auto k = std::log (0.5) / std::log ((faderMidDb - faderFloorDb) / span);
    return k == 1.0 ? (float) p : (float) std::pow (p, k);
}

float Fader::yForDb (float dB) const
{
    const auto travel = juce::jmax ((float) getHeight() - 2.0f * thumbRadius, 0.0f);
    return thumbRadius + travel - positionForDb (dB, maxDb) * travel;
}

void Fader::paint (juce::Graphics& g)
{
    const auto cx = (float) getWidth() / 2.0f;

    for (auto d : { 9.0f, 3.0f, -3.0f, -9.0f, -18.0f, -30.0f, -50.0f })
    {
        if (d > maxDb)
            continue;

        const auto y = yForDb (d);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (cx - 7.0f, y, 3.0f, 1.0f);
        g.fillRect (cx + 4.0f, y, 3.0f, 1.0f);
    }

    g.setFont (Theme::monoFont (9.5f));

    for (auto d : { 12, 6, 0, -6, -12, -24, -40, -60 })
    {
        if ((double) d > maxDb)
            continue;

        const auto y = yForDb ((float) d);
        const auto isZero = d == 0;
        const auto label = d > 0 ? "+" + juce::String (d) : juce::String (d);

        // The scale's figures are small: a size up and the secondary text colour keep them readable.
        g.setColour (isZero ? Theme::accent.withAlpha (0.8f) : Theme::textDim);
        g.drawText (label, juce::Rectangle<float> (0.0f, y - 6.0f, cx - 9.0f, 12.0f), juce::Justification::centredRight, false);

        const juce::Rectangle<float> left (cx - 8.0f, y - 0.5f, 5.0f, 1.0f), right (cx + 3.0f, y - 0.5f, 5.0f, 1.0f);
        g.setColour (isZero ? Theme::accent.withAlpha (0.55f) : juce::Colour (0xff34343c));
        g.fillRect (left);
        g.fillRect (right);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (left.translated (0.0f, 0.5f));
        g.fillRect (right.translated (0.0f, 0.5f));
    }

    juce::Slider::paint (g);
}

//==============================================================================
namespace ParameterMenu
{
std::function<void (const juce::String&, const juce::String&)> createAutomationHook;
std::function<void (const juce::String&, const juce::String&)> linkControllerHook;
std::function<juce::String (const juce::String&)> linkTextHook;
std::function<void (const juce::String&)> removeLinkHook;

namespace
{
struct Clipboard
{
    double value = 0.0;
    bool hasValue = false;
};

Clipboard& clipboard()
{
    static Clipboard c;
    return c;
}

juce::String targetOf (juce::Slider& s)
{
    if (auto* p = dynamic_cast<ParamSlider*> (&s))
        return p->target;

    return {};
}

void askForValue (juce::Slider& slider)
{
    auto* window = new juce::AlertWindow ("Set value", {}, juce::MessageBoxIconType::NoIcon, &slider);
    window->addTextEditor ("v", slider.getTextFromValue (slider.getValue()));
    window->addButton ("Set", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::Slider> safeSlider (&slider);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);

    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeSlider, safeWindow] (int result)
    {
        if (result != 1 || safeSlider == nullptr || safeWindow == nullptr)
            return;

        // Text without a number would parse as 0 (0 dB on a fader): it changes nothing.
        const auto text = safeWindow->getTextEditorContents ("v");

        if (text.containsAnyOf ("0123456789"))
            safeSlider->setValue (safeSlider->getValueFromText (text), juce::sendNotificationAsync);
    }), true);
}
} // namespace

bool hasCopiedValue()       { return clipboard().hasValue; }
void clearCopiedValue()     { clipboard() = {}; }

juce::PopupMenu build (juce::Slider& slider, const juce::String& name)
{
    const auto target = targetOf (slider);
    const auto hasTarget = target.isNotEmpty();
    const auto linkText = hasTarget && linkTextHook != nullptr ? linkTextHook (target) : juce::String();

    juce::PopupMenu m;
    m.addSectionHeader (name + "  " + slider.getTextFromValue (slider.getValue()));
    m.addSectionHeader ("Automation");
    m.addItem (createAutomationItem, "Create automation clip", hasTarget && createAutomationHook != nullptr);
    m.addItem (linkControllerItem,
               linkText.isNotEmpty() ? "Link to controller... (now " + linkText + ")" : juce::String ("Link to controller..."),
               hasTarget && linkControllerHook != nullptr);

    if (linkText.isNotEmpty())
        m.addItem (removeLinkItem, "Remove controller link");

    m.addSectionHeader ("Value");
    m.addItem (setValueItem, "Set value...");
    m.addItem (copyValueItem, "Copy value");
    m.addItem (pasteValueItem, "Paste value", hasCopiedValue());
    m.addItem (resetItem, "Reset to default");
    return m;
}

void show (juce::Slider& slider, const juce::String& name)
{
    juce::Component::SafePointer<juce::Slider> safe (&slider);
    build (slider, name).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&slider),
                                        [safe, name] (int result)
                                        {
                                            if (safe != nullptr && result != 0)
                                                apply (*safe, name, result);
                                        });
}

void apply (juce::Slider& slider, const juce::String& name, int result)
{
    const auto target = targetOf (slider);
    // Items that name the target act only for a control that has one.
    const auto isParamSlider = dynamic_cast<ParamSlider*> (&slider) != nullptr && target.isNotEmpty();

    switch (result)
    {
        case setValueItem:
            askForValue (slider);
            break;

        case copyValueItem:
            clipboard() = { slider.getValue(), true };
            break;

        case pasteValueItem:
            if (hasCopiedValue())
                slider.setValue (clipboard().value, juce::sendNotificationAsync);
            break;

        case resetItem:
            slider.setValue (slider.getDoubleClickReturnValue(), juce::sendNotificationAsync);
            break;

        case createAutomationItem:
            if (isParamSlider && createAutomationHook != nullptr)
                createAutomationHook (target, name);
            break;

        case linkControllerItem:
            if (isParamSlider && linkControllerHook != nullptr)
                linkControllerHook (target, name);
            break;

        case removeLinkItem:
            if (isParamSlider && removeLinkHook != nullptr)
                removeLinkHook (target);
            break;

        default:
            break;
    }
}
} // namespace ParameterMenu
