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
    PWScriptSourceMap map;
    const int32_t first = map.AddFile(source.name, source.text);
    const bool ok = PWScriptStripComments(source.text, &stripped, &messages, &map.FileAt(first)->stripped);
    FUZZ_CHECK(ok == (messages.Count(7) == 0));
    FUZZ_CHECK(stripped.Length() <= source.text.Length());
    if (!ok)
        map = PWScriptSourceMap();  // the text as written is preprocessed
    PWScriptPreprocessor pp;
    PWString output;
    pp.Process(ok ? stripped : source.text, &output, &messages, &loader, &map);
    FUZZ_CHECK(output.Length() <= PWScriptPreprocessor::kMaxOutput);
    // Each output byte leads to a place in a file: the same byte, white
    // space, or the name of the macro whose body it belongs to.
    const int32_t step = output.Length() / 20000 + 1;
    for (int32_t p = 0; p < output.Length(); p += step) {
        int32_t file = -1;
        const int32_t at = map.FromOutput(p, &file);
        const PWScriptSourceMap::File *f = map.FileAt(file);
        FUZZ_CHECK(f && at >= 0 && at <= f->text.Length());
        const unsigned char c = (unsigned char)output[p];
        const unsigned char was = at < f->text.Length() ? (unsigned char)f->text[at] : '\n';
        const bool name = was == '_' || ((was | 0x20) >= 'a' && (was | 0x20) <= 'z');
        FUZZ_CHECK(c == was || name || (c <= 32 && was <= 32));
    }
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
