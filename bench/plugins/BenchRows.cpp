#include "bench/plugins/BenchRows.h"

// Settings are matched as far as the peers' controls allow: the same gain into
// the limiter, ceiling, release, threshold, ratio, attack, knee and EQ bands.
// Meters and analysers the peer has off by default are off on ours too where
// ours can switch them off. LV2 gains are linear where the port is (LSP's),
// in dB where the port is (x42's). The input is pink noise at -18 dBFS RMS.

namespace bench
{
namespace
{
const std::string dpl = "http://gareus.org/oss/lv2/dpl#stereo";
const std::string ebur128 = "http://gareus.org/oss/lv2/meters#EBUr128";
const std::string darc = "http://gareus.org/oss/lv2/darc#stereo";
const std::string lspLimiter = "http://lsp-plug.in/plugins/lv2/limiter_stereo";
const std::string lspCompressor = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
const std::string lspEqualizer = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
const std::string calfDelay = "http://calf.sourceforge.net/plugins/VintageDelay";
const std::string lspDelay = "http://lsp-plug.in/plugins/lv2/art_delay_stereo";
const std::string calfTape = "http://calf.sourceforge.net/plugins/TapeSimulator";
const std::string calfSaturator = "http://calf.sourceforge.net/plugins/Saturator";
const std::string calfCompressor = "http://calf.sourceforge.net/plugins/Compressor";
const std::string fat1 = "http://gareus.org/oss/lv2/fat1";
const std::string rubberBand = "http://breakfastquay.com/rdf/lv2-rubberband#stereo";
const std::string dragonflyHall = "https://github.com/michaelwillis/dragonfly-reverb";
const std::string dragonflyRoom = "urn:dragonfly:room";
const std::string dragonflyPlate = "urn:dragonfly:plate";
const std::string x42Convolver = "http://gareus.org/oss/lv2/zeroconvolv#CfgStereo";
const std::string x42ConvoLv2 = "http://gareus.org/oss/lv2/convoLV2#Stereo";
const std::string lspImpulseReverb = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo";
const std::string x42Matrix = "http://gareus.org/oss/lv2/matrixmixer#i8o8";

// Ostrel: 9 dB into the limiter, ceiling -1 dB, Transparent (5 ms look-ahead,
// 250 ms release at 100 %).
Settings ostrel (bool truePeak)
{
    return { { "Gain", "9" }, { "Ceiling", "-1" }, { "Mode", "Transparent" }, { "Release", "100" },
             { "True peak", truePeak ? "On" : "Off" } };
}

Settings x42Limiter (bool truePeak)
{
    return { { "gain", "9" }, { "threshold", "-1" }, { "release", "0.25" }, { "truepeak", truePeak ? "1" : "0" } };
}

// Brukel: -30 dB threshold, 4:1, 10 ms attack, 150 ms release, 6 dB knee, no
// makeup. x42's compressor has its ratio on a 0-1 scale of its own: 0.75.
Settings brukel (const std::string& character = "Clean")
{
    return { { "Character", character }, { "Threshold", "-30" }, { "Ratio", "4" }, { "Attack", "10" },
             { "Release", "150" }, { "Knee", "6" }, { "Auto makeup", "Off" }, { "Makeup", "0" } };
}

Settings calfCompressorLikeBrukel()
{
    return { { "threshold", "0.031623" }, { "ratio", "4" }, { "attack", "10" }, { "release", "150" }, { "makeup", "1" },
             { "knee", "1.9953" }, { "detection", "1" }, { "stereo_link", "1" }, { "mix", "1" }, { "level_in", "1" },
             { "bypass", "0" } };
}

// LSP's compressor in its feed-back mode, whose detector hears the
// compressor's own output as Brukel's FET does: the same threshold, ratio,
// release and knee, the attack FET makes of Brukel's 10 ms (a tenth: 1 ms),
// peak detection and the louder channel. (FET's two tanh of colour it has
// not.)
Settings lspFeedbackLikeBrukelFet()
{
    return { { "sct", "1" }, { "scm", "0" }, { "scs", "5" }, { "sla", "0" }, { "scl", "0" }, { "cm", "0" },
             { "al", "0.031623" }, { "at", "1" }, { "rt", "150" }, { "cr", "4" }, { "kn", "0.50119" }, { "mk", "1" } };
}

// Tonvar: three bells (200 Hz +4 dB, 1 kHz -4 dB, 5 kHz +4 dB, Q 1), the
// others off, no auto gain, analyser off.
Settings tonvar (bool linearPhase)
{
    return { { "Band 1 On", "Off" }, { "Band 5 On", "Off" },
             { "Band 2 On", "On" }, { "Band 2 Shape", "Bell" }, { "Band 2 Frequency", "200" }, { "Band 2 Gain", "4" }, { "Band 2 Q", "1" },
             { "Band 3 On", "On" }, { "Band 3 Shape", "Bell" }, { "Band 3 Frequency", "1000" }, { "Band 3 Gain", "-4" }, { "Band 3 Q", "1" },
             { "Band 4 On", "On" }, { "Band 4 Shape", "Bell" }, { "Band 4 Frequency", "5000" }, { "Band 4 Gain", "4" }, { "Band 4 Q", "1" },
             { "Auto Gain", "Off" }, { "Analyser", "Off" }, { "Processing", linearPhase ? "Linear phase" : "Zero latency" } };
}

Settings lspBells (bool fir)
{
    return { { "mode", fir ? "FIR" : "IIR" },
             { "ft_0", "Bell" }, { "f_0", "200" }, { "g_0", "1.5849" }, { "q_0", "1" },
             { "ft_1", "Bell" }, { "f_1", "1000" }, { "g_1", "0.6310" }, { "q_1", "1" },
             { "ft_2", "Bell" }, { "f_2", "5000" }, { "g_2", "1.5849" }, { "q_2", "1" } };
}
// Rivlet: 500 ms, 35 % feedback through a 150 Hz low cut and a 6 kHz high
// cut, 30 % mix. Calf's delay at a quarter note of 120 BPM (500 ms) with the
// same feedback and its plain medium; LSP's artistic delay with one line of a
// quarter bar at 120 BPM and its own low and high cut in the feedback.
Settings rivlet()
{
    return { { "Sync", "Off" }, { "Time", "500" }, { "Feedback", "35" }, { "Mix", "30" }, { "Low cut", "150" },
             { "High cut", "6000" }, { "Ping-pong", "Off" }, { "Ducking", "0" } };
}

Settings calfVintageDelay()
{
    return { { "timing", "0" }, { "bpm", "120" }, { "subdiv", "4" }, { "time_l", "4" }, { "time_r", "4" }, { "ms", "500" },
             { "feedback", "0.35" }, { "amount", "0.6" }, { "dry", "1" }, { "medium", "0" }, { "mix_mode", "0" } };
}

Settings lspArtDelay()
{
    return { { "on0", "1" }, { "tempo0", "120" }, { "frac0", "1" }, { "den0", "4" }, { "fbe0", "1" }, { "fbg0", "0.35" },
             { "eq0", "1" }, { "lc0", "1" }, { "flc0", "150" }, { "hc0", "1" }, { "fhc0", "6000" }, { "wet", "0.6" }, { "dry", "1" } };
}

// Patrel as a tape machine: tape hiss at 10 %, wobble at 20 %, tape drive at
// 30 % (oversampled), the tape module, a 12.5 kHz high cut. Calf's tape
// simulator with its own hiss at 10 %, mechanical (wow and flutter) at 20 %,
// magnetic saturation on and its 12.5 kHz filter.
Settings patrelTape()
{
    return { { "Noise on", "On" }, { "Noise type", "Tape" }, { "Noise", "10" }, { "Wobble on", "On" }, { "Wobble", "20" },
             { "Drive on", "On" }, { "Drive type", "Tape" }, { "Drive", "30" }, { "Tape on", "On" }, { "High cut", "12500" } };
}

Settings calfTapeSimulator()
{
    return { { "level_in", "1" }, { "level_out", "1" }, { "mix", "1" }, { "lowpass", "12500" }, { "speed", "1" },
             { "noise", "0.1" }, { "mechanical", "0.2" }, { "magnetical", "1" }, { "post", "0" } };
}
// Notaro pulling to every note (key C, chromatic) at its default retune speed;
// x42's autotune at its defaults. Each tracks and shifts whatever it is fed.
Settings notaro()
{
    return { { "Key", "C" }, { "Scale", "Chromatic" }, { "Retune Speed", "25" }, { "Mix", "100" } };
}

// Kelvor up three semitones keeping the formants, all wet, at its default
// quality (Balanced: 1024-point frames, four to a frame) for a voice, with its
// transient resets on. Rubber Band's pitch shifter the same three semitones
// with its formant preservation on, all wet (its wet-dry at 0), and its
// standard crispness (the default). Rubber Band chooses its own frame sizes.
// Debian's build names an R3 plug-in in its description but does not
// instantiate it, so the peer is the R2 engine.
Settings kelvor()
{
    return { { "Pitch", "3" }, { "Fine", "0" }, { "Formant", "0" }, { "Mix", "100" }, { "Glide", "0" },
             { "Output Gain", "0" }, { "Mode", "Music" }, { "Source (Music)", "Voice" }, { "Quality", "Balanced" },
             { "Preserve Formants", "On" }, { "Keep Transients", "On" }, { "Stereo Spread", "0" }, { "Bypass", "Off" } };
}

Settings rubberBandShift()
{
    return { { "semitones", "3" }, { "cents", "0" }, { "octaves", "0" }, { "crispness", "3" }, { "formant", "1" },
             { "wetdry", "0" } };
}

// Quenra with every stage working: full denoising, room removal, both gates
// and the low-end crossover. There is no peer: the goal is 15 % of one core
// per stereo instance (3125 ns a stereo sample at 48 kHz).
Settings quenra()
{
    return { { "Denoise", "100" }, { "Room", "100" }, { "Voice Gate", "On" }, { "Gate Threshold", "0.5" },
             { "Gate Floor", "-70" }, { "Steady-Noise Gate", "On" }, { "Output Gain", "0" }, { "Bypass", "Off" },
             { "Keep Low End", "On" } };
}

// Halvex all wet, in its default hall (24 x 36 x 14 m, 2.4 s, 20 ms), in the
// Room template (7 x 9 x 3.2 m, 0.8 s, 8 ms) and as a plate (1.8 s, 10 ms),
// against Dragonfly's hall, room and plate at the same decay, pre-delay, cuts
// and (where it has one) size, with no dry signal. The goal is 5 % of one
// core per stereo instance at 64-sample blocks (1042 ns a stereo sample).
Settings halvex (const char* type, const char* decay, const char* predelay, Settings room = {})
{
    Settings s { { "Type", type }, { "Decay", decay }, { "Pre-delay", predelay }, { "Mix", "100" }, { "Width", "100" },
             { "Low Cut", "120" }, { "High Cut", "8000" }, { "Modulation", "30" }, { "Diffusion", "60" }, { "Freeze", "Off" },
             { "Bypass", "Off" } };
    s.insert (s.end(), room.begin(), room.end());
    return s;
}

Settings roomTemplate()
{
    return { { "Room Width", "7" }, { "Room Length", "9" }, { "Room Height", "3.2" }, { "Walls", "Plaster" }, { "Floor", "Wood" },
             { "Ceiling", "Plasterboard" }, { "Size", "70" } };
}

Settings dragonflyHallPorts()
{
    return { { "dry_level", "0" }, { "early_level", "50" }, { "late_level", "100" }, { "size", "36" }, { "width", "100" },
             { "delay", "20" }, { "diffuse", "60" }, { "low_cut", "120" }, { "high_cut", "8000" }, { "decay", "2.4" },
             { "modulation", "30" } };
}

Settings dragonflyRoomPorts()
{
    return { { "dry_level", "0" }, { "early_level", "50" }, { "late_level", "100" }, { "size", "9" }, { "width", "100" },
             { "predelay", "8" }, { "decay", "0.8" }, { "diffuse", "60" }, { "in_high_cut", "8000" }, { "in_low_cut", "120" } };
}

Settings dragonflyPlatePorts()
{
    return { { "dry_level", "0" }, { "early_level", "100" }, { "algorithm", "Nested" }, { "width", "100" }, { "predelay", "10" },
             { "decay", "1.8" }, { "low_cut", "120" }, { "high_cut", "8000" } };
}
// Ambiro all wet, each input side through its own channel of the room (as the
// peers' stereo convolvers are wired), the room given in its state, its tail
// not trimmed (so it convolves with all of the room, as the peers do).
Settings ambiro (bool lowCpu)
{
    return { { "Mix", "100" }, { "Stereo rooms", "Left and right" }, { "Latency", lowCpu ? "Low CPU" : "Zero" },
             { "Clean tail", "Off" }, { "Bypass", "Off" } };
}

// LSP's impulse reverb: convolver 0 the left input through the file's first
// track to the left, convolver 1 the right through the second to the right,
// the other two without a file; all wet.
Settings lspStereoRoom()
{
    return { { "dry", "0" }, { "wet", "1" }, { "csf0", "1" }, { "cst0", "0" }, { "cim0", "-100" }, { "com0", "-100" },
             { "csf1", "1" }, { "cst1", "1" }, { "cim1", "100" }, { "com1", "100" }, { "csf2", "0" }, { "csf3", "0" } };
}
// Gyrane panning a stereo source to 7.1 with its LFE send and divergence 60 %
// (each side spread over a disc of speakers), the source still. x42's 8 x 8
// matrix mixer with both inputs reaching all eight outputs (the other six
// inputs silent): the same gains applied, though none of them worked out.
Settings gyrane71 (const char* divergence = "60")
{
    return { { "Source", "Stereo" }, { "Format", "7.1" }, { "Divergence", divergence }, { "LFE send", "-10" },
             { "Left / Right", "0" }, { "Front / Back", "0" } };
}

// Settings that reach every filter of a plug-in (for --null more than for
// timing): Patrel with every module on, Halvex's and Ambiro's EQs at strong
// gains, Tonvar's shelves, cuts and notch, Gyrane's LFE send at 80 Hz, and a
// bypass switched on at the start (the kit's crossfade to the dry input).
Settings patrelEveryModule()
{
    return { { "Noise on", "On" }, { "Noise type", "Vinyl" }, { "Noise", "20" }, { "Wobble on", "On" }, { "Wobble", "30" },
             { "Drive on", "On" }, { "Drive type", "Fuzz" }, { "Drive", "40" }, { "Drive tone", "80" }, { "Tape on", "On" },
             { "Space on", "On" }, { "Space type", "Spring" }, { "Device on", "On" }, { "Device type", "Phone" },
             { "Digital on", "On" }, { "Low cut", "80" }, { "High cut", "9000" }, { "Mix", "70" }, { "Width", "130" } };
}

Settings halvexEq()
{
    auto s = halvex ("Hall", "2.4", "20");
    s.insert (s.end(), { { "EQ Low Freq", "180" }, { "EQ Low Gain", "6" }, { "EQ Mid Freq", "1200" }, { "EQ Mid Gain", "-5" },
                         { "EQ Mid Q", "1.5" }, { "EQ High Freq", "5000" }, { "EQ High Gain", "-8" }, { "Mix", "60" } });
    return s;
}

Settings ambiroEq()
{
    auto s = ambiro (false);
    s.insert (s.end(), { { "EQ", "On" }, { "EQ bass freq", "150" }, { "EQ bass gain", "6" }, { "EQ mid 1 freq", "700" },
                         { "EQ mid 1 gain", "-4" }, { "EQ mid 1 Q", "2" }, { "EQ mid 2 freq", "2500" }, { "EQ mid 2 gain", "3" },
                         { "EQ treble freq", "7000" }, { "EQ treble gain", "-6" }, { "Mix", "60" } });
    return s;
}

Settings tonvarShapes()
{
    return { { "Band 1 On", "On" }, { "Band 1 Shape", "Low cut" }, { "Band 1 Frequency", "60" }, { "Band 1 Slope", "48 dB/oct" },
             { "Band 2 On", "On" }, { "Band 2 Shape", "Low shelf" }, { "Band 2 Frequency", "250" }, { "Band 2 Gain", "5" },
             { "Band 3 On", "On" }, { "Band 3 Shape", "Notch" }, { "Band 3 Frequency", "1500" }, { "Band 3 Q", "3" },
             { "Band 4 On", "On" }, { "Band 4 Shape", "High shelf" }, { "Band 4 Frequency", "6000" }, { "Band 4 Gain", "-6" },
             { "Band 5 On", "On" }, { "Band 5 Shape", "High cut" }, { "Band 5 Frequency", "14000" }, { "Band 5 Slope", "24 dB/oct" },
             { "Auto Gain", "On" }, { "Analyser", "Off" }, { "Processing", "Zero latency" } };
}

Settings matrixTwoToEight()
{
    Settings s;
    for (int in = 1; in <= 2; ++in)
        for (int out = 1; out <= 8; ++out)
            s.push_back ({ "mix_" + std::to_string (in) + "_" + std::to_string (out), "0.35" });
    return s;
}
} // namespace

const std::vector<Row>& rows()
{
    static const std::vector<Row> table {
        { "Ostrel, true peak off", "Ostrel.vst3", ostrel (false), { { dpl, x42Limiter (false) } } },
        { "Ostrel, true peak on", "Ostrel.vst3", ostrel (true), { { dpl, x42Limiter (true) }, { ebur128, {} } } },
        // Ostrel meters its output (loudness, true peak, the level history)
        // in both settings, with no editor and offline too; x42's limiter
        // with the same meter beside it, for a like comparison.
        { "Ostrel, true peak off", "Ostrel.vst3", ostrel (false), { { dpl, x42Limiter (false) }, { ebur128, {} } }, true },
        // At 192 kHz the meter's true peak oversamples twice, as below.
        { "Ostrel, true peak on, 192 kHz", "Ostrel.vst3", ostrel (true), { { dpl, x42Limiter (true) }, { ebur128, {} } },
          false, 0.0, "", 192000.0 },
        { "Ostrel, true peak off", "Ostrel.vst3", ostrel (false),
          { { lspLimiter, { { "g_in", "2.8184" }, { "th", "0.8913" }, { "mode", "Herm Thin" }, { "lk", "5" }, { "rt", "250" },
                            { "ovs", "None" }, { "alr", "0" } } } },
          true },
        { "Brukel", "Brukel.vst3", brukel(),
          { { darc, { { "inputgain", "0" }, { "threshold", "-30" }, { "Ratio", "0.75" }, { "attack", "0.01" },
                      { "release", "0.15" }, { "hold", "0" } } } } },
        { "Brukel", "Brukel.vst3", brukel(),
          { { lspCompressor, { { "al", "0.031623" }, { "at", "10" }, { "rt", "150" }, { "cr", "4" }, { "kn", "0.50119" },
                               { "mk", "1" } } } },
          true },
        // Calf's compressor the same: its threshold, knee and makeup as
        // amplitudes (-30 dB, 6 dB, 0 dB), peak detection, the louder channel.
        { "Brukel", "Brukel.vst3", brukel(), { { calfCompressor, calfCompressorLikeBrukel() } } },
        // Brukel's heavier characters beside the same Calf compressor, which
        // has neither (for comparison, not a goal): FET hears its own coloured
        // output sample by sample, a chain of a logarithm, a power and two
        // hyperbolic tangents from one sample to the next; Vari-mu integrates
        // its curve every sample.
        { "Brukel, FET", "Brukel.vst3", brukel ("FET"), { { calfCompressor, calfCompressorLikeBrukel() } }, true },
        // The like peer of FET: a compressor that hears its own output.
        { "Brukel, FET", "Brukel.vst3", brukel ("FET"), { { lspCompressor, lspFeedbackLikeBrukelFet() } } },
        { "Brukel, Vari-mu", "Brukel.vst3", brukel ("Vari-mu"), { { calfCompressor, calfCompressorLikeBrukel() } }, true },
        // What hosting costs: a plain JUCE plug-in that only applies a gain,
        // loaded and driven exactly as ours are (no peer).
        { "Hosting floor (a gain)", "test-plugins/Tolva Gain Fixture.vst3", { { "Gain", "-3" } }, {}, true },
        // Corvane with no room to apply: its work-free setting, to be seen
        // beside the hosting floor.
        { "Corvane, no room", "Corvane.vst3", {}, {}, true },
        // Meldrin and Sarolin with nothing restored or converted (no engine
        // service): they pass the audio through, as the floor does.
        { "Meldrin, nothing restored", "Meldrin.vst3", {}, {}, true },
        { "Sarolin, nothing converted", "Sarolin.vst3", {}, {}, true },
        { "Gyrane, 7.1, LFE, div. 60", "Gyrane.vst3", gyrane71(), { { x42Matrix, matrixTwoToEight() } } },
        // The same without divergence: while the source stays still the disc
        // of sub-sources is not worked out again, so the two rows cost the same.
        { "Gyrane, 7.1, LFE, div. 0", "Gyrane.vst3", gyrane71 ("0"), {}, true },
        { "Tonvar, zero latency", "Tonvar.vst3", tonvar (false), { { lspEqualizer, lspBells (false) } } },
        { "Tonvar, linear phase", "Tonvar.vst3", tonvar (true), { { lspEqualizer, lspBells (true) } } },
        { "Rivlet", "Rivlet.vst3", rivlet(), { { calfDelay, calfVintageDelay() } } },
        { "Rivlet", "Rivlet.vst3", rivlet(), { { lspDelay, lspArtDelay() } }, true },
        { "Patrel, tape", "Patrel.vst3", patrelTape(), { { calfTape, calfTapeSimulator() } } },
        // Patrel's tube drive alone, oversampled; Calf's saturator at its defaults.
        { "Patrel, drive (tube 50 %)", "Patrel.vst3", { { "Drive on", "On" }, { "Drive type", "Tube" }, { "Drive", "50" } },
          { { calfSaturator, {} } } },
        { "Notaro, chromatic", "Notaro.vst3", notaro(), { { fat1, {} } } },
        { "Kelvor, +3 st, formants kept", "Kelvor.vst3", kelvor(), { { rubberBand, rubberBandShift() } } },
        { "Quenra, every stage on", "Quenra.vst3", quenra(), {} },
        { "Quenra, Denoise 0 (default)", "Quenra.vst3", { { "Bypass", "Off" } }, {} },
        // Where it resamples its rest is a line too.
        { "Quenra, Denoise 0, 44.1 kHz", "Quenra.vst3", { { "Bypass", "Off" } }, {}, false, 0.0, "", 44100.0 },
        { "Quenra, Denoise 0, 96 kHz", "Quenra.vst3", { { "Bypass", "Off" } }, {}, false, 0.0, "", 96000.0 },
        { "Hosting floor, 96 kHz", "test-plugins/Tolva Gain Fixture.vst3", { { "Gain", "-3" } }, {}, true, 0.0, "", 96000.0 },
        { "Halvex, hall", "Halvex.vst3", halvex ("Hall", "2.4", "20"), { { dragonflyHall, dragonflyHallPorts() } } },
        { "Halvex, room", "Halvex.vst3", halvex ("Room", "0.8", "8", roomTemplate()), { { dragonflyRoom, dragonflyRoomPorts() } } },
        { "Halvex, plate", "Halvex.vst3", halvex ("Plate", "1.8", "10"), { { dragonflyPlate, dragonflyPlatePorts() } } },
        // zita-rev1 (a JACK program with a window, no plug-in form) at its own
        // settings: its controls are in its window only.
        { "Halvex, hall", "Halvex.vst3", halvex ("Hall", "2.4", "20"), {}, false, 0.0, "zita-rev1" },
        // What a JACK client costs before it does anything (in zita's figure).
        { "(ref.) JACK client floor", "test-plugins/Tolva Gain Fixture.vst3", { { "Gain", "-3" } }, {}, true, 0.0,
          "pass-through" },
        { "Ambiro, 6 s, zero latency", "Ambiro.vst3", ambiro (false),
          { { x42Convolver, { { "buffered", "0" }, { "dry", "-60" }, { "wet", "0" } }, "Impulse Response" } }, false, 6.0 },
        { "Ambiro, 6 s, zero latency", "Ambiro.vst3", ambiro (false), { { lspImpulseReverb, lspStereoRoom(), "Impulse file 0", lspImpulseReverb + "/ports#ifn0" } },
          false, 6.0 },
        { "Ambiro, 6 s, Low CPU", "Ambiro.vst3", ambiro (true),
          { { x42Convolver, { { "buffered", "1" }, { "dry", "-60" }, { "wet", "0" } }, "Impulse Response" } }, false, 6.0 },
        { "Ambiro, 6 s, zero latency", "Ambiro.vst3", ambiro (false), { { x42ConvoLv2, {}, "impulse" } }, true, 6.0 },
        { "(null) Patrel, every module", "Patrel.vst3", patrelEveryModule(), {}, true },
        { "(null) Patrel, bypassed", "Patrel.vst3", { { "Drive on", "On" }, { "Bypass", "On" } }, {}, true },
        { "(null) Halvex, EQ", "Halvex.vst3", halvexEq(), {}, true },
        { "(null) Ambiro, EQ", "Ambiro.vst3", ambiroEq(), {}, true, 6.0 },
        { "(null) Tonvar, shapes", "Tonvar.vst3", tonvarShapes(), {}, true },
        { "(null) Tonvar, bypassed", "Tonvar.vst3", { { "Bypass", "On" } }, {}, true },
        { "(null) Gyrane, LFE at 80 Hz", "Gyrane.vst3", [] { auto s = gyrane71(); s.push_back ({ "LFE low-pass", "80" }); return s; }(), {}, true },
    };
    return table;
}
} // namespace bench
