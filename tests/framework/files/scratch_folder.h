// A test fixture with a fresh scratch folder per test, whose files are made
// and read back with the standard library rather than our own file code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/files/PWFileSpec.h"

class PWScratchFolderTest : public testing::Test {
protected:
    explicit PWScratchFolderTest(const char *prefix) : fPrefix(prefix) {}

    void SetUp() override
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        fFolder = std::filesystem::temp_directory_path() / (fPrefix + info->name());
        std::filesystem::remove_all(fFolder);
        std::filesystem::create_directories(fFolder);
    }
    void TearDown() override { std::filesystem::remove_all(fFolder); }

    std::filesystem::path Path(const char *name) const { return fFolder / name; }
    PWFileSpec Spec(const char *name) const
    {
        PWFileSpec spec;
        spec.SetPathText(Path(name).u8string().c_str());
        return spec;
    }
    void Make(const char *name, const std::string &bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Contents(const char *name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string fPrefix;
    std::filesystem::path fFolder;
};
