/*
 * Turns settings texts into parameter values and back, and builds the list of factory and user
 * presets. Loading goes through applyPresetValues, which first gathers a complete set of values
 * (defaults, then the text's, then perhaps a decay worked out from the room), then writes them to
 * the processor and last records the baseline. Saving runs the other way: settingsText reads the
 * parameters, writePresetFile stores the text in an XML attribute and then applies it again, so
 * that the baseline matches the file. The baseline lives in the processor, and isPresetModified
 * compares the parameters with it.
 */
#include "plugins/halvex/HalvexPresets.h"

#include "plugins/common/KitText.h"

#include "plugins/halvex/HalvexProcessor.h"
#include "platform/SafeXml.h"

#include <cmath>
#include <map>
#include <string>

namespace halvex
{
namespace
{
// A preset file is a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t maxPresetFileBytes = 256 * 1024;

// These stay as the user has them when a preset loads. settingsText leaves them out, and
// applyPresetValues gives them neither a default nor a value from the text. They are therefore not
// in the baseline either, so turning the mix does not make a preset count as modified.
bool neverTouchedByPresets (const juce::String& id) { return id == "mix" || id == "output" || id == "bypass"; }

// The parameters whose value may be written as a name ("walls=Tile") as well as a number.
bool isChoice (const juce::String& id) { return id == "mode" || id == "walls" || id == "floor" || id == "ceiling"; }

// Null for an ID the processor does not have. Callers test for it, because IDs also come from
// preset files.
juce::RangedAudioParameter* parameterFor (HalvexProcessor& p, const juce::String& id)
{
    return p.getTree().getParameter (id);
}

// getValue() is the host's 0 .. 1 value; the preset texts and the baseline hold values in the
// parameter's own unit, such as seconds or Hz.
float plainValueOf (juce::RangedAudioParameter& param) { return param.convertFrom0to1 (param.getValue()); }

/** The text split at every ';' that is not inside double quotes. */
juce::StringArray splitPieces (const juce::String& text)
{
    // The quotes stay in the pieces, and a quote that is never closed runs to the end of the text.
    // "a=1; b=2" gives "a=1" and " b=2"; the caller trims the space.
    juce::StringArray pieces;
    juce::String current;
    bool quoted = false;
    for (auto t = text.getCharPointer(); ! t.isEmpty(); ++t)
    {
        const auto c = *t;
        if (c == '"')
            quoted = ! quoted;
        if (c == ';' && ! quoted)
        {
            pieces.add (current);
            current.clear();
        }
        else
            current += juce::String::charToString (c);
    }
    // The last piece has no ';' behind it. A text that ends in ';' leaves an empty piece here,
    // which applyPresetValues skips.
    pieces.add (current);
    return pieces;
}

/** The plain value a piece's value text gives a parameter. */
float valueFromPiece (juce::RangedAudioParameter& param, const juce::String& id, const juce::String& valueText)
{
    // Choices come in two spellings: the factory texts use names ("mode=Hall"), while settingsText
    // writes the index ("mode=1.0000"). A text made up of digits, dots and minus signs is an index
    // and goes to the number reading below.
    if (isChoice (id) && ! valueText.containsOnly ("0123456789.-"))
    {
        // The first choice in list order that equals the text or begins with it is taken, ignoring
        // case: for the mode, "cham" gives Chamber, index 3. The order of the choices therefore
        // matters where one name begins another.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
            for (int i = 0; i < choice->choices.size(); ++i)
                if (choice->choices[i].equalsIgnoreCase (valueText) || choice->choices[i].startsWithIgnoreCase (valueText))
                    return (float) i;
        // A name that fits no choice gives the first one, index 0, rather than rejecting the
        // preset.
        return 0.0f;
    }
    // The number at the start of the text; 0 when there is none (nor NaN, nor
    // an overflow on a long exponent: a preset file may hold anything).
    return (float) tolva::leadingNumber (valueText);
}
} // namespace

// The position in this list is the host's program number, so inserting or moving an entry changes
// which preset a stored number means. Names must stay unique, since presetCategory and
// HalvexProcessor::getCurrentProgram find an entry by its name alone.
const std::vector<PresetEntry>& factoryPresets()
{
    // Built once, on the first call, and kept until the program ends, so references to it stay
    // valid. A text names just what differs from the defaults: "Bedroom" says nothing of the
    // width, which becomes 100. It names no decay either, so loading derives one from its 3.6 x
    // 4.4 x 2.6 m room. The plates have no such room and must state their decay.
    static const std::vector<PresetEntry> presets {
        { "Dialogue", "Bedroom", "mode=Room; roomW=3.6; roomL=4.4; roomH=2.6; walls=Plasterboard; floor=Carpet; ceiling=Plaster; srcX=45; srcY=70; lisX=55; lisY=35; predelay=0; early=80; late=60; diffusion=55; lowcut=150; highcut=9000", {} },
        { "Dialogue", "Living room", "mode=Room; roomW=5; roomL=6.5; roomH=2.7; walls=Plaster; floor=Wood; ceiling=Plaster; srcY=72; lisY=35; predelay=0; early=75; late=70; diffusion=55; lowcut=140; highcut=9000", {} },
        { "Dialogue", "Kitchen", "mode=Room; roomW=3.4; roomL=4.6; roomH=2.6; walls=Tile; floor=Tile; ceiling=Plaster; srcY=70; lisY=40; predelay=0; early=85; late=75; diffusion=45; lowcut=170; highcut=10000", {} },
        { "Dialogue", "Bathroom", "mode=Room; roomW=2.4; roomL=3; roomH=2.5; walls=Tile; floor=Tile; ceiling=Plaster; srcX=40; srcY=68; lisX=60; lisY=38; predelay=0; early=90; late=80; diffusion=40; lowcut=200; highcut=11000", {} },
        { "Dialogue", "Small office", "mode=Room; roomW=3.8; roomL=4.8; roomH=2.8; walls=Plasterboard; floor=Carpet; ceiling=Acoustic panels; srcY=70; lisY=35; predelay=0; early=70; late=55; diffusion=55; lowcut=150; highcut=9000", {} },
        { "Dialogue", "Open-plan office", "mode=Room; roomW=14; roomL=20; roomH=3; walls=Plasterboard; floor=Carpet; ceiling=Acoustic panels; srcY=60; lisY=45; predelay=2; early=65; late=60; diffusion=60; lowcut=150; highcut=8500", {} },
        { "Dialogue", "Corridor", "mode=Room; roomW=2.2; roomL=18; roomH=2.8; walls=Plaster; floor=Tile; ceiling=Plaster; srcX=50; srcY=75; lisX=50; lisY=45; predelay=0; early=85; late=75; diffusion=45; lowcut=160; highcut=9500", {} },
        { "Dialogue", "Stairwell", "mode=Chamber; roomW=3.2; roomL=5.5; roomH=14; walls=Concrete; floor=Concrete; ceiling=Concrete; srcY=60; lisY=40; predelay=0; early=85; late=90; diffusion=50; lowcut=140; highcut=9000", {} },
        { "Dialogue", "Car interior", "mode=Room; roomW=1.5; roomL=2.3; roomH=1.2; walls=Glass; floor=Upholstery; ceiling=Upholstery; srcX=30; srcY=70; lisX=70; lisY=65; predelay=0; early=100; late=35; diffusion=40; lowcut=180; highcut=8000", {} },
        { "Dialogue", "Elevator", "mode=Room; roomW=1.6; roomL=1.7; roomH=2.3; walls=Metal; floor=Tile; ceiling=Metal; srcX=40; srcY=65; lisX=60; lisY=40; predelay=0; early=95; late=60; diffusion=35; lowcut=220; highcut=9500", {} },
        { "Dialogue", "Classroom", "mode=Room; roomW=7; roomL=9; roomH=3.2; walls=Plaster; floor=Tile; ceiling=Acoustic panels; srcY=85; lisY=40; predelay=3; early=70; late=70; diffusion=55; lowcut=140; highcut=9000", {} },
        { "Dialogue", "Hospital room", "mode=Room; roomW=4; roomL=5.2; roomH=2.8; walls=Plaster; floor=Tile; ceiling=Acoustic panels; srcY=70; lisY=35; predelay=0; early=75; late=60; diffusion=50; lowcut=160; highcut=9500", {} },
        { "Dialogue", "Restaurant", "mode=Room; roomW=10; roomL=14; roomH=3.5; walls=Brick; floor=Wood; ceiling=Plasterboard; srcY=60; lisY=40; predelay=4; early=65; late=70; diffusion=65; lowcut=140; highcut=8500", {} },
        { "Dialogue", "Concrete cell", "mode=Room; roomW=3; roomL=4; roomH=2.8; walls=Concrete; floor=Concrete; ceiling=Concrete; srcY=68; lisY=38; predelay=0; early=90; late=85; diffusion=40; lowcut=160; highcut=9500", {} },
        { "Dialogue", "Garage", "mode=Room; roomW=6; roomL=7; roomH=3; walls=Concrete; floor=Concrete; ceiling=Plasterboard; srcY=65; lisY=40; predelay=1; early=80; late=80; diffusion=50; lowcut=140; highcut=9000", {} },
        { "Dialogue", "Small church", "mode=Hall; roomW=10; roomL=22; roomH=9; walls=Plaster; floor=Tile; ceiling=Wood; srcY=85; lisY=40; predelay=8; early=65; late=90; diffusion=65; lowcut=120; highcut=8000", {} },
        { "Dialogue", "Courtroom", "mode=Room; roomW=12; roomL=16; roomH=5; walls=Wood; floor=Wood; ceiling=Plaster; srcY=70; lisY=40; predelay=4; early=65; late=75; diffusion=60; lowcut=130; highcut=8500", {} },
        { "FX & ambience", "Warehouse", "mode=Hall; roomW=30; roomL=50; roomH=10; walls=Metal; floor=Concrete; ceiling=Metal; srcY=70; lisY=35; predelay=12; early=70; late=95; diffusion=60; lowcut=100; highcut=8000", {} },
        { "FX & ambience", "Parking garage", "mode=Hall; roomW=40; roomL=60; roomH=2.8; walls=Concrete; floor=Concrete; ceiling=Concrete; srcY=60; lisY=40; predelay=4; early=80; late=90; diffusion=45; lowcut=120; highcut=9000", {} },
        { "FX & ambience", "Tunnel", "mode=Hall; roomW=8; roomL=120; roomH=6; walls=Concrete; floor=Concrete; ceiling=Concrete; srcX=45; srcY=55; lisX=55; lisY=45; predelay=2; early=85; late=95; diffusion=45; lowcut=100; highcut=8000", {} },
        { "FX & ambience", "Cave", "mode=Chamber; roomW=16; roomL=30; roomH=10; walls=Brick; floor=Earth / grass; ceiling=Brick; srcY=70; lisY=35; predelay=10; early=75; late=95; diffusion=85; lowcut=90; highcut=7000", {} },
        { "FX & ambience", "Cathedral", "mode=Hall; roomW=30; roomL=80; roomH=30; walls=Plaster; floor=Tile; ceiling=Plaster; srcY=85; lisY=40; predelay=25; early=55; late=100; diffusion=70; lowcut=80; highcut=7500", {} },
        { "FX & ambience", "Gymnasium", "mode=Hall; roomW=25; roomL=35; roomH=9; walls=Concrete; floor=Wood; ceiling=Metal; srcY=65; lisY=40; predelay=10; early=70; late=95; diffusion=55; lowcut=110; highcut=8500", {} },
        { "FX & ambience", "Swimming pool", "mode=Hall; roomW=20; roomL=40; roomH=8; walls=Tile; floor=Tile; ceiling=Plaster; srcY=60; lisY=40; predelay=8; early=75; late=95; diffusion=55; lowcut=110; highcut=9000", {} },
        { "FX & ambience", "Metal tank", "mode=Chamber; roomW=6; roomL=6; roomH=20; walls=Metal; floor=Metal; ceiling=Metal; srcY=60; lisY=40; predelay=2; early=85; late=100; diffusion=40; lowcut=90; highcut=9000", {} },
        { "FX & ambience", "Stadium", "mode=Outdoor; roomW=80; roomL=120; roomH=40; walls=Concrete; floor=Earth / grass; ceiling=Open air; srcY=55; lisY=40; predelay=20; early=80; late=55; diffusion=60; lowcut=120; highcut=7500", {} },
        { "FX & ambience", "Courtyard", "mode=Outdoor; roomW=20; roomL=25; roomH=12; walls=Brick; floor=Tile; ceiling=Open air; srcY=65; lisY=40; predelay=6; early=85; late=45; diffusion=50; lowcut=130; highcut=9000", {} },
        { "FX & ambience", "City street", "mode=Outdoor; roomW=16; roomL=120; roomH=20; walls=Brick; floor=Concrete; ceiling=Open air; srcY=52; lisY=48; predelay=4; early=85; late=40; diffusion=55; lowcut=130; highcut=8500", {} },
        { "FX & ambience", "Open field", "mode=Outdoor; roomW=80; roomL=120; roomH=40; walls=Open air; floor=Earth / grass; ceiling=Open air; srcY=55; lisY=45; predelay=0; early=90; late=10; diffusion=30; lowcut=150; highcut=8000; decay=0.4; lowdecay=1; highdecay=0.5", {} },
        { "FX & ambience", "Forest", "mode=Outdoor; roomW=60; roomL=80; roomH=25; walls=Upholstery; floor=Earth / grass; ceiling=Open air; srcY=60; lisY=40; predelay=6; early=70; late=30; diffusion=95; lowcut=150; highcut=6500; decay=1.2; lowdecay=0.8; highdecay=0.45", {} },
        { "FX & ambience", "Canyon", "mode=Outdoor; roomW=60; roomL=120; roomH=50; walls=Brick; floor=Earth / grass; ceiling=Open air; srcY=50; lisY=45; predelay=40; early=95; late=40; diffusion=40; lowcut=120; highcut=7000; decay=3; lowdecay=1.1; highdecay=0.5", {} },
        { "Music", "Concert hall", "mode=Hall; roomW=26; roomL=42; roomH=17; walls=Wood; floor=Audience / seats; ceiling=Plaster; srcY=88; lisY=45; predelay=24; early=60; late=100; diffusion=70; lowcut=90; highcut=8500; decay=2.2; lowdecay=1.25; highdecay=0.6", {} },
        { "Music", "Small hall", "mode=Hall; roomW=16; roomL=24; roomH=9; walls=Wood; floor=Wood; ceiling=Plaster; srcY=85; lisY=40; predelay=14; early=65; late=95; diffusion=65; lowcut=100; highcut=8500; decay=1.6; lowdecay=1.15; highdecay=0.65", {} },
        { "Music", "Opera house", "mode=Hall; roomW=28; roomL=36; roomH=20; walls=Wood; floor=Audience / seats; ceiling=Plaster; srcY=90; lisY=40; predelay=20; early=60; late=95; diffusion=75; lowcut=90; highcut=8000; decay=1.5; lowdecay=1.2; highdecay=0.6", {} },
        { "Music", "Church organ", "mode=Hall; roomW=24; roomL=60; roomH=24; walls=Plaster; floor=Tile; ceiling=Plaster; srcY=90; lisY=35; predelay=30; early=55; late=100; diffusion=75; lowcut=60; highcut=8000; decay=5.5; lowdecay=1.3; highdecay=0.55", {} },
        { "Music", "Vocal plate", "mode=Plate; size=60; predelay=40; late=100; diffusion=70; modulation=30; lowcut=180; highcut=10000; decay=1.6; lowdecay=0.8; highdecay=0.85", {} },
        { "Music", "Bright plate", "mode=Plate; size=55; predelay=15; late=100; diffusion=75; modulation=25; lowcut=250; highcut=14000; decay=1.2; lowdecay=0.7; highdecay=1.0", {} },
        { "Music", "Dark plate", "mode=Plate; size=75; predelay=20; late=100; diffusion=70; modulation=35; lowcut=120; highcut=5000; decay=2.4; lowdecay=1.0; highdecay=0.5", {} },
        { "Music", "Drum room", "mode=Room; roomW=7; roomL=9; roomH=4; walls=Wood; floor=Wood; ceiling=Plasterboard; srcY=60; lisY=35; predelay=0; early=90; late=70; diffusion=55; lowcut=80; highcut=11000", {} },
        { "Music", "Live room", "mode=Room; roomW=9; roomL=12; roomH=5; walls=Wood; floor=Wood; ceiling=Acoustic panels; srcY=60; lisY=35; predelay=3; early=75; late=80; diffusion=60; lowcut=90; highcut=10000", {} },
        { "Music", "Vocal booth", "mode=Room; roomW=2; roomL=2.4; roomH=2.4; walls=Acoustic panels; floor=Carpet; ceiling=Acoustic panels; srcY=60; lisY=40; predelay=0; early=60; late=30; diffusion=50; lowcut=150; highcut=10000", {} },
        { "Music", "Echo chamber", "mode=Chamber; roomW=8; roomL=12; roomH=5; walls=Tile; floor=Concrete; ceiling=Plaster; srcY=70; lisY=30; predelay=12; early=65; late=100; diffusion=70; lowcut=130; highcut=9000; decay=2.2; lowdecay=1.0; highdecay=0.7", {} },
        { "Music", "Jazz club", "mode=Room; roomW=10; roomL=15; roomH=3.5; walls=Brick; floor=Wood; ceiling=Plasterboard; srcY=85; lisY=40; predelay=5; early=70; late=75; diffusion=65; lowcut=110; highcut=8500", {} },
        { "Music", "Strings hall", "mode=Hall; roomW=30; roomL=48; roomH=18; walls=Plaster; floor=Wood; ceiling=Plaster; srcY=88; lisY=40; predelay=28; early=50; late=100; diffusion=75; modulation=35; lowcut=70; highcut=8000; decay=2.8; lowdecay=1.2; highdecay=0.6", {} },
        { "Music", "Scoring stage", "mode=Hall; roomW=24; roomL=34; roomH=12; walls=Wood; floor=Wood; ceiling=Acoustic panels; srcY=80; lisY=35; predelay=18; early=60; late=95; diffusion=70; lowcut=80; highcut=9000; decay=1.9; lowdecay=1.15; highdecay=0.65", {} },
        { "Creative", "Infinite", "mode=Hall; roomW=30; roomL=50; roomH=20; walls=Plaster; floor=Tile; ceiling=Plaster; predelay=30; early=30; late=100; diffusion=80; modulation=60; lowcut=150; highcut=7000; decay=20; lowdecay=1.0; highdecay=0.8", {} },
        { "Creative", "Huge dark space", "mode=Hall; roomW=80; roomL=120; roomH=50; walls=Concrete; floor=Concrete; ceiling=Concrete; predelay=60; early=40; late=100; diffusion=90; modulation=55; lowcut=60; highcut=4000; decay=14; lowdecay=1.4; highdecay=0.3", {} },
        { "Creative", "Glass cathedral", "mode=Hall; roomW=30; roomL=70; roomH=35; walls=Glass; floor=Glass; ceiling=Glass; predelay=35; early=60; late=100; diffusion=60; modulation=40; lowcut=200; highcut=16000; decay=8; lowdecay=0.6; highdecay=1.2", {} },
        { "Creative", "Small metal box", "mode=Chamber; roomW=1.5; roomL=2; roomH=1.5; walls=Metal; floor=Metal; ceiling=Metal; predelay=0; early=90; late=100; diffusion=20; modulation=10; lowcut=200; highcut=12000; decay=3; lowdecay=0.8; highdecay=1.0", {} },
        { "Creative", "Ice cave", "mode=Chamber; roomW=20; roomL=40; roomH=15; walls=Glass; floor=Tile; ceiling=Glass; predelay=20; early=70; late=100; diffusion=85; modulation=70; lowcut=250; highcut=14000; decay=6; lowdecay=0.7; highdecay=1.1", {} },
        { "Creative", "Ambient wash", "mode=Plate; size=100; predelay=80; late=100; diffusion=90; modulation=85; lowcut=200; highcut=7000; decay=11; lowdecay=1.1; highdecay=0.6; eqMidF=900; eqMidG=-3", {} },
        { "Creative", "Underwater", "mode=Chamber; roomW=12; roomL=18; roomH=6; walls=Tile; floor=Tile; ceiling=Tile; predelay=10; early=50; late=100; diffusion=95; modulation=90; lowcut=60; highcut=900; decay=4; lowdecay=1.2; highdecay=0.3", {} },
        { "Creative", "Distant memory", "mode=Hall; roomW=40; roomL=60; roomH=20; walls=Plaster; floor=Wood; ceiling=Plaster; srcY=95; lisY=8; predelay=90; early=35; late=100; diffusion=80; modulation=50; lowcut=300; highcut=4500; decay=6; lowdecay=0.9; highdecay=0.45; eqMidF=1200; eqMidG=3; eqMidQ=0.6", {} },
    };
    return presets;
}

// Names the folder without creating it. listPresets copes with a missing one, and writePresetFile
// makes it on the first save.
juce::File presetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Tolva").getChildFile ("Halvex Presets");
}

std::vector<PresetEntry> listPresets (const juce::File& folder)
{
    // A copy, since the shared factory list is const. User presets are appended, so the indices of
    // the factory entries are the same in both lists.
    auto entries = factoryPresets();
    // A missing folder simply means no user presets. Subfolders are not searched.
    auto files = folder.isDirectory() ? folder.findChildFiles (juce::File::findFiles, false, "*.hlxpreset") : juce::Array<juce::File>();
    // The order in which a folder search returns its files is not fixed; sorting keeps the list
    // the same from one call to the next.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    for (const auto& file : files)
    {
        auto read = platform::SafeXml::parseFile (file, platform::SafeXml::Limits().withMaxBytes (maxPresetFileBytes));
        if (! read)
            continue; // not a preset: left out without a word
        // The root's tag name is not looked at. Without a "name" the file's own name is shown, and
        // without "values" the text is empty, which applyPresetValues reads as "everything at its
        // default".
        const auto& root = *read.element;
        entries.push_back ({ "User", root.getStringAttribute ("name", file.getFileNameWithoutExtension()),
                             root.getStringAttribute ("values"), file.getFullPathName() });
    }
    return entries;
}

// The inverse of applyPresetValues. Choices and switches are written as numbers too, so a Hall
// with a decay of 2.4 s gives "mode=1.0000; decay=2.4000; ...". Since decay is always among the
// pairs, a text made here never has its decay derived on loading.
juce::String settingsText (HalvexProcessor& processor)
{
    juce::StringArray pairs;
    for (auto* p : processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! neverTouchedByPresets (param->getParameterID()))
                pairs.add (param->getParameterID() + "=" + juce::String ((double) plainValueOf (*param), 4));
    return pairs.joinIntoString ("; ");
}

// Nothing is written until the map is complete. The derived decay needs the final room, and a
// parameter is then written once with its final value instead of going to its default first.
void applyPresetValues (HalvexProcessor& processor, const juce::String& settings, bool deriveDecay)
{
    // std::string orders the IDs by plain character order, the order they are written in.
    std::map<std::string, float> values;
    // Starting from the defaults keeps leftovers of the previous preset out: "Vocal plate" names
    // no roomW, so it goes back to 24 whatever was loaded before. getDefaultValue() is a 0 .. 1
    // value and has to be converted.
    for (auto* p : processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! neverTouchedByPresets (param->getParameterID()))
                values[param->getParameterID().toStdString()] = param->convertFrom0to1 (param->getDefaultValue());

    bool namesDecay = false;
    for (const auto& piece : splitPieces (settings))
    {
        // A piece without '=' counts as an ID with an empty value, which reads as 0 and is then
        // moved into the range: "decay" alone becomes 0.1.
        const int equals = piece.indexOfChar ('=');
        const auto id = (equals < 0 ? piece : piece.substring (0, equals)).trim();
        const auto valueText = equals < 0 ? juce::String() : piece.substring (equals + 1).trim();
        if (id.isEmpty() || neverTouchedByPresets (id))
            continue;
        auto* param = parameterFor (processor, id);
        // An unknown ID is passed over and the rest of the text still applies.
        if (param == nullptr)
            continue;
        // Values are brought into the parameter's range and onto its step, so "predelay=300" gives
        // 250. If an ID appears twice, the later piece wins.
        values[id.toStdString()] = param->getNormalisableRange().snapToLegalValue (valueFromPiece (*param, id, valueText));
        namesDecay = namesDecay || id == "decay";
    }

    // A plate has no room to take a decay from, so it keeps the default when its text names none.
    // The mode tested is the one about to be written, not the one the processor has now.
    if (deriveDecay && ! namesDecay && (int) values["mode"] != modePlate)
    {
        // The processor still holds the old parameters here, so the mode, size, room and materials
        // are replaced by the new ones before the acoustics are worked out. The other fields keep
        // their current values.
        auto s = processor.readSettings();
        s.mode = (int) values["mode"];
        s.size = values["size"];
        s.roomW = values["roomW"];
        s.roomL = values["roomL"];
        s.roomH = values["roomH"];
        s.walls = (int) values["walls"];
        s.floor = (int) values["floor"];
        s.ceiling = (int) values["ceiling"];
        const auto d = roomDecay (roomAcoustics (s));
        // The three belong together and are replaced together: naming "lowdecay" or "highdecay"
        // without "decay" does not keep them from being overwritten.
        values["decay"] = (float) d.decay;
        values["lowdecay"] = (float) d.lowdecay;
        values["highdecay"] = (float) d.highdecay;
    }

    for (const auto& [id, v] : values)
        processor.writeParameter (id, v);

    // Rebuilt after the writes by reading the parameters back, not by copying v. Going through 0
    // .. 1 and the step can change a value slightly, and a derived decay may have been limited to
    // its range; comparing with what the parameter really holds keeps a fresh preset from looking
    // modified.
    auto& baseline = processor.presetBaseline;
    baseline.clear();
    for (const auto& [id, v] : values)
        if (auto* param = parameterFor (processor, id))
            baseline[id] = plainValueOf (*param);
}

// The values go first and the name second, so the new name is announced when the parameters
// already match it.
void loadPreset (HalvexProcessor& processor, const PresetEntry& entry)
{
    applyPresetValues (processor, entry.values, true);
    processor.setPresetName (entry.name);
}

// Finds the list index to load when stepping forwards (1) or backwards (-1) from the current
// preset, wrapping round at both ends; -1 when the list is empty.
int stepTarget (const std::vector<PresetEntry>& list, const juce::String& currentName, int direction)
{
    const int size = (int) list.size();
    if (size == 0)
        return -1;
    int current = -1;
    // The search runs on to the end, so among entries of the same name the last one counts: a user
    // preset named like a factory one is taken for the current one.
    for (int i = 0; i < size; ++i)
        if (list[(size_t) i].name == currentName)
            current = i;
    // A name that is not in the list, such as "Default", has no neighbours: forwards starts at the
    // first entry, backwards at the last.
    if (current < 0)
        return direction > 0 ? 0 : size - 1;
    // Adding size keeps the left side of % from going negative. With 53 entries, back from 0 is
    // (-1 + 53 + 0) % 53 = 52, and forward from 52 is (1 + 53 + 52) % 53 = 0.
    return (direction + size + current) % size;
}

// Looks up factory names only; for any other name it returns "Preset".
juce::String presetCategory (const juce::String& name)
{
    juce::String category = "Preset";
    for (const auto& entry : factoryPresets())
        if (entry.name == name)
            category = entry.category;
    return category;
}

// The tolerance is 0.001 for values up to 1 and a thousandth of the stored value above that: at a
// high cut of 8000 Hz a difference of 8 Hz still passes, while one step of 10 Hz counts. An empty
// baseline, as after a project is loaded, gives false.
bool isPresetModified (HalvexProcessor& processor)
{
    for (const auto& [id, stored] : processor.presetBaseline)
        if (auto* param = parameterFor (processor, id))
            if (std::abs (plainValueOf (*param) - stored) > 0.001f * std::max (std::abs (stored), 1.0f))
                return true;
    return false;
}

juce::String writePresetFile (HalvexProcessor& processor, const juce::String& typedName, const juce::File& folder)
{
    const auto name = typedName.trim();
    // The file name may lose characters the file system does not allow, while the name stored
    // inside the file stays as typed. A name made only of such characters is refused like an empty
    // one.
    const auto fileName = juce::File::createLegalFileName (name);
    if (fileName.isEmpty())
        return "Give the preset a name.";
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return "Couldn't make the folder " + folder.getFullPathName();

    // Taken once, so the text in the file and the one applied at the end are the same.
    const auto text = settingsText (processor);
    juce::XmlElement root ("HALVEX_PRESET");
    root.setAttribute ("name", name);
    root.setAttribute ("values", text);

    // Written beside the target and renamed over it, so a failed write never
    // leaves half a preset where the old one was.
    const auto target = folder.getChildFile (fileName + ".hlxpreset");
    // In the same folder, so that the move is a plain rename on one volume. The added ending keeps
    // a leftover out of the "*.hlxpreset" search in listPresets.
    const auto saving = target.getSiblingFile (target.getFileName() + ".saving");
    bool written = false;
    {
        // juce::FileOutputStream appends to a file that exists, so a leftover of an earlier
        // attempt has to go first.
        saving.deleteFile();
        juce::FileOutputStream out (saving);
        if (out.openedOk())
        {
            root.writeTo (out);
            out.flush();
            // Asked after the flush, because a full disk may show up only when the buffered bytes
            // are really written. The block then ends and closes the stream: Windows does not
            // rename a file that is still open.
            written = out.getStatus().wasOk();
        }
    }
    if (! written || ! saving.moveFileTo (target))
    {
        // On failure the name and the baseline stay as they were.
        saving.deleteFile();
        return "Couldn't write the preset.";
    }

    processor.setPresetName (name);
    // Sets the parameters to the four-decimal values the file now holds and rebuilds the baseline,
    // so the preset just saved does not count as modified. The text names the decay, hence no
    // deriving.
    applyPresetValues (processor, text, false);
    return {};
}
} // namespace halvex
