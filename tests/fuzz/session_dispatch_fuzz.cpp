// Session message receipt with arbitrary headers, declared lengths and pair
// payloads, handled at once and through the queued copy: nothing outside the
// data may reach the handlers (each handler reads every byte it is given,
// so the sanitizers see a stray pointer), and a pair reaches OnPair only
// when its key and value lie inside the data.
#include "framework/net/PWSession.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class Probe : public PWSession {
public:
    const char *low = nullptr, *high = nullptr;  // the data, when known
    uint32_t sum = 0;

    void Touch(const char *p, int32_t n)
    {
        FUZZ_CHECK(n >= 0);
        if (low)
            FUZZ_CHECK(n == 0 || (p >= low && p + n <= high));
        for (int32_t i = 0; i < n; i++)
            sum += (uint8_t)p[i];
    }
    PWErrorCode OnText(const PWSessionMessage *, const PWSessionBytes &text) override
    {
        Touch(text.data, text.length);
        return 0;
    }
    PWErrorCode OnReply(const PWSessionBytes &text, uint8_t, const uint8_t *, uint32_t) override
    {
        Touch(text.data, text.length);
        return 0;
    }
    PWErrorCode OnPair(const PWSessionPairRecord &pair, uint8_t) override
    {
        Touch(pair.key, pair.keyLength);
        Touch(pair.value, pair.valueLength);
        return 0;
    }
    void Open() { SetTransport(kPWSessionDirect, 2); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    PWSessionMessage message = {};
    message.kind = (flags & 1) ? in.Byte() : 2;
    message.subKind = in.Byte();
    message.channel = in.Byte();
    const FuzzText payload = in.Text(0xFF);
    message.data = payload.Data();
    message.dataLength = payload.Length();
    // A sender may declare a length its data does not have only in ways the
    // receiver must refuse before reading: negative or above the cap.
    if (flags & 2)
        message.dataLength = -1 - (int32_t)in.Byte();
    else if (flags & 4)
        message.dataLength = kPWSessionMaxData + 1 + in.Byte();

    Probe now;
    now.Open();
    now.low = payload.Data();
    now.high = payload.Data() + payload.Length();
    PWSession::ReceiveNotice(kPWSessionReceived, &now, &message);

    Probe queued;
    PWSessionConnector refusing = {nullptr, nullptr, 2};
    queued.OpenDirect(0, true, &refusing);  // stores the queued flag
    queued.Open();
    PWSession::ReceiveNotice(kPWSessionReceived, &queued, &message);
    queued.DispatchQueued();
    return 0;
}
