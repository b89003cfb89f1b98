// The pad sampler's sound library: the folders it is read from (the settings'
// main folder and added folders, the built-in sound kit) and the filling of a
// bank from one of them.

#include "builtin/instruments/pads/PadBankFill.h"
#include "builtin/instruments/pads/TolvaPadsPlugin.h"

#include "settings/Settings.h"

#include <algorithm>

namespace builtin::pads
{

SoundKind kindOfKey (const juce::String& key)
{
    const auto k = key.toLowerCase();
    if (k.contains ("808"))                         return SoundKind::eightOhEight;
    if (k.contains ("kick") || k.contains ("bd"))   return SoundKind::kick;
    if (k.contains ("snare") || k.contains ("snr")) return SoundKind::snare;
    if (k.contains ("clap"))                        return SoundKind::clap;
    if (k.contains ("hat") || k.contains ("hh"))    return k.contains ("open") ? SoundKind::openHat : SoundKind::closedHat;
    return SoundKind::none;
}

const std::array<BankPosition, 16>& bankLayout()
{
    using K = SoundKind;
    static const std::array<BankPosition, 16> layout { {
        { K::kick, 0, 0, false },       { K::kick, 1, 0, false },       { K::snare, 0, 0, false },      { K::clap, 0, 0, false },
        { K::closedHat, 0, 1, false },  { K::closedHat, 1, 1, false },  { K::openHat, 0, 1, false },    { K::snare, 1, 0, false },
        { K::eightOhEight, 0, 2, true },{ K::eightOhEight, 1, 2, true },{ K::eightOhEight, 2, 2, true },{ K::clap, 1, 0, false },
        { K::closedHat, 2, 1, false },  { K::openHat, 1, 1, false },    { K::kick, 2, 0, false },       { K::snare, 2, 0, false },
    } };
    return layout;
}

std::array<juce::File, 16> chooseBankSounds (const juce::File& folder)
{
    std::array<juce::File, 16> chosen;
    if (! folder.isDirectory())
        return chosen;

    auto files = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    std::array<juce::Array<juce::File>, 7> lists;

    for (const auto& f : files)
    {
        if (! TolvaPadsPlugin::isSoundFile (f))
            continue;
        const auto key = f.getParentDirectory().getRelativePathFrom (folder) + "/" + f.getFileNameWithoutExtension();
        if (const auto kind = kindOfKey (key); kind != SoundKind::none)
            lists[(size_t) kind].add (f);
    }

    for (size_t i = 0; i < 16; ++i)
    {
        const auto& pos = bankLayout()[i];
        const auto& list = lists[(size_t) pos.kind];
        if (pos.nth < list.size())
            chosen[i] = list[pos.nth];
    }

    return chosen;
}

} // namespace builtin::pads

using namespace builtin::pads;

juce::File TolvaPadsPlugin::getLibraryFolder()
{
    if (const auto chosen = settings::getString ("sampler.library", {}).trim();
        chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen) && juce::File (chosen).isDirectory())
        return juce::File (chosen);

    if (const auto kit = getBuiltInKitFolder(); kit.isDirectory())
        return kit;

    return getFixedKitFolder();
}

juce::Array<juce::File> TolvaPadsPlugin::getLibraryFolders()
{
    juce::Array<juce::File> folders;

    auto add = [&] (const juce::File& f)
    {
        if (! f.isDirectory())
            return;
        for (const auto& known : folders)
            if (known.getFullPathName().equalsIgnoreCase (f.getFullPathName()))
                return;
        folders.add (f);
    };

    add (getLibraryFolder());
    add (getBuiltInKitFolder());

    for (auto line : juce::StringArray::fromLines (settings::getString ("sampler.folders", {})))
        if (line = line.trim(); line.isNotEmpty() && juce::File::isAbsolutePath (line))
            add (juce::File (line));

    return folders;
}

int TolvaPadsPlugin::fillBank (int bank, const juce::File& folder)
{
    if (! folder.isDirectory() || bank < 0 || bank > 3)
        return 0;

    const auto chosen = chooseBankSounds (folder);
    int filled = 0;

    for (int i = 0; i < padsPerBank; ++i)
    {
        if (chosen[(size_t) i] == juce::File())
            continue;

        const int pad = bank * padsPerBank + i;
        const auto& pos = bankLayout()[(size_t) i];
        clearPad (pad);
        getPadState (pad, true).setProperty ("file", referenceForKit (chosen[(size_t) i]), nullptr);
        loadPad (pad);
        ++changeCount;
        setPadValue (pad, padChoke, (float) pos.choke);
        setPadValue (pad, padCutItself, pos.cutItself ? 1.0f : 0.0f);
        ++filled;
    }

    if (filled > 0 && bank == 0)
    {
        state.setProperty ("kitName", normaliseKitName (folder), nullptr);
        ++changeCount;
    }

    return filled;
}
