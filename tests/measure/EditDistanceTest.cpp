// The Levenshtein distance the sweep counts errors with.

#include <gtest/gtest.h>

#include <string>

#include "measure/EditDistance.h"

namespace {

// One row of the table: two texts and the fewest edits that turn either into the other.
struct DistanceCase {
    const char* name;
    const char* from;
    const char* to;
    std::size_t distance;
    // GoogleTest finds this function through the argument's type and prints the row's name in
    // place of its raw contents.
    friend void PrintTo(const DistanceCase& row, std::ostream* out) { *out << row.name; }
};

class EditDistanceCases : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(EditDistanceCases, CountsTheFewestEdits) {
    const DistanceCase& param = GetParam();
    EXPECT_EQ(EditDistance::between(param.from, param.to), param.distance);
    // Swapping the texts turns insertions into deletions, so the distance must stay the same.
    EXPECT_EQ(EditDistance::between(param.to, param.from), param.distance);
}

// Shifting by one costs 2, dropping "a" and appending "i", where a comparison position by position
// would count 8. With nothing shared, 4 substitutions and 2 insertions make 6.
INSTANTIATE_TEST_SUITE_P(Texts, EditDistanceCases,
                         ::testing::Values(DistanceCase{"BothEmpty", "", "", 0},
                                           DistanceCase{"NothingReceived", "phrase", "", 6},
                                           DistanceCase{"Identical", "same text", "same text", 0},
                                           DistanceCase{"OneSubstitution", "abcdef", "abXdef", 1},
                                           DistanceCase{"OneInsertion", "abcdef", "abcXdef", 1},
                                           DistanceCase{"OneDeletion", "abcdef", "abdef", 1},
                                           DistanceCase{"MixedEdits", "kitten", "sitting", 3},
                                           DistanceCase{"ShiftedByOne", "abcdefgh", "bcdefghi", 2},
                                           DistanceCase{"NothingShared", "aaaa", "bbbbbb", 6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
