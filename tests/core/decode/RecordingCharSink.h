#pragma once

#include <string>
#include <vector>

#include "decode/CharSink.h"

// Records what a decoder hands over, in call order: "S" for a symbol, "C<index>" for a character.
class RecordingCharSink : public CharSink {
  public:
    void putChar(int16_t index) override {
        characters.push_back(index);
        std::string event = std::to_string(index);
        event.insert(event.begin(), 'C');
        events.push_back(event);
    }
    void showSymbol(int32_t, int32_t) override { events.push_back("S"); }

    std::vector<int16_t> characters;
    std::vector<std::string> events;
};
