/*
 * Translates mode names to and from a modulation and symbol rate, checks frequency limits, and
 * derives the fixed-point constants that depend on the audio rate. Parsing and naming share the
 * rateNames table, so a name built by name() parses back to the same mode. The step methods
 * express a fraction of a cycle per sample as a 16- or 32-bit integer, truncated, with whole turns
 * dropped by the narrowing cast.
 */
#include "common/ModeProfile.h"

#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "common/FixedPoint.h"

namespace {

struct RateName {
    SymbolRate rate;
    std::string_view digits;
};
constexpr std::array<RateName, 3> rateNames = {
    {{SymbolRate::Baud31, "31"}, {SymbolRate::Baud63, "63"}, {SymbolRate::Baud125, "125"}}};

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // toupper is undefined for negative char values, hence the cast to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// Removes `prefix` from the front of `text` if it is there.
bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// The shortest decimal text of a value: "17", "1234.5".
std::string decimal(double value) {
    // 400 characters are enough for any finite double in fixed notation, whose largest value has
    // 309 digits.
    std::array<char, 400> text{};
    auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return {text.data(), result.ptr};
}

void checkWithin(double value, double low, double high) {
    // Written as a negated test so that NaN is refused too.
    if (!(value >= low && value <= high)) {
        throw std::invalid_argument(decimal(value) + " Hz is outside " + decimal(low) + " to " +
                                    decimal(high) + " Hz");
    }
}

}  // namespace

std::optional<ModeProfile> ModeProfile::parse(std::string_view text) {
    const std::string name = upper(text);
    if (name == "B" || name == "Q" || name == "QR") {
        // The short forms mean 31 baud: "B" becomes "B31" and "QR" becomes "Q31R".
        return parse(name == "QR" ? "Q31R" : name + "31");
    }
    std::string_view rest = name;
    bool qpsk = false;
    // The long prefix must be tried first; "B" alone would match "BPSK31" and leave "PSK31", which
    // is no rate.
    if (consume(rest, "BPSK") || consume(rest, "B")) {
        qpsk = false;
    } else if (consume(rest, "QPSK") || consume(rest, "Q")) {
        qpsk = true;
    } else {
        return std::nullopt;
    }
    // The R is removed only for QPSK, so "BPSK31R" keeps "31R", matches no rate and is refused.
    bool reverse = qpsk && rest.ends_with('R');
    if (reverse) {
        rest.remove_suffix(1);
    }
    for (const RateName& entry : rateNames) {
        if (rest == entry.digits) {
            ModulationMode mode = !qpsk     ? ModulationMode::Bpsk
                                  : reverse ? ModulationMode::QpskReverse
                                            : ModulationMode::Qpsk;
            return ModeProfile{mode, entry.rate};
        }
    }
    return std::nullopt;
}

ModeProfile ModeProfile::named(std::string_view text) {
    if (std::optional<ModeProfile> mode = parse(text)) {
        return *mode;
    }
    throw std::invalid_argument(std::string(text) + " is not a mode (BPSK31, QPSK63R, ...)");
}

void ModeProfile::checkCentre(double hertz) {
    checkWithin(hertz, lowestCentre, highestCentre);
}

void ModeProfile::checkAudioRate(double hertz) {
    checkWithin(hertz, lowestAudioRate, highestAudioRate);
}

void ModeProfile::checkBand(double lowest, double highest) {
    checkCentre(lowest);
    checkCentre(highest);
    // Edges given in reverse order have a negative width and fail here as well.
    if (!(highest - lowest >= narrowestBand)) {
        throw std::invalid_argument("a band of " + decimal(lowest) + " to " + decimal(highest) +
                                    " Hz is narrower than " + decimal(narrowestBand) + " Hz");
    }
}

std::string ModeProfile::name() const {
    std::string result = modulation == ModulationMode::Bpsk ? "BPSK" : "QPSK";
    for (const RateName& entry : rateNames) {
        if (entry.rate == rate) {
            result += entry.digits;
        }
    }
    if (modulation == ModulationMode::QpskReverse) {
        result += 'R';
    }
    return result;
}

uint16_t ModeProfile::carrierStep(int32_t centre, int32_t hertz) {
    if (hertz == 0) {
        return 0;
    }
    const double turnsPerSample = static_cast<double>(centre) / static_cast<double>(hertz);
    // 1500 Hz at 11025 Hz gives 8916.46, kept as 8916. A negative centre wraps: minus a quarter
    // turn, -16384, becomes 49152.
    return static_cast<uint16_t>(fixedpoint::truncToInt64(turnsPerSample * 65536.0));
}

double ModeProfile::carrierFrequency(int32_t centre, int32_t hertz) {
    // The frequency really produced after truncation: a step of 8916 at 11025 Hz is about 1499.92
    // Hz, not 1500.
    return carrierStep(centre, hertz) * static_cast<double>(hertz) / 65536.0;
}

uint32_t ModeProfile::modulatorSymbolStep(int32_t hertz) const {
    if (hertz == 0) {
        return 0;
    }
    // baud * 2^32 is exact in a double for every rate (31.25 * 2^32 = 134217728000).
    double step = baud() * 4294967296.0 / static_cast<double>(hertz);
    return static_cast<uint32_t>(fixedpoint::truncToInt64(step));
}

uint16_t ModeProfile::decimationStep(int32_t hertz) const {
    if (hertz <= 0) {
        return 0;
    }
    double step = static_cast<double>(decimatedRate()) * 65536.0 / hertz;
    // An audio rate equal to the decimated rate would need 65536, which wraps to 0.
    return static_cast<uint16_t>(fixedpoint::truncToInt64(step));
}

int16_t ModeProfile::movingSumLength(int32_t hertz) const {
    const int32_t divisor = decimatedRate();
    // Adding half the divisor rounds to the nearest length: for a divisor of 500, (11025 + 250) /
    // 500 is 22. The wrapping sum avoids signed overflow near the top of the range.
    return static_cast<int16_t>(fixedpoint::addWrap32(hertz, divisor / 2) / divisor);
}

int ModeProfile::decimatedShift() const {
    // Two cascaded moving sums of length L gain L^2: 484 at 31.25 baud, 121 at 62.5, 36 at 125.
    // Two bits less shift per halving of L keep the matched filter's input within a factor
    // 1.2 of its 31.25-baud size.
    switch (rate) {
        case SymbolRate::Baud63:
            return 8;
        case SymbolRate::Baud125:
            return 6;
        case SymbolRate::Baud31:
            break;
    }
    return 10;
}
