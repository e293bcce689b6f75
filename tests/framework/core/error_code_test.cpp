/*
 * Checks GetErrorText and AppendErrorText on codes with and without messages, and
 * PWErrorFromPlatform for each kind. The Windows kinds and real last errors are tested only on
 * Windows. A code without a message gets a null text, and AppendErrorText then writes "Error" and
 * the number after whatever the string already holds.
 */
#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

TEST(ErrorCodes, MessagesAndTheirAbsence)
{
    EXPECT_STREQ("Tome could not be mounted", GetErrorText(-55083));
    // -55013 sits among the error codes yet has no message, just like 0 and positive codes.
    EXPECT_EQ(nullptr, GetErrorText(-55013));
    EXPECT_EQ(nullptr, GetErrorText(0));
    EXPECT_EQ(nullptr, GetErrorText(55010));
    EXPECT_STREQ("Internal error", GetErrorText(kPWErrInternal));
    EXPECT_STREQ("Tome write error", GetErrorText(kPWErrTomeWrite));
}

TEST(ErrorCodes, AppendErrorText)
{
    PWString s("failed: ");
    AppendErrorText(-55070, &s);
    // -55070 has no message, so the fallback text goes after the existing "failed: ".
    EXPECT_STREQ("failed: Error -55070", s.Text());
    PWString t;
    AppendErrorText(kPWErrFileNotFound, &t);
    EXPECT_STREQ("File/Folder not found", t.Text());
    PWString u;
    AppendErrorText(0, &u);
    EXPECT_STREQ("Error 0", u.Text());
    AppendErrorText(kPWErrIO, nullptr);  // nothing happens
}

TEST(ErrorCodes, FromPlatformNeutralKinds)
{
    // Kind 1 maps every number, even 0, to -55013, while the DNSSD kind keeps 0 as 0.
    EXPECT_EQ(-55013, PWErrorFromPlatform(5, 1));
    EXPECT_EQ(-55013, PWErrorFromPlatform(0, 1));  // unknown kind
    EXPECT_EQ(0, PWErrorFromPlatform(0, kPWPlatformDNSSD));
    EXPECT_EQ(kPWErrRefused, PWErrorFromPlatform(-65553, kPWPlatformDNSSD));
    EXPECT_EQ(kPWErrParameter, PWErrorFromPlatform(-65543, kPWPlatformDNSSD));
    EXPECT_EQ(kPWErrFailed, PWErrorFromPlatform(-65537, kPWPlatformDNSSD));
}

#if defined(_WIN32)
TEST(ErrorCodes, FromPlatformWin32Kinds)
{
    // The same number 5 maps to different codes under kinds 0 and 4, so the kind chooses the
    // mapping.
    EXPECT_EQ(-55049, PWErrorFromPlatform(5, 0));
    EXPECT_EQ(-55011, PWErrorFromPlatform(5, 4));
    EXPECT_EQ(0, PWErrorFromPlatform(0, 4));
    EXPECT_EQ(0, PWErrorFromPlatform(0, 0));
    EXPECT_EQ(kPWErrFileNotFound, PWErrorFromPlatform(12, 0));
    EXPECT_EQ(kPWErrFailed, PWErrorFromPlatform(1, 0));
}

TEST(ErrorCodes, RealLastErrors)
{
    // Opening inside a missing folder yields the path error. A missing file in the existing temp
    // folder yields the file error. Clearing the last error yields 0.
    HANDLE h = CreateFileW(L"C:\\no such folder here\\nor file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(kPWErrPathNotFound, PWErrorFromLastError());
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring missing = std::wstring(temp) + L"pw-error-code-test-missing.txt";
    h = CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(kPWErrFileNotFound, PWErrorFromLastError());
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(0, PWErrorFromLastError());
}
#else
TEST(ErrorCodes, Win32KindsAreWindowsOnly)
{
    // Off Windows these kinds are not mapped, so every number becomes kPWErrFailed.
    EXPECT_EQ(kPWErrFailed, PWErrorFromPlatform(5, 0));
    EXPECT_EQ(kPWErrFailed, PWErrorFromPlatform(5, 4));
}
#endif

}  // namespace
