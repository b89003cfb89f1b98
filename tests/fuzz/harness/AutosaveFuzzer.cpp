// Any bytes as the running lock the last run left (its start time, then the
// autosave to offer): claiming reads it and names an absolute path or nothing,
// and writes this run's lock. The same text as an autosave's file name gives
// a project name to offer.

#include "ProgramFuzzing.h"

#include "session/Session.h"
#include "ui/main/Autosave.h"

#include <cstddef>
#include <cstdint>

using fuzzing::check;

// Writing an autosave is the Session's; no input here reaches it.
juce::String ProjectDocument::writeAutosaveCopy (const juce::File&)
{
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::File& folder = fuzzing::runFolder ("autosave");
    const auto lockFile = folder.getChildFile ("running.lock");
    // (No bytes leave no lock: JUCE deletes the file rather than write nothing.)
    check (lockFile.replaceWithData (data, size));
    const bool there = lockFile.existsAsFile();

    RunningLock lock (lockFile);
    check (lock.claim() == there && lock.existedAtStart() == there);
    const auto named = lock.autosaveOfLastRun();
    check (named == juce::File() || juce::File::isAbsolutePath (named.getFullPathName()));
    lock.noteAutosave (folder.getChildFile ("Mix.0123456789abcdef.autosave.tlv"));
    check (lockFile.existsAsFile());
    lock.release();
    check (! lockFile.existsAsFile());

    // A name as the folder's listing gives one: no separators.
    const auto name = fuzzing::textOf (data, std::min<std::size_t> (size, 4096)).removeCharacters ("/");
    if (name.isNotEmpty() && name != "." && name != ".." && ! name.startsWithChar ('~'))
    {
        const auto file = folder.getChildFile (name + ".autosave.tlv");
        const auto offered = Autosaves::projectNameOf (file);
        check (offered.endsWith (".tlv") && offered.length() <= file.getFileName().length());
    }
    return 0;
}
