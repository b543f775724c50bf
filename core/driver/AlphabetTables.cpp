#include "driver/AlphabetTables.h"

#include <cstdio>
#include <stdexcept>

#include "driver/AlphabetLoader.h"

AlphabetTables::AlphabetTables(const std::string& path, const std::string& program) {
    // The codes are checked once, as the encoder's are read.
    AlphabetLoader checked = AlphabetLoader(stderr, path).warnOn(stderr, program);
    if (!checked.load(encoder) || !AlphabetLoader(stderr, path).load(decoder)) {
        throw std::runtime_error("cannot read the alphabet file " + path);
    }
}

void AlphabetTables::applyTo(Transmitter& transmitter) const {
    transmitter.encoder().setCodes(encoder.characters().codes());
}

void AlphabetTables::applyTo(ReceptionChain& chain) const {
    chain.decoder().setKeys(decoder.framing().keys());
}
