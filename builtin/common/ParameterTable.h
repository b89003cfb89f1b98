#pragma once

#include "engine/hosting/Plugin.h"

#include <functional>
#include <memory>
#include <vector>

namespace builtin
{

/** One automatable parameter of a built-in type: a row of the type's static table
    (a function-local static, read-only once built). Row order is parameter order.
    The id is also the name of the state property that keeps the value unless the
    row names another property; the texts must outlive the table (string literals). */
struct ParameterSpec
{
    const char* id = "";
    const char* name = "";
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    float interval = 0.0f;       // 0: continuous
    float skewCentre = 0.0f;     // 0: linear; else the value at the middle of the control's travel (a
                                 // level such as -12 dB may be negative)
    const char* property = nullptr;  // the state property when it is not named like the id

    const char* getPropertyName() const noexcept    { return property != nullptr ? property : id; }
};

/** The row's range: minimum to maximum with its interval, and where the skew centre
    lies strictly between the two, the skew that puts it at the middle of the travel
    (ln 0.5 / ln ((centre - minimum) / (maximum - minimum))). A centre at or outside
    the ends would give an infinite or negative skew, so it leaves the range linear. */
juce::NormalisableRange<float> makeRange (const ParameterSpec&);

using ValueToText = std::function<juce::String (float)>;
using TextToValue = std::function<float (const juce::String&)>;

/** A built-in plug-in's automatable parameters in table order: for each row a cached
    value on the plug-in's state under the row's id (the Edit's undo manager, the
    row's default while the property is absent), an engine parameter with the row's
    range, and the attachment of the two, so that the Edit saves, loads and undoes
    the values without code of the plug-in's own.

    Message thread, except getValue (any thread). */
class ParameterSet
{
public:
    explicit ParameterSet (engine::Plugin& owner);
    ~ParameterSet();

    /** Adds one row; the text functions default to two decimals and a plain number.
        Returns the new parameter's index. */
    int add (const ParameterSpec&, ValueToText = {}, TextToValue = {});

    int size() const noexcept                               { return (int) params.size(); }
    bool isValidIndex (int index) const noexcept            { return index >= 0 && index < size(); }
    int indexOf (const juce::String& paramID) const;

    engine::AutomatableParameter& getParameter (int index) const    { return *params[(size_t) index]; }
    juce::CachedValue<float>& getCachedValue (int index) const      { return *values[(size_t) index]; }

    /** Any thread: the parameter's current value (automation included); 0 for an
        index that is no row. */
    float getValue (int index) const noexcept;

    /** One change of the user's: a gesture begins, the value is set with
        notification, the gesture ends, so that automation recording and the undo
        history see one unit. An index that is no row changes nothing. */
    void setByUser (int index, float value);

    /** Applies a saved state: each row whose property the tree holds takes its value
        (limited to the row's range; a value that is not a finite number is left
        out), rows the tree does not hold keep theirs, properties that are no row's
        are ignored; then every parameter follows its cached value. Never fails.
        With Missing::takeDefault a row the tree does not hold goes back to its
        default instead (its property is removed from the state). */
    enum class Missing { keep, takeDefault };
    void restore (const juce::ValueTree&, Missing = Missing::keep);

    /** Cuts every parameter from its cached value (the plug-in is going). */
    void detachAll();

private:
    engine::Plugin& plugin;
    std::vector<ParameterSpec> rows;
    std::vector<engine::AutomatableParameter::Ptr> params;
    std::vector<std::unique_ptr<juce::CachedValue<float>>> values;

    JUCE_DECLARE_NON_COPYABLE (ParameterSet)
};

} // namespace builtin
