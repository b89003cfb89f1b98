/*
 * Fills and draws the strip of thumbnails and turns mouse input on it into seeks and cut edits.
 * setFilm drops the cached state and calls resized, which works out how many slots fit and hands
 * that number to the thumbnailer; its thread grabs a frame per slot and asks for a repaint after
 * it. paint puts the frames together through stripImage, then lays cuts, shot names and the
 * playhead on top. Cuts and names are read from the session's video link and changed through
 * VideoPanel::changeVideo. The two threads share the slot list, which is touched under the lock.
 */
#include "ui/panels/video/VideoFilmstrip.h"

#include "session/Session.h"
#include "session/ops/SessionVideoLane.h"
#include "session/ops/SessionTransport.h"
#include "ui/kit/InlineRename.h"
#include "ui/kit/Theme.h"
#include "video/grab/FrameGrab.h"

#include <cmath>

//==============================================================================
VideoPanel::Thumbnailer::Thumbnailer (VideoPanel::Filmstrip& s)
    : juce::Thread ("Tolva thumbnails"), strip (&s) {}

VideoPanel::Thumbnailer::~Thumbnailer()
{
    // run uses this object's members, so the thread has to end before they are destroyed. The wait
    // is limited to six seconds.
    stopThread (6000);
}

void VideoPanel::Thumbnailer::start (const juce::File& f, const FFmpeg::MediaInfo& i, int count, int w, int h)
{
    // run reads file, info, width and height without the lock, so the old thread is stopped before
    // they are overwritten.
    stopThread (6000);
    file = f;
    info = i;
    width = w;
    height = h;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Drops the old film's pictures; a negative count is treated as zero. Until a slot's frame
        // is in, getThumbnail gives an invalid image for it.
        thumbnails.assign ((size_t) juce::jmax (0, count), juce::Image());
    }
    if (count > 0 && file.existsAsFile())
        startThread (juce::Thread::Priority::low);
}

int VideoPanel::Thumbnailer::getCount()
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) thumbnails.size();
}

juce::Image VideoPanel::Thumbnailer::getThumbnail (int slot)
{
    const std::lock_guard<std::mutex> guard (lock);
    return juce::isPositiveAndBelow (slot, (int) thumbnails.size()) ? thumbnails[(size_t) slot] : juce::Image();
}

void VideoPanel::Thumbnailer::run()
{
    // The count holds for the whole run, because start stops the thread before it changes the
    // list.
    const int n = getCount();
    // Even slots first: a coarse strip over the whole film comes quickly, the
    // odd pass fills it in.
    for (int pass = 0; pass < 2; ++pass)
        for (int j = pass; j < n; j += 2)
        {
            if (threadShouldExit())
                return;
            // A slot shows the frame from the middle of its share of the film: with 10 slots over
            // 100 s, slot 0 is grabbed at 5 s and slot 9 at 95 s. The grab runs outside the lock,
            // so painting does not wait for it.
            auto picture = FFmpeg::grabFrame (file, (j + 0.5) / n * info.duration, width, height);
            if (threadShouldExit())
                return;
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (j < (int) thumbnails.size())
                    thumbnails[(size_t) j] = std::move (picture);
            }
            // Components may be touched on the message thread only, and the strip may be gone by
            // the time this runs there, hence the safe pointer.
            juce::MessageManager::callAsync ([safe = strip] { if (auto* s = safe.getComponent()) s->repaint(); });
        }
}

//==============================================================================
VideoPanel::Filmstrip::Filmstrip (VideoPanel& p) : panel (p) {}

VideoPanel::Filmstrip::~Filmstrip()
{
    thumbnailer.stopThread (6000);
}

void VideoPanel::Filmstrip::setFilm (const juce::File& f, const FFmpeg::MediaInfo& i)
{
    file = f;
    info = i;
    // No real count equals -1, so resized starts the grabs again even when the new film needs as
    // many slots as the old one.
    thumbnailCount = -1;
    strip = {};
    stripValidCount = -1;
    resized();
    repaint();
}

void VideoPanel::Filmstrip::resized()
{
    const int w = getWidth();
    if (file.existsAsFile() && info.width > 0 && info.height > 0 && w > 0)
    {
        const int d = getHeight() - 2;
        const double aspect = (double) info.width / info.height;
        // As many slots as it takes to cover the width at the film's aspect, from 1 to 60. A 16:9
        // film on a strip 952 wide and 64 high gives 62 * 1.78 = 110 pixels a slot, so 9 slots.
        const int count = juce::jlimit (1, 60, (int) std::ceil (w / juce::jmax (1.0, d * aspect)));
        // A resize that leaves the count alone keeps the thumbnails; stripImage stretches them to
        // the new slot width.
        if (count != thumbnailCount)
        {
            thumbnailCount = count;
            thumbnailer.start (file, info, count, (int) (2.0 * d * aspect), 2 * d);
        }
    }
    else if (thumbnailCount != 0)
    {
        // Without a film or a width this stops the grabs and empties the slots, once, since the
        // count is 0 afterwards.
        thumbnailer.start ({}, {}, 0, 0, 0);
        thumbnailCount = 0;
    }
}

double VideoPanel::Filmstrip::timeAt (int x) const
{
    // Clamped to the film, so a drag past either end of the strip gives its first or last moment.
    return juce::jlimit (0.0, info.duration, x / (double) juce::jmax (getWidth(), 1) * info.duration);
}

int VideoPanel::Filmstrip::xOf (double time) const
{
    // Not clamped, unlike timeAt: a time outside the film lands outside the strip. The 0.001 keeps
    // an unknown duration from dividing by zero.
    return (int) (time / juce::jmax (info.duration, 0.001) * getWidth());
}

const juce::Image& VideoPanel::Filmstrip::stripImage()
{
    const int n = thumbnailer.getCount();
    int valid = 0;
    for (int i = 0; i < n; ++i)
        valid += thumbnailer.getThumbnail (i).isValid() ? 1 : 0;
    // The composed strip is kept until its size changes or another thumbnail has arrived. A slot
    // is filled once per start, so the number of valid ones is enough to notice that.
    if (strip.isValid() && valid == stripValidCount && strip.getWidth() == juce::jmax (1, getWidth())
        && strip.getHeight() == juce::jmax (1, getHeight()))
        return strip;

    strip = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
    stripValidCount = valid;
    juce::Graphics g (strip);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    const float slot = (float) getWidth() / (float) juce::jmax (1, n);
    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> area (i * slot, 0.0f, slot, (float) getHeight());
        if (const auto thumbnail = thumbnailer.getThumbnail (i); thumbnail.isValid())
        {
            juce::Graphics::ScopedSaveState saved (g);
            // fillDestination keeps the picture's proportions and lets it spill over the slot, so
            // the clip keeps it off the neighbours.
            g.reduceClipRegion (area.toNearestInt());
            g.drawImage (thumbnail, area, juce::RectanglePlacement::fillDestination);
        }
        else
        {
            g.setColour (juce::Colour (0xff17181c).brighter ((float) (i % 3) * 0.04f));
            g.fillRect (area);
        }
        g.setColour (juce::Colour (0xff0b0b0d));
        g.fillRect (area.getRight() - juce::jmin (slot, 1.0f), 0.0f, juce::jmin (slot, 1.0f), (float) getHeight());
    }
    return strip;
}

void VideoPanel::Filmstrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::Path outline;
    outline.addRoundedRectangle (bounds, 8.0f);
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setColour (juce::Colour (0xff141417));
        g.fillPath (outline);
        g.reduceClipRegion (outline);

        if (thumbnailer.getCount() == 0)
        {
            if (! file.existsAsFile())
            {
                g.setColour (Theme::textMuted);
                g.setFont (Theme::font (11.0f));
                g.drawText ("Filmstrip", getLocalBounds(), juce::Justification::centred);
            }
        }
        else
        {
            g.drawImageAt (stripImage(), 0, 0);

            const auto& video = panel.session.getModel().video;
            g.setFont (Theme::font (10.0f));
            // Far enough left that the first label has nothing to run into.
            int previousLabelEnd = -1000000;
            for (size_t i = 0; i < video.cuts.size(); ++i)
            {
                const int x = xOf (video.cuts[i]);
                g.setColour (Theme::textDim);
                g.fillRect (x - 1, 0, 2, getHeight());

                // The name of the shot that starts here, when it does not run
                // into the label before it and most of it fits before the next cut.
                const auto name = video.shotName ((int) i + 1);
                const int width = (int) std::ceil (g.getCurrentFont().getStringWidthFloat (name)) + 12;
                // Room up to the next cut, or to the strip's end for the last shot. A label 60
                // wide is drawn when at least 36 pixels are free.
                const int room = (i + 1 < video.cuts.size() ? xOf (video.cuts[i + 1]) : getWidth()) - x;
                if (x >= previousLabelEnd && room >= 0.6 * width)
                {
                    g.setColour (juce::Colours::black.withAlpha (0.55f));
                    g.fillRect (x + 2, 0, width, 18);
                    g.setColour (Theme::text);
                    g.drawText (name, x + 8, 2, width, 14, juce::Justification::centredLeft, false);
                    previousLabelEnd = x + 2 + width;
                }
            }

            const auto h = panel.videoTime();
            if (h >= 0.0 && h <= info.duration)
            {
                g.setColour (Theme::accent);
                g.fillRect (xOf (h) - 1, 0, 2, getHeight());
            }
        }
    }
    g.setColour (juce::Colour (0xff222228));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 8.0f, 1.0f);
}

//==============================================================================
void VideoPanel::Filmstrip::seekAt (int x)
{
    auto t = timeAt (x);
    // Nearness is measured in pixels, so the reach in seconds grows with the film's length. With
    // several cuts in reach, the last in the list is taken.
    for (auto c : panel.session.getModel().video.cuts)
        if (std::abs (xOf (c) - x) < 5)
            t = c;
    panel.seekToVideoTime (t);
}

void VideoPanel::Filmstrip::mouseMove (const juce::MouseEvent& e)
{
    if (info.duration <= 0.0)
        return;
    const auto& video = panel.session.getModel().video;
    const auto t = timeAt (e.x);
    // The film time is turned into session time before the timecode is formatted: 10 s at speed
    // factor 2 with offset 3 s and start 3600 s shows as 3608 s.
    setTooltip (video.shotName (video.shotIndexAt (t)) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                + SessionTransport::formatTimecode (t / video.speedFactor() + video.offset + video.startTimecode, video.fps)
                + "\nClick or drag to move the playhead. Right-click to add, remove or rename cuts.");
}

void VideoPanel::Filmstrip::mouseDown (const juce::MouseEvent& e)
{
    if (info.duration <= 0.0)
        return;
    if (e.mods.isPopupMenu())
        showMenu (e.x);
    else
        seekAt (e.x);
}

void VideoPanel::Filmstrip::mouseDrag (const juce::MouseEvent& e)
{
    if (info.duration > 0.0 && ! e.mods.isRightButtonDown())
        seekAt (e.x);
}

void VideoPanel::Filmstrip::showMenu (int x)
{
    const auto& video = panel.session.getModel().video;
    const auto t = timeAt (x);
    // -1 means that no cut is near the pointer, which greys out the remove item. The first cut
    // within reach wins.
    int cut = -1;
    for (size_t i = 0; i < video.cuts.size() && cut < 0; ++i)
        if (std::abs (xOf (video.cuts[i]) - x) < 6)
            cut = (int) i;
    const int shot = video.shotIndexAt (t);

    juce::PopupMenu menu;
    menu.addItem (1, "Add a cut here");
    menu.addItem (2, "Remove this cut", cut >= 0);
    menu.addItem (3, "Rename " + video.shotName (shot) + "...");
    menu.addSeparator();
    menu.addItem (4, "Find cuts again (FFmpeg)");
    menu.addItem (7, "Cuts from the editor's EDL / AAF / OMF...");
    menu.addItem (5, "Remove all cuts", ! video.cuts.empty());
    menu.addSeparator();
    menu.addItem (6, "Hide the filmstrip");

    // The menu returns at once, so the time, cut and shot of the click are captured here; the
    // pointer may be elsewhere when an item is chosen. Item 0 is a menu closed without a choice.
    juce::Component::SafePointer<Filmstrip> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [safe, t, cut, shot] (int item)
    {
        if (auto* s = safe.getComponent(); s != nullptr && item != 0)
            s->menuChosen (item, t, cut, shot);
    });
}

void VideoPanel::Filmstrip::menuChosen (int item, double t, int cut, int shot)
{
    auto& p = panel;
    switch (item)
    {
        case 1:
        {
            // On the nearest frame's start; only an exact equal time is refused.
            const auto f = 1.0 / p.frameRate();
            // At 25 fps a click at 10.013 s is frame 250.3 and becomes 10.0 s.
            const auto u = std::floor (t / f + 0.5) * f;
            p.changeVideo ([u] (VideoLink& video)
            {
                if (std::find (video.cuts.begin(), video.cuts.end(), u) != video.cuts.end())
                    return;
                // Looked up before the new cut goes in, so it is the shot being split. With cuts
                // at 10 and 20 and names A, B, C, a cut at 15 splits shot 1 and a blank goes in at
                // 2: A, B, blank, C.
                const int k = video.shotIndexAt (u);
                video.cuts.push_back (u);
                std::sort (video.cuts.begin(), video.cuts.end());
                // The names of later shots move with their shots.
                if (k < video.shotNames.size())
                    video.shotNames.insert (k + 1, {});
            });
            break;
        }
        case 2:
            p.changeVideo ([cut] (VideoLink& video)
            {
                // The index dates from when the menu opened, and the cuts may have changed since.
                if (! juce::isPositiveAndBelow (cut, (int) video.cuts.size()))
                    return;
                video.cuts.erase (video.cuts.begin() + cut);
                // Shot cut + 1 began at the removed cut, so its name goes with it. The shot before
                // runs on and keeps its own name.
                if (cut + 1 < video.shotNames.size())
                    video.shotNames.remove (cut + 1);
            });
            break;
        case 3:
        {
            const auto& video = p.session.getModel().video;
            // The editor opens at the shot's left edge, pushed left where needed so that its 160
            // pixels fit. Shot 0 has no cut before it and starts at 0.
            const int x = juce::jlimit (0, juce::jmax (0, getWidth() - 160), (shot > 0 && shot - 1 < (int) video.cuts.size() ? xOf (video.cuts[(size_t) shot - 1]) : 0) + 2);
            juce::Component::SafePointer<Filmstrip> safe (this);
            InlineRename::show (*this, { x, 2, juce::jmin (160, getWidth()), juce::jmin (22, getHeight()) }, video.shotName (shot),
                                [safe, shot] (const juce::String& name)
            {
                if (auto* s = safe.getComponent())
                {
                    s->panel.changeVideo ([&] (VideoLink& v)
                    {
                        // Names are stored by shot index, so missing earlier ones are filled with
                        // blanks: naming shot 3 in an empty list makes four entries and sets the
                        // last.
                        while (v.shotNames.size() <= shot)
                            v.shotNames.add ({});
                        v.shotNames.set (shot, name);
                    });
                    s->repaint();
                }
            }, juce::Justification::centredLeft, 11.0f);
            return;
        }
        case 4: p.findCuts (true); return;
        case 5:
            p.changeVideo ([] (VideoLink& video)
            {
                // cutsScanned is left alone, so a film that was already searched is not searched
                // by itself when it is opened again.
                video.cuts.clear();
                video.shotNames.clear();
                video.cutsFrom = {};
            });
            break;
        case 6: p.setFilmstripShown (false); return;
        case 7: p.chooseEditorCuts(); return;
        default: return;
    }
    p.repaint();
}
