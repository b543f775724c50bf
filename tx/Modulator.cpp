#include "tx/Modulator.h"

#include "common/FixedPoint.h"

namespace {

// Baseband position of each phase symbol: j quarter turns of carrier phase, 4 for no carrier.
constexpr int32_t phaseCos[5] = {1, 0, -1, 0, 0};
constexpr int32_t phaseSin[5] = {0, -1, 0, 1, 0};

constexpr int32_t fullScale = 32767;

}  // namespace

Modulator::Modulator() {
    computeSteps();
}

void Modulator::setFrequency(int32_t hertz) {
    frequency = hertz;
    computeSteps();
}

void Modulator::setSampleRate(int32_t hertz) {
    sampleRate = hertz;
    computeSteps();
}

void Modulator::computeSteps() {
    carrierStep = 0;
    symbolStep = 0;
    if (sampleRate == 0) {
        return;
    }
    using fixedpoint::truncToInt64;
    double turnsPerSample = static_cast<double>(frequency) / static_cast<double>(sampleRate);
    carrierStep = static_cast<uint16_t>(truncToInt64(turnsPerSample * 65536.0));
    // 134217728000 is 31.25 baud times 2^32.
    symbolStep =
        static_cast<uint32_t>(truncToInt64(134217728000.0 / static_cast<double>(sampleRate)));
}

int16_t Modulator::nextSample(uint16_t* done) {
    using namespace fixedpoint;
    const int32_t* table = sineTable;

    // Transition weight: half a cosine period over the symbol, in 128ths rounded to the nearest.
    uint32_t elapsed = ((symbolClock >> 17) + 128) >> 8;
    int32_t weight = table[64 + elapsed];
    int32_t weightPrevious = weight + fullScale;
    int32_t weightCurrent = fullScale - weight;

    // Carrier phase rounded to the nearest 256th of a turn.
    unsigned index = static_cast<uint16_t>(carrierPhase + 128) >> 8;
    int32_t carrierSin = table[index];
    int32_t carrierCos = table[(index + 64) & 255];

    int32_t basebandI = addWrap32(mulWrap32(weightPrevious, phaseCos[previousPhase]),
                                  mulWrap32(weightCurrent, phaseCos[currentPhase]));
    int32_t basebandQ = addWrap32(mulWrap32(weightPrevious, phaseSin[previousPhase]),
                                  mulWrap32(weightCurrent, phaseSin[currentPhase]));
    int32_t mixed = addWrap32(mulWrap32(basebandI, carrierCos), mulWrap32(basebandQ, carrierSin));

    carrierPhase = static_cast<uint16_t>(carrierPhase + carrierStep);
    uint32_t previousClock = symbolClock;
    symbolClock += symbolStep;
    *done = symbolClock < previousClock ? 1 : 0;
    return high16(mixed);
}
