// The script tokenizer and the statement splitter over arbitrary text. Token
// positions must lie inside the text and increase; the bracket queries must
// agree with a plain depth count; the splitter must end inside the text.
#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const int plain = (input.Byte() & 1) ? 3 : 1;
    const FuzzText text = input.Text(0xFF);
    PWScriptTokenList tokens;
    PWScriptMessageList messages;
    const bool ok = PWScriptTokenize(&tokens, text.Data(), text.Length(), 0, &messages, plain);
    FUZZ_CHECK(ok == (messages.Count(7) == 0));
    int previous = -1;
    for (int i = 0; i < tokens.Count(); ++i) {
        const int at = tokens.Position(i);
        FUZZ_CHECK(at > previous && at < text.Length());
        FUZZ_CHECK(at + tokens.SourceLength(i) <= text.Length());
        previous = at;
        const int kind = tokens.Kind(i);
        FUZZ_CHECK(kind != 0 && kind != 2);
        FUZZ_CHECK((tokens.StringOf(i) != nullptr) == (kind == kPWTokenString || kind == kPWTokenIdentifier));
    }
    // Each opening bracket's partner: the first token after it where a
    // plain count of all three bracket kinds returns to zero on its closer.
    for (int i = 0; i < tokens.Count(); ++i) {
        const int kind = tokens.Kind(i);
        if (kind != kPWTokenOpenParen && kind != kPWTokenOpenBrace && kind != kPWTokenOpenBracket)
            continue;
        static const int kOpen[3] = {kPWTokenOpenParen, kPWTokenOpenBrace, kPWTokenOpenBracket};
        int depth[3] = {0, 0, 0}, partner = -1;
        for (int j = i; j < tokens.Count() && partner < 0; ++j) {
            const int k = tokens.Kind(j);
            for (int b = 0; b < 3; ++b)
                depth[b] += (k == kOpen[b]) - (k == kOpen[b] + 1);
            if (k == kind + 1 && !depth[0] && !depth[1] && !depth[2])
                partner = j;
        }
        FUZZ_CHECK(tokens.MatchingBracket(i) == partner);
    }
    PWScriptMessageList splitMessages;
    const int end = PWScriptSplitStatements(text.Data(), text.Length(), 0, &splitMessages);
    FUZZ_CHECK(end == -1 ? splitMessages.ErrorCount() == 1 : (end > 0 && end <= text.Length()));
    return 0;
}
