#pragma once

// The three signal modes, chosen on the command line.
enum class ModulationMode { Bpsk = 0, Qpsk = 1, QpskReverse = 2 };

// The name printed in the run summary.
constexpr const char* modulationModeName(ModulationMode mode) {
    switch (mode) {
        case ModulationMode::Qpsk:
            return "QPSK";
        case ModulationMode::QpskReverse:
            return "QPSK(reverse)";
        case ModulationMode::Bpsk:
            break;
    }
    return "BPSK";
}
