/*
 * Keeps a growing series of dB rows within maxRows by merging neighbours whenever the store is
 * full. Averages are taken over power: 0 dB with -200 dB gives -3 dB, not -100.
 */
#include "plot/CondensedRows.h"

#include <cmath>

namespace {

double powerOf(float level) {
    return std::pow(10.0, static_cast<double>(level) / 10.0);
}

float levelOf(double power) {
    return static_cast<float>(10.0 * std::log10(power));
}

}  // namespace

CondensedRows::CondensedRows(std::size_t columns, std::size_t maxRows)
    : columns(columns), maxRows(maxRows), pending(columns, 0.0) {}

void CondensedRows::add(std::span<const float> row) {
    ++count;
    if (factor == 1) {
        // Uncondensed rows stay bit for bit as they came.
        if (rows() == maxRows) {
            // With maxRows 4, row 5 merges the four into two and waits in pending; row 6 completes
            // the third. Row 10 finds the store full again, so rows 9 and 10 wait as half of a
            // group of four.
            halve();
        } else {
            levels.insert(levels.end(), row.begin(), row.end());
            return;
        }
    }
    for (std::size_t column = 0; column < columns; ++column) {
        pending[column] += powerOf(row[column]);
    }
    if (++pendingRows == factor) {
        if (rows() == maxRows) {
            halve();
            return;  // the pending rows now make half of a kept row
        }
        keepPending();
    }
}

void CondensedRows::finish() {
    if (pendingRows > 0) {
        if (rows() == maxRows) {
            halve();
        }
        keepPending();
    }
}

void CondensedRows::keepPending() {
    for (std::size_t column = 0; column < columns; ++column) {
        // Dividing by the rows actually gathered keeps an incomplete last group from looking too
        // quiet.
        levels.push_back(levelOf(pending[column] / static_cast<double>(pendingRows)));
        pending[column] = 0.0;
    }
    pendingRows = 0;
}

void CondensedRows::halve() {
    // Called only when full, so an even maxRows leaves no row without a partner. Writing in place
    // works because each target lies at or before the rows being read.
    const std::size_t kept = rows() / 2;
    for (std::size_t row = 0; row < kept; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            double power =
                (powerOf(level(2 * row, column)) + powerOf(level(2 * row + 1, column))) / 2.0;
            levels[row * columns + column] = levelOf(power);
        }
    }
    levels.resize(kept * columns);
    factor *= 2;
}
