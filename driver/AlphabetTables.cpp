/*
 * Loads the alphabet at construction, so that applyTo only assigns ready tables and reads no file.
 */
#include "driver/AlphabetTables.h"

#include <cstdio>
#include <stdexcept>

#include "driver/AlphabetLoader.h"

AlphabetTables::AlphabetTables(const std::string& path) {
    AlphabetLoader loader(stderr, path.c_str());
    // The file is read twice, once per table; a failed first pass skips the second.
    if (!loader.load(encoder) || !loader.load(decoder)) {
        throw std::runtime_error("cannot read the alphabet file " + path);
    }
}

void AlphabetTables::applyTo(Transmitter& transmitter) const {
    transmitter.encoder().codeTable = encoder.codeTable;
}

void AlphabetTables::applyTo(ReceptionChain& chain) const {
    chain.decoder().decodeTable = decoder.decodeTable;
}
