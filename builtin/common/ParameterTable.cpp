/*
 * Builds a plug-in's parameters from table rows and keeps three parallel vectors in step: row,
 * engine parameter and cached value share one index. A user's change goes in through the
 * parameter, while a restored state goes in through the cached values, which the parameters are
 * then told to follow. The attachments made in add must be cut before the cached values die.
 */
#include "builtin/common/ParameterTable.h"

#include <cmath>

namespace builtin
{

juce::NormalisableRange<float> makeRange (const ParameterSpec& row)
{
    juce::NormalisableRange<float> range (row.minimum, row.maximum, row.interval, 1.0f);

    // A range of 0 to 100 with its centre at 25 has the proportion 0.25 and so the skew 0.5, as
    // 0.25 to the power 0.5 is 0.5. A centre of exactly 0 means linear, even where 0 lies inside
    // the range.
    if (row.skewCentre != 0.0f && row.skewCentre > row.minimum && row.skewCentre < row.maximum)
    {
        auto proportion = (row.skewCentre - row.minimum) / (row.maximum - row.minimum);
        range.skew = std::log (0.5f) / std::log (proportion);
    }

    return range;
}

ParameterSet::ParameterSet (engine::Plugin& owner) : plugin (owner) {}

ParameterSet::~ParameterSet()
{
    // Members are destroyed in reverse order, values before params, so the parameters have to let
    // go here first.
    detachAll();
}

int ParameterSet::add (const ParameterSpec& row, ValueToText toText, TextToValue toValue)
{
    if (! toValue)
        toValue = [] (const juce::String& text) { return text.getFloatValue(); };

    // Held by pointer, so the cached value the parameter is attached to keeps its address when the
    // vector grows.
    auto value = std::make_unique<juce::CachedValue<float>> (plugin.state, juce::Identifier (row.getPropertyName()),
                                                             plugin.getUndoManager(), row.defaultValue);
    auto param = plugin.addParam (row.id, row.name, makeRange (row), std::move (toText), std::move (toValue));
    param->attachToCurrentValue (*value);

    rows.push_back (row);
    params.push_back (param);
    values.push_back (std::move (value));
    return size() - 1;
}

int ParameterSet::indexOf (const juce::String& paramID) const
{
    for (int i = 0; i < size(); ++i)
        if (paramID == rows[(size_t) i].id)
            return i;

    return -1;
}

float ParameterSet::getValue (int index) const noexcept
{
    return isValidIndex (index) ? params[(size_t) index]->getCurrentValue() : 0.0f;
}

void ParameterSet::setByUser (int index, float value)
{
    if (! isValidIndex (index))
        return;

    auto& param = *params[(size_t) index];
    param.parameterChangeGestureBegin();
    param.setParameter (value, juce::sendNotification);
    param.parameterChangeGestureEnd();
}

void ParameterSet::restore (const juce::ValueTree& tree, Missing missing)
{
    for (int i = 0; i < size(); ++i)
    {
        const juce::Identifier id (rows[(size_t) i].getPropertyName());
        const auto* stored = tree.getPropertyPointer (id);

        if (stored == nullptr)
        {
            // Back to the default by taking the property away, so nothing is written.
            if (missing == Missing::takeDefault)
                values[(size_t) i]->resetToDefault();
            continue;
        }

        auto v = static_cast<float> (*stored);

        // A project or preset file is outside input: nothing but a number of the
        // row's range reaches the audio path.
        if (! std::isfinite (v))
            continue;

        // With a range of 0 to 10 and an interval of 0.5, a stored 12 becomes 10 and 3.3 becomes
        // 3.5.
        v = params[(size_t) i]->getValueRange().snapToLegalValue (v);
        auto& cached = *values[(size_t) i];

        // An equal value is written only if the property is absent, so that a stored default
        // becomes explicit in the state.
        if (v != cached.get() || ! plugin.state.hasProperty (id))
            cached = v;
    }

    for (auto& p : params)
        p->updateFromAttachedValue();
}

void ParameterSet::detachAll()
{
    for (auto& p : params)
        p->detachFromCurrentValue();
}

} // namespace builtin
