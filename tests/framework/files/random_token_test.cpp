// Random tokens: their length, their characters and that they differ.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/files/PWRandomToken.h"
#include "framework/files/PWTomeCodec.h"

TEST(RandomToken, LengthAlphabetAndVariety)
{
    // The radix-64 alphabet, as the archive encoding writes it.
    PWString alphabetText;
    std::set<char> alphabet;
    // Shifting v left by 2 puts v in the top six bits of the byte, so the first encoded character
    // is the one for v. For example, v = 1 becomes byte 4. The loop collects all 64 characters.
    for (int v = 0; v < 64; v++) {
        const unsigned char b = (unsigned char)(v << 2);
        ASSERT_EQ(Radix64Encode(&b, 1, &alphabetText), kPWNoErr);
        alphabet.insert(alphabetText[0]);
    }
    ASSERT_EQ(alphabet.size(), 64u);

    std::set<std::string> seen;
    for (int n : {1, 2, 7, 16, 100}) {
        for (int k = 0; k < 20; k++) {
            PWString token("junk");
            PWMakeRandomToken(n, &token);
            ASSERT_EQ(token.Length(), n);
            for (int i = 0; i < n; i++)
                EXPECT_TRUE(alphabet.count(token[i])) << token.Text();
            // Only tokens of 7 or more characters are checked for repeats. Shorter ones can
            // collide by chance: a 1-character token has just 64 possible values over 20 draws.
            if (n >= 7) {
                EXPECT_TRUE(seen.insert(token.Text()).second) << "repeated " << token.Text();
            }
        }
    }
    PWString token("junk");
    PWMakeRandomToken(0, &token);
    EXPECT_TRUE(token.IsEmpty());
    PWMakeRandomToken(-3, &token);
    EXPECT_TRUE(token.IsEmpty());
    // A null output must simply be ignored.
    PWMakeRandomToken(5, nullptr);
}
