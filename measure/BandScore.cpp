/*
 * Scores decoded lines against the transmissions known to have been sent. The constructor does all
 * the work: it parses the decoded lines, gathers for each transmission those near it in time and
 * frequency, derives a row from them, and finally counts the text no transmission claimed.
 * report() just formats the stored results. A required number that is absent from either text
 * makes std::stod throw.
 */
#include "measure/BandScore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "measure/EditDistance.h"

namespace {

constexpr double frequencyReach = 5.0;  // Hz
constexpr double timeReach = 2.0;       // s

struct Line {
    double start, end, frequency;
    std::string mode, text;
    bool used = false;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // A blank line has no fields, and converting its empty start time would throw.
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

std::string unescaped(const std::string& literal) {
    std::string out;
    for (std::size_t k = 0; k < literal.size(); ++k) {
        if (literal[k] != '\\' || k + 1 >= literal.size()) {
            out.push_back(literal[k]);
            continue;
        }
        char next = literal[++k];
        if (next == 'u' && k + 4 < literal.size()) {
            out.push_back(static_cast<char>(std::stoi(literal.substr(k + 1, 4), nullptr, 16)));
            k += 4;
        } else if (next == 'n') {
            out.push_back('\n');
        } else {
            out.push_back(next);
        }
    }
    return out;
}

std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string BandScore::field(const std::string& object, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    std::size_t at = object.find(marker);
    // An absent key gives an empty string, the same as an empty string value.
    if (at == std::string::npos) {
        return {};
    }
    at += marker.size();
    if (object[at] != '"') {
        return object.substr(at, object.find_first_of(",}", at) - at);
    }
    std::size_t end = at + 1;
    while (end < object.size() && object[end] != '"') {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value.
        end += object[end] == '\\' ? 2 : 1;
    }
    return unescaped(object.substr(at + 1, end - at - 1));
}

BandScore::BandScore(const std::string& truth, const std::string& decoded) {
    std::vector<Line> decodedLines;
    for (const std::string& object : lines(decoded)) {
        decodedLines.push_back({std::stod(field(object, "start")), std::stod(field(object, "end")),
                                std::stod(field(object, "frequency")), field(object, "mode"),
                                field(object, "text")});
    }
    for (const std::string& object : lines(truth)) {
        Row row;
        row.frequency = std::stod(field(object, "frequency"));
        row.mode = field(object, "mode");
        row.snr = std::stod(field(object, "snr"));
        const double start = std::stod(field(object, "start"));
        const double end = std::stod(field(object, "end"));
        const double drift = std::stod(field(object, "drift"));
        const std::string sent = field(object, "text");
        std::string received;
        int modeVotes = 0;
        int lineCount = 0;
        for (Line& line : decodedLines) {
            // The frequency is compared where the line ends: from 1000 Hz with a drift of 3 Hz per
            // minute, a line ending 40 s after the start is expected at 1002 Hz.
            const double expected = row.frequency + drift * (line.end - start) / 60.0;
            if (std::abs(line.frequency - expected) > frequencyReach ||
                line.start < start - timeReach || line.end > end + timeReach) {
                continue;
            }
            // A claimed line stays available, so one within reach of two transmissions counts for
            // both.
            line.used = true;
            row.found = true;
            row.frequencyError = std::max(row.frequencyError, std::abs(line.frequency - expected));
            // A majority vote: two lines in the right mode and one in a wrong one give +1, which
            // passes, while a tie gives 0 and fails.
            modeVotes += line.mode == row.mode ? 1 : -1;
            ++lineCount;
            received += line.text + "\n";
        }
        row.modeRight = lineCount > 0 && modeVotes > 0;
        // With no lines the distance is the whole text sent and the rate is 1; surplus text can
        // push it above 1, as 25 characters received for 10 sent give at least 1.5. The max avoids
        // dividing by 0 for an empty text.
        row.characterErrorRate = static_cast<double>(EditDistance::between(sent, received)) /
                                 static_cast<double>(std::max<std::size_t>(sent.size(), 1));
        table.push_back(row);
    }
    for (const Line& line : decodedLines) {
        stray += line.used ? 0 : line.text.size();
    }
}

std::string BandScore::report() const {
    std::string out =
        "| frequency Hz | mode | SNR dB | found | frequency error Hz | mode right | CER |\n"
        "|---|---|---|---|---|---|---|\n";
    for (const Row& row : table) {
        out += "| " + formatted("%.2f", row.frequency) + " | " + row.mode + " | " +
               formatted("%+.1f", row.snr) + " | " + (row.found ? "yes" : "NO") + " | " +
               formatted("%.3f", row.frequencyError) + " | " + (row.modeRight ? "yes" : "NO") +
               " | " + formatted("%.2f %%", 100.0 * row.characterErrorRate) + " |\n";
    }
    const auto passed = std::count_if(table.begin(), table.end(), [](const Row& row) {
        // A transmission that was not found keeps a frequency error of 0, so the error means
        // nothing without the test of found.
        return row.found && row.frequencyError < 0.1 && row.modeRight &&
               row.characterErrorRate <= 0.01;
    });
    out += "\n" + std::to_string(passed) + " of " + std::to_string(table.size()) +
           " found, within 0.1 Hz, in the right mode and with at most 1 % character errors\n";
    out += "stray characters (in no transmission's lines): " + std::to_string(stray) + "\n";
    return out;
}
