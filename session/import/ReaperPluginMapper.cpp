/*
 * Turns the plug-in chain of a REAPER track or master into effects on one effect target and
 * records in the import result what became of each plug-in. An entry is first swapped for a
 * replacement or refused, then matched by name and maker against the known VST3 list, then against
 * files not scanned yet, and finally added with its state. Listing, scanning, counting and adding
 * go through the host's functions, which the constructor fills in where they are empty. The cache
 * lives as long as the mapper, so one import does not repeat its searches.
 */
#include "session/import/ReaperPluginMapper.h"

#include "session/Session.h"

#include "engine/catalog/TolvaPlugins.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Engine.h"
#include "engine/model/Track.h"

namespace
{
    // The words bring their own leading space: a count of 1 with " band was" and " bands were"
    // gives "1 band was", 3 gives "3 bands were". Zero takes the plural.
    juce::String plural (int count, const char* one, const char* many)
    {
        return juce::String (count) + (count == 1 ? one : many);
    }

    juce::Array<juce::File> linuxVst2Folders()
    {
        return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst"),
                 juce::File ("/usr/local/lib/vst"), juce::File ("/usr/lib/vst") };
    }
}

// The default functions capture this mapper, so they may be called only while it exists at the
// same address. A function the caller supplied is kept.
ReaperPluginMapper::ReaperPluginMapper (Session& s, ReaperImportResult& r, ReaperPluginHost h)
    : session (s), result (r), host (std::move (h))
{
    if (! host.describeFile)
        host.describeFile = [this] (const juce::String& file)
        {
            // Through a scanner process of its own, as at start-up: a plug-in
            // that crashes while it is read cannot take the program down.
            if (! juce::File::isAbsolutePath (file))
                return std::vector<juce::PluginDescription>();
            return TolvaPlugins::scanOutsidePlugin (session.engine, juce::File (file)).types;
        };

    if (! host.listVst3Files)
        host.listVst3Files = [this]
        {
            juce::StringArray files;
            auto& manager = session.engine.getPluginManager();
            auto* format = manager.getVST3Format();
            if (format == nullptr)
                return files;

            auto path = format->getDefaultLocationsToSearch();
            // The folders of the last scan are one string split at semicolons. Blank and relative
            // entries are dropped, as a juce::File needs an absolute path.
            const auto lastScan = session.engine.getPropertyStorage().getProperty ("lastPluginScanPath_VST3").toString();
            for (const auto& folder : juce::StringArray::fromTokens (lastScan, ";", ""))
                if (folder.trim().isNotEmpty() && juce::File::isAbsolutePath (folder.trim()))
                    path.addIfNotAlreadyThere (juce::File (folder.trim()));
            return format->searchPathsForPlugins (path, true, false);
        };

    if (! host.addEffect)
        host.addEffect = [this] (int target, const juce::PluginDescription& d, const juce::MemoryBlock& state,
                                 const juce::MemoryBlock& controller, bool disabled)
        {
            return addEffectToSession (session, target, d, state, controller, disabled);
        };

    if (! host.countEffects)
        host.countEffects = [this] (int target) { return (int) session.getMixer().getEffects (target).size(); };

    // The flag, not an empty array, marks the folders as given, so a caller can ask for no VST2
    // folders at all.
    if (! host.vst2FoldersSet)
        host.vst2Folders = linuxVst2Folders();
}

// Needs currentTrack and currentDescription set beforehand by importChain and importOne. A failure
// goes into two lists: a line for the track, and a group for the plug-in and reason. The same
// plug-in missing on tracks Bass and Keys gives two lines but one group with both names.
void ReaperPluginMapper::reportNotLoaded (const juce::String& reason)
{
    result.pluginsNotLoaded.add (currentTrack + ": " + currentDescription + " - " + reason);

    const auto key = currentDescription + " - " + reason;
    for (auto& group : result.notLoadedGroups)
        if (group.first == key)
        {
            group.second.add (currentTrack);
            return;
        }
    result.notLoadedGroups.push_back ({ key, juce::StringArray (currentTrack) });
}

// Plug-ins are added one by one in the order readChain returns them. The default addEffect puts
// each directly before the fader, behind those already there, so that order is kept.
void ReaperPluginMapper::importChain (int target, const ReaperProject::Node& chain, const juce::String& trackName)
{
    currentTrack = trackName;
    for (const auto& plugin : ReaperPlugins::readChain (chain))
        importOne (target, plugin);
}

// A plug-in ends either counted in pluginsLoaded or passed to reportNotLoaded with a reason before
// an early return.
void ReaperPluginMapper::importOne (int target, const ReaperPlugin& r)
{
    using ReaperPlugins::Replacement;
    currentDescription = r.description;

    // The copy t is what gets looked up and loaded, and a replacement overwrites its fields. r
    // keeps what REAPER had, which the notes, the bypass state and the VST2 count still need.
    ReaperPlugin t = r;
    const auto replacement = ReaperPlugins::replacementFor (r);
    int bandsLeftOut = 0;

    if (replacement != Replacement::none)
    {
        const auto replacementName = ReaperPlugins::replacementName (replacement);
        const auto target = ReaperPlugins::replacementTarget (replacement);
        // A replacement is looked for only among plug-ins already known, without scanning files.
        // Inside this block target means the replacement's name and maker, not the effect target's
        // number.
        if (! findInstalledVst3 (target.name, target.maker))
        {
            reportNotLoaded (replacement == Replacement::tonvar
                                 ? juce::String ("REAPER's own (Tonvar would replace it, but it isn't installed)")
                                 : "replaced by " + replacementName + ", but " + replacementName + " isn't installed");
            return;
        }

        juce::MemoryBlock converted;
        if (replacement == Replacement::halvex)
        {
            if (auto c = ReaperPlugins::convertVintageVerbState (r.state))
                converted = std::move (c->state);
            else
                result.notes.add (currentTrack + ": " + r.description + "'s settings couldn't be read; Halvex starts on its own.");
        }
        else if (replacement == Replacement::tonvar)
        {
            // Unlike the Halvex case, unreadable settings end the import of this plug-in: it is
            // reported instead of starting on its own settings.
            auto c = ReaperPlugins::convertReaEqState (r.state);
            if (! c)
            {
                reportNotLoaded ("its settings couldn't be read");
                return;
            }
            converted = std::move (c->state);
            bandsLeftOut = c->bandsLeftOut;
        }

        t.kind = "VST3";
        t.name = target.name;
        t.maker = target.maker;
        t.state = std::move (converted);
        t.controllerState.reset();
        // The converted state replaces REAPER's, so a problem met while reading the original must
        // not trigger the notes on damaged settings further down.
        t.stateProblem = {};
    }
    else if (ReaperPlugins::isReapersOwn (r))
    {
        reportNotLoaded ("REAPER's own");
        return;
    }

    if (t.kind == "VST" && ! vst2Noted)
    {
        vst2Noted = true;
        result.addNoteOnce ("Tolva hosts VST3 plugins only: plugins that REAPER ran as VST2 were looked for as VST3.");
    }

    auto found = findInstalledVst3 (t.name, t.maker);
    if (! found)
        found = findUnscannedVst3 (t.name, t.maker);
    if (! found)
    {
        // The VST2 search only chooses the wording of the reason.
        reportNotLoaded (findVst2File (t.file).isNotEmpty() ? "only installed as VST2 (Tolva loads VST3)"
                                                            : "not installed as VST3");
        return;
    }

    // With the limit at 8, a target that holds 7 takes one more and one that holds 8 refuses.
    if (host.countEffects (target) >= maxEffectsPerTarget)
    {
        reportNotLoaded ("no free FX slot");
        return;
    }

    // Only settings decoded whole reach the plug-in; damaged ones leave it on its own.
    if (t.stateProblem.isNotEmpty() && t.state.isEmpty() && t.stateProblem != "it has no settings")
        result.notes.add (currentTrack + ": " + r.description + "'s settings couldn't be read (" + t.stateProblem
                          + "); it starts on its own.");

    juce::String error;
    {
        // Disabling a bypassed plug-in takes a snapshot of its own; the import is one step.
        const UndoHistory::ScopedSuspend quiet (session.getUndo());
        // Offline plug-ins are loaded as well, but disabled like bypassed ones.
        error = host.addEffect (target, *found, t.state, t.controllerState, r.bypassed || r.offline);
    }
    if (error.isNotEmpty())
    {
        reportNotLoaded (error);
        return;
    }

    // Settings of which only a part was decoded whole (a VST3 state whose
    // controller part is damaged): the plug-in got the part that was whole.
    if (t.stateProblem.isNotEmpty() && ! t.state.isEmpty())
        result.notes.add (currentTrack + ": part of " + r.description + "'s settings was damaged; it got the rest of them.");

    ++result.pluginsLoaded;
    if (replacement == Replacement::ambiro)
        ++result.altiverbReplaced;
    else if (replacement == Replacement::halvex)
        ++result.vintageVerbReplaced;
    else if (replacement == Replacement::tonvar)
    {
        ++result.reaEqReplaced;
        if (bandsLeftOut > 0)
            result.notes.add (currentTrack + ": ReaEQ had more than Tonvar can take; "
                              + plural (bandsLeftOut, " band was", " bands were") + " left out.");
    }
    else if (r.kind == "VST")
        ++result.vst2Loaded;
}

std::optional<juce::PluginDescription> ReaperPluginMapper::findInstalledVst3 (const juce::String& name, const juce::String& maker) const
{
    std::optional<juce::PluginDescription> best;
    // A score must be above 2 to count at all, and above the best so far to replace it: if two
    // entries both score 4, the first in the list stays.
    int bestScore = 2;
    for (const auto& d : session.engine.getPluginManager().knownPluginList.getTypes())
    {
        if (d.pluginFormatName != "VST3")
            continue;
        const auto score = ReaperPlugins::matchScore (name, maker, d.name, d.manufacturerName);
        if (score > bestScore)
        {
            bestScore = score;
            best = d;
        }
    }
    return best;
}

std::optional<juce::PluginDescription> ReaperPluginMapper::findUnscannedVst3 (const juce::String& name, const juce::String& maker)
{
    if (name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789").isEmpty())
        return std::nullopt;

    if (! cache.vst3Listed)
    {
        // Set apart from the list itself, so that an empty listing is not repeated for the next
        // plug-in.
        cache.vst3Listed = true;
        cache.vst3Files = host.listVst3Files();
    }

    auto& known = session.engine.getPluginManager().knownPluginList;
    for (const auto& file : cache.vst3Files)
    {
        // For "/plugins/Foo.vst3" the stem is "Foo". The maker is not known before a scan, so the
        // test below goes by name alone, and a score above 0 is enough to have the file examined.
        const auto stem = file.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
        if (ReaperPlugins::matchScore (name, {}, stem.isEmpty() ? file : stem, {}) <= 0 || cache.examined.count (file) > 0)
            continue;
        // Marked before the scan, so a file that yields nothing is not scanned again. Files whose
        // names did not match stay unmarked and open to a later plug-in.
        cache.examined.insert (file);

        const auto types = known.getTypes();
        if (std::any_of (types.begin(), types.end(), [&file] (const auto& d) { return d.fileOrIdentifier == file; }))
            continue;

        // The scan may add what it finds to the known list itself: a type
        // counts as found when the list did not have it before.
        std::set<juce::String> before;
        for (const auto& d : types)
            before.insert (d.createIdentifierString());
        for (const auto& d : host.describeFile (file))
        {
            known.addType (d);
            if (before.insert (d.createIdentifierString()).second)
                ++cache.found;
        }
    }
    // Assigned, not added: the cache already holds the total over all searches of this mapper.
    result.pluginsFound = cache.found;
    // The stricter test for installed plug-ins decides: a file scanned because of its name can
    // still be turned down for the names or makers inside it.
    return findInstalledVst3 (name, maker);
}

juce::String ReaperPluginMapper::findVst2File (const juce::String& fileName)
{
    // REAPER names a VST2 by its .dll on Windows and by its .so on Linux.
    if (! fileName.endsWithIgnoreCase (".dll") && ! fileName.endsWithIgnoreCase (".so"))
        return {};

    // "Foo.DLL" and "foo.dll" share one entry. An empty path is stored too, so a failed walk
    // through the folders is not repeated.
    const auto key = fileName.toLowerCase();
    if (auto cached = cache.vst2Paths.find (key); cached != cache.vst2Paths.end())
        return cached->second;

    // The Linux build of a plug-in is a .so of the same name in one of the
    // Linux VST2 folders.
    const auto wanted = juce::File::createLegalFileName (fileName.upToLastOccurrenceOf (".", false, false)) + ".so";
    juce::String found;
    for (const auto& folder : host.vst2Folders)
    {
        if (! folder.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.so", juce::File::findFiles))
            if (entry.getFile().getFileName().equalsIgnoreCase (wanted))
            {
                found = entry.getFile().getFullPathName();
                break;
            }
        if (found.isNotEmpty())
            break;
    }
    cache.vst2Paths[key] = found;
    return found;
}

// Each part is stored as text in JUCE's own base 64 form. The IEditController element is left out
// when there is no controller state.
juce::MemoryBlock ReaperPluginMapper::vst3HostState (const juce::MemoryBlock& component, const juce::MemoryBlock& controller)
{
    juce::XmlElement e ("VST3PluginState");
    e.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    if (! controller.isEmpty())
        e.createNewChildElement ("IEditController")->addTextElement (controller.toBase64Encoding());
    return ReaperPlugins::toBinaryXml (e);
}

juce::String ReaperPluginMapper::addEffectToSession (Session& session, int target, const juce::PluginDescription& d,
                                                     const juce::MemoryBlock& state, const juce::MemoryBlock& controller,
                                                     bool disabled)
{
    auto* list = session.getMixer().getEffectTargetPluginList (target);
    if (list == nullptr)
        return "there's no mixer track to put it on";

    // Effects go before the fader, so that the fader follows them.
    int index = list->size();
    // With a list of reverb, fader, meter the index becomes 1, so the new effect lands between
    // reverb and fader. Without a fader it goes to the end.
    for (int i = 0; i < list->size(); ++i)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> ((*list)[i]) != nullptr)
        {
            index = i;
            break;
        }

    auto plugin = list->insertPlugin (engine::ExternalPlugin::create (d), index);
    auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
    if (external == nullptr)
        return "it couldn't be added";

    if (external->isMissing())
    {
        // The reason is read before the plug-in is removed again; a failed load leaves no dead
        // effect on the track.
        auto why = external->getLoadError();
        plugin->deleteFromParent();
        return why.isNotEmpty() ? why : juce::String ("it couldn't be loaded");
    }

    if (auto* instance = external->getAudioPluginInstance(); instance != nullptr && ! state.isEmpty())
    {
        const auto hostState = vst3HostState (state, controller);
        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
        // The settings went to the running instance only; the flush writes them into the plug-in's
        // tree, where the Edit keeps them.
        external->flushPluginStateToValueTree();
    }

    if (disabled)
    {
        session.applyEdit ({}, [&] (SessionModel&) { plugin->setEnabled (false); });
    }
    return {};
}
