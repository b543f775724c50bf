#pragma once

#include <ostream>
#include <string>
#include <vector>

// The recordings of fldigi's transmissions of "cq de fldigi 73" kept as test fixtures.
struct FldigiRecording {
    const char* name;  // tests/fixtures/fldigi/NAME.flac, named MODE-CENTRE
    const char* mode;  // the family name of its mode
    double centre;     // Hz, as recorded
};

inline std::vector<FldigiRecording> fldigiRecordings() {
    return {{"BPSK31-1234", "BPSK31", 1234.0},     {"QPSK31-1234", "QPSK31", 1234.0},
            {"QPSK31R-4278.5", "QPSK31R", 4278.5}, {"BPSK63-1234", "BPSK63", 1234.0},
            {"QPSK63-1234", "QPSK63", 1234.0},     {"QPSK63-1234.6", "QPSK63", 1234.6},
            {"BPSK125-1234", "BPSK125", 1234.0},   {"BPSK125-1234.6", "BPSK125", 1234.6},
            {"QPSK125-1234", "QPSK125", 1234.0}};
}

// The path of a recording.
inline std::string fldigiRecordingPath(const FldigiRecording& recording) {
    return std::string(TALLOWAVE_SOURCE_DIR) + "/tests/fixtures/fldigi/" + recording.name + ".flac";
}

// A test name for a recording: its name with '-' and '.' as '_'.
inline std::string fldigiTestName(const FldigiRecording& recording) {
    std::string name = recording.name;
    for (char& c : name) {
        c = (c == '-' || c == '.') ? '_' : c;
    }
    return name;
}

// How GoogleTest prints a recording in its test list.
inline void PrintTo(const FldigiRecording& recording, std::ostream* out) {
    *out << recording.name;
}
