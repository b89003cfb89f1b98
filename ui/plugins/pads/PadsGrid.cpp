/*
 * Draws a four by four grid of the current bank's pads and turns presses, menu choices and dropped
 * files into calls on the editor's plugin. Two numberings run through it: a position from 0 to 15
 * on the screen, and a plugin pad number, which is 16 times the bank plus that position. Mouse
 * presses and drops go through padAt to find their position. A press queues a hit and keeps its
 * position in heldPad, from which the mouse up queues the release.
 */
#include "ui/plugins/pads/PadsEditor.h"

#include "ui/kit/Theme.h"
#include "ui/timeline/SequencerMedia.h"
#include "ui/kit/DraggedFile.h"

using namespace builtin::pads;

namespace
{
const juce::Colour accent { 0xffe8b84a }, textColour { 0xffe6e6ea }, softText { 0xffa2a2ac }, mutedText { 0xff6e6e7c },
                   lightAmber { 0xfff3cf78 }, darkAmber { 0xffc9a24a }, red { 0xffe0594b };
}

PadsEditor::Pads::Pads (PadsEditor& e) : editor (e) {}

// Four pads and three gaps of 12 pixels fill each direction, hence the 36. Rows count up from the
// bottom, so position 0 is the bottom left pad. In a component 436 by 436 a pad is 100 wide, and
// position 5 lies at x 112 and y 224.
juce::Rectangle<float> PadsEditor::Pads::area (int i) const
{
    const float pw = ((float) getWidth() - 36.0f) / 4.0f, ph = ((float) getHeight() - 36.0f) / 4.0f;
    return { (float) (i % 4) * (pw + 12.0f), (float) (3 - i / 4) * (ph + 12.0f), pw, ph };
}

// The right and bottom edges don't belong to a pad. A point in a gap gives -1, which callers must
// check before adding the bank.
int PadsEditor::Pads::padAt (juce::Point<float> p) const
{
    for (int i = 0; i < 16; ++i)
    {
        const auto a = area (i);
        if (p.x >= a.getX() && p.x < a.getRight() && p.y >= a.getY() && p.y < a.getBottom())
            return i;
    }
    return -1;
}

juce::Rectangle<int> PadsEditor::Pads::getPadArea (int i) const
{
    const auto a = area (i);
    return { juce::roundToInt (a.getX()), juce::roundToInt (a.getY()), juce::roundToInt (a.getWidth()), juce::roundToInt (a.getHeight()) };
}

float PadsEditor::Pads::getGlow (int position) const
{
    return glow[(size_t) juce::jlimit (0, 15, position)];
}

void PadsEditor::Pads::paint (juce::Graphics& g)
{
    auto& plugin = editor.plugin;

    for (int i = 0; i < 16; ++i)
    {
        const int p = 16 * editor.bank + i;
        const bool selected = p == editor.selectedPad;
        const bool empty = plugin.getPadFile (p) == juce::File();
        const auto a = area (i);

        juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 8, { 0, 3 }).drawForRectangle (g, a.toNearestInt());

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff26241f), 0.0f, a.getY(), juce::Colour (0xff121110), 0.0f,
                                                 a.getY() + 0.75f * a.getHeight(), false));
        g.fillRoundedRectangle (a, 12.0f);

        g.setColour (accent.withAlpha (0.16f));
        g.drawHorizontalLine ((int) a.getY() + 1, a.getX() + 8.0f, a.getRight() - 8.0f);

        // The square root lifts quiet sounds so that they still show: a level of 0.25 gives 0.5
        // times 1.2, or 0.6, and full brightness is reached at about 0.69.
        const float level = juce::jlimit (0.0f, 1.0f, std::sqrt (plugin.padLevels[(size_t) p].load()) * 1.2f);
        const float gv = std::max (level, flash[(size_t) i]);
        if (gv > 0.01f)
        {
            // The clip keeps the square fill inside the rounded corners. The saved state ends with
            // this block, so the outline and text below are drawn without the clip.
            juce::Graphics::ScopedSaveState save (g);
            juce::Path clip;
            clip.addRoundedRectangle (a, 12.0f);
            g.reduceClipRegion (clip);
            juce::ColourGradient glowFill (juce::Colour (0xffffd66e).withAlpha (0.95f * gv), a.getCentreX(), a.getY() + 0.55f * a.getHeight(),
                                           accent.withAlpha (0.08f * gv), a.getRight(), a.getBottom(), true);
            glowFill.addColour (0.45, accent.withAlpha (0.55f * gv));
            g.setGradientFill (glowFill);
            g.fillRect (a);
        }

        const juce::Rectangle<float> outline (a.getX() + 0.5f, a.getY() + 0.5f, std::max (0.0f, a.getWidth() - 1.0f),
                                              std::max (0.0f, a.getHeight() - 1.0f));
        // Selection wins over the drop highlight, so dragging over the selected pad doesn't change
        // its outline.
        if (selected)               { g.setColour (accent); g.drawRoundedRectangle (outline, 12.0f, 2.0f); }
        else if (i == dropPad)      { g.setColour (lightAmber); g.drawRoundedRectangle (outline, 12.0f, 2.0f); }
        else                        { g.setColour (juce::Colours::black); g.drawRoundedRectangle (outline, 12.0f, 1.0f); }

        auto text = juce::Rectangle<float> (a.getX() + 10.0f, a.getY() + 8.0f, std::max (0.0f, a.getWidth() - 20.0f),
                                            std::max (0.0f, a.getHeight() - 16.0f));
        const auto top = text.removeFromTop (std::min (14.0f, text.getHeight()));
        const auto bottom = text.removeFromBottom (std::min (14.0f, text.getHeight()));

        g.setFont (Theme::font (11.0f));
        g.setColour (mutedText);
        g.drawText (juce::String (i + 1), top, juce::Justification::topLeft, false);

        g.setColour (softText);
        // Pad 0 is labelled with note 36, so the first pad of bank 1, pad number 16, shows note
        // 52.
        g.drawText (TolvaPadsPlugin::noteName (p + 36), bottom, juce::Justification::bottomRight, false);

        juce::String flags;
        if (const int choke = juce::roundToInt (plugin.getPadValue (p, padChoke)); choke > 0)
            flags << "CHOKE " << choke << "  ";
        if (plugin.getPadValue (p, padCutItself) >= 0.5f)
            flags << "CUT  ";
        if (plugin.getPadValue (p, padOutput) >= 0.5f)
            flags << "OUT";
        g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
        g.setColour (darkAmber);
        g.drawText (flags.trimEnd(), bottom, juce::Justification::bottomLeft, true);

        juce::String name;
        juce::Colour colour;
        // Missing is tested before empty, so a pad reported as missing shows its sound's name in
        // red whatever getPadFile returns for it.
        if (plugin.isPadMissing (p))    { name = "Missing: " + plugin.getPadSoundName (p); colour = red; }
        else if (empty)                 { name = "Empty"; colour = mutedText.withAlpha (0.6f); }
        else                            { name = plugin.getPadSoundName (p); colour = selected ? accent : textColour; }
        g.setFont (Theme::font (13.0f, ! empty));
        g.setColour (colour);
        g.drawFittedText (name, text.toNearestInt(), juce::Justification::centred, 2, 0.85f);
    }
}

// Plays a pad by position, sharing heldPad with the mouse handlers: a release clears it, so a
// later mouse up sends no second one. Positions outside 0 to 15 are ignored, as they would land in
// another bank.
void PadsEditor::Pads::hitPad (int position, bool down, float velocity)
{
    if (position < 0 || position > 15)
        return;
    const int p = 16 * editor.bank + position;
    if (down)
    {
        editor.selectPad (p);
        editor.plugin.queuePadHit (p, velocity);
        heldPad = position;
    }
    else
    {
        editor.plugin.queuePadRelease (p);
        heldPad = -1;
    }
}

void PadsEditor::Pads::mouseDown (const juce::MouseEvent& e)
{
    const int i = padAt (e.position);
    if (i < 0)
        return;
    const int p = 16 * editor.bank + i;

    // This branch returns before heldPad is set, so opening the menu doesn't play the pad.
    if (e.mods.isPopupMenu())
    {
        editor.selectPad (p);
        showPadMenu (i);
        return;
    }

    const auto a = area (i);
    // Velocity falls from 1.0 at the top edge to 0.45 at the bottom. A press 40 pixels down a 100
    // pixel pad gives 1 - 0.55 * 0.4, or 0.78.
    float velocity = 1.0f - 0.55f * juce::jlimit (0.0f, 1.0f, (e.position.y - a.getY()) / a.getHeight());
    velocity = juce::jlimit (0.3f, 1.0f, velocity);
    editor.selectPad (p);
    editor.plugin.queuePadHit (p, velocity);
    heldPad = i;
}

void PadsEditor::Pads::mouseUp (const juce::MouseEvent&)
{
    if (heldPad >= 0 && heldPad <= 15)
    {
        editor.plugin.queuePadRelease (16 * editor.bank + heldPad);
        heldPad = -1;
    }
}

void PadsEditor::Pads::showPadMenu (int i)
{
    auto& plugin = editor.plugin;
    const int p = 16 * editor.bank + i;
    juce::PopupMenu menu;

    auto header = TolvaPadsPlugin::padLabel (p);
    if (const auto name = plugin.getPadSoundName (p); name.isNotEmpty())
        header << juce::String::fromUTF8 (" \xc2\xb7 ") << name;
    // The item numbers must match padMenuChosen: 1 to 6 are the actions, and 100 to 108 the choke
    // groups, where subtracting 100 gives the group and 0 means off.
    menu.addSectionHeader (header);
    menu.addItem (1, "Choose a sound...");
    menu.addItem (2, "Clear", plugin.getPadFile (p) != juce::File());
    menu.addSeparator();
    const float mode = plugin.getPadValue (p, padMode);
    menu.addItem (3, "One-shot (plays to the end)", true, mode < 0.5f);
    menu.addItem (4, "Gate (stops when let go)", true, mode >= 0.5f);
    menu.addItem (5, "Reverse", true, plugin.getPadValue (p, padReverse) >= 0.5f);
    menu.addItem (6, "Cut itself (a new hit stops the last one)", true, plugin.getPadValue (p, padCutItself) >= 0.5f);

    const float choke = plugin.getPadValue (p, padChoke);
    juce::PopupMenu chokes;
    chokes.addItem (100, "Off", true, choke < 0.5f);
    for (int k = 1; k <= 8; ++k)
        chokes.addItem (100 + k, "Group " + juce::String (k), true, juce::roundToInt (choke) == k);
    menu.addSubMenu ("Choke group", chokes);

    juce::Component::SafePointer<Pads> safe (this);
    // The answer comes later, when this component may be gone, hence the SafePointer. The pad
    // number is captured by value, so the choice goes to the pad the menu was opened for even if
    // the bank has changed since.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe, p] (int result)
    {
        if (safe != nullptr)
            safe->padMenuChosen (p, result);
    });
}

void PadsEditor::Pads::padMenuChosen (int p, int result)
{
    auto& plugin = editor.plugin;
    // On and off settings are floats split at 0.5, so toggling 0.7 writes 0.0 and toggling 0.2
    // writes 1.0.
    auto toggle = [&] (int setting) { plugin.setPadValue (p, setting, plugin.getPadValue (p, setting) >= 0.5f ? 0.0f : 1.0f); };

    switch (result)
    {
        case 1: chooseFile (p); break;
        case 2: plugin.clearPad (p); break;
        case 3: plugin.setPadValue (p, padMode, 0.0f); break;
        case 4: plugin.setPadValue (p, padMode, 1.0f); break;
        case 5: toggle (padReverse); break;
        case 6: toggle (padCutItself); break;
        default:
            if (result >= 100 && result <= 108)
                plugin.setPadValue (p, padChoke, (float) (result - 100));
            break;
    }
}

void PadsEditor::Pads::chooseFile (int p)
{
    auto& plugin = editor.plugin;
    const auto current = plugin.getPadFile (p);
    // The chooser is a member because launchAsync returns at once and the dialog needs the object
    // to stay alive until it closes.
    chooser = std::make_unique<juce::FileChooser> ("A sound for pad " + TolvaPadsPlugin::padLabel (p),
                                                   current != juce::File() ? current : TolvaPadsPlugin::getLibraryFolder(),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg", true);
    juce::Component::SafePointer<Pads> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, p] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              // Cancelling gives an empty file, which fails existsAsFile, so the
                              // pad keeps its sound.
                              if (safe != nullptr && file.existsAsFile())
                                  safe->editor.plugin.setPadFile (p, file);
                          });
}

//==============================================================================
juce::File PadsEditor::Pads::fileOf (const SourceDetails& details)
{
    return DraggedFile::of (details);
}

// Drag moves arrive often, so the grid is repainted only when the pad under the pointer changes. A
// position of -1 removes the highlight.
void PadsEditor::Pads::setDropPad (int position)
{
    if (position != dropPad)
    {
        dropPad = position;
        repaint();
    }
}

bool PadsEditor::Pads::isInterestedInDragSource (const SourceDetails& details)
{
    return TolvaPadsPlugin::isSoundFile (fileOf (details));
}

void PadsEditor::Pads::itemDragMove (const SourceDetails& details)     { setDropPad (padAt (details.localPosition.toFloat())); }
void PadsEditor::Pads::itemDragExit (const SourceDetails&)              { setDropPad (-1); }

void PadsEditor::Pads::itemDropped (const SourceDetails& details)
{
    const int i = padAt (details.localPosition.toFloat());
    // Cleared before the gap check, so a drop between pads doesn't leave the highlight on.
    setDropPad (-1);
    if (i < 0)
        return;
    const int p = 16 * editor.bank + i;
    editor.plugin.setPadFile (p, fileOf (details));
    editor.plugin.stopPreview();
    editor.selectPad (p);
}

// One sound file among those dragged is enough to accept the drag, so filesDropped has to test
// each file again.
bool PadsEditor::Pads::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (auto& f : files)
        if (TolvaPadsPlugin::isSoundFile (juce::File (f)))
            return true;
    return false;
}

void PadsEditor::Pads::fileDragMove (const juce::StringArray&, int x, int y)    { setDropPad (padAt ({ (float) x, (float) y })); }
void PadsEditor::Pads::fileDragExit (const juce::StringArray&)                  { setDropPad (-1); }

void PadsEditor::Pads::filesDropped (const juce::StringArray& files, int x, int y)
{
    setDropPad (-1);
    int i = padAt ({ (float) x, (float) y });
    if (i < 0)
        return;

    editor.selectPad (16 * editor.bank + i);
    // Files fill the pads upwards from the one under the pointer and stop at the end of the bank.
    // Dropping a.wav, notes.txt and b.wav on position 14 loads positions 14 and 15, since a file
    // that isn't a sound uses up no position; a third sound would be left out.
    for (auto& path : files)
    {
        const juce::File f (path);
        if (TolvaPadsPlugin::isSoundFile (f) && i < 16)
        {
            editor.plugin.setPadFile (16 * editor.bank + i, f);
            ++i;
        }
    }
}
