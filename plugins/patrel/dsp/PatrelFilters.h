#pragma once

// The second-order filter every Patrel module uses, and its cookbook designs.
// Coefficients are worked out in double precision and kept as floats; the
// filter runs in transposed direct form II.

namespace patrel
{
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    /** Audio thread. */
    inline float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    // The designs keep the state, so a redesign while running does not click.
    // Unless a design says otherwise the frequency is first held between 10 Hz
    // and 0.49 of the sample rate. Any thread (the owner's).
    void setPassThrough() noexcept;
    void setLowPass (double sampleRate, double frequency, double q) noexcept;
    void setHighPass (double sampleRate, double frequency, double q) noexcept;
    void setBandPass (double sampleRate, double frequency, double q) noexcept;
    void setPeak (double sampleRate, double frequency, double gainDb, double q) noexcept;
    void setHighShelf (double sampleRate, double frequency, double gainDb) noexcept;

    /** The response's magnitude at a frequency, for checks and displays. */
    double magnitudeAt (double sampleRate, double frequency) const noexcept;

private:
    void setNormalised (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept;
};

/** The frequency held between 10 Hz and 0.49 of the sample rate. */
double heldFrequency (double sampleRate, double frequency) noexcept;
} // namespace patrel
