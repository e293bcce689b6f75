/*
 * Makes an n-character token. It takes n random bytes, scrambles them with the archive entry
 * cipher under a hash of a key string, then radix-64 encodes them. The key joins the user profile
 * path, a steady-clock millisecond count, another random number, the date and an atomic counter
 * that each call increments, so keys differ between calls.
 */
#include "framework/files/PWRandomToken.h"

#include <atomic>
#include <chrono>

#include "framework/core/PWDateTime.h"
#include "framework/core/PWRandom.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWTomeCodec.h"

static std::atomic<uint32_t> gTokenCounter{0};

void PWMakeRandomToken(int n, PWString *out)
{
    if (!out)
        return;
    out->Clear();
    if (n <= 0)
        return;
    PWRandom random;
    PWString bytes;
    char *data = bytes.GetBuffer(n);
    if (!data)
        return;
    random.FillBytes(data, n);

    // The key: the user's folder, then the clock, a random number, the date
    // and the counter, each after a '|'.
    PWFileSpec folder;
    folder.SetToSpecialFolder(kPWFolderUserProfile);
    PWString key(folder.Path());
    using namespace std::chrono;
    key.AppendChar('|');
    key.AppendInt64((uint32_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    key.AppendChar('|');
    key.AppendInt64(random.Next());
    char date[64];
    FormatDateTime(date, (int)sizeof date);
    key.AppendChar('|');
    key.Append(date);
    key.AppendChar('|');
    key.AppendInt64(++gTokenCounter);

    TomeEntryEncipher(data, data, n, TomeKeyHash(key.Text(), key.Length()));
    if (Radix64Encode(data, n, out) != kPWNoErr) {
        out->Clear();
        return;
    }
    // Radix-64 text is longer than its n bytes, so chopping Length() - n characters from the end
    // keeps exactly n.
    out->Chop(out->Length() - n);
}
