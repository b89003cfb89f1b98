#include "builtin/midi/control/TolvaMidiControlPlugin.h"

#include "settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

const char* TolvaMidiControlPlugin::xmlTypeName = "tolvaMidiControl";

namespace
{
const juce::Identifier curveDynamicsID ("curve_dynamics"), curveExpressionID ("curve_expression");
const char* const controlKeys[] = { "dynamics", "expression" };

bool isFaderKind (int kind) noexcept        { return kind == TolvaMidiControlPlugin::dynamics || kind == TolvaMidiControlPlugin::expression; }

juce::String settingsKeyFor (int kind)      { return juce::String ("midiControl.curve.") + controlKeys[kind]; }

/** Every instance alive, for saveDefaultCurve. */
struct LiveInstances
{
    std::mutex lock;
    std::vector<TolvaMidiControlPlugin*> list;

    static LiveInstances& get()
    {
        static LiveInstances instances;
        return instances;
    }
};

float bezier (float t, float a, float b) noexcept
{
    const float s = 1.0f - t;
    return 3.0f * s * s * t * a + 3.0f * s * t * t * b + t * t * t;
}

juce::String numberText (float v)
{
    auto text = juce::String (v, 3);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}
} // namespace

//==============================================================================
bool TolvaMidiControlPlugin::Curve::isLinear() const noexcept
{
    return std::abs (x1 - y1) < 0.0001f && std::abs (x2 - y2) < 0.0001f;
}

bool TolvaMidiControlPlugin::Curve::isNear (const Curve& o) const noexcept
{
    return std::abs (x1 - o.x1) < 0.005f && std::abs (y1 - o.y1) < 0.005f
        && std::abs (x2 - o.x2) < 0.005f && std::abs (y2 - o.y2) < 0.005f;
}

float TolvaMidiControlPlugin::Curve::valueAt (float x) const noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);

    if (isLinear())
        return x;

    float lo = 0.0f, hi = 1.0f, t = 0.5f;

    for (int probe = 0; probe < 40; ++probe)
    {
        if (x > bezier (t, x1, x2))
            lo = t;
        else
            hi = t;

        t = (lo + hi) / 2.0f;
    }

    return std::clamp (bezier (t, y1, y2), 0.0f, 1.0f);
}

juce::String TolvaMidiControlPlugin::Curve::toText() const
{
    return numberText (x1) + " " + numberText (y1) + " " + numberText (x2) + " " + numberText (y2);
}

TolvaMidiControlPlugin::Curve TolvaMidiControlPlugin::Curve::fromText (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, " ,", {});
    pieces.removeEmptyStrings();

    if (pieces.size() != 4)
        return {};

    float v[4];

    for (int i = 0; i < 4; ++i)
    {
        auto f = pieces[i].getFloatValue();
        v[i] = std::isfinite (f) ? std::clamp (f, 0.0f, 1.0f) : 0.0f;
    }

    return { v[0], v[1], v[2], v[3] };
}

const std::vector<TolvaMidiControlPlugin::Curve::Preset>& TolvaMidiControlPlugin::Curve::presets()
{
    static const std::vector<Preset> list {
        { "Linear", 0.0f, 0.0f, 1.0f, 1.0f },
        { "Ease in", 0.42f, 0.0f, 1.0f, 1.0f },
        { "Ease out", 0.0f, 0.0f, 0.58f, 1.0f },
        { "Ease in-out", 0.42f, 0.0f, 0.58f, 1.0f },
    };
    return list;
}

//==============================================================================
TolvaMidiControlPlugin::TolvaMidiControlPlugin (const engine::PluginCreationInfo& info) : builtin::BuiltInPlugin (info)
{
    for (int kind = 0; kind < 2; ++kind)
    {
        ownCurve[kind].referTo (state, curvePropertyFor (kind), getUndoManager(), {});
        rebuildCurveTable (kind);
    }

    auto& live = LiveInstances::get();
    const std::lock_guard<std::mutex> lock (live.lock);
    live.list.push_back (this);
}

TolvaMidiControlPlugin::~TolvaMidiControlPlugin()
{
    auto& live = LiveInstances::get();
    const std::lock_guard<std::mutex> lock (live.lock);
    live.list.erase (std::remove (live.list.begin(), live.list.end(), this), live.list.end());
}

juce::ValueTree TolvaMidiControlPlugin::create()
{
    return Plugin::create (xmlTypeName);
}

const juce::Identifier& TolvaMidiControlPlugin::curvePropertyFor (int kind)
{
    return kind == dynamics ? curveDynamicsID : curveExpressionID;
}

TolvaMidiControlPlugin::Curve TolvaMidiControlPlugin::getCurve (int kind) const
{
    if (! isFaderKind (kind))
        return {};

    // From the tree itself: the cached value may hear of a change after us.
    auto text = state.getProperty (curvePropertyFor (kind)).toString();
    return text.isNotEmpty() ? Curve::fromText (text) : loadDefaultCurve (kind);
}

void TolvaMidiControlPlugin::setCurve (int kind, const Curve& c)
{
    if (! isFaderKind (kind))
        return;

    ownCurve[kind] = c.toText();
    rebuildCurveTable (kind);
}

void TolvaMidiControlPlugin::resetCurveToDefault (int kind)
{
    if (! isFaderKind (kind))
        return;

    ownCurve[kind] = juce::String();
    rebuildCurveTable (kind);
}

bool TolvaMidiControlPlugin::usesDefaultCurve (int kind) const
{
    return ! isFaderKind (kind) || state.getProperty (curvePropertyFor (kind)).toString().isEmpty();
}

int TolvaMidiControlPlugin::curveOutput (int kind, int position) const noexcept
{
    position = std::clamp (position, 0, 127);
    return isFaderKind (kind) ? tables[(size_t) kind][(size_t) position].load (std::memory_order_relaxed) : position;
}

void TolvaMidiControlPlugin::rebuildCurveTable (int kind)
{
    if (! isFaderKind (kind))
        return;

    const auto c = getCurve (kind);

    for (int i = 0; i < 128; ++i)
    {
        const float v = c.valueAt ((float) i / 127.0f) * 127.0f;
        // Halves to even: nearbyint in the default rounding mode.
        tables[(size_t) kind][(size_t) i].store (std::clamp ((int) std::nearbyint (v), 0, 127), std::memory_order_relaxed);
    }
}

TolvaMidiControlPlugin::Curve TolvaMidiControlPlugin::loadDefaultCurve (int kind)
{
    if (! isFaderKind (kind) || settings::appSettings == nullptr)
        return {};

    auto text = settings::appSettings->getValue (settingsKeyFor (kind));
    return text.isNotEmpty() ? Curve::fromText (text) : Curve();
}

void TolvaMidiControlPlugin::saveDefaultCurve (int kind, const Curve& c)
{
    if (! isFaderKind (kind) || settings::appSettings == nullptr)
        return;

    settings::set (settingsKeyFor (kind), c.isLinear() ? juce::String() : c.toText());

    auto& live = LiveInstances::get();
    const std::lock_guard<std::mutex> lock (live.lock);

    for (auto* p : live.list)
        if (p->usesDefaultCurve (kind))
            p->rebuildCurveTable (kind);
}

void TolvaMidiControlPlugin::restoreExtras (const juce::ValueTree& tree)
{
    for (int kind = 0; kind < 2; ++kind)
    {
        ownCurve[kind] = tree.getProperty (curvePropertyFor (kind)).toString();
        rebuildCurveTable (kind);
    }
}

void TolvaMidiControlPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    builtin::BuiltInPlugin::valueTreePropertyChanged (tree, id);

    // An undo or a load changes the text without setCurve: the table follows.
    if (tree == state)
        for (int kind = 0; kind < 2; ++kind)
            if (id == curvePropertyFor (kind))
                rebuildCurveTable (kind);
}
