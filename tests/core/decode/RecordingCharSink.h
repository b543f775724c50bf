#pragma once

#include <string>
#include <vector>

#include "decode/CharSink.h"

// Records what a decoder hands over, in call order: "S" for a symbol, "C<index>" for a character.
class RecordingCharSink : public CharSink {
  public:
    void putChar(int16_t index, int16_t tag) override {
        characters.push_back(index);
        std::string event = std::to_string(index);
        event.insert(event.begin(), 'C');
        events.push_back(event);
        lastTag = tag;
    }
    void showSymbol(int32_t, int32_t, int16_t tag) override {
        events.push_back("S");
        lastTag = tag;
    }

    std::vector<int16_t> characters;
    std::vector<std::string> events;
    int16_t lastTag = -1;
};
