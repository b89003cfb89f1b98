#pragma once

// Audio items on the lanes of the Tracks panel: the coloured block with its
// waveform (WaveformPainter), name, fades and gain line, effect envelopes,
// hover handles, a dashed outline when the file is missing and an outline when
// selected; pieces of video as a film strip with their timecode; the
// crossfades of overlapping items and the takes being recorded. Message
// thread, but for the tiles of pictures drawn on the pictures' workers.

#include "ui/timeline/ItemPictures.h"
#include "ui/timeline/ItemScene.h"
#include "ui/timeline/WaveformPainter.h"

#include <map>
#include <string>
#include <vector>

namespace tracks
{
/** A fade's shape at proportion x of it: 2 sine, 3 one minus cosine, 4 S-curve, else linear. */
double fadeShape (double x, int type) noexcept;

/** The font of the items' names and of the live takes' labels. */
const juce::Font& itemLabelFont();

/** A line through points from left to right, as a path of the part of it
    within `span` (cut where it crosses span's ends). */
juce::Path pathWithin (const std::vector<juce::Point<float>>& points, juce::Range<float> span);

/** Fills r in `colour` as g.fillRect does: the whole pixels inside it as a
    rectangle of whole pixels, blended four at a time (the renderer fills a
    rectangle on fractions of a pixel several times slower), the partly
    covered ones around them as before. */
void fillBetweenPixels (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour);

/** The chain drawn before the name of an item whose file other items on its audio channel share. */
void drawChain (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour);

class ItemPainter
{
public:
    explicit ItemPainter (WaveformPainter& waveforms);

    void drawAudioItem (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item, int index);
    void drawItemEnvelopes (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                            int index);
    /** 1 at r.y + 14, 0 at r.bottom - 4 of the item's rectangle. */
    static float envelopeYAt (const ItemScene& scene, const SessionRecords::AudioItem& item, float value);

    /** The crossfades of the items on a lane (every lane for -1). */
    void drawCrossfades (juce::Graphics& g, const ItemScene& scene, int lane = -1);
    /** The takes growing on a lane while it records (every lane for -1). */
    void drawLiveTakes (juce::Graphics& g, const ItemScene& scene, int lane = -1);

    static constexpr size_t maxLabelLayouts = 6000;

    /** Items are drawn once into pictures that later paints copy (on unless
        switched off; tests compare the two ways). */
    void setPicturesEnabled (bool enabled) noexcept { picturesEnabled = enabled; }
    /** Whether a paint at this picture scale (pictureScaleOf) draws the
        item's body through its pictures (which do not depend on where the
        view ends), its name drawn over it. */
    bool drawsThroughPicture (const ItemScene&, const SessionRecords::AudioItem&, int index, int scale = 1);
    /** The scale pictures are kept at for a paint: 1 unscaled, a whole k for
        a paint whose every pixel is k x k of the target's (an interface
        scale of 2: the target's pixels are the picture's), 0 when drawn
        directly (a fractional scale, a rotation, an item's pop). */
    static int pictureScaleOf (juce::Graphics&);
    /** How far right of where the visible part of an item begins its name
        (with the chain of a shared file) can reach. */
    float getNameExtent (const ItemScene&, const SessionRecords::AudioItem&, int index) const;
    ItemPictures& getPictures() noexcept { return pictures; }

    /** The item's coloured block as Theme::fillColouredBlock draws it; into a
        picture (`target`, whose pixels g draws into unscaled, ARGB, clear
        where the block goes) its middle, the same colour all along each row,
        is copied a row at a time. Any thread. */
    static void fillBlock (juce::Graphics& g, const WaveformPainter::PixelTarget* target, juce::Rectangle<float> r,
                           juce::Colour lane, bool selected);

    /** Makes, before a paint draws them, the pictures' tiles its items will
        want that are not kept yet, several at once on the pictures' workers
        (the frames of a zoom gesture want a new picture of every item in
        view): the audio items on the lanes the clip meets, within the clip.
        Whatever each tile needs of the files, the thumbnails and the pools
        is read here first; the workers draw only into their own tiles.
        drawAudioItem does so itself when an item lacks a tile and the view
        or the clip changed since the last time. */
    void preparePictures (juce::Graphics& g, const ItemScene& scene);
    /** Whether drawAudioItem makes the lacking tiles of a new view at once
        (on unless switched off; tests compare it with making them one by one). */
    void setMakesAhead (bool ahead) noexcept { makesAhead = ahead; }

private:
    /** How drawItemBody draws into a picture: at full strength straight into
        its pixels (null otherwise), with the waveform planned ahead (null:
        planned as it is drawn, on the message thread), an outline filled in
        `scratch` where it is blended in. */
    struct BodyPainting
    {
        const WaveformPainter::PixelTarget* target = nullptr;
        const WaveformPainter::Plan* waveform = nullptr;
        juce::Image* scratch = nullptr;
    };
    /** Everything of an item but its name: block, waveform or film strip,
        fades, gain line, hover handle, outlines and envelopes. With its
        waveform planned, any thread drawing into a picture of its own (it
        then reads only the scene); else the message thread. */
    void drawItemBody (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item, int index,
                       float alpha, const BodyPainting& how);
    /** A tile of an item's picture as drawItemBody draws it into `tile`
        (without the name), its waveform planned in `plan`. Any thread. */
    void drawTileBody (juce::Graphics& tg, juce::Rectangle<int> tile, const ItemScene& scene,
                       const SessionRecords::AudioItem& item, int index, float alpha,
                       const WaveformPainter::Plan& plan, juce::Image& scratch, int scale);
    /** Draws a tile of a picture kept at `scale`: `tg` and `tile` are the
        picture's pixels, `draw` is handed the context in the panel's
        coordinates and the panel's area the tile covers. Any thread. */
    template <typename Draw>
    static void drawScaledTile (juce::Graphics& tg, juce::Rectangle<int> tile, int scale, Draw&& draw);
    /** What the waveform of a tile of the item's picture draws. Message thread. */
    void planTile (WaveformPainter::Plan& plan, juce::Rectangle<int> tile, const ItemScene& scene,
                   const SessionRecords::AudioItem& item, float alpha);
    /** Where an item at this strength covers what lies under it (none when faded). */
    static juce::Rectangle<int> pictureCore (juce::Rectangle<float> r, float alpha, int scale);
    static float strengthOf (const ItemScene& scene, const SessionRecords::AudioItem& item);
    /** Where an item's name goes: its chain (if its file is shared), then its label. */
    struct NameLayout
    {
        juce::String name;
        juce::Colour colour;
        juce::Point<float> at;
        float width = 0.0f;
        juce::Rectangle<float> link; // the chain's box, empty without one
        /** What the name draws over, in the coordinates it is drawn in. */
        juce::Rectangle<int> reach() const;
    };
    /** False where the item shows too little of itself for a name. */
    static bool layOutName (const ItemScene& scene, const SessionRecords::AudioItem& item, int index, float alpha,
                            NameLayout& out);
    /** The chain alone: paths only, so any thread may draw it. */
    static void drawNameChain (juce::Graphics& g, const NameLayout& layout);
    /** Without the chain where a tile's worker drew it already. */
    void drawItemName (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item, int index,
                       float alpha, bool withChain = true);
    /** The key and extent of the item's picture; false where the item is
        drawn directly (being hovered or edited, its file missing or not read
        yet, a piece of video, or placed too far out to picture). The name
        goes into the picture while the whole item is in view (it keeps to
        the visible part otherwise). */
    bool describePicture (const ItemScene& scene, const SessionRecords::AudioItem& item, int index, std::string& key,
                          juce::Rectangle<int>& area, bool& withName, int scale);

    void drawVideoStrip (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                         juce::Rectangle<float> r, double x1, double x2, float vL, float vR, juce::Colour lane);
    /** Adds the item's waveform (and a loop's marks) within `clip` to the plan. Message thread. */
    void planItemWaveform (WaveformPainter::Plan& plan, juce::Rectangle<int> clip, const ItemScene& scene,
                           const SessionRecords::AudioItem& item, juce::Rectangle<float> r, double x1, double x2,
                           juce::Colour lane);

    void drawLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float width,
                    juce::Colour colour);

    WaveformPainter& waveforms;
    std::map<juce::String, juce::GlyphArrangement> labelLayouts;
    ItemPictures pictures;
    WaveformPainter::Plan directPlan; // an item drawn directly: its waveform, reused
    juce::Image directScratch;
    std::vector<ItemPictures::Making> making; // preparePictures' tiles, reused
    std::vector<std::pair<int, bool>> makingItem; // each tile's item, and whether its name goes in
    /** The view and clip preparePictures last looked at: an item lacking a
        tile in the same one is one whose look changed, made on its own. */
    struct Prepared
    {
        const ItemScene* scene = nullptr;
        juce::Rectangle<int> visible;
        double x0 = 0.0, pixelsPerBeat = 0.0;
        int scale = 1;
        bool operator== (const Prepared&) const = default;
    };
    Prepared lastPrepared;
    bool picturesEnabled = true;
    bool makesAhead = true;
    std::vector<int> laneScratch; // the items of the lane whose crossfades are being drawn
};
} // namespace tracks
