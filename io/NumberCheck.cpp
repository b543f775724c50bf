/*
 * Builds the command-line validators for numbers, with the parser and the formatter they rest on.
 * The local read function sorts a text into a number, a number too large or small for its type, or
 * no number; the validators turn that and the limits into a message, where an empty string accepts
 * the value.
 */
#include "io/NumberCheck.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace {

enum class Reading { Number, OutOfRange, NotANumber };

// Reads the whole text as one number; a leading '+' is allowed.
template <class Number>
Reading read(std::string_view text, Number& value) {
    // std::from_chars takes no leading '+', so it is dropped here. In "+-5" and in a lone "+" it
    // stays, and both are refused.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(text.data(), last, value);
    // An out-of-range number still moves end past its digits, while "12x" stops at the x and is no
    // number. An empty text has end equal to last, hence its own test.
    if (text.empty() || end != last) {
        return Reading::NotANumber;
    }
    return error == std::errc() ? Reading::Number : Reading::OutOfRange;
}

std::string outside(const std::string& text, const std::string& low, const std::string& high) {
    return text + " is outside " + low + " to " + high;
}

}  // namespace

std::string NumberCheck::written(double value) {
    // In fixed form the longest doubles take a little over 300 characters (the largest has 309
    // digits), so the buffer is long enough.
    std::array<char, 400> text{};
    auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return {text.data(), result.ptr};
}

std::optional<double> NumberCheck::number(std::string_view text) {
    double value = 0.0;
    // std::from_chars reads "inf" and "nan" as numbers, so finiteness is tested separately.
    if (read(text, value) != Reading::Number || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

CLI::Validator NumberCheck::decimal(double low, double high) {
    const std::string range = written(low) + " to " + written(high);
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            double value = 0.0;
            Reading reading = read(text, value);
            if (reading == Reading::NotANumber) {
                return text + " is not a number";
            }
            if (reading == Reading::Number && !std::isfinite(value)) {
                return text + " is not a finite number";
            }
            // "1e999" leaves value at 0, which may lie within the limits, so the reading itself
            // has to refuse it.
            if (reading == Reading::OutOfRange || value < low || value > high) {
                return outside(text, written(low), written(high));
            }
            return "";
        },
        range, "DECIMAL");
}

CLI::Validator NumberCheck::whole(long long low, long long high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            long long value = 0;
            Reading reading = read(text, value);
            double number = 0.0;
            if (reading == Reading::NotANumber) {
                // A text that is no plain integer, such as "8000.0", is read again as a double;
                // each case returns, so only integer readings go on below.
                switch (read(text, number)) {
                    case Reading::NotANumber:
                        return text + " is not a number";
                    case Reading::OutOfRange:
                        return outside(text, std::to_string(low), std::to_string(high));
                    case Reading::Number:
                        // "2.5" differs from its floor of 2 and is refused.
                        if (!std::isfinite(number) || number != std::floor(number)) {
                            return text + " is not a whole number";
                        }
                        if (number < static_cast<double>(low) ||
                            number > static_cast<double>(high)) {
                            return outside(text, std::to_string(low), std::to_string(high));
                        }
                        // "1e5": the whole number it writes, in the form the option reads.
                        value = static_cast<long long>(number);
                        text = std::to_string(value);
                        return "";
                }
            }
            // Digits beyond the range of long long arrive here as OutOfRange with value still 0.
            if (reading == Reading::OutOfRange || value < low || value > high) {
                return outside(text, std::to_string(low), std::to_string(high));
            }
            return "";
        },
        range, "WHOLE");
}
