#include "selftest/feature/CheckPictures.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/feature/TestAudioFiles.h"

#include <cstdlib>
#include <string>

namespace FeatureTests
{
juce::File pictureFile (const juce::String& name)
{
    // mkdtemp makes the folder under a name no one else holds, readable by
    // this user alone, in one step: nothing can be put in its place first.
    static const juce::File folder = []
    {
        auto pattern = temporaryFolder().getChildFile ("tolva-pictures-XXXXXX").getFullPathName().toStdString();
        return ::mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String (pattern)) : juce::File();
    }();
    return folder == juce::File() ? juce::File() : folder.getChildFile (name);
}

bool writeComponentPicture (juce::Component& component, const juce::String& name, const juce::String& label)
{
    const auto file = pictureFile (name);
    bool written = false;
    if (file != juce::File())
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (file, 16384);
        // A picture of the same name written earlier in the run is replaced, not appended to.
        written = out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                  && juce::PNGImageFormat().writeImageToStream (image, out);
    }
    SelfTest::printLine (label + " picture: " + (written ? file.getFullPathName() : juce::String ("not written")));
    return written;
}
} // namespace FeatureTests
