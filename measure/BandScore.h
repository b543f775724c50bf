#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Compares what tallowave-decode --json printed for a generated band with the band's ground
// truth: for each transmission, the decoded lines within 5 Hz of its frequency (drift included)
// and within its time; whether it was found, the largest frequency error of its lines, whether
// their mode is right, and the character error rate of their text (edit distance over the
// length of the text sent). Lines that belong to no transmission are counted apart.
class BandScore {
  public:
    struct Row {
        double frequency = 0.0;  // Hz, at the start
        std::string mode;
        double snr = 0.0;
        bool found = false;
        double frequencyError = 0.0;  // Hz, largest over its lines
        bool modeRight = false;
        double characterErrorRate = 1.0;
    };

    // Both arguments are JSON Lines texts.
    BandScore(const std::string& truth, const std::string& decoded);

    const std::vector<Row>& rows() const { return table; }
    std::size_t strayCharacters() const { return stray; }
    // A Markdown table, one row per transmission, then a summary line.
    std::string report() const;

    // The raw value of a key in a flat JSON object (a string value unescaped).
    static std::string field(const std::string& object, const std::string& key);

  private:
    std::vector<Row> table;
    std::size_t stray = 0;
};
