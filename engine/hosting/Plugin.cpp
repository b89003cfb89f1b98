/*
 * Ties a plug-in to its PLUGIN state tree and wraps the virtual processing calls with bookkeeping.
 * The on/off switches, side-chain source and wires are read from the tree on demand; the enabled
 * switch is also mirrored into an atomic, through the tree listener, so audio threads need not
 * touch the tree. baseClassInitialise stores the rate and block size that the timed calls later
 * use to turn elapsed time into a load. Tree writes here stay outside the undo history, except a
 * wire made with an undo manager passed in.
 */
#include "engine/hosting/Plugin.h"
#include "engine/hosting/PluginCache.h"

namespace engine
{

Plugin::Plugin (const PluginCreationInfo& info)
    : host (info.host), state (info.state)
{
    jassert (state.hasType (IDs::PLUGIN));

    itemID = EditItemID::fromID (state);

    // A missing id, or one a live plug-in already uses (a copied state), gets a fresh one.
    if (itemID.isInvalid() || host.getPluginCache().getPluginFor (itemID) != nullptr)
    {
        itemID = host.createNewItemID();
        itemID.writeID (state, nullptr);
    }

    // Registration has to follow the id check above: registered earlier, the plug-in could find
    // itself in the cache and take its own id for a duplicate.
    host.getPluginCache().registerPlugin (*this);
    windowState = std::make_unique<WindowState> (*this);
    enabledForAudio = isEnabled();
    // Listening starts last, so the id written above does not mark the plug-in as changed.
    state.addListener (this);
}

Plugin::~Plugin()
{
    // Teardown stops tree callbacks first, then drops the window state, which holds a reference to
    // this plug-in. Parameters can outlive the plug-in through other references, so each is told
    // that its owner is gone.
    state.removeListener (this);
    windowState.reset();

    for (auto* p : automatableParams)
        p->ownerDeleted();

    host.getPluginCache().unregisterPlugin (*this);
}

juce::ValueTree Plugin::create (const juce::String& type)
{
    // The tree carries no id; the constructor assigns one when a plug-in is made from it.
    juce::ValueTree v (IDs::PLUGIN);
    v.setProperty (IDs::type, type, nullptr);
    return v;
}

juce::String Plugin::getShortName (int suggestedMaxLength)
{
    // At least one character is asked for, so a limit of 0 or less still gives the first letter of
    // a non-empty name.
    return getName().substring (0, std::max (1, suggestedMaxLength));
}

void Plugin::getChannelNames (juce::StringArray* ins, juce::StringArray* outs)
{
    if (ins != nullptr)   { ins->add ("Left"); ins->add ("Right"); }
    if (outs != nullptr)  { outs->add ("Left"); outs->add ("Right"); }
}

//==============================================================================
void Plugin::baseClassInitialise (const PluginInitialisationInfo& info)
{
    // The fallbacks affect only the stored values; initialise receives info as it came.
    sampleRate = info.sampleRate > 0 ? info.sampleRate : 44100.0;
    blockSizeSamples = info.blockSizeSamples > 0 ? info.blockSizeSamples : 512;
    ++initialiseCount;
    initialise (info);
}

void Plugin::baseClassDeinitialise()
{
    if (initialiseCount == 0)
        return;

    // Calls are counted: after two initialisations the first deinitialise call leaves the count at
    // 1 and releases nothing, and the second reaches 0 and runs deinitialise. Surplus calls are
    // ignored above.
    if (--initialiseCount == 0)
        deinitialise();
}

void Plugin::applyToBufferWithTiming (const PluginRenderContext& rc)
{
    // The load is for someone watching playback: a render does not read the clock
    // at all, and a block cut into short pieces by automation is timed on its
    // first piece, which stands for the rest (two clock reads a block, not two a
    // piece of 32 samples). A piece too short to say much keeps the last reading.
    if (rc.isRendering || rc.bufferStartSample > 0 || rc.getNumSamples() < std::min (32, blockSizeSamples))
    {
        // The threshold is the smaller of 32 and the block size, so with 16-sample blocks a full
        // block is still timed.
        applyToBuffer (rc);
        return;
    }

    auto start = juce::Time::getHighResolutionTicks();
    applyToBuffer (rc);
    auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    // For example, 480 samples at 48000 Hz last 10 ms; if processing took 2.5 ms, the stored load
    // is 0.25. Anything slower than real time is capped at 1.
    auto blockTime = rc.getNumSamples() / sampleRate;

    if (blockTime > 0)
        cpuUsage.store ((float) juce::jlimit (0.0, 1.0, elapsed / blockTime), std::memory_order_relaxed);
}

void Plugin::applyToPiecesWithTiming (const PluginRenderContext& rc, const AutomationPiece* pieces, int numPieces)
{
    // No start-sample test is needed here, as one call covers all the pieces and the time measured
    // is that of the whole block.
    if (rc.isRendering || rc.getNumSamples() < std::min (32, blockSizeSamples))
    {
        applyToPieces (rc, pieces, numPieces);
        return;
    }

    auto start = juce::Time::getHighResolutionTicks();
    applyToPieces (rc, pieces, numPieces);
    auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    auto blockTime = rc.getNumSamples() / sampleRate;

    if (blockTime > 0)
        cpuUsage.store ((float) juce::jlimit (0.0, 1.0, elapsed / blockTime), std::memory_order_relaxed);
}

//==============================================================================
juce::UndoManager* Plugin::getUndoManager() const noexcept
{
    return &host.getUndoManager();
}

void Plugin::changed()
{
    changedSinceFlush = true;
    Selectable::changed();
    host.markChanged();
}

bool Plugin::isEnabled() const
{
    return state.getProperty (IDs::enabled, true);
}

void Plugin::setEnabled (bool b)
{
    // A refused switch-off becomes a switch-on, so a plug-in that cannot be disabled but was
    // loaded as disabled is enabled by this call.
    if (! b && ! canBeDisabled())
        b = true;

    if (b != isEnabled())
        state.setProperty (IDs::enabled, b, nullptr);
}

bool Plugin::isProcessingEnabled() const
{
    // A missing property counts as on.
    return state.getProperty (IDs::process, true);
}

void Plugin::setProcessingEnabled (bool b)
{
    if (b != isProcessingEnabled())
        state.setProperty (IDs::process, b, nullptr);
}

//==============================================================================
AutomatableParameter::Ptr Plugin::addParam (const juce::String& paramID, const juce::String& name,
                                            juce::NormalisableRange<float> range,
                                            std::function<juce::String (float)> valueToText,
                                            std::function<float (const juce::String&)> textToValue)
{
    AutomatableParameter::Ptr p (new AutomatableParameter (paramID, name, *this, range));
    p->setTextFunctions (std::move (valueToText), std::move (textToValue));
    addAutomatableParameter (p);
    return p;
}

void Plugin::addAutomatableParameter (AutomatableParameter::Ptr p)
{
    // Null is ignored, but ids and names are not checked for duplicates; the lookups below return
    // the first match in the order added, or null.
    if (p != nullptr)
        automatableParams.add (p);
}

AutomatableParameter::Ptr Plugin::getAutomatableParameterByID (const juce::String& paramID) const
{
    for (auto* p : automatableParams)
        if (p->paramID == paramID)
            return p;

    return {};
}

AutomatableParameter::Ptr Plugin::getAutomatableParameterByName (const juce::String& name) const
{
    for (auto* p : automatableParams)
        if (p->paramName == name)
            return p;

    return {};
}

//==============================================================================
void Plugin::removeFromParent()
{
    auto parent = state.getParent();

    if (parent.isValid())
    {
        // Hold a reference while the list drops the object.
        Ptr keepAlive (this);
        parent.removeChild (state, nullptr);
    }
}

void Plugin::deleteFromParent()
{
    // removeFromParent's own reference ends when it returns, so this one keeps the object valid
    // for the whole call. If it is the last, the plug-in is destroyed on return.
    Ptr keepAlive (this);
    closeWindowExplicitly();
    removeFromParent();
}

//==============================================================================
bool Plugin::canSidechain()
{
    if (! takesAudioInput())
        return false;

    juce::StringArray ins, outs;
    getChannelNames (&ins, &outs);
    // With 2 outputs, 2 inputs give false and 3 give true; 1 input with no outputs also gives
    // true.
    return ins.size() > 2 || ins.size() > outs.size();
}

EditItemID Plugin::getSidechainSourceID() const
{
    return EditItemID::fromProperty (state, IDs::sidechainSource);
}

void Plugin::setSidechainSourceID (EditItemID id)
{
    // Setting the same source again must leave here, or wires edited by hand would be replaced by
    // the default routing.
    if (id == getSidechainSourceID())
        return;

    if (id.isValid())
        state.setProperty (IDs::sidechainSource, id.toString(), nullptr);
    else
        state.removeProperty (IDs::sidechainSource, nullptr);

    // Wires belong to the old source.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (IDs::SIDECHAINWIRE))
            state.removeChild (i, nullptr);

    if (id.isValid())
        guessSidechainRouting();
}

int Plugin::getNumWires() const
{
    int n = 0;

    for (auto c : state)
        if (c.hasType (IDs::SIDECHAINWIRE))
            ++n;

    return n;
}

Plugin::Wire Plugin::getWire (int index) const
{
    // The index counts down only on wire children, because the type test comes first; other
    // children do not shift it. An index out of range yields a 0 to 0 wire, which looks like a
    // real one, so keep it below getNumWires.
    for (auto c : state)
        if (c.hasType (IDs::SIDECHAINWIRE) && index-- == 0)
            return { (int) c.getProperty (IDs::src, 0), (int) c.getProperty (IDs::dst, 0) };

    return {};
}

void Plugin::makeConnection (int src, int dst, juce::UndoManager* um)
{
    for (auto c : state)
        if (c.hasType (IDs::SIDECHAINWIRE) && (int) c[IDs::src] == src && (int) c[IDs::dst] == dst)
            return;

    // The wire is filled in before it joins the tree, so with an undo manager the append alone is
    // recorded and one undo removes the whole wire.
    juce::ValueTree w (IDs::SIDECHAINWIRE);
    w.setProperty (IDs::src, src, nullptr);
    w.setProperty (IDs::dst, dst, nullptr);
    state.appendChild (w, um);
}

bool Plugin::breakConnection (int src, int dst)
{
    for (int i = 0; i < state.getNumChildren(); ++i)
    {
        auto c = state.getChild (i);

        if (c.hasType (IDs::SIDECHAINWIRE) && (int) c[IDs::src] == src && (int) c[IDs::dst] == dst)
        {
            // Removing while iterating is fine because the loop ends here; makeConnection refuses
            // duplicates, so one removal is enough.
            state.removeChild (i, nullptr);
            return true;
        }
    }

    return false;
}

void Plugin::guessSidechainRouting()
{
    juce::StringArray ins, outs;
    getChannelNames (&ins, &outs);

    // The main inputs take the track's own channels; the key goes into the rest.
    int mainIns = std::min (ins.size(), std::max (1, outs.size()));

    for (int dst = mainIns, src = 0; dst < ins.size() && src < 2; ++dst, ++src)
        makeConnection (src, dst);
}

//==============================================================================
void Plugin::showWindowExplicitly()     { windowState->showWindowExplicitly(); }
void Plugin::closeWindowExplicitly()    { windowState->closeWindowExplicitly(); }
bool Plugin::isWindowShowing() const    { return windowState->isWindowShowing(); }

void Plugin::valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id)
{
    // The listener also hears property changes in child trees, such as wires; those are passed
    // over.
    if (v == state)
    {
        changedSinceFlush = true;

        // The graph keeps a switched-off plug-in and reads the switch while it plays.
        if (id == IDs::enabled)
            enabledForAudio = isEnabled();
    }
}

Plugin::WindowState::WindowState (Plugin& p) : PluginWindowState (p.host), plugin (p)
{
    // Only the place is kept: the window sizes itself to its editor.
    if (plugin.state.hasProperty (IDs::windowX) && plugin.state.hasProperty (IDs::windowY))
        lastWindowBounds = juce::Rectangle<int> ((int) plugin.state[IDs::windowX], (int) plugin.state[IDs::windowY], 0, 0);
}

void Plugin::WindowState::recordWindowBounds (juce::Rectangle<int> bounds)
{
    PluginWindowState::recordWindowBounds (bounds);

    const auto x = bounds.getX(), y = bounds.getY();
    // A move back to the same place, or a pure resize, must not mark the plug-in as changed. The
    // hasProperty tests matter because a missing coordinate reads as 0, and a window first placed
    // at 0, 0 would otherwise never be stored.
    if (plugin.state.hasProperty (IDs::windowX) && (int) plugin.state[IDs::windowX] == x
        && plugin.state.hasProperty (IDs::windowY) && (int) plugin.state[IDs::windowY] == y)
        return;

    plugin.state.setProperty (IDs::windowX, x, nullptr);
    plugin.state.setProperty (IDs::windowY, y, nullptr);
    plugin.changed();
}

} // namespace engine
