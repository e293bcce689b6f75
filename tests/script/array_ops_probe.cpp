// Answers the model tests of the lookups, resampling, smoothing, the matrix
// product and the fractal noise: one query per line, the result's shape and
// elements (floats as their bit patterns) per answer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "framework/core/PWRandom.h"
#include "framework/signal/PWSignalKernels.h"
#include "script/PWScriptLookups.h"
#include "script/PWScriptValue.h"
#include "tests/tools/pwprobe.h"

namespace {

// Walks the tokens of the line that Answer began splitting with strtok_r. Each call consumes one
// token separated by spaces or newlines, which Int and Number then parse.
struct Cursor {
    char *state;
    const char *Next() { return strtok_r(nullptr, " \n", &state); }
    int Int() { return atoi(Next()); }
    double Number() { return strtod(Next(), nullptr); }
};

// "<f|i> ramp <columns> <rows> <scale> <offset>" (a ramp of several rows is a
// column), or "<f|i> stored <columns> <rows> <d|r|t> <scaled> <scale>
// <offset> <elements row by row>": d dense, r each row stored backwards and
// read through a reversed view, t stored transposed and read transposed.
void ReadValue(PWScriptValue *v, Cursor &in)
{
    // The first letter of the type token is the element character, f or i.
    const int character = in.Next()[0];
    const bool ramp = !strcmp(in.Next(), "ramp");
    const int columns = in.Int(), rows = in.Int();
    if (ramp) {
        const double scale = in.Number(), offset = in.Number();
        // The ramp length is the larger dimension. A ramp with several rows is transposed into a
        // column.
        v->SetRamp(columns > rows ? columns : rows, character, scale, offset);
        if (rows > 1)
            v->Transpose();
        return;
    }
    const char layout = in.Next()[0];
    const int scaled = in.Int();
    const double scale = in.Number(), offset = in.Number();
    std::vector<double> elements((size_t)columns * rows);
    for (double &x : elements)
        x = in.Number();
    std::vector<float> floats(elements.size());
    std::vector<int32_t> ints(elements.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // at is where element (c, r) lands in storage. Under r, a 3-wide row 1,2,3 is stored
            // 3,2,1; under t, storage is column-major.
            size_t at = (size_t)r * columns + c;
            if (layout == 'r')
                at = (size_t)r * columns + (columns - 1 - c);
            else if (layout == 't')
                at = (size_t)c * rows + r;
            floats[at] = (float)elements[(size_t)r * columns + c];
            // Both the float and the int copy are filled; only the one matching character is
            // passed on.
            ints[at] = (int32_t)elements[(size_t)r * columns + c];
        }
    }
    // A transposed layout is stored with its dimensions swapped, then turned back by Transpose.
    const int storedColumns = layout == 't' ? rows : columns, storedRows = layout == 't' ? columns : rows;
    if (character == 'f')
        v->SetFloats(storedColumns, storedRows, floats.data());
    else
        v->SetInts(storedColumns, storedRows, ints.data());
    if (layout == 't')
        v->Transpose();
    else if (layout == 'r')
        v->Subrange(*v, columns - 1, 0, 0, rows - 1);
    // The transform is set last, on the view, so it applies to the elements as they are read.
    if (scaled)
        v->SetScale(scale, offset);
}

void WriteFloat(FILE *out, float x)
{
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    // Floats are printed as their 32-bit pattern in hex, so answers compare exactly, NaN and
    // signed zero included.
    fprintf(out, " %08x", bits);
}

// "<columns> <rows> <character>" and the elements as GetElement reads them.
void WriteValue(FILE *out, const PWScriptValue &v)
{
    // A '-' is printed when ElementType is 0.
    fprintf(out, "%d %d %c", v.columns, v.rows, v.ElementType() ? v.ElementType() : '-');
    for (int r = 0; r < v.rows; ++r)
        for (int c = 0; c < v.columns; ++c) {
            if (v.ElementType() == 'i')
                fprintf(out, " %d", (int)v.GetElement(c, r));
            else
                WriteFloat(out, (float)v.GetElement(c, r));
        }
}

void Answer(char *line, FILE *out)
{
    Cursor in = {nullptr};
    const char *command = strtok_r(line, " \n", &in.state);
    if (!command)
        return;
    PWScriptValue a, b, c, result;
    if (!strcmp(command, "map1")) {
        const int mode = in.Int();
        ReadValue(&a, in);
        ReadValue(&b, in);
        PWScriptLookup1D(result, a, mode, b);
    } else if (!strcmp(command, "map2")) {
        const int mode = in.Int();
        ReadValue(&a, in);
        ReadValue(&b, in);
        ReadValue(&c, in);
        PWScriptLookup2D(result, a, mode, b, c);
    } else if (!strcmp(command, "resample")) {
        const int columns = in.Int(), rows = in.Int(), mode = in.Int();
        ReadValue(&a, in);
        PWScriptResample(result, a, columns, rows, mode);
    } else if (!strcmp(command, "matmul")) {
        ReadValue(&a, in);
        ReadValue(&b, in);
        result.MatrixProduct(a, b);
    } else if (!strcmp(command, "smooth")) {
        const double sigma = in.Number();
        ReadValue(&a, in);
        // A negative sigma smooths with its magnitude and passes 3 as the last argument instead of
        // 0.
        result.Smooth(a, (float)(sigma < 0 ? -sigma : sigma), sigma < 0 ? 3 : 0);
    } else if (!strcmp(command, "noise1") || !strcmp(command, "noise2")) {
        const int octaves = in.Int();
        const float amplitude = (float)in.Number();
        const uint32_t seed = (uint32_t)strtoul(in.Next(), nullptr, 10);
        const bool closed = in.Int() != 0;
        // command[5] is the digit after noise, and only noise2 reads a height.
        const int width = in.Int(), height = command[5] == '2' ? in.Int() : 1;
        std::vector<float> samples((size_t)width * height);
        if (command[5] == '1')
            PWFractalNoise1D(samples.data(), octaves, amplitude, seed, closed, width, 1);
        else
            PWFractalNoise2D(samples.data(), octaves, amplitude, seed, closed, width, height, 1, width);
        // Noise answers are written here and return early, since no result value is built.
        fprintf(out, "%d %d f", width, height);
        for (float x : samples)
            WriteFloat(out, x);
        return;
    } else if (!strcmp(command, "fill")) {
        const int columns = in.Int(), rows = in.Int(), octaves = in.Int();
        PWRandom random;
        random.SetState((uint32_t)strtoul(in.Next(), nullptr, 10));
        result.FillNoise(columns, rows, 1.0, octaves, &random);
        // fill prints the generator state after the fill, ahead of the value.
        fprintf(out, "%u ", random.State());
    } else {
        // Unknown commands answer with a question mark.
        fputs("?", out);
        return;
    }
    WriteValue(out, result);
}

}  // namespace

int main(int argc, char **argv) { return PWProbeMain(argc, argv, Answer); }
