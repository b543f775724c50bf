// Recordings of another program's transmissions in every mode of the family, one moved off the
// whole-hertz grid and one mirrored into reverse QPSK, decoded by the receive chain at a fixed
// centre: the chain itself, at every rate, reads a signal it did not make.

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ModeProfile.h"
#include "driver/AlphabetTables.h"
#include "driver/TextReceiver.h"
#include "tools/FldigiRecordings.h"

namespace {

const AlphabetTables& tables() {
    static const AlphabetTables loaded(std::string(TALLOWAVE_SOURCE_DIR) + "/alphabet.txt");
    return loaded;
}

std::vector<int16_t> readFlac(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return {};
    }
    EXPECT_EQ(info.samplerate, ModeProfile::sampleRate);
    EXPECT_EQ(info.channels, 1);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    samples.resize(static_cast<size_t>(sf_readf_short(file, samples.data(), info.frames)));
    sf_close(file);
    return samples;
}

class FldigiFixture : public testing::TestWithParam<FldigiRecording> {};

TEST_P(FldigiFixture, DecodesExactly) {
    const FldigiRecording& recording = GetParam();
    const std::vector<int16_t> samples = readFlac(fldigiRecordingPath(recording));
    TextReceiver receiver(*ModeProfile::parse(recording.mode),
                          static_cast<int16_t>(std::lround(recording.centre)), tables());
    std::vector<TextReceiver::Character> characters;
    receiver.process(samples, characters);
    receiver.finish(characters);
    std::string text;
    for (const TextReceiver::Character& character : characters) {
        text.push_back(static_cast<char>(character.value));
    }
    // The chain may give one character of its own as the signal starts.
    const std::string sent = "cq de fldigi 73";
    EXPECT_TRUE(text == sent || (text.size() == sent.size() + 1 && text.ends_with(sent)))
        << "[" << text << "]";
}

INSTANTIATE_TEST_SUITE_P(Modes, FldigiFixture, testing::ValuesIn(fldigiRecordings()),
                         [](const testing::TestParamInfo<FldigiRecording>& info) {
                             return fldigiTestName(info.param);
                         });

}  // namespace
