/*
 * Validates and splits option values of the form A:B. The validators check the shape first, then
 * each numeric part, and return an empty string for success, as CLI11 expects. split() and
 * numbersOf() do no checking of their own, so they are meant for values that have passed.
 */
#include "channel/PairOption.h"

#include "io/NumberCheck.h"

namespace {

// The fault of `part` under `check`, naming which part it is; empty when it passes.
std::string checkPart(CLI::Validator check, std::string part, const char* which) {
    std::string fault = check(part);
    return fault.empty() ? fault : std::string(which) + " part: " + fault;
}

std::string checkShape(const std::string& value) {
    size_t colon = value.rfind(':');
    // Both sides must be non-empty: ":5" and "5:" are refused.
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
        return value + " is not two values joined by a colon";
    }
    return "";
}

}  // namespace

std::pair<std::string, std::string> PairOption::split(const std::string& value) {
    size_t colon = value.rfind(':');
    // With "a:b:-10" this gives "a:b" and "-10". Without a colon, npos + 1 wraps to 0 and both
    // parts would be the whole value.
    return {value.substr(0, colon), value.substr(colon + 1)};
}

std::pair<double, double> PairOption::numbersOf(const std::string& value) {
    auto [first, second] = split(value);
    return {std::stod(first), std::stod(second)};
}

CLI::Validator PairOption::numbers(double firstLow, double firstHigh, double secondLow,
                                   double secondHigh) {
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            std::string fault = checkShape(value);
            if (!fault.empty()) {
                return fault;
            }
            auto [first, second] = split(value);
            fault = checkPart(NumberCheck::decimal(firstLow, firstHigh), first, "first");
            return fault.empty()
                       ? checkPart(NumberCheck::decimal(secondLow, secondHigh), second, "second")
                       : fault;
        },
        "", "A:B");
}

CLI::Validator PairOption::textAndNumber(double secondLow, double secondHigh) {
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            std::string fault = checkShape(value);
            return fault.empty() ? checkPart(NumberCheck::decimal(secondLow, secondHigh),
                                             split(value).second, "second")
                                 : fault;
        },
        "", "FILE:DB");
}
