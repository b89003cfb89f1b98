/*
 * Ties six controls to MIDI controllers in both directions on the audio thread: an incoming
 * controller moves its control, and a moved control sends its controller. An incoming value
 * reaches the message thread through a posted call, which sets the parameter and marks the value
 * so that the next block does not send it back. Moves made while playing are also kept in a ring
 * for takeSentMessages. The first two controls pass through a response curve, stored as text in
 * the state and read by the audio thread from a table of 128 atomic entries.
 */
#include "builtin/midi/control/TolvaMidiControlPlugin.h"

#include "engine/util/MessageThreadCalls.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <mutex>

const char* TolvaMidiControlPlugin::xmlTypeName = "tolvaMidiControl";

namespace
{
const juce::Identifier curveDynamicsID ("curve_dynamics"), curveExpressionID ("curve_expression");
// The arrays from here to newChannelValues share one order, the control index, so a control added
// or moved in one must be added or moved in the others. The keys are also parameter ids and part
// of settings keys, so renaming one loses what was saved under it.
const char* const controlKeys[] = { "dynamics", "expression", "vibrato", "spread", "breath", "volume" };
const char* const controlNames[] = { "Dynamics", "Expression", "Vibrato", "Spread", "Breath", "Volume" };
const char* const valueProperties[] = { "value_dynamics", "value_expression", "value_vibrato",
                                        "value_spread", "value_breath", "value_volume" };
const juce::Identifier ccProperties[] = { "cc_dynamics", "cc_expression", "cc_vibrato", "cc_spread", "cc_breath", "cc_volume" };
const juce::Identifier controlMidiChannelID ("controlMidiChannel");
// -1 is a control without a controller: it neither sends nor answers to one.
constexpr int defaultCcs[] = { 1, 11, -1, -1, -1, 7 };
// These values fill in for a control that a saved state does not hold, so changing one changes how
// such states load. The row below is separate and is handed out by defaultControlValue.
constexpr float stateDefaults[] = { 64.0f, 127.0f, 0.0f, 64.0f, 0.0f, 100.0f };
constexpr float newChannelValues[] = { 100.0f, 100.0f, 0.0f, 0.0f, 0.0f, 100.0f };

// Room for a busy block plus what the plug-in adds; sized at construction so the
// audio thread never grows it.
constexpr int messagesPerBlock = 4096;

// The getters that use this accept any index: -1 reads the first control and 6 the last.
int clampIndex (int index) noexcept          { return std::clamp (index, 0, TolvaMidiControlPlugin::numControls - 1); }

/** Audio thread: moves a message over without copying (a copied SysEx would
    allocate); a list without room drops it and counts it. */
void moveInto (engine::MidiMessageArray& list, engine::MidiMessageArray::MidiMessageWithSource& m) noexcept
{
    if (list.hasRoom())
        list.messages.add (std::move (m));
    else
        engine::MidiMessageArray::noteDropped();
}

void addWithinRoom (engine::MidiMessageArray& list, const juce::MidiMessage& m, int source) noexcept
{
    if (list.hasRoom())
        list.messages.add (engine::MidiMessageArray::MidiMessageWithSource (m, source));
    else
        engine::MidiMessageArray::noteDropped();
}

/** Stable by time stamp, in place: std::stable_sort may take a buffer from the heap. */
void sortByTimeKeepingOrder (engine::MidiMessageArray& midi) noexcept
{
    auto* m = midi.messages.begin();

    // Messages with equal times never change places, so what was added later at 0.0 stays behind
    // what was already there at 0.0.
    for (int i = 1; i < midi.size(); ++i)
        for (int j = i; j > 0 && m[j].getTimeStamp() < m[j - 1].getTimeStamp(); --j)
            std::swap (m[j], m[j - 1]);
}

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

    // Zeros are trimmed behind a decimal point and nowhere else, or 10 would become 1. So 0.420
    // turns into 0.42 and 1.000 into 1, while a tiny negative number ends as -0 and is written as
    // 0.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}
} // namespace

//==============================================================================
bool TolvaMidiControlPlugin::Curve::isLinear() const noexcept
{
    // With both handles on the diagonal the two coordinates are the same function of t, so the
    // output equals the input wherever on the diagonal they lie: 0.3 0.3 0.6 0.6 is as linear as 0
    // 0 1 1.
    return std::abs (x1 - y1) < 0.0001f && std::abs (x2 - y2) < 0.0001f;
}

bool TolvaMidiControlPlugin::Curve::isNear (const Curve& o) const noexcept
{
    // The margin is wider than the rounding of toText to three decimals, so a curve still matches
    // itself after a trip through text.
    return std::abs (x1 - o.x1) < 0.005f && std::abs (y1 - o.y1) < 0.005f
        && std::abs (x2 - o.x2) < 0.005f && std::abs (y2 - o.y2) < 0.005f;
}

float TolvaMidiControlPlugin::Curve::valueAt (float x) const noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);

    if (isLinear())
        return x;

    float lo = 0.0f, hi = 1.0f, t = 0.5f;

    // Halves the range of t until the curve's x meets the one asked for, then reads y at that t.
    // This needs x to rise with t, which handles within 0..1 ensure. Forty halvings go past what a
    // float can tell apart. With Ease in, x = 0.6575 leads to t = 0.5 and an output of 0.5.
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

    // Text without exactly four numbers gives the default curve as a whole. A piece that is not a
    // number reads as 0, and one outside 0..1 is clamped, which keeps valueAt's search valid.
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
    addStateValue (controlChannel, controlMidiChannelID, 1);

    for (int i = 0; i < numControls; ++i)
    {
        addStateValue (ccs[(size_t) i], ccProperties[i], defaultCcs[i]);

        builtin::ParameterSpec spec;
        spec.id = controlKeys[i];
        spec.name = controlNames[i];
        spec.minimum = 0.0f;
        spec.maximum = 127.0f;
        spec.defaultValue = stateDefaults[i];
        spec.property = valueProperties[i];

        const int index = parameters.add (spec,
                                          [] (float v) { return juce::String (juce::roundToInt (v)); },
                                          [] (const juce::String& t) { return t.trim().getFloatValue(); });
        // The rest of the class uses the control index as the parameter index, so the parameters
        // have to be added in this order.
        jassert (index == i);
        parameters.getParameter (index).addListener (&gestureWatch);
    }

    for (int kind = 0; kind < 2; ++kind)
    {
        ownCurve[kind].referTo (state, curvePropertyFor (kind), getUndoManager(), {});
        // The table must be filled before the first block, since the audio thread reads nothing
        // but the table for a curve.
        rebuildCurveTable (kind);
    }

    refreshCurvePoints();
    scratch.reserve (messagesPerBlock);

    auto& live = LiveInstances::get();
    const std::lock_guard<std::mutex> lock (live.lock);
    // Listed last, once the state and tables exist, because saveDefaultCurve may rebuild the
    // tables of whatever is in the list.
    live.list.push_back (this);
}

TolvaMidiControlPlugin::~TolvaMidiControlPlugin()
{
    {
        auto& live = LiveInstances::get();
        const std::lock_guard<std::mutex> lock (live.lock);
        // Taken out before anything else is torn down. The lock makes this wait for a
        // saveDefaultCurve that is still going through the list.
        live.list.erase (std::remove (live.list.begin(), live.list.end(), this), live.list.end());
    }

    for (int i = 0; i < parameters.size(); ++i)
        parameters.getParameter (i).removeListener (&gestureWatch);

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
    // Empty text means the curve follows the saved default; text that is present but malformed
    // gives Curve() and not the saved default.
    return text.isNotEmpty() ? Curve::fromText (text) : loadDefaultCurve (kind);
}

void TolvaMidiControlPlugin::setCurve (int kind, const Curve& c)
{
    if (! isFaderKind (kind))
        return;

    // The text is written even for a linear curve, as 0 0 1 1, so the instance has a curve of its
    // own and no longer follows the saved default.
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
    // Relaxed loads are enough because each entry stands alone: during a rebuild a block may mix
    // old and new entries, each of them a valid position.
    return isFaderKind (kind) ? tables[(size_t) kind][(size_t) position].load (std::memory_order_relaxed) : position;
}

void TolvaMidiControlPlugin::rebuildCurveTable (int kind)
{
    if (! isFaderKind (kind))
        return;

    const auto c = getCurve (kind);

    for (int i = 0; i < 128; ++i)
    {
        // Position 84 with the Ease in curve: 84 / 127 = 0.661, the curve gives about 0.505, and
        // times 127 that is 64.1, stored as 64.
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

    // A linear default is stored as empty text, which loadDefaultCurve reads back as Curve().
    settings::set (settingsKeyFor (kind), c.isLinear() ? juce::String() : c.toText());

    auto& live = LiveInstances::get();
    const std::lock_guard<std::mutex> lock (live.lock);

    // The lock is held through the rebuilds so that no instance is destroyed halfway. Instances
    // with a curve of their own keep their table.
    for (auto* p : live.list)
        if (p->usesDefaultCurve (kind))
            p->rebuildCurveTable (kind);
}

void TolvaMidiControlPlugin::restoreExtras (const juce::ValueTree& tree)
{
    // A control the saved state does not hold goes back to its default, as do the
    // numbers and the channel.
    parameters.restore (tree, builtin::ParameterSet::Missing::takeDefault);
    restoreOrDefault (controlChannel, tree);

    for (auto& cc : ccs)
        restoreOrDefault (cc, tree);

    for (int kind = 0; kind < 2; ++kind)
    {
        // A missing property reads as empty text, so a state without a curve goes back to
        // following the saved default.
        ownCurve[kind] = tree.getProperty (curvePropertyFor (kind)).toString();
        rebuildCurveTable (kind);
    }

    refreshCurvePoints();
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

// Automation points live under the state: whether a control's curve has any is
// published for the audio thread, which must not read the tree.
void TolvaMidiControlPlugin::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)            { refreshCurvePoints(); }
void TolvaMidiControlPlugin::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)     { refreshCurvePoints(); }

void TolvaMidiControlPlugin::refreshCurvePoints()
{
    // Goes over the controls again on each change, since the callbacks do not say whose points
    // came or went.
    for (int i = 0; i < parameters.size() && i < numControls; ++i)
        controls[(size_t) i].hasCurvePoints.store (parameters.getParameter (i).hasAutomationPoints());
}

bool TolvaMidiControlPlugin::automationDrives (int index) const noexcept
{
    // The index is not clamped here, unlike in the public getters; it has to be a valid control
    // index.
    return controls[(size_t) index].hasCurvePoints.load();
}

//==============================================================================
void TolvaMidiControlPlugin::GestureWatch::parameterChangeGestureBegin (engine::AutomatableParameter& p)
{
    const int i = plugin.indexOfParameter (p);
    // While this flag is set the audio thread drops incoming controllers for the control, so a
    // knob on a keyboard cannot fight the mouse.
    if (i >= 0)
        plugin.controls[(size_t) i].gesture = true;
}

void TolvaMidiControlPlugin::GestureWatch::parameterChangeGestureEnd (engine::AutomatableParameter& p)
{
    const int i = plugin.indexOfParameter (p);
    if (i >= 0)
        plugin.controls[(size_t) i].gesture = false;
}

void TolvaMidiControlPlugin::GestureWatch::curveHasChanged (engine::AutomatableParameter&)
{
    plugin.refreshCurvePoints();
}

int TolvaMidiControlPlugin::indexOfParameter (const engine::AutomatableParameter& p) const noexcept
{
    for (int i = 0; i < parameters.size() && i < numControls; ++i)
        if (&parameters.getParameter (i) == &p)
            return i;

    return -1;
}

//==============================================================================
juce::String TolvaMidiControlPlugin::controlName (int index)        { return controlNames[clampIndex (index)]; }
juce::String TolvaMidiControlPlugin::controlKey (int index)         { return controlKeys[clampIndex (index)]; }
float TolvaMidiControlPlugin::defaultControlValue (int index)       { return newChannelValues[clampIndex (index)]; }

juce::String TolvaMidiControlPlugin::ccName (int cc)
{
    return cc < 0 ? juce::String ("No CC") : "CC " + juce::String (cc);
}

int TolvaMidiControlPlugin::findControlByCc (int cc) const
{
    // The lowest index wins if two controls share a number. Asked for -1, it finds the first
    // control without a controller.
    for (int i = 0; i < numControls; ++i)
        if (ccs[(size_t) i].get() == cc)
            return i;

    return -1;
}

int TolvaMidiControlPlugin::getControlCc (int index) const
{
    return index >= 0 && index < numControls ? ccs[(size_t) index].get() : -1;
}

void TolvaMidiControlPlugin::setControlCc (int index, int cc)
{
    if (index >= 0 && index < numControls)
        ccs[(size_t) index].set (cc < 0 ? -1 : std::min (cc, 127));
}

void TolvaMidiControlPlugin::setControlMidiChannel (int midiChannel)
{
    // Stored as given; applyToBuffer clamps it to 1..16 when it reads it.
    controlChannel.set (midiChannel);
}

engine::AutomatableParameter& TolvaMidiControlPlugin::getControlParameter (int index) const
{
    return parameters.getParameter (clampIndex (index));
}

float TolvaMidiControlPlugin::getControlValue (int index) const noexcept
{
    return parameters.getValue (clampIndex (index));
}

bool TolvaMidiControlPlugin::isControlActive (int index) const noexcept
{
    return controls[(size_t) clampIndex (index)].active.load();
}

int TolvaMidiControlPlugin::getShownPosition (int index) const noexcept
{
    return controls[(size_t) clampIndex (index)].shownPosition.load();
}

//==============================================================================
std::vector<TolvaMidiControlPlugin::SentMessage> TolvaMidiControlPlugin::takeSentMessages()
{
    std::vector<SentMessage> taken;
    const auto scope = sentFifo.read (sentFifo.getNumReady());
    // The ring may wrap, so what is ready can lie in two pieces. The scope marks them as read when
    // it ends, after they have been copied.
    taken.reserve ((size_t) (scope.blockSize1 + scope.blockSize2));

    scope.forEach ([&] (int index) { taken.push_back (sentSlots[(size_t) index]); });
    return taken;
}

void TolvaMidiControlPlugin::pushSentMessage (const SentMessage& m) noexcept
{
    // A full ring yields no slot, so the loop below runs zero times and the message is dropped
    // without waiting.
    const auto scope = sentFifo.write (1);
    scope.forEach ([&] (int index) { sentSlots[(size_t) index] = m; });
}

//==============================================================================
void TolvaMidiControlPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    // Makes the next block take the controls' positions as its starting point instead of seeing
    // them as moves.
    initialised = false;
}

void TolvaMidiControlPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* midi = rc.bufferForMidiMessages;
    const int numSamples = rc.getNumSamples();

    if (midi == nullptr || numSamples <= 0)
        return;

    const int outChannel = std::clamp (controlChannel.get(), 1, 16);
    int cc[numControls];

    for (int i = 0; i < numControls; ++i)
    {
        // A number no controller has (from a damaged file) sends nothing.
        const int number = ccs[(size_t) i].get();
        cc[i] = number >= 0 && number <= 127 ? number : -1;
    }

    auto positionOf = [this] (int i) { return std::clamp (juce::roundToInt (parameters.getValue (i)), 0, 127); };

    bool sendAll = false;

    if (! initialised)
    {
        // With both values equal to the position, the loop further down finds no movement; the
        // current state goes out through sendAll instead.
        for (int i = 0; i < numControls; ++i)
            controls[(size_t) i].lastValue = controls[(size_t) i].lastPosition = positionOf (i);

        initialised = true;
        sendAll = true;
    }

    // A start of playback sends the first two controls again, so the instrument begins with what
    // they show.
    if (rc.isPlaying && ! wasPlaying)
        sendAll = true;

    wasPlaying = rc.isPlaying;

    const bool recordingNow = recording.load() && rc.isPlaying;

    // The end of recording or of playback releases the latched controls. Clearing the hold as well
    // lets incoming controllers through at once and not a second later.
    if (! recordingNow)
        for (auto& c : controls)
            if (c.latched)
            {
                c.latched = false;
                c.holdSamples = 0;
            }

    // The block is rewritten into the scratch list and moved back, in its order:
    // removing from the block itself could shrink its storage.
    const int source = midi->isEmpty() ? 0 : (*midi)[0].mpeSourceID;
    bool changed = false;
    scratch.messages.clearQuick();

    for (auto& m : *midi)
    {
        // SysEx and other messages without a channel report 0 and are left as they are.
        if (m.getChannel() > 0)
            m.setChannel (outChannel);

        if (m.isController())
        {
            int matched = -1;

            // The loop runs on after a match, so the later of two controls with the same number
            // takes the message.
            for (int i = 0; i < numControls; ++i)
                if (cc[i] >= 0 && cc[i] == m.getControllerNumber())
                    matched = i;

            if (matched >= 0)
            {
                auto& c = controls[(size_t) matched];

                // The message is left out of the block altogether: a control that was just moved,
                // is being held or is latched overrules the keyboard for the instrument too.
                if (c.holdSamples > 0 || c.gesture.load() || c.latched)
                    continue;

                // Forward, so that the last value of a block is the one the
                // instrument keeps and the control shows.
                const int v = m.getControllerValue();

                if (v != c.lastValue)
                {
                    // Keeps the value before the curve, because the control shows the position.
                    // The curve bends what the instrument receives and nothing else.
                    c.lastValue = v;
                    c.incomingValue = v;
                    changed = true;
                }

                if (matched <= expression)
                {
                    const int bent = curveOutput (matched, v);

                    if (bent != v)
                    {
                        const auto time = m.getTimeStamp();
                        const int number = m.getControllerNumber();
                        // Assigning through the base class replaces the MIDI bytes and keeps the
                        // message's source. The new message starts with time 0, so the time stamp
                        // is put back.
                        static_cast<juce::MidiMessage&> (m) = juce::MidiMessage::controllerEvent (outChannel, number, bent);
                        m.setTimeStamp (time);
                    }
                }
            }
        }

        moveInto (scratch, m);
    }

    const double blockStart = rc.editTime.getStart();
    const int oneSecond = juce::roundToInt (sampleRate);

    for (int i = 0; i < numControls; ++i)
    {
        auto& c = controls[(size_t) i];
        const int p = positionOf (i);

        c.holdSamples = std::max (0, c.holdSamples - numSamples);
        const bool touching = c.gesture.load() || c.latched;

        if (touching)
        {
            // Renewed in each block while the control is touched, so the hold runs out one second
            // after release: at 48 kHz and 480 samples a block, 100 blocks later.
            c.holdSamples = oneSecond;
            c.sinceRecorded += numSamples;

            // A held, unmoved control is written again every 50 ms.
            if (rc.isPlaying && cc[i] >= 0 && p == c.lastPosition && c.sinceRecorded >= 0.05 * sampleRate)
            {
                c.sinceRecorded = 0;
                pushSentMessage ({ blockStart, i, p });
            }
        }

        if (p == c.lastPosition)
            continue;

        c.lastPosition = p;

        // The echo of an incoming controller: 90 arrives, the message thread sets the parameter to
        // 90, and here the position turns to 90 and matches the mark. Sending it would give the
        // instrument the same value twice.
        if (! touching && p == c.appliedValue.load())
        {
            c.appliedValue = -1;     // the move came from an incoming controller
            continue;
        }

        // The value was already received or sent, so there is nothing new to tell the instrument.
        if (! touching && p == c.lastValue)
            continue;

        c.lastValue = p;
        c.appliedValue = -1;
        c.sinceRecorded = 0;

        if (cc[i] < 0)
            continue;

        const int value = i <= expression ? curveOutput (i, p) : p;
        addWithinRoom (scratch, juce::MidiMessage::controllerEvent (outChannel, cc[i], value).withTimeStamp (0.0), source);
        c.holdSamples = oneSecond;
        // Cancels an incoming value still waiting for the message thread, which would otherwise
        // pull the control back to where it was before this move.
        c.incomingValue = -1;
        c.active = true;

        const bool automated = automationDrives (i);

        // While recording, a move without automation points latches the control: it overrules
        // incoming controllers and repeats its position until recording ends, even after it is let
        // go.
        if (recordingNow && ! automated)
            c.latched = true;

        // What is kept is the position and not the bent value, so applying the curve to it later
        // does not bend it twice.
        if (rc.isPlaying && ! automated)
            pushSentMessage ({ blockStart, i, p });
    }

    for (auto& c : controls)
    {
        // Published after the moves are settled, for the getters and for handleAsyncUpdate, which
        // leaves active controls alone.
        c.active = c.holdSamples > 0 || c.gesture.load() || c.latched;
        c.shownPosition = c.lastPosition;
    }

    // Back into the block; the all-notes-off marker stays as it came.
    midi->messages.clearQuick();

    // These go in ahead of the block's messages. As the sort keeps ties in order, a controller in
    // the block at time 0.0 comes after them and has the last word.
    if (sendAll)
        for (int i = 0; i <= expression; ++i)
            if (cc[i] >= 0)
                addWithinRoom (*midi, juce::MidiMessage::controllerEvent (outChannel, cc[i], curveOutput (i, controls[(size_t) i].lastValue))
                                          .withTimeStamp (0.0), source);

    for (auto& m : scratch)
        moveInto (*midi, m);

    scratch.messages.clearQuick();
    // Controllers made in this block have time 0.0 but were added at the end, so they still have
    // to move ahead of the later messages.
    sortByTimeKeepingOrder (*midi);

    if (changed)
        postUpdate();
}

void TolvaMidiControlPlugin::postUpdate() noexcept
{
    // One pending call is enough, however many blocks bring values, because the handler picks up
    // the latest value of each control when it runs.
    if (updatePosted.exchange (true))
        return;

    engine::MessageThreadCalls::Call call;
    call.run = [] (void* target, std::int64_t)
    {
        auto* p = static_cast<TolvaMidiControlPlugin*> (target);
        // Cleared before the values are taken, so one that arrives during the update posts a new
        // call and is not left waiting.
        p->updatePosted = false;

        // A count of 1 means this call holds the last reference: updating would be pointless, and
        // the release below deletes the plug-in here on the message thread.
        if (p->getReferenceCount() > 1)
            p->handleAsyncUpdate();

        p->decReferenceCount();
    };
    // A call that is dropped must still give back its reference, or the plug-in would never be
    // deleted.
    call.drop = [] (void* target, std::int64_t)
    {
        auto* p = static_cast<TolvaMidiControlPlugin*> (target);
        p->updatePosted = false;
        p->decReferenceCount();
    };
    call.target = this;
    call.owner = static_cast<const engine::PluginHost*> (&host);

    // Kept alive until the call has run; the graph holds it meanwhile anyway.
    incReferenceCount();

    if (! host.getMessageThreadCalls().post (call))
    {
        updatePosted = false;
        // This path runs on the audio thread, where a plain release could delete the plug-in. The
        // values stay in place, and the next change posts again.
        decReferenceCountWithoutDeleting();
    }
}

void TolvaMidiControlPlugin::handleAsyncUpdate()
{
    for (int i = 0; i < numControls; ++i)
    {
        auto& c = controls[(size_t) i];
        // Swapping in -1 takes each value once, while a newer one written afterwards is kept for
        // the next call.
        const int taken = c.incomingValue.exchange (-1);

        if (taken < 0 || c.gesture.load() || c.active.load())
            continue;

        auto& param = parameters.getParameter (i);

        // The parameter must still stand where the last block saw it; if it has moved since, that
        // newer move wins. If it already equals the value, no mark is set, as no change of
        // position would follow to clear it.
        if (juce::roundToInt (param.getCurrentValue()) == c.shownPosition.load() && juce::roundToInt (param.getCurrentValue()) != taken)
        {
            // The mark comes before the parameter, since the audio thread may see the new position
            // right away and would take an unmarked one for a user's move.
            c.appliedValue = taken;
            param.setParameter ((float) taken, juce::sendNotificationSync);
        }
    }
}
