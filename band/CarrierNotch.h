#pragma once

#include <complex>
#include <span>
#include <vector>

#include <fftw3.h>

// Removes steady unmodulated carriers from a signal's complex baseband before its channel
// filter. Every look (about 1.5 s of values) the Hann-windowed spectrum near the signal is
// searched for lines (the first look sooner, over 0.4 s): peaks standing far above the spectrum
// around them. A line is notched unless it sits on the signal's own carrier or has a twin one baud
// away (the two tones of a PSK signal idling on phase reversals, the signal's own or a
// neighbour's). Each notched carrier is followed by a tone of its own: its complex amplitude is the
// input mixed down by the tone and averaged over a fraction of a second, subtracted from the input;
// its frequency follows the amplitude's turning. A carrier no longer seen is let go. The spectrum
// is one zero-padded FFTW transform per look, points some 0.17 Hz apart.
class CarrierNotch {
  public:
    CarrierNotch(double sampleRate,  // Hz, of the baseband
                 double baud);       // symbols per second of the signal
    CarrierNotch(const CarrierNotch&) = delete;
    CarrierNotch& operator=(const CarrierNotch&) = delete;
    ~CarrierNotch();
    // In place.
    void process(std::span<std::complex<float>> values);
    std::size_t carriers() const { return tones.size(); }
    // The baseband moved by this many Hz (the signal was retuned).
    void shift(double hertz);

  private:
    struct Tone {
        double frequency;                       // Hz
        double smoothing;                       // of the amplitude average, per value
        std::complex<double> phasor{1.0, 0.0};  // the tone's current phase
        std::complex<double> amplitude{};       // averaged
        std::complex<double> lookedAt{};        // the amplitude at the previous look
        int missed = 0;                         // looks in a row without it
    };
    std::vector<double> spectrum();  // the power of the recent values near the signal
    std::vector<double> findLines();
    std::complex<double> amplitudeOf(double hertz) const;
    // The mean power of the recent values.
    double meanPower() const;
    // The amplitude average's smoothing for a tone, among values of mean power `power`.
    double smoothingOf(const Tone& tone, double power) const;
    void look();

    double sampleRate;
    double baud;
    std::size_t lookLength;
    int transformSize;
    double resolution;  // Hz between the spectrum's points
    fftwf_complex* transformed;
    fftwf_plan plan;
    std::vector<std::complex<float>> recent;  // input since the last look
    std::vector<float> window;                // Hann, of the recent values' length
    std::vector<Tone> tones;
    bool primed = false;
};
