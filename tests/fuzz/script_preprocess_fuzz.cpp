// Comment stripping and the preprocessor over arbitrary text, with includes
// served from the input itself: the input is split at 0xFF bytes into the
// main text and files named "0", "1", ... Self-includes, include cycles and
// macro chains must end with output within the limit.
#include <string>
#include <vector>

#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class InputLoader : public PWScriptIncludeLoader {
public:
    PWErrorCode Load(const char *name, int length, PWString *text, int32_t *kind) override
    {
        const std::string key(name, length);
        for (size_t i = 0; i < files.size(); ++i) {
            if (key == std::to_string(i)) {
                text->Set(files[i].data(), (int)files[i].size());
                *kind = (i % 2) ? kPWIncludeStripped : kPWIncludeWithComments;
                return 0;
            }
        }
        return kPWErrFileNotFound;
    }
    std::vector<std::string> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const FuzzText main = input.Text(0xFF);
    InputLoader loader;
    for (int i = 0; i < 8; ++i) {
        const FuzzText file = input.Text(0xFF);
        loader.files.emplace_back(file.Data(), (size_t)file.Length());
    }
    PWScriptSourceRecord source;
    source.name = "main";
    source.text.Set(main.Data(), main.Length());
    PWScriptMessageList messages;
    messages.PushSource(&source);
    PWString stripped;
    const bool ok = PWScriptStripComments(source.text, &stripped, &messages);
    FUZZ_CHECK(ok == (messages.Count(7) == 0));
    FUZZ_CHECK(stripped.Length() <= source.text.Length());
    PWScriptPreprocessor pp;
    PWString output;
    pp.Process(ok ? stripped : source.text, &output, &messages, &loader);
    FUZZ_CHECK(output.Length() <= PWScriptPreprocessor::kMaxOutput);
    for (int i = 1; i <= messages.MessageCount(); ++i) {
        const PWScriptMessage *m = messages.Message(i);
        FUZZ_CHECK(m->caretColumn < m->excerpt.Length() + 1);
    }
    // Normalised output: no two blanks or line ends in a row outside quotes.
    char quote = 0;
    for (int i = 0; i < output.Length(); ++i) {
        const char c = output[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (i > 0 && (unsigned char)c <= 32)
            FUZZ_CHECK((unsigned char)output[i - 1] > 32 || output[i - 1] != c);
    }
    return 0;
}
