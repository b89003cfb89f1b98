/*
 * Freezes tracks by rendering their sound to WAV files in the Edit's temporary folder and marking
 * the track's state with a property. Requests come in through AudioTrack::setFrozen, which returns
 * an empty string or the reason for a refusal. The rendering is done by two functions shared by
 * the whole process, which have to be installed through setRenderFunctions first. An individual
 * freeze has one file per track, while the group-frozen tracks of an Edit share a single file that
 * is rendered again whenever one joins or leaves.
 */
#include "engine/model/Freeze.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/FreezePointPlugin.h"
#include "engine/model/Edit.h"
#include "engine/hosting/VolumeAndPanPlugin.h"

namespace engine
{

namespace
{
    // Held in a function-local static, which is built on the first call, so installing a renderer
    // does not depend on the order of static initialisation.
    Freezer::RenderFunction& renderFunction()
    {
        static Freezer::RenderFunction f;
        return f;
    }

    Freezer::GroupRenderFunction& groupRenderFunction()
    {
        static Freezer::GroupRenderFunction f;
        return f;
    }

    juce::File freezeFolderOf (const Edit& edit)
    {
        return edit.engine.getTemporaryFileManager().getFolderForEdit (edit.getProjectItemID().toString());
    }

    /** Fills both placeholders in one pass, so that a name holding the other
        placeholder's letters stays as it is. */
    juce::String fillIn (const juce::String& text, const juce::String& trackName, const juce::String& list = {})
    {
        juce::String result;
        auto rest = text;

        for (;;)
        {
            auto t = rest.indexOf ("XTRKX"), l = rest.indexOf ("XLSTX");

            if (t < 0 && l < 0)
                return result + rest;

            // Whichever placeholder comes first is filled. In "a XTRKX b XLSTX", t is 2 and l is
            // 10, so the name goes in and the rest becomes " b XLSTX"; the next round finds only
            // the list. Inserted text goes to result and is not searched again.
            bool trackFirst = l < 0 || (t >= 0 && t < l);
            auto at = trackFirst ? t : l;
            result += rest.substring (0, at) + (trackFirst ? trackName : list);
            // Both placeholders are five characters long.
            rest = rest.substring (at + 5);
        }
    }

    bool isInSubmixFolder (const Track& t)
    {
        // Walks up through all enclosing folders, so a submix further out counts as well.
        for (auto* p = t.getParentFolderTrack(); p != nullptr; p = p->getParentFolderTrack())
            if (Freezer::isSubmixFolder (*p))
                return true;

        return false;
    }
}

const char* const Freezer::outputsText
    = "\"XTRKX\" outputs to another track so can't be frozen itself; instead, you should freeze the track it inputs into.";
const char* const Freezer::connectionText
    = "\"XTRKX\" can't be frozen because plugins before its Freeze Point are connected to other tracks (XLSTX) through a "
      "Rack or aux send, and freezing would break that connection.";
const char* const Freezer::nothingText = "\"XTRKX\" has nothing to freeze";

void Freezer::setRenderFunctions (RenderFunction f, GroupRenderFunction g)
{
    renderFunction() = std::move (f);
    groupRenderFunction() = std::move (g);
}

bool Freezer::canRender()               { return renderFunction() != nullptr && groupRenderFunction() != nullptr; }

juce::File Freezer::getGroupFreezeFile (const Edit& edit)
{
    return freezeFolderOf (edit).getChildFile ("freeze_group.wav");
}

juce::Array<AudioTrack*> Freezer::getGroupFrozenTracks (const Edit& edit)
{
    juce::Array<AudioTrack*> result;

    for (auto* t : getAudioTracks (edit))
        if (t->isFrozen (AudioTrack::FreezeType::groupFreeze))
            result.add (t);

    return result;
}

void Freezer::updateGroupFreeze (Edit& edit)
{
    auto file = getGroupFreezeFile (edit);
    file.deleteFile();

    // A failed render leaves the groupFrozen properties set, so the next call tries the same
    // tracks again.
    if (canRender() && ! getGroupFrozenTracks (edit).isEmpty())
        if (! groupRenderFunction() (edit, file))
            file.deleteFile();      // the tracks play live until the group renders
}

bool Freezer::isSubmixFolder (const FolderTrack& folder)
{
    for (auto* p : folder.pluginList)
        if (p != nullptr && p->getPluginType() != "vca" && p->getPluginType() != "text")
            return true;

    return false;
}

juce::Array<Track*> Freezer::findTracksConnectedBeforeFreezePoint (AudioTrack& track)
{
    juce::Array<Track*> found;
    // The plug-in at the freeze point itself is not looked at. The index may equal the list's
    // size, which means the whole chain is in front of it.
    auto end = std::min (track.getFreezePointIndex(), track.pluginList.size());

    for (int i = 0; i < end; ++i)
    {
        auto* send = dynamic_cast<AuxSendPlugin*> (track.pluginList[i]);

        if (send == nullptr || ! send->isEnabled())
            continue;

        for (auto* other : getAllTracks (track.edit))
        {
            // Two sends on the same bus would otherwise list the same track twice.
            if (other == &track || found.contains (other))
                continue;

            for (auto* p : other->pluginList)
                if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p); ret != nullptr && ret->getBusNumber() == send->getBusNumber())
                {
                    found.add (other);
                    break;
                }
        }
    }

    return found;
}

//==============================================================================
bool AudioTrack::isFrozen (FreezeType type) const
{
    return state.getProperty (type == FreezeType::individualFreeze ? FreezeIDs::frozen : FreezeIDs::groupFrozen, false);
}

// An explicit freeze point plug-in wins, then the volume plug-in, then the end of the list. With
// EQ, compressor and volume and no freeze point the result is 2, so the first two go into the
// file.
int AudioTrack::getFreezePointIndex() const
{
    for (int i = 0; i < pluginList.size(); ++i)
        if (pluginList[i]->getPluginType() == FreezePointPlugin::xmlTypeName)
            return i;

    // By default the fader and what follows it stay live.
    if (auto* volume = getVolumePlugin())
        return pluginList.indexOf (volume);

    return pluginList.size();
}

juce::File AudioTrack::getFreezeFile() const
{
    return freezeFolderOf (edit).getChildFile ("freeze_" + itemID.toString() + ".wav");
}

juce::String AudioTrack::setFrozen (bool shouldBeFrozen, FreezeType type)
{
    const bool outputsToTrack = getOutput().getDestinationTrack() != nullptr;

    if (type == FreezeType::groupFreeze)
    {
        // A request that changes nothing, or that comes while the Edit loads, ends here without
        // rendering.
        if (shouldBeFrozen == isFrozen (type) || edit.isLoading())
            return {};

        if (shouldBeFrozen && (outputsToTrack || isInSubmixFolder (*this)))
            return fillIn (Freezer::outputsText, getName());

        // The property has to change before updateGroupFreeze, which finds the tracks to render by
        // reading it. The null undo manager keeps the change out of the undo history.
        state.setProperty (FreezeIDs::groupFrozen, shouldBeFrozen, nullptr);
        Freezer::updateGroupFreeze (edit);
        return {};
    }

    if (shouldBeFrozen == isFrozen (type))
        return {};

    if (shouldBeFrozen)
    {
        if (outputsToTrack)
            return fillIn (Freezer::outputsText, getName());

        if (auto connected = Freezer::findTracksConnectedBeforeFreezePoint (*this); ! connected.isEmpty())
        {
            juce::StringArray names;

            for (auto* t : connected)
                names.add ("\"" + t->getName() + "\"");

            return fillIn (Freezer::connectionText, getName(), names.joinIntoString (", "));
        }

        auto file = getFreezeFile();
        // Any old file goes first, so that existsAsFile below proves that this render wrote one.
        file.deleteFile();

        if (Freezer::canRender() && renderFunction() (*this, file) && file.existsAsFile())
            state.setProperty (FreezeIDs::frozen, true, nullptr);
        else
            file.deleteFile();

        // Reads the property back, so a missing renderer, a failed render and a render that left
        // no file all end in the same text.
        if (! isFrozen (type))
            return fillIn (Freezer::nothingText, getName());

        return {};
    }

    // The mark goes before the file, so the track is not marked frozen while its file is already
    // gone.
    state.setProperty (FreezeIDs::frozen, false, nullptr);
    getFreezeFile().deleteFile();
    return {};
}

} // namespace engine
