#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/ModeProfile.h"
#include "common/ModulationMode.h"
#include "common/SineTable.h"
#include "tx/Modulator.h"
#include "tx/SymbolEncoder.h"

// The transmit chain of one run: sine table, modulator and the encoder of the mode. Sends the
// frame of a phrase: four symbols of steady carrier, four idle symbols, the phrase, four idle
// symbols and one symbol that fades the carrier out.
class Transmitter {
  public:
    static constexpr int32_t sampleRate = ModeProfile::sampleRate;  // Hz
    static constexpr int steadySymbols = 4;
    static constexpr int idleSymbols = 4;

    // Creates the encoder for the mode (with an empty code table) and tunes the modulator.
    Transmitter(ModeProfile profile, int16_t centreFrequency);
    // The mode at 31.25 baud.
    Transmitter(ModulationMode mode, int16_t centreFrequency)
        : Transmitter(ModeProfile::at31(mode), centreFrequency) {}

    // The encoder of a mode, with an empty code table.
    static std::unique_ptr<SymbolEncoder> makeEncoder(ModulationMode mode);

    // Receives the codes of the alphabet file.
    SymbolEncoder& encoder() { return *symbolEncoder; }

    // The symbols around the text of a frame.
    struct Framing {
        int steady = steadySymbols;  // of steady carrier first
        int leading = idleSymbols;   // idle symbols before the text
        int trailing = idleSymbols;  // idle symbols after it
        int tail = 0;  // symbols of steady carrier after those, then one that fades the carrier
    };

    // Hands every sample of the frame to out.write(int16_t), in order.
    template <class Writer>
    void sendFrame(const char* phrase, Writer& out) {
        sendFrame(std::string_view(phrase), Framing{}, out);
    }
    // The same for any bytes, NUL included, and any framing.
    template <class Writer>
    void sendFrame(std::string_view text, const Framing& framing, Writer& out);

  private:
    template <class Writer>
    void sendIdle(int symbols, Writer& out);
    template <class Writer>
    void sendCharacter(uint16_t index, Writer& out);
    template <class Writer>
    void sendSymbol(uint16_t phase, Writer& out);

    SineTable sineTable;
    Modulator modulator;
    std::unique_ptr<SymbolEncoder> symbolEncoder;
};

template <class Writer>
void Transmitter::sendFrame(std::string_view text, const Framing& framing, Writer& out) {
    for (int n = 0; n < framing.steady; ++n) {
        sendSymbol(0, out);
    }
    sendIdle(framing.leading, out);
    for (char c : text) {
        // The byte value 0..255, so that 8-bit text finds its codes.
        sendCharacter(static_cast<unsigned char>(c), out);
    }
    sendIdle(framing.trailing, out);
    for (int n = 0; n < framing.tail; ++n) {
        sendSymbol(modulator.phase(), out);
    }
    sendSymbol(Modulator::carrierOff, out);
}

template <class Writer>
void Transmitter::sendIdle(int symbols, Writer& out) {
    for (int n = 0; n < symbols; ++n) {
        sendSymbol(static_cast<uint16_t>(symbolEncoder->nextSymbol().phase), out);
    }
}

template <class Writer>
void Transmitter::sendCharacter(uint16_t index, Writer& out) {
    symbolEncoder->loadChar(index);
    SymbolEncoder::Symbol symbol{};
    do {
        symbol = symbolEncoder->nextSymbol();
        sendSymbol(static_cast<uint16_t>(symbol.phase), out);
    } while (!symbol.endsCharacter);
}

template <class Writer>
void Transmitter::sendSymbol(uint16_t phase, Writer& out) {
    // Keeps every value within the modulator's five phases, 4 being carrier off.
    modulator.moveTo(phase % 5);
    modulator.writePeriod(out);
}
