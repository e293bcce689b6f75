// Answers the expression model test: a stand-alone expression is compiled
// over the float variables a, b and the int variables i, j, evaluated, the
// variables change, and it is evaluated again on the same tree.
//   "<result type> a b i j a2 b2 i2 j2 <hex text>"
//   -> "err <error codes>" or "ok <type> <first> <second>"
// With "p" in front, the expression is compiled into a program instead
// (float a = getenv_f("a"); ... setenv("r", (type)(expression)); exit(0);),
// linked and run on the machine once per variable set.
// With "c" in front ("c <a> <b> <hex text>", a and b the hex bytes of
// doubles), the text goes through a script context: as a float formula
// evaluated on its tree and as an assignment run on the machine, over the
// float variables a and b -> "ok <tree> <machine>".
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWRandom.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptContext.h"
#include "script/PWScriptExpression.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptVariableTable.h"
#include "tests/tools/pwprobe.h"

namespace {

std::string Shown(const PWScriptValue &v)
{
    char text[64];
    const double x = v.GetElement(0, 0);
    if (v.ElementType() == 'i')
        snprintf(text, sizeof text, "%d", (int)x);
    else if (x == 0)
        snprintf(text, sizeof text, "0");  // the sign of a zero is not compared
    else if (isnan(x))
        snprintf(text, sizeof text, "nan");
    else if (isinf(x))
        snprintf(text, sizeof text, x > 0 ? "inf" : "-inf");
    else
        snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// "err" and the codes of the error messages.
void Errors(const PWScriptMessageList &messages, FILE *out)
{
    fputs("err", out);
    for (int m = 1; m <= messages.MessageCount(); ++m) {
        if (messages.Message(m)->severity == kPWScriptError)
            fprintf(out, " %d", messages.Message(m)->code);
    }
}

void SetAll(PWScriptVariableTable *variables, char *const *fields)
{
    variables->SetFloat("a", atof(fields[0]));
    variables->SetFloat("b", atof(fields[1]));
    variables->SetInt("i", atoi(fields[2]));
    variables->SetInt("j", atoi(fields[3]));
}

void ProgramAnswer(char *const *fields, FILE *out)
{
    const int resultType = fields[0][0];
    const std::vector<uint8_t> bytes = PWProbeFromHex(fields[9]);
    const std::string expression(bytes.begin(), bytes.end());
    const std::string program =
        std::string("void main() { float a = getenv_f(\"a\"); float b = getenv_f(\"b\"); ") +
        "int i = getenv_i(\"i\"); int j = getenv_i(\"j\"); setenv(\"r\", (" +
        (resultType == 'f' ? "float" : "int") + ")(" + expression + ")); exit(0); }";
    PWScriptSourceRecord source;
    source.stage = 3;
    source.text = program.c_str();
    PWScriptMessageList messages;
    PWScriptLinker linker;
    PWString code;
    if (PWScriptCompile(&source, nullptr, nullptr, &messages, &linker))
        linker.Link(&code, &messages);
    if (messages.HasErrors()) {
        Errors(messages, out);
        return;
    }
    std::string shown[2];
    int type = 'v';
    for (int run = 0; run < 2; ++run) {
        PWScriptVM vm;
        SetAll(&vm.Variables(), fields + 1 + 4 * run);
        vm.Load(code);
        const int32_t status = vm.Run();
        const PWScriptValue *r = vm.Variables().Find("r");
        if (status != kPWVMExited || !r) {
            fprintf(out, "status %d", (int)status);
            return;
        }
        type = r->ElementType();
        shown[run] = Shown(*r);
    }
    fprintf(out, "ok %c %s %s", type, shown[0].c_str(), shown[1].c_str());
}

void ContextAnswer(char *const *fields, FILE *out)
{
    PWScriptContext context;
    for (int k = 0; k < 2; ++k) {
        const std::vector<uint8_t> bytes = PWProbeFromHex(fields[k]);
        double x = 0;
        if (bytes.size() == sizeof x)
            memcpy(&x, bytes.data(), sizeof x);
        context.SetFloat(k ? "b" : "a", x);
    }
    const std::vector<uint8_t> bytes = PWProbeFromHex(fields[2]);
    const std::string text(bytes.begin(), bytes.end());
    PWScriptMessageList messages;
    if (!context.CompileExpression("r", -1, &messages, text.c_str(), (int)text.size()) ||
        !context.CompileAssignment("s", &messages, text.c_str())) {
        Errors(messages, out);
        return;
    }
    const PWScriptValue *tree = context.EvaluateValue("r");
    const PWErrorCode run = context.RunFunction("s");
    const PWScriptValue *machine = context.FindOrCreateVariable("s", -1, false);
    if (!tree || run != 0 || !machine) {
        fprintf(out, "status %d", (int)context.Machine().Status());
        return;
    }
    fprintf(out, "ok %s %s", Shown(*tree).c_str(), Shown(*machine).c_str());
}

void Answer(char *line, FILE *out)
{
    // "c" and "p" in front choose the other forms, each with its own fields.
    const bool context = line[0] == 'c' && line[1] == ' ', program = line[0] == 'p' && line[1] == ' ';
    const int count = context ? 3 : 10;
    char *fields[10] = {};
    char *cursor = nullptr;
    for (int k = 0; k < count; ++k)
        fields[k] = strtok_r(k ? nullptr : line + (context || program ? 2 : 0), " \n", &cursor);
    if (!fields[count - 1]) {
        fputs("bad query", out);
        return;
    }
    if (context) {
        ContextAnswer(fields, out);
        return;
    }
    if (program) {
        ProgramAnswer(fields, out);
        return;
    }
    const int resultType = fields[0][0];
    PWScriptVariableTable variables;
    SetAll(&variables, fields + 1);
    const std::vector<uint8_t> bytes = PWProbeFromHex(fields[9]);
    const std::string text(bytes.begin(), bytes.end());

    PWScriptExpression expression;
    PWScriptMessageList messages;
    if (!PWScriptCompileExpression(&expression, text.c_str(), (int)text.size(), resultType, &variables,
                                   &messages)) {
        Errors(messages, out);
        return;
    }
    PWRandom random;
    PWScriptValue first, second;
    expression.Evaluate(&variables, &random, &first);
    SetAll(&variables, fields + 5);
    expression.Evaluate(&variables, &random, &second);
    fprintf(out, "ok %c %s %s", first.ElementType(), Shown(first).c_str(), Shown(second).c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    PWScriptInit();
    const int result = PWProbeMain(argc, argv, Answer);
    PWObject::DeleteShutdownObjects();
    return result;
}
