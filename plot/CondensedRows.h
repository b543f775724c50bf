#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Rows of levels in dB that arrive one by one, kept in bounded memory: once maxRows rows are
// held, every two neighbours merge into one (their mean power), and from then on each kept row
// stands for twice as many arrived rows as before. Until then the rows are kept exactly as they
// came.
class CondensedRows {
  public:
    CondensedRows(std::size_t columns,   // levels per row, > 0
                  std::size_t maxRows);  // even, >= 2

    void add(std::span<const float> row);  // columns levels, dB
    // Keeps the arrived rows that do not yet fill a whole kept row as one last, shorter row.
    void finish();

    std::size_t rows() const { return levels.size() / columns; }
    std::size_t rowsPerRow() const { return factor; }  // arrived rows each kept row stands for
    std::size_t arrived() const { return count; }      // rows added so far
    // row < rows(), column < columns; dB.
    float level(std::size_t row, std::size_t column) const {
        return levels[row * columns + column];
    }

  private:
    void keepPending();
    void halve();

    std::size_t columns;
    std::size_t maxRows;
    std::size_t factor = 1;
    std::size_t count = 0;
    std::vector<float> levels;    // kept rows, row after row
    std::vector<double> pending;  // summed power of the arrived rows not yet kept
    std::size_t pendingRows = 0;
};
