// The simulated card's WAV reader on files written by Python's wave module.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/sound/PWWaveReader.h"

namespace {

const double kPi = 3.14159265358979323846;

// Reads the whole fixture from PW_SOURCE_DIR's tests/bar/data, or the current directory's when the
// variable is unset, and returns an empty vector if the file will not open; callers assert
// non-empty before decoding.
std::vector<uint8_t> Fixture(const char *name)
{
    const char *root = getenv("PW_SOURCE_DIR");
    std::string path = std::string(root ? root : ".") + "/tests/bar/data/" + name;
    std::vector<uint8_t> bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(f);
    }
    return bytes;
}

TEST(WaveReader, ReadsSixteenBitPCM)
{
    const std::vector<uint8_t> bytes = Fixture("tone500.wav");
    ASSERT_FALSE(bytes.empty());
    PWWaveSound sound;
    ASSERT_EQ(PWReadWave(bytes.data(), (int64_t)bytes.size(), &sound), kPWNoErr);
    EXPECT_EQ(sound.rate, 22050);
    EXPECT_EQ(sound.channels, 1);
    ASSERT_EQ(sound.frames, 22050);
    for (int i : {0, 1, 11, 22049})
        EXPECT_EQ(sound.Samples()[i], (int16_t)lround(16000 * sin(2 * kPi * 500 * i / 22050))) << i;

    const std::vector<uint8_t> stereo = Fixture("tone500_stereo.wav");
    ASSERT_EQ(PWReadWave(stereo.data(), (int64_t)stereo.size(), &sound), kPWNoErr);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.rate, 11025);
    EXPECT_EQ(sound.frames, 1102);
    // Samples are interleaved, so indices 2 and 3 are the left and right of frame 1, and both
    // channels carry the same tone.
    EXPECT_EQ(sound.Samples()[2], sound.Samples()[3]);
    EXPECT_EQ(sound.Samples()[2], (int16_t)lround(8000 * sin(2 * kPi * 500 / 11025.0)));
}

TEST(WaveReader, RefusesOtherFormatsAndCutFiles)
{
    PWWaveSound sound;
    const std::vector<uint8_t> eight = Fixture("tone500_8bit.wav");
    ASSERT_FALSE(eight.empty());
    EXPECT_EQ(PWReadWave(eight.data(), (int64_t)eight.size(), &sound), kPWErrUnsupportedVariant);

    std::vector<uint8_t> bytes = Fixture("tone500.wav");
    // A float format tag (3) with 32 bits.
    std::vector<uint8_t> floats = bytes;
    // In the standard WAV header the format tag sits at byte 20 and the bits per sample at byte
    // 34.
    floats[20] = 3;
    floats[34] = 32;
    EXPECT_EQ(PWReadWave(floats.data(), (int64_t)floats.size(), &sound), kPWErrUnsupportedVariant);

    // Every cut ends before the data is complete, from an empty buffer up to one byte short of the
    // file.
    for (size_t cut : {(size_t)0, (size_t)11, (size_t)20, (size_t)36, (size_t)43, bytes.size() - 1})
        EXPECT_EQ(PWReadWave(bytes.data(), (int64_t)cut, &sound), kPWErrBadData) << cut;
    std::vector<uint8_t> notWave = bytes;
    // Byte 8 starts the "WAVE" form type.
    notWave[8] = 'X';
    EXPECT_EQ(PWReadWave(notWave.data(), (int64_t)notWave.size(), &sound), kPWErrBadData);
    std::vector<uint8_t> badAlign = bytes;
    // Byte 32 is the block align, which for one 16-bit channel must be 2.
    badAlign[32] = 3;
    EXPECT_EQ(PWReadWave(badAlign.data(), (int64_t)badAlign.size(), &sound), kPWErrBadData);
    EXPECT_EQ(PWReadWave(nullptr, 10, &sound), kPWErrParameter);
    // Even a refused call leaves the sound with zero frames.
    EXPECT_EQ(sound.frames, 0);
}

}  // namespace
