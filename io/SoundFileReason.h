#pragma once

#include <string>

#include <sndfile.h>

// libsndfile's reason for the last failure of `file` (null: of the last sf_open), in our own
// words where it only wraps the system's: "No space left on device", not "System error :
// No space left on device.".
class SoundFileReason {
  public:
    static std::string of(SNDFILE* file);
};
