// Runs a command script and prints what it printed.
//   pwcmd [script file]     (no file, or "-": the script comes on standard input)
// Text that the script sends to stdout(...) is written at once; what print,
// printf and the like wrote follows when the script has run. #include "file"
// is looked for beside the file that includes it (standard input: in the
// current folder). Exits 1 when preprocessing failed (the script ran as far
// as it got, and the messages say where as file:line:column), 2 when the
// script cannot be read.
#include <stdio.h>
#include <string.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <string>

#include "script/PWCommandInterpreter.h"
#include "script/PWScriptMessages.h"
#include "tests/script/script_tool.h"

namespace {

class StandardOutputWriter : public PWStringWriter {
public:
    int Write(const void *data, int length) override
    {
        if (length > 0)
            fwrite(data, 1, (size_t)length, stdout);
        return 0;
    }
};

bool ReadStandardInput(PWString *script)
{
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0)
        script->Append(buffer, (int)n);
    return !ferror(stdin);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")))) {
        fprintf(stderr, "usage: pwcmd [script file]  (no file or \"-\": standard input)\n");
        return 2;
    }
#if defined(_WIN32)
    // Bytes in and out as they are: no line-end translation, no end at ^Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const bool fromFile = argc == 2 && strcmp(argv[1], "-");
    PWString script;
    if (fromFile) {
        std::string reason;
        if (scripttool::ReadScript(argv[1], &script, -1, &reason) != 0) {
            fprintf(stderr, "pwcmd: cannot read %s: %s\n", argv[1], reason.c_str());
            return 2;
        }
    } else if (!ReadStandardInput(&script)) {
        fprintf(stderr, "pwcmd: cannot read standard input\n");
        return 2;
    }

    PWCommandInterpreter interpreter;
    StandardOutputWriter standardOutput;
    interpreter.SetStandardOutput(&standardOutput);
    // Run's own preprocessing has no loader: strip and preprocess here, as Run
    // would, with one, then run what came out even when that failed.
    const std::string name = fromFile ? argv[1] : "standard input";
    scripttool::IncludeLoader includes(fromFile ? argv[1] : "");
    PWScriptMessageList messages;
    PWScriptSourceRecord source;
    source.text = script;
    source.name = name.c_str();
    PWScriptSourceMap map;
    const int32_t first = map.AddFile(source.name, script);
    messages.PushSource(&source);
    PWString stripped, work;
    bool preprocessed = PWScriptStripComments(script, &stripped, &messages, &map.FileAt(first)->stripped);
    if (preprocessed) {
        // Preprocessing messages lie in the comment-free text.
        source.stage = 2;
        source.text = stripped;
    }
    preprocessed =
        interpreter.Preprocessor().Process(stripped, &work, &messages, &includes, &map) && preprocessed;
    messages.PopSource();
    PWCommandOutput output;
    interpreter.Run(work, &output, PWCommandInterpreter::kRunPreprocessed);
    fwrite(output.Text().Text(), 1, (size_t)output.Text().Length(), stdout);
    fflush(stdout);
    if (!preprocessed) {
        scripttool::Places places(source.stage, map, name, includes);
        for (int32_t i = 1; i <= messages.MessageCount(); ++i) {
            const PWScriptMessage *m = messages.Message(i);
            const scripttool::Place place = places.Of(*m);
            fprintf(stderr, "%s:%d:%d: %s\n", place.file.c_str(), place.line, place.column,
                    scripttool::MessageText(*m, includes, *place.text).c_str());
            if (!place.excerpt.empty())
                fprintf(stderr, "   %s\n", place.excerpt.c_str());
        }
        fprintf(stderr, "pwcmd: the script ran up to the first error\n");
        return 1;
    }
    return 0;
}
