/*
 * Collects one code per character index, then turns the codes that would not survive sending and
 * receiving into message texts. Calls to add come first, in index order, then end, then problems,
 * which asks problemOf about each index up to the first without a line. That tests the code by
 * itself through reasonsOf and compares it with later entries only if nothing was found.
 */
#include "driver/AlphabetCheck.h"

#include <bit>

namespace {

// The code as binary digits from its first 1 bit; "0" for none.
std::string binary(uint16_t code) {
    if (code == 0) {
        return "0";
    }
    std::string digits;
    for (int bit = std::bit_width(code) - 1; bit >= 0; --bit) {
        digits += (code >> bit) & 1u ? '1' : '0';
    }
    return digits;
}

// "character 32 (' ')", the glyph only for printable ASCII.
std::string characterName(int index) {
    std::string name = "character " + std::to_string(index);
    if (index >= 0x20 && index < 0x7F) {
        name += " ('" + std::string(1, static_cast<char>(index)) + "')";
    }
    return name;
}

// What keeps a single code from being received as sent, joined by commas; empty if nothing.
std::string reasonsOf(uint16_t code) {
    if (code == 0) {
        return "its code is empty or 0";
    }
    const std::string digits = binary(code);
    std::vector<std::string> reasons;
    // The receiver closes a character at the first 1 followed by two 0 bits, so 1001 would already
    // end after 100.
    if (digits.find("00") != std::string::npos) {
        reasons.emplace_back("contains 00");
    }
    // A final 0 runs into the two closing 0 bits: 110 goes out as 11000, and the receiver, done
    // after 1100, takes it for 11.
    if (digits.back() == '0') {
        reasons.emplace_back("ends in 0");
    }
    // A code over 14 bits is also above maxCode, so only its length is named. The lower limit
    // comes from the key: 4093 >> 1 is 2046, the last of 2047 slots, while 4094 gives 2047.
    if (digits.size() > AlphabetCheck::sentBits) {
        reasons.emplace_back("is longer than the " + std::to_string(AlphabetCheck::sentBits) +
                             " bits that are sent");
    } else if (code > AlphabetCheck::maxCode) {
        reasons.emplace_back("is above " + binary(AlphabetCheck::maxCode) +
                             ", the largest code the receiver looks up");
    }
    if (reasons.empty()) {
        return "";
    }
    std::string text = "its code " + digits;
    for (std::size_t k = 0; k < reasons.size(); ++k) {
        text += (k == 0 ? " " : ", ") + reasons[k];
    }
    return text;
}

}  // namespace

void AlphabetCheck::add(uint64_t index, uint16_t code, uint64_t line) {
    if (index < characters) {
        entries[index] = {code, line};
    }
}

std::vector<std::string> AlphabetCheck::problems(std::string_view fileName) const {
    std::vector<std::string> found;
    int firstMissing = characters;
    for (int index = 0; index < characters; ++index) {
        // Lines count from 1, so 0 marks an entry never added. Stopping here relies on codes
        // arriving in index order: whatever follows the first gap is missing too and shares one
        // message.
        if (entries[static_cast<std::size_t>(index)].line == 0) {
            firstMissing = index;
            break;
        }
        std::string problem = problemOf(index, fileName);
        if (!problem.empty()) {
            found.push_back(problem);
        }
    }
    if (firstMissing < characters) {
        std::string range = firstMissing == characters - 1
                                ? "character 255 has"
                                : "characters " + std::to_string(firstMissing) + " to 255 have";
        std::string where =
            lastLine == 0 ? " is empty: " : " ends at line " + std::to_string(lastLine) + ": ";
        found.push_back(std::string(fileName) + where + range + " no code and cannot be sent");
    }
    return found;
}

std::string AlphabetCheck::problemOf(int index, std::string_view fileName) const {
    const Entry& entry = entries[static_cast<std::size_t>(index)];
    std::string reason = reasonsOf(entry.code);
    if (reason.empty()) {
        // The decoder keeps the later of two equal codes, so the earlier character is lost.
        for (int later = index + 1; later < characters; ++later) {
            // Searching only later indices leaves the last holder of a shared code without a
            // message; with three holders, the first names the second.
            const Entry& other = entries[static_cast<std::size_t>(later)];
            if (other.line != 0 && other.code == entry.code) {
                reason = "its code " + binary(entry.code) + " is also the code of " +
                         characterName(later) + " on line " + std::to_string(other.line);
                break;
            }
        }
    }
    if (reason.empty()) {
        return "";
    }
    return std::string(fileName) + " line " + std::to_string(entry.line) + ": " +
           characterName(index) + " cannot be received as sent: " + reason;
}
