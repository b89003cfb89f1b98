// The pad sampler's kits: the kit tree and file (root TOLVA_SAMPLER_KIT with
// one PADS child, the same PADS the plug-in's state keeps), the sound
// references ("tolvakit:" + a path relative to the built-in sound kit folder,
// else a full path) and the folders they are found in.

#include "builtin/instruments/pads/TolvaPadsPlugin.h"

#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"
#include "settings/Settings.h"

namespace
{
// The kit's name is the property "name" in a kit tree but "kitName" in the plug-in's state;
// applyKit and restoreExtras translate between the two.
const juce::Identifier kitType ("TOLVA_SAMPLER_KIT"), padsId ("PADS"), nameId ("name"), kitNameId ("kitName");
const juce::String referencePrefix ("tolvakit:");

// Kit files are small: 64 pads of a few attributes each.
constexpr std::size_t mostKitBytes = 4 * 1024 * 1024;

juce::File programFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

// The last resort of kitFileForReference when no kit folder is found; nothing checks that this
// folder exists.
juce::File kitFolderBesideProgram()
{
    return programFolder().getChildFile ("Instruments").getChildFile ("Sampler").getChildFile ("Tolva KIT");
}
} // namespace

juce::File& TolvaPadsPlugin::kitFolderOverride()
{
    static juce::File folder;
    return folder;
}

// The override wins, then the environment variable, then the search. A variable that is set but
// doesn't name an existing folder by its full path gives an empty File; the search isn't tried
// then.
juce::File TolvaPadsPlugin::getBuiltInKitFolder()
{
    if (kitFolderOverride() != juce::File())
        return kitFolderOverride();

    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("TOLVA_SAMPLER_DIR", {}); dir.isNotEmpty())
        return juce::File::isAbsolutePath (dir) && juce::File (dir).isDirectory() ? juce::File (dir) : juce::File();

    // The search walks up to eight folders; a library that moves is found again
    // within ten seconds, and repeated asks (every pad of a kit) cost nothing.
    static juce::File found;
    static juce::uint32 searchedAt = 0;
    static bool searched = false;
    const auto now = juce::Time::getMillisecondCounter();

    // A search that found nothing is remembered as well. The unsigned difference stays right when
    // the counter wraps: searched at 4294967000 and asked at 200 makes 496 ms.
    if (searched && now - searchedAt < 10000)
        return found;

    found = juce::File();
    auto folder = programFolder();
    for (int i = 0; i < 8 && folder.isDirectory(); ++i)
    {
        const auto candidate = folder.getChildFile ("Instruments").getChildFile ("Sampler").getChildFile ("Tolva KIT");
        if (candidate.isDirectory())
        {
            found = candidate;
            break;
        }
        // The root is its own parent, so the walk ends there.
        if (folder.getParentDirectory() == folder)
            break;
        folder = folder.getParentDirectory();
    }

    searched = true;
    searchedAt = now;
    return found;
}

juce::File TolvaPadsPlugin::getFixedKitFolder()
{
    // The fixed sound library on Linux is the user's music folder (XDG_MUSIC_DIR
    // of user-dirs.dirs, else ~/Music).
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    for (const char* name : { "Tolva KIT", "MY KIT" })
        if (const auto f = music.getChildFile (name); f.isDirectory())
            return f;
    return {};
}

juce::File TolvaPadsPlugin::getUserKitFolder()
{
    const auto projects = settings::folders::remembered (
        "projects", juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Tolva DAW Projects"));
    return settings::folders::remembered ("presets", projects.getChildFile ("Presets")).getChildFile ("Sampler kits");
}

juce::String TolvaPadsPlugin::normaliseKitName (const juce::File& folder)
{
    const auto name = folder.getFileName();
    return name.equalsIgnoreCase ("MY KIT") || name.equalsIgnoreCase ("Tolva KIT") ? juce::String ("Tolva KIT") : name;
}

// A file below a kit folder is stored relative to it, for example "tolvakit:Kicks/a.wav", so the
// reference survives a move of the folder. Slashes are always forward, whatever the platform uses.
juce::String TolvaPadsPlugin::referenceForKit (const juce::File& file)
{
    if (file == juce::File())
        return {};

    for (const auto& folder : { getBuiltInKitFolder(), getFixedKitFolder() })
        if (folder != juce::File() && file.isAChildOf (folder))
            return referencePrefix + file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

    return file.getFullPathName();
}

// An existing file in either folder wins. If there is none, the first candidate is returned, so
// the caller still gets a path that names the missing sound. Text without the prefix must be a
// full path; empty or relative text gives an empty File.
juce::File TolvaPadsPlugin::kitFileForReference (const juce::String& text)
{
    if (text.startsWith (referencePrefix))
    {
        const auto rest = text.substring (referencePrefix.length());
        juce::File first;

        for (const auto& folder : { getBuiltInKitFolder(), getFixedKitFolder() })
        {
            if (folder == juce::File())
                continue;
            const auto candidate = folder.getChildFile (rest);
            if (candidate.existsAsFile())
                return candidate;
            if (first == juce::File())
                first = candidate;
        }

        return first != juce::File() ? first : kitFolderBesideProgram().getChildFile (rest);
    }

    return text.isNotEmpty() && juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

//==============================================================================
juce::ValueTree TolvaPadsPlugin::createKitTree() const
{
    juce::ValueTree kit (kitType);
    kit.setProperty (nameId, getKitName(), nullptr);
    const auto pads = state.getChildWithName (padsId);
    // A ValueTree node has one parent, so the kit takes a copy and the state keeps its own PADS.
    kit.appendChild (pads.isValid() ? pads.createCopy() : juce::ValueTree (padsId), nullptr);
    return kit;
}

juce::String TolvaPadsPlugin::saveKitFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    const auto xml = platform::SafeXml::toXml (createKitTree());

    if (xml == nullptr || ! platform::SafeFileWriter::writeXml (file, *xml))
        return "Couldn't write " + file.getFullPathName();

    return {};
}

// Returns an error text, or an empty string on success. Both checks come before applyKit, so a
// file that can't be read or is of another type leaves the current kit as it was.
juce::String TolvaPadsPlugin::loadKitFile (const juce::File& file)
{
    const auto read = platform::SafeXml::parseTreeFromFile (file, platform::SafeXml::Limits().withMaxBytes (mostKitBytes));

    if (! read.tree.isValid() || ! read.tree.hasType (kitType))
        return file.getFileName() + " isn't an Tolva Sampler kit";

    auto kit = read.tree;
    if (! kit.hasProperty (nameId))
        kit.setProperty (nameId, file.getFileNameWithoutExtension(), nullptr);

    applyKit (kit);
    return {};
}

// Replaces the pads as a whole: the old PADS child goes first, so the state never holds two, and a
// kit without PADS leaves none. All pads are then refreshed, including those the kit doesn't
// mention.
void TolvaPadsPlugin::applyKit (const juce::ValueTree& kit)
{
    if (auto old = state.getChildWithName (padsId); old.isValid())
        state.removeChild (old, nullptr);

    if (const auto pads = kit.getChildWithName (padsId); pads.isValid())
        state.appendChild (pads.createCopy(), nullptr);

    state.setProperty (kitNameId, kit.hasProperty (nameId) ? kit[nameId].toString() : juce::String ("Kit"), nullptr);

    for (int p = 0; p < numPads; ++p)
    {
        updatePadSettings (p);
        loadPad (p);
    }

    ++changeCount;
}

// A state with neither pads nor a kit name changes nothing; one with just a name clears the pads.
// The copy is made before applyKit removes the old PADS, so v may even be the plug-in's own state.
void TolvaPadsPlugin::restoreExtras (const juce::ValueTree& v)
{
    const auto pads = v.getChildWithName (padsId);

    if (! pads.isValid() && ! v.hasProperty (kitNameId))
        return;

    juce::ValueTree kit (kitType);
    kit.setProperty (nameId, v.hasProperty (kitNameId) ? v[kitNameId].toString() : juce::String ("Kit"), nullptr);
    if (pads.isValid())
        kit.appendChild (pads.createCopy(), nullptr);
    applyKit (kit);
}
