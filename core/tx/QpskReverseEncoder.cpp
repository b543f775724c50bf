/*
 * Holds only a constructor; nextSymbol is inherited from QpskEncoder.
 */
#include "tx/QpskReverseEncoder.h"

QpskReverseEncoder::QpskReverseEncoder() {
    reverse = 1;
}
