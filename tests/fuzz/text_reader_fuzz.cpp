// The text reader's tokens, lines and raw reads. The first byte picks the
// refill size (1 to 16) of a second reader that gets the text in pieces; the
// rest of the input is both the text and, read from its end, the list of
// operations. Every operation must give the same result in the reader over
// the whole text, in the piecewise reader and in a plain model over a
// std::string.
#include <string>

#include "framework/core/PWTextReader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class PieceReader : public PWTextReader {
public:
    PieceReader(const std::string &text, size_t piece) : fText(text), fPieceSize(piece) { fStatus = 0; }
    int Refill() override
    {
        if (fNext >= fText.size())
            return PWTextReader::Refill();
        const size_t n = std::min(fText.size() - fNext, fPieceSize);
        // An exact-size heap block per piece: a read past it is caught.
        fPiece.reset(new char[n]);
        memcpy(fPiece.get(), fText.data() + fNext, n);
        fNext += n;
        SetBuffer(fPiece.get(), (int)n);
        return fStatus;
    }

private:
    std::string fText;
    size_t fPieceSize, fNext = 0;
    std::unique_ptr<char[]> fPiece;
};

// The rules written plainly over an index.
struct Model {
    const std::string &text;
    size_t at = 0;
    bool ended = false;
    explicit Model(const std::string &t) : text(t) {}
    std::string Token(bool tokenMode)
    {
        while (at < text.size() && (unsigned char)text[at] <= 0x20)
            ++at;
        if (at >= text.size()) {
            ended = true;
            return "";
        }
        std::string token;
        for (; at < text.size(); ++at) {
            const unsigned char c = text[at];
            if (c == '\r' || c == '\n' || (tokenMode && c <= 0x20))
                break;
            token += (char)c;
        }
        if (at < text.size())
            ++at;
        else
            ended = true;
        return token;
    }
    std::string Bytes(size_t n)
    {
        const size_t take = std::min(n, text.size() - at);
        std::string out = text.substr(at, take);
        at += take;
        if (take < n)
            ended = true;
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!size)
        return 0;
    const size_t piece = data[0] % 16 + 1;
    const std::string text(data + 1, data + size);

    PWString source(text.data(), (int)text.size());
    PWTextReader whole;
    whole.SetText(source);
    PieceReader pieces(text, piece);
    Model model(text);

    // Operations from the end of the input backwards, until all readers end.
    size_t op = size;
    for (int steps = 0; steps < 4096 && !model.ended; ++steps) {
        const uint8_t code = op > 1 ? data[--op] : 0;
        if (code % 4 == 3) {
            const int n = code / 4 % 24;
            char a[32], b[32];
            const int ra = whole.Read(a, n), rb = pieces.Read(b, n);
            const std::string want = model.Bytes((size_t)n);
            FUZZ_CHECK(ra == rb);
            FUZZ_CHECK(ra == (model.ended ? kPWErrEndOfInput : 0));
            FUZZ_CHECK(memcmp(a, want.data(), want.size()) == 0);
            FUZZ_CHECK(memcmp(b, want.data(), want.size()) == 0);
        } else {
            const bool tokenMode = code % 4 != 2;
            const char *pa, *pb;
            const int na = whole.NextToken(&pa, tokenMode), nb = pieces.NextToken(&pb, tokenMode);
            const std::string want = model.Token(tokenMode);
            FUZZ_CHECK(std::string(pa, (size_t)na) == want);
            FUZZ_CHECK(std::string(pb, (size_t)nb) == want);
            FUZZ_CHECK(whole.Status() == pieces.Status());
            FUZZ_CHECK(whole.Status() == (model.ended ? kPWErrEndOfInput : 0));
        }
    }
    return 0;
}
