#pragma once

#include <string>
#include <utility>

#include <CLI/CLI.hpp>

// Options whose value is two parts joined by a colon, such as --carrier 1500:-10. The split is
// at the last colon, so a file name in the first part may hold colons of its own.
class PairOption {
  public:
    // Both parts finite decimal numbers in their ranges.
    static CLI::Validator numbers(double firstLow, double firstHigh, double secondLow,
                                  double secondHigh);
    // Any non-empty text, then a finite decimal number in its range.
    static CLI::Validator textAndNumber(double secondLow, double secondHigh);

    // The two parts of a value the validator accepted.
    static std::pair<std::string, std::string> split(const std::string& value);
    static std::pair<double, double> numbersOf(const std::string& value);
};
