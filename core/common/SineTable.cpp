#include "common/SineTable.h"

#include <cmath>

#include "common/FixedPoint.h"

SineTable::SineTable() {
    constexpr double pi = 3.141592654;
    for (int i = 0; i < size; ++i) {
        // Evaluated in exactly this order: i * pi, then / 128, then the sine, then * 32767.
        double angle = (i * pi) * 0.0078125;
        entries[static_cast<size_t>(i)] =
            static_cast<int32_t>(fixedpoint::truncToInt64(32767.0 * std::sin(angle)));
    }
}
