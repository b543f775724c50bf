#pragma once

#include <cstdio>
#include <string>

// A one-line progress bar on a terminal: the part of the input read and the time reached in
// the recording, redrawn in place at most a few times a second, and cleared before anything
// else is written to the same terminal.
class ProgressBar {
  public:
    explicit ProgressBar(std::FILE* terminal);

    void show(double fraction,  // 0..1 of the input read
              double seconds);  // of the recording reached
    void clear();

    static std::string render(double fraction, double seconds);  // the line, without control

  private:
    std::FILE* terminal;
    bool shown = false;
    int lastPermille = -1;
};
