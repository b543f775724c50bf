#include "io/ModeOption.h"

#include <cctype>

std::optional<ModeProfile> ModeOption::parse(const std::string& text) {
    std::string letters;
    for (char c : text) {
        letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (letters == "B") {
        return ModeProfile(ModulationMode::Bpsk);
    }
    if (letters == "Q") {
        return ModeProfile(ModulationMode::Qpsk);
    }
    if (letters == "QR") {
        return ModeProfile(ModulationMode::QpskReverse);
    }
    return ModeProfile::parse(text);
}

CLI::Validator ModeOption::validator() {
    return CLI::Validator(
        [](const std::string& value) {
            return parse(value) ? std::string() : value + " is not a mode (BPSK31, QPSK63R, ...)";
        },
        "MODE");
}
