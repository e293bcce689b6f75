// Expansion of zlib data under an output limit. Input: a limit byte, a hint
// byte and a level byte, then the data. The result is compared with one plain
// zlib call into a buffer one byte larger than the limit: the same bytes when
// the data fits, kPWErrBadData when it does not, and never a block much larger
// than the limit. What expands is compressed again and must come back, and so
// must the input itself.
#include <zlib.h>

#include <memory>

#include "framework/files/PWTomeCodec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// What one zlib call says about the data: the bytes, and how it ended.
struct Reference {
    std::unique_ptr<unsigned char[]> bytes;
    int length;
    int rc;
};

Reference Expand(const FuzzText &data, int limit)
{
    Reference ref{std::unique_ptr<unsigned char[]>(new unsigned char[(size_t)limit + 1]), 0, Z_OK};
    z_stream zs = {};
    FUZZ_CHECK(inflateInit(&zs) == Z_OK);
    zs.next_in = (Bytef *)data.Data();
    zs.avail_in = (uInt)data.Length();
    zs.next_out = ref.bytes.get();
    zs.avail_out = (uInt)limit + 1;
    ref.rc = inflate(&zs, Z_FINISH);
    ref.length = limit + 1 - (int)zs.avail_out;
    inflateEnd(&zs);
    return ref;
}

void CheckRoundTrip(const PWString &plain, int level)
{
    PWString packed, back;
    FUZZ_CHECK(DeflateString(plain, &packed, level) == 0);
    FUZZ_CHECK(InflateString(packed, &back, plain.Length(), plain.Length() ? plain.Length() : 1) == 0);
    FUZZ_CHECK(back.Length() == plain.Length());
    FUZZ_CHECK(memcmp(back.Text(), plain.Text(), (size_t)plain.Length()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int limit = 1 + in.Byte() * 1031;  // up to about 256 KB
    const uint8_t hintByte = in.Byte();
    const int hint = hintByte == 255 ? INT32_MAX : hintByte * 2053;
    const int level = (int8_t)in.Byte() % 7;  // 9 only slows the search down
    const size_t head = size < 3 ? size : 3;
    const FuzzText packed(data + head, size - head);

    PWString out("old contents");
    const PWErrorCode rc = InflateString(PWString(packed.Data(), packed.Length()), &out, hint, limit);
    // Only the data and the slack of the string's own block may be reserved.
    FUZZ_CHECK(out.Capacity() <= limit + 1 + 64);

    const Reference ref = Expand(packed, limit);
    if (ref.rc == Z_STREAM_END && ref.length <= limit) {
        FUZZ_CHECK(rc == 0);
        FUZZ_CHECK(out.Length() == ref.length);
        FUZZ_CHECK(memcmp(out.Text(), ref.bytes.get(), (size_t)ref.length) == 0);
        CheckRoundTrip(out, level);
    } else {
        FUZZ_CHECK(out.Length() == 0);
        if (ref.length > limit || ref.rc == Z_DATA_ERROR)
            FUZZ_CHECK(rc == kPWErrBadData);
        else
            FUZZ_CHECK(rc == ZlibErrorToPWError(ref.rc) && rc != 0);
    }
    CheckRoundTrip(PWString(packed.Data(), packed.Length()), level);
    return 0;
}
