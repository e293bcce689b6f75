// Answers the script model tests: tokens, #if values, elements and kernel
// preparation of described values.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "script/PWScriptArrayMath.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptTokenizer.h"
#include "script/PWScriptValue.h"
#include "tests/tools/pwprobe.h"

namespace {

// "tok <hex> <plain kind>": ok or the message, then kind@position=value per token.
void Tokens(char *args, FILE *out)
{
    // strtok keeps its place in args, so the second call with nullptr reads the plain-kind field;
    // the hex field lets a test feed any bytes, line ends and zero bytes included, to the
    // tokenizer.
    const char *hex = strtok(args, " \n");
    const int plain = atoi(strtok(nullptr, " \n"));
    const std::vector<uint8_t> bytes = PWProbeFromHex(hex);
    const std::string text(bytes.begin(), bytes.end());
    PWScriptTokenList t;
    PWScriptMessageList m;
    // On failure only the first message is printed, as code@position, and whatever tokens the list
    // holds still follow it.
    const bool ok = PWScriptTokenize(&t, text.c_str(), (int)text.size(), 0, &m, plain);
    if (ok)
        fputs("ok", out);
    else
        fprintf(out, "m%d@%d", m.Message(1)->code, m.Message(1)->position);
    for (int i = 0; i < t.Count(); ++i) {
        fprintf(out, " %d@%d", t.Kind(i), t.Position(i));
        // Ints and floats print their value; a token with string text prints its bytes in hex so
        // the answer stays on one line; any other token prints kind@position only.
        if (t.Kind(i) == kPWTokenInt)
            fprintf(out, "=%d", t.IntOf(i));
        else if (t.Kind(i) == kPWTokenFloat)
            fprintf(out, "=%.9g", (double)t.FloatOf(i));
        else if (const PWString *s = t.StringOf(i)) {
            fputc('=', out);
            for (int k = 0; k < s->Length(); ++k)
                fprintf(out, "%02x", (unsigned char)(*s)[k]);
        }
    }
}

// A value: "<type char> <kind> <columns> <rows> <column stride> <row stride>
// <scaled> <scale> <offset> <data start> <stored count>"; a stored value's
// element area holds 0, 1, 2, ... (count of them) and its data starts at
// element <data start>.
void ReadValue(PWScriptValue *v, char **cursor)
{
    // next() continues from the cursor that the caller started with strtok_r, so the fields are
    // read strictly in the order of the description above.
    const auto next = [&]() { return strtok_r(nullptr, " \n", cursor); };
    const int character = next()[0];
    const bool stored = !strcmp(next(), "stored");
    const int columns = atoi(next()), rows = atoi(next());
    const int cs = atoi(next()), rs = atoi(next());
    const int scaled = atoi(next());
    const double scale = atof(next()), offset = atof(next());
    const int start = atoi(next()), count = atoi(next());
    // A stored value gets count elements in one column, set to 0..count-1, and its data pointer
    // then moves 4*start bytes; for example count 6 and start 2 make element 0 read 2.
    if (stored) {
        v->AllocateDense(count, 1, character, false);
        for (int i = 0; i < count; ++i) {
            if (character == 'f')
                static_cast<float *>(v->data)[i] = (float)i;
            else
                static_cast<int32_t *>(v->data)[i] = i;
        }
        v->data = static_cast<char *>(v->data) + 4 * start;
    } else {
        // Shape, strides, the scaled flag, scale and offset below are written over whatever either
        // branch set, so they describe how the data is read, not how it was allocated.
        v->SetRamp(1, character, 1, 0);
    }
    v->columns = columns;
    v->rows = rows;
    v->columnStride = cs;
    v->rowStride = rs;
    // Only the kPWScriptScaled bit is changed; the other type bits set by the allocation stay.
    v->type = (v->type & ~kPWScriptScaled) | (scaled ? kPWScriptScaled : 0);
    v->scale = scale;
    v->offset = offset;
}

// "elem <value>": GetElement over -1..columns x -1..rows.
void Elements(char *args, FILE *out)
{
    char *cursor = nullptr;
    strtok_r(args, " \n", &cursor);
    PWScriptValue v;
    ReadValue(&v, &cursor);
    // The loops run one element past each edge, so the answer also shows what GetElement gives
    // outside the value; a 2 x 1 value prints 4 x 3 = 12 numbers, space-separated with none
    // leading.
    for (int r = -1; r <= v.rows; ++r)
        for (int c = -1; c <= v.columns; ++c)
            fprintf(out, "%s%.9g", (r == -1 && c == -1) ? "" : " ", v.GetElement(c, r));
}

// "plan <dest> <value A> [<value B>]": dest is new, a or b; prints the plan
// and the destination's shape after FinishKernel.
void Plan(char *args, FILE *out, bool two)
{
    char *cursor = nullptr;
    strtok_r(args, " \n", &cursor);
    const std::string dest = strtok_r(nullptr, " \n", &cursor);
    PWScriptValue a, b, fresh;
    ReadValue(&a, &cursor);
    if (two)
        ReadValue(&b, &cursor);
    // "a" or "b" has the result written over an operand, anything else into a fresh empty value;
    // oldData reports 1 only when the plan keeps the destination's existing, non-null data.
    PWScriptValue *d = dest == "a" ? &a : dest == "b" ? &b : &fresh;
    const void *oldData = d->data;
    PWScriptKernelPlan plan;
    const PWErrorCode err = d->PrepareKernel('f', a, two ? &b : nullptr, &plan);
    fprintf(out, "%d %d %d %d %d %d %d %d", err, plan.columns, plan.rows, plan.transposed, plan.foldedRows,
            plan.data == oldData && oldData ? 1 : 0, plan.first.columns, plan.second.columns);
    // FinishKernel runs after the plan is printed, so the last four numbers show the shape and
    // strides as FinishKernel left them.
    d->FinishKernel(&plan);
    fprintf(out, " %d %d %d %d", d->columns, d->rows, d->columnStride, d->rowStride);
}

// "op <name> <value A> [<value B>]": the evaluator's result shape and
// elements; ints print as ints, floats with nine digits.
void Evaluate(char *args, FILE *out)
{
    // Each entry sets exactly one of binary or unary, and that decides whether a second value is
    // read from the line.
    static const struct {
        const char *name;
        PWScriptBinaryEvaluator binary;
        PWScriptUnaryEvaluator unary;
    } kOps[] = {
        {"add", PWScriptAdd, nullptr},     {"sub", PWScriptSubtract, nullptr}, {"mul", PWScriptMultiply, nullptr},
        {"div", PWScriptDivide, nullptr},  {"mod", PWScriptModulo, nullptr},   {"min", PWScriptMin, nullptr},
        {"max", PWScriptMax, nullptr},     {"dim", PWScriptDim, nullptr},      {"atan2", PWScriptAtan2, nullptr},
        {"pow", PWScriptPow, nullptr},     {"hypot", PWScriptHypot, nullptr},  {"hypot2", PWScriptHypot2, nullptr},
        {"leg", PWScriptLeg, nullptr},     {"and", PWScriptLogicalAnd, nullptr}, {"or", PWScriptLogicalOr, nullptr},
        {"xor", PWScriptXor, nullptr},     {"band", PWScriptBitAnd, nullptr},  {"bor", PWScriptBitOr, nullptr},
        {"shl", PWScriptShiftLeft, nullptr}, {"shr", PWScriptShiftRight, nullptr}, {"ne", PWScriptNotEqual, nullptr},
        {"eq", PWScriptEqual, nullptr},    {"lt", PWScriptLess, nullptr},      {"le", PWScriptLessEqual, nullptr},
        {"abs", nullptr, PWScriptAbs},     {"pos", nullptr, PWScriptPos},      {"sign", nullptr, PWScriptSign},
        {"sin", nullptr, PWScriptSin},     {"cos", nullptr, PWScriptCos},      {"tan", nullptr, PWScriptTan},
        {"asin", nullptr, PWScriptAsin},   {"acos", nullptr, PWScriptAcos},    {"atan", nullptr, PWScriptAtan},
        {"sqrt", nullptr, PWScriptSqrt},   {"sqr", nullptr, PWScriptSqr},      {"log", nullptr, PWScriptLog},
        {"log10", nullptr, PWScriptLog10}, {"exp", nullptr, PWScriptExp},      {"trwv", nullptr, PWScriptTriangleWave},
        {"sqwv", nullptr, PWScriptSquareWave}, {"wrap", nullptr, PWScriptWrap}, {"floor", nullptr, PWScriptFloor},
        {"ceil", nullptr, PWScriptCeil},   {"round", nullptr, PWScriptRound},  {"clamp", nullptr, PWScriptClamp},
        {"flip", nullptr, PWScriptFlip},   {"wyvill", nullptr, PWScriptWyvill}, {"invsqrt", nullptr, PWScriptInvSqrt},
        {"float", nullptr, PWScriptToFloat}, {"int", nullptr, PWScriptToInt}, {"not", nullptr, PWScriptNot},
        {"bnot", nullptr, PWScriptBitNot},
    };
    char *cursor = nullptr;
    strtok_r(args, " \n", &cursor);
    const std::string name = strtok_r(nullptr, " \n", &cursor);
    PWScriptValue a, b, result;
    ReadValue(&a, &cursor);
    // A name that matches no entry leaves result as constructed, and only its type and shape are
    // printed.
    for (const auto &op : kOps) {
        if (name != op.name)
            continue;
        if (op.binary) {
            ReadValue(&b, &cursor);
            op.binary(result, a, b);
        } else {
            op.unary(result, a);
        }
    }
    fprintf(out, "%c %d %d", result.ElementType(), result.columns, result.rows);
    for (int r = 0; r < result.rows; ++r)
        for (int c = 0; c < result.columns; ++c)
            fprintf(out, " %.9g", result.GetElement(c, r));
}

}  // namespace

int main(int argc, char **argv)
{
    // elem, plan and op get the whole line because their parsers skip the first word themselves;
    // tok gets only what follows its word; an unknown command answers "?".
    return PWProbeMain(argc, argv, [](char *line, FILE *out) {
        if (!strncmp(line, "tok ", 4)) {
            Tokens(line + 4, out);
        } else if (!strncmp(line, "if ", 3)) {
            // The condition text comes hex-encoded, and the integer that EvaluateCondition returns
            // is printed as is.
            const std::vector<uint8_t> bytes = PWProbeFromHex(strtok(line + 3, " \n"));
            const std::string text(bytes.begin(), bytes.end());
            fprintf(out, "%d", PWScriptPreprocessor::EvaluateCondition(text.c_str(), (int)text.size()));
        } else if (!strncmp(line, "elem ", 5)) {
            Elements(line, out);
        } else if (!strncmp(line, "plan1 ", 6)) {
            Plan(line, out, false);
        } else if (!strncmp(line, "plan2 ", 6)) {
            Plan(line, out, true);
        } else if (!strncmp(line, "op ", 3)) {
            Evaluate(line, out);
        } else {
            fputs("?", out);
        }
    });
}
