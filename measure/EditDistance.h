#pragma once

#include <cstddef>
#include <string_view>

// The Levenshtein distance: the fewest single-character insertions, deletions and substitutions
// that turn one text into the other.
class EditDistance {
  public:
    static std::size_t between(std::string_view from, std::string_view to);
};
