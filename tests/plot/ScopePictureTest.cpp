// The picture files: a PNG comes out for real and for empty input, and a path that cannot be
// written is reported.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "plot/AudioWaterfall.h"
#include "plot/ScopePicture.h"
#include "plot/SymbolRecorder.h"

namespace {

// Gives each test a directory of its own for picture files. The test's name is part of the
// directory's name, so two tests of this fixture running at once in separate processes do not
// delete each other's files.
class ScopePictureFile : public ::testing::Test {
  protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("tallowave-scope-test-" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An existing directory is no error here, so one left behind by an interrupted run is used
        // again.
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Draws the samples as the scope does and returns the bytes of the PNG file.
    std::string draw(const std::vector<int16_t>& samples) const {
        AudioWaterfall audio(samples, 11025.0);
        SymbolRecorder receiver = SymbolRecorder::record(samples, ModulationMode::Qpsk, 1000);
        ScopePicture picture({"test", ModulationMode::Qpsk, 1000, 11025.0}, audio, receiver);
        const std::filesystem::path path = directory / "picture.png";
        picture.writePng(path.string());
        std::ifstream in(path, std::ios::binary);
        // The iterators read the raw bytes and skip no white space. A file that could not be
        // opened gives an empty string, which fails the size check in expectPngOfPictureSize.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path directory;
};

// The PNG signature, then the header chunk with the picture's width and height.
void expectPngOfPictureSize(const std::string& bytes) {
    // 33 bytes are the 8 of the signature and the 25 of the header chunk: length 4, type 4, data
    // 13, checksum 4. Stopping here keeps the fixed offsets below within the string.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // PNG stores numbers with the highest byte first: 00 00 04 00 is 1024. The cast through
    // unsigned char keeps a byte of 0x80 or more from being sign-extended into the upper bits.
    const auto word = [&](std::size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
    };
    EXPECT_EQ(word(16), static_cast<uint32_t>(ScopePicture::width));
    EXPECT_EQ(word(20), static_cast<uint32_t>(ScopePicture::height));
    // The closing chunk has no data, so its type stands before the 4 checksum bytes, 8 from the
    // end. A file cut short fails here.
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
}

TEST_F(ScopePictureFile, WritesAPngOfASignal) {
    // One second of sound at the 11025 Hz that draw() states, with the tone on its 1000 Hz centre.
    std::vector<int16_t> samples(11025);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<int16_t>(
            10000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 11025));
    }
    expectPngOfPictureSize(draw(samples));
}

TEST_F(ScopePictureFile, WritesAPngOfEmptyInput) {
    expectPngOfPictureSize(draw({}));
}

TEST_F(ScopePictureFile, ReportsAPathThatCannotBeWritten) {
    // The directory "missing" is not created by SetUp, so the file cannot be opened.
    PlotCanvas canvas(10, 10);
    EXPECT_THROW(canvas.writePng((directory / "missing" / "picture.png").string()),
                 std::runtime_error);
}

}  // namespace
