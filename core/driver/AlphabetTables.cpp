#include "driver/AlphabetTables.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "driver/AlphabetLoader.h"

namespace {

// One message for a file that cannot be read, with the errno of the failure: where the file was
// looked for (both places when the path is the default that neither gave) and how to name one.
std::string unreadable(const std::string& path, int error, const std::string& option) {
    const std::string installed = AlphabetLoader::installedPath();
    if (path == AlphabetLoader::defaultPath && error == ENOENT && !installed.empty()) {
        return "cannot find the alphabet file: neither alphabet.txt in the working folder nor " +
               installed + " exists; name one with " + option;
    }
    return "cannot read the alphabet file " + path + ": " + std::strerror(error) +
           "; name another with " + option;
}

}  // namespace

AlphabetTables::AlphabetTables(const std::string& path, const std::string& program,
                               const std::string& option, std::FILE* warnings) {
    // The codes are checked once, as the encoder's are read.
    AlphabetLoader checked = AlphabetLoader(nullptr, path).warnOn(warnings, program);
    if (!checked.load(encoder) || !AlphabetLoader(nullptr, path).load(decoder)) {
        throw std::runtime_error(unreadable(path, errno, option));
    }
}

void AlphabetTables::applyTo(Transmitter& transmitter) const {
    transmitter.encoder().setCodes(encoder.characters().codes());
}

void AlphabetTables::applyTo(ReceptionChain& chain) const {
    chain.decoder().setKeys(decoder.framing().keys());
}
