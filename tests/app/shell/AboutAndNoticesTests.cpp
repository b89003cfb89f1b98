// The notices name exactly what the program is built from: every library the
// program links is named, every named library is linked (or compiled in,
// loaded at run time or embedded), and nothing of another build is named.
// The About window shows them as they are.

#include "app/shell/AboutWindow.h"
#include "app/shell/Notices.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
// How a linked shared library (by the start of its file name) is named in the notices.
struct LinkedLibrary
{
    const char* soname;
    // Has to equal an entry of Notices::componentNames() exactly, capitals included, because the
    // test looks it up as a whole string.
    const char* component;
};

// Each soname is matched as a prefix, so the version behind ".so" doesn't matter: "libz.so"
// accepts "libz.so.1". Keeping ".so" in the prefix stops "libvorbis.so" from also matching
// "libvorbisenc.so.2". Several sonames may lead to one component.
const std::vector<LinkedLibrary> knownLibraries {
    { "libz.so", "zlib" },
    { "libexpat.so", "Expat XML parser" },
    { "libpng16.so", "libpng" },
    { "libjpeg.so", "libjpeg-turbo (the Independent JPEG Group's libjpeg)" },
    { "libturbojpeg.so", "libjpeg-turbo (the Independent JPEG Group's libjpeg)" },   // the same project's TurboJPEG interface
    { "libFLAC.so", "FLAC" },
    { "libogg.so", "libogg" },
    { "libvorbis.so", "libvorbis" },
    { "libvorbisenc.so", "libvorbis" },
    { "libvorbisfile.so", "libvorbis" },
    { "libmpg123.so", "libmpg123" },
    { "libfreetype.so", "FreeType" },
    { "libfontconfig.so", "Fontconfig" },
    { "libasound.so", "ALSA library" },
    { "librubberband.so", "Rubber Band Library" },
    { "libsamplerate.so", "libsamplerate" },
    { "libsoxr.so", "The SoX Resampler library (libsoxr)" },
    { "libebur128.so", "libebur128" },
    { "libqrcodegencpp.so", "QR Code generator library" },
};

// Parts of the C and C++ runtime and of the system below the libraries above:
// they come with every Debian program and carry no notice of their own here.
const juce::StringArray systemLibraries { "linux-vdso", "libc.so", "libm.so", "libstdc++", "libgcc_s", "ld-linux",
                                          "libdl.so", "libpthread", "librt.so", "libbrotli", "libbz2",
                                          "libuuid", "libmd.so", "libbsd",
                                          "libgomp" };   // GCC's OpenMP runtime, which libsoxr threads with

// Named in the notices without being a linked library of the program.
const juce::StringArray notLinkedOnPurpose { "JUCE 7.0.5", "VST 3 SDK (inside JUCE)", "JACK Audio Connection Kit client library",
                                             "X11 client libraries", "Inter typeface", "Dancing Script typeface",
                                             "Noto Sans Mono typeface", "FFmpeg (separate programs, run when installed)",
                                             "MuseScore General SoundFont (instrument samples)",
                                             "FluidR3 GM SoundFont (instrument samples)", "AVL Drumkits (drum samples)" };

// Runs ldd on the built program and returns bare file names, one per non-empty output line. The
// result is empty when ldd can't be started, which the caller has to treat as a failure, not as a
// program without libraries.
juce::StringArray linkedLibraries()
{
    juce::ChildProcess ldd;
    if (! ldd.start (juce::StringArray { "ldd", TOLVA_DAW_BINARY }))
        return {};
    juce::StringArray names;
    for (auto& line : juce::StringArray::fromLines (ldd.readAllProcessOutput()))
        if (line.trim().isNotEmpty())
            names.add (juce::File::createFileWithoutCheckingPath (line.trim().upToFirstOccurrenceOf (" ", false, false)).getFileName());
    return names;
}
} // namespace

// Checks both directions: first from each linked library to its name in the notices, then from
// each name back to a linked library or an entry of notLinkedOnPurpose. A new dependency therefore
// needs an entry in one of the tables above as well as its notice.
TEST (Notices, NameEveryLibraryTheProgramLinksAndNoOtherLibrary)
{
    const auto named = Notices::componentNames();
    // With an empty list the second loop below would have nothing to check and would pass.
    ASSERT_FALSE (named.isEmpty());
    const auto linked = linkedLibraries();
    ASSERT_FALSE (linked.isEmpty()) << "ldd " << TOLVA_DAW_BINARY;

    // Components, not sonames: the three libvorbis libraries leave a single entry here.
    juce::StringArray accountedFor;
    for (auto& library : linked)
    {
        bool system = false;
        for (auto& s : systemLibraries)
            system = system || library.startsWith (s);
        if (system)
            continue;

        // No prefix in the table is the start of another, so at most one entry matches and the
        // loop needs no early exit.
        const LinkedLibrary* known = nullptr;
        for (auto& k : knownLibraries)
            if (library.startsWith (k.soname))
                known = &k;

        // Has to be an ASSERT: it leaves the test before the null pointer is dereferenced on the
        // next line.
        ASSERT_NE (known, nullptr) << library << " is linked but neither named in the notices nor a system library";
        EXPECT_TRUE (named.contains (known->component)) << library << " is linked, the notices do not name " << known->component;
        accountedFor.addIfNotAlreadyThere (known->component);
    }

    for (auto& name : named)
        EXPECT_TRUE (accountedFor.contains (name) || notLinkedOnPurpose.contains (name))
            << "the notices name " << name << ", which this program does not link";
}

TEST (Notices, NameNothingOfABuildThisIsNot)
{
    const auto text = Notices::text();
    // A lower bound only, so that a notices text that lost its long licence texts fails here.
    EXPECT_GT (text.length(), 50000);
    for (auto absent : { "Tracktion", "Signalsmith", "SoundTouch", "Allura", "JUCE 9" })
        EXPECT_FALSE (text.containsIgnoreCase (absent)) << "the notices mention " << absent;

    // The outside copyright files may mention other systems; our own part may not.
    const auto ownPart = text.upToFirstOccurrenceOf ("=====", false, false);
    for (auto absent : { "ASIO", "Windows", "CHOC" })
        EXPECT_FALSE (ownPart.containsIgnoreCase (absent)) << "the notices' own part mentions " << absent;
    EXPECT_TRUE (text.contains ("SIL Open Font License"));
    EXPECT_TRUE (text.contains ("GNU GENERAL PUBLIC LICENSE")) << "the full GPL text of JUCE's licence is included";
    // The raw text keeps CRLF line ends; the About window's test below expects the same first line
    // with a plain newline.
    EXPECT_TRUE (text.startsWith ("Tolva DAW\r\n"));
}

TEST (Resources, AreFoundByResourceNameOnly)
{
    // Starts at -1 so that a size written by the lookup can be told from one left untouched, which
    // matters most for the failed lookups below that must set 0.
    int size = -1;
    EXPECT_NE (BinaryData::getNamedResource ("ThirdPartyNotices_txt", size), nullptr);
    EXPECT_GT (size, 50000);

    // The key is the identifier form with an underscore; the source file's name with its dot is
    // not accepted, nor is an empty or unknown name.
    for (auto* name : { "ThirdPartyNotices.txt", "", "NoSuchThing_png" })
    {
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0);
    }
    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Resources, EveryNameAndSourceFileNameMatchIndexForIndex)
{
    // Adding or removing an embedded resource means changing this count.
    ASSERT_EQ (BinaryData::namedResourceListSize, 7);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (BinaryData::namedResourceList[i], size), nullptr);
        EXPECT_GT (size, 0);
    }
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("InterSemiBold_otf"), "Inter-SemiBold.otf");

    // Decoding the logo and loading the font show that the embedded bytes are usable, which a
    // non-null pointer and a size don't.
    const auto logo = juce::ImageFileFormat::loadFrom (BinaryData::TolvaLogo_png, (size_t) BinaryData::TolvaLogo_pngSize);
    EXPECT_TRUE (logo.isValid());
    EXPECT_TRUE (juce::Typeface::createSystemTypefaceFor (BinaryData::InterMedium_otf, (size_t) BinaryData::InterMedium_otfSize) != nullptr);
}

TEST (AboutComponent, ShowsTheNoticesFromTheTopWithoutCarriageReturns)
{
    AboutComponent about;
    const auto shown = about.getNoticesBox().getText();
    EXPECT_TRUE (shown.startsWith ("Tolva DAW\n"));
    EXPECT_FALSE (shown.containsChar ('\r'));
    // A caret at the end would leave a long text scrolled to its bottom.
    EXPECT_EQ (about.getNoticesBox().getCaretPosition(), 0);
    EXPECT_TRUE (about.getNoticesBox().isReadOnly());
}

TEST (AboutComponent, KeepsItsHeaderAtTheSmallestSize)
{
    AboutComponent about;
    // The layout runs inside setSize, so the bounds can be read straight away. The box starts at
    // 16 + 196 + 30 = 242, and the button ends at 620 - 16 = 604.
    about.setSize (620, 480);
    EXPECT_EQ (about.getHeaderArea().getHeight(), 196);
    const auto box = about.getNoticesBox().getBounds();
    const auto button = about.getLicencesButton().getBounds();
    EXPECT_EQ (box.getY(), 16 + 196 + 30);
    EXPECT_EQ (box.getBottom() + 10, button.getY());
    EXPECT_EQ (button.getHeight(), 32);
    EXPECT_EQ (button.getRight(), 620 - 16);
}

TEST (AboutComponent, TheLicencesButtonFollowsTheFolder)
{
    AboutComponent about;
    // Compares with the folder's real state, so the test holds whether or not the licences are
    // installed on this machine.
    EXPECT_EQ (about.getLicencesButton().isEnabled(), AboutComponent::licenceFolder().isDirectory());
    EXPECT_TRUE (AboutComponent::versionLine().startsWith (juce::String ("Version ") + TOLVA_VERSION + "   "));
}

TEST (AboutWindow, ClosingDeletesNothingAtOnceAndRunsTheCallbackLater)
{
    bool closed = false;
    auto window = std::make_unique<AboutWindow> ([&] { closed = true; });
    EXPECT_EQ (window->getName(), "About Tolva DAW");
    // The callback may destroy the window in real use, so it must not run while closeButtonPressed
    // is still on the stack. Here it only sets a flag, and the window outlives the message loop.
    window->closeButtonPressed();
    EXPECT_FALSE (closed);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (closed);
}
