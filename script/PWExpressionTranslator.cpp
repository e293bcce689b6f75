/*
 * Turns formulas of the looser preset dialect into script text and compiles them as named formulas
 * of this context. Translate runs a fixed pipeline on a copy of the formula: lower-casing in
 * lower-case mode, whole-array fft(s) and mag(s) replacement, the macro tables, then
 * PWRewriteCalls for fft(, mag( and, when noise text is given, rnd(. CompilePreset walks a preset
 * dictionary. It translates and compiles each string entry, turns other entries into float
 * variables, and reports a summary per key. The static helpers only query a preset and need no
 * context.
 */
#include "script/PWExpressionTranslator.h"

#include <string.h>

#include "framework/core/PWPtrArray.h"
#include "framework/core/PWTextHelpers.h"
#include "script/PWScriptMessages.h"

namespace {

// One textual substitution: every occurrence of from becomes to.
struct Macro {
    const char *from;
    const char *to;
};

// Abbreviated function names, applied in both case modes before the mode's own table.
const Macro kFunctionMacros[] = {
    {"sgn(", "sign("}, {"flor(", "floor("}, {"seed(", "srand("}, {"trnc(", "floor("},
    {"trunc(", "floor("}, {"clip(", "clamp("},
};

// Applied only after the text has been lowered, so these entries also put back the capitals of
// script names such as map1D( that lowering removed.
const Macro kLowerMacros[] = {
    {"map1d(", "map1D("},
    {"map2d(", "map2D("},
    {"vectorlr(", "vectorLR("},
    {"pi", "3.1415926535898"},
    {"num_s_steps", "stps"},
    {"num_sample_bins", "( (float) cols(_pcm_) )"},
    {"num_fft_bins", "( (float) cols(_fft_) )"},
};

// Without lowering, only these exact upper-case spellings are matched.
const Macro kUpperMacros[] = {
    {"PI", "3.1415926535898"},
    {"NUM_S_STEPS", "Stps"},
    {"NUM_SAMPLE_BINS", "( (float) cols(_pcm_) )"},
    {"NUM_FFT_BINS", "( (float) cols(_fft_) )"},
};

// Runs the pairs in table order, each over the whole text, so a later pair sees the output of
// earlier ones.
void ApplyMacros(PWString *text, const Macro *macros, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        text->ReplaceAll(macros[i].from, macros[i].to, true, false);
}

}  // namespace

// Example: in "fft(a)" with name "fft(", prefix "map1D( _fft_," and suffix ", 1L", the name
// becomes the prefix. The scan from after it finds the balancing ")", and the suffix goes before
// it, giving "map1D( _fft_,a, 1L)".
void PWRewriteCalls(PWString *text, const char *name, const char *prefix, const char *suffix)
{
    const int nameLength = PWTextLength(name, -1);
    const int prefixLength = PWTextLength(prefix, -1);
    const int suffixLength = PWTextLength(suffix, -1);
    int at = 0;
    while (at + nameLength <= text->Length()) {
        // A plain substring match: the characters before the name are not checked.
        const char *found = strstr(text->Text() + at, name);
        if (!found)
            break;
        const int start = (int)(found - text->Text());
        text->Replace(start, nameLength, prefix, prefixLength);
        // The argument runs to the parenthesis that balances the call's own.
        int position = start + prefixLength;
        // Depth 1 stands for the opening parenthesis that the name carried and the prefix
        // replaced.
        int depth = 1;
        // Fetched after the replacement, since the text may have moved.
        const char *bytes = text->Text();
        for (; position < text->Length(); ++position) {
            if (bytes[position] == '(') {
                ++depth;
            } else if (bytes[position] == ')' && --depth == 0) {
                break;
            }
        }
        // An unclosed call gets its suffix at the end; the compile reports it.
        text->Replace(position, 0, suffix, suffixLength);
        // Nested calls inside the argument are rewritten too.
        at = start + prefixLength;
    }
}

// By default fft(s) is replaced as a whole array but mag(s) is not, so mag(s) is left to the mag(
// call rewrite.
PWExpressionTranslator::PWExpressionTranslator(bool lowerCase)
{
    fLowerCase = lowerCase ? 1 : 0;
    fRewriteFFT = 1;
    fRewriteMag = 0;
}

PWExpressionTranslator::~PWExpressionTranslator() = default;

const char *PWExpressionTranslator::NoiseText(uint32_t) const { return nullptr; }

bool PWExpressionTranslator::LowerKey(uint32_t) const { return true; }

void PWExpressionTranslator::TranslateMacros(PWString *text) const
{
    ApplyMacros(text, kFunctionMacros, sizeof kFunctionMacros / sizeof kFunctionMacros[0]);
    if (fLowerCase)
        ApplyMacros(text, kLowerMacros, sizeof kLowerMacros / sizeof kLowerMacros[0]);
    else
        ApplyMacros(text, kUpperMacros, sizeof kUpperMacros / sizeof kUpperMacros[0]);
}

void PWExpressionTranslator::Translate(const char *formula, int length, PWString *output, const char *noise) const
{
    // A null formula is treated as empty and so ends up as "0".
    PWString text(formula ? formula : "", formula ? PWTextLength(formula, length) : 0);
    text.RemoveChars(0, 32);
    if (fLowerCase)
        text.ToLower();
    // Done before the call rewrites; otherwise fft(s) would become a map1D lookup.
    if (fRewriteFFT)
        text.ReplaceAll("fft(s)", "_fft_", true, false);
    if (fRewriteMag)
        text.ReplaceAll("mag(s)", "_pcm_", true, false);
    TranslateMacros(&text);
    PWRewriteCalls(&text, "fft(", "map1D( _fft_,", ", 1L");
    PWRewriteCalls(&text, "mag(", "map1D( _pcm_,", ", 1L");
    // Example: with noise text N, rnd(x) becomes "( noise( N, 1L, 1L ) * (x))".
    if (noise) {
        PWString prefix;
        prefix.AppendFormat("( noise( %s, 1L, 1L ) * (", noise);
        PWRewriteCalls(&text, "rnd(", prefix.Text(), ")");
    }
    if (text.IsEmpty())
        text = "0";
    *output = text;
}

void PWExpressionTranslator::CompilePreset(const PWDictionary &preset, PWScriptMessageList *messages,
                                           PWTextSink *sink)
{
    PWIntList keys;
    preset.GetKeys(&keys);
    PWScriptMessageList local;
    // Keys are read 1-based, in the order GetKeys lists them.
    for (int32_t i = 1; i <= keys.Count(); ++i) {
        const uint32_t key = (uint32_t)keys.Get(i);
        if (key == 'Meta' || key == 'Text')
            continue;
        char name[8];
        PWFourCCToText(key, name, fLowerCase && LowerKey(key));
        const PWString *formula = preset.FindString(key);
        if (!formula) {
            // A non-string entry becomes a float variable of that name, with no compile and no
            // summary.
            SetFloat(name, preset.GetFloat(key));
            continue;
        }
        PWString translated;
        Translate(*formula, &translated, NoiseText(key));
        // Cleared per key so each summary and each append covers only that key's messages.
        local.Clear();
        CompileExpression(name, -1, &local, translated.Text(), translated.Length());
        Summary(&local, key, sink);
        if (messages)
            messages->Append(&local, false);
    }
}

PWErrorCode PWExpressionTranslator::EvaluateNumbered(char letter)
{
    // In lower-case mode the formula names were lowered when compiled, so the letter is lowered to
    // match.
    if (fLowerCase && letter >= 'A' && letter <= 'Z')
        letter = (char)(letter + 32);
    // Stopping at the first missing name is how the list ends, not a failure.
    for (int32_t n = 0; n < 100; ++n) {
        char name[4] = {letter, 0, 0, 0};
        // Example: letter 'a' with n = 12 gives "a12"; n = 3 gives "a3".
        if (n >= 10) {
            name[1] = (char)('0' + n / 10);
            name[2] = (char)('0' + n % 10);
        } else {
            name[1] = (char)('0' + n);
        }
        if (Evaluate(name) != 0)
            break;
    }
    // Always 0, whatever Evaluate answered.
    return 0;
}

bool PWExpressionTranslator::KeyContains(const PWDictionary &preset, uint32_t key, const char *identifier)
{
    // False for an absent key or one without a string.
    const PWString *text = preset.FindString(key);
    return text && PWContainsIdentifierAnyCase(text->Text(), identifier);
}

bool PWExpressionTranslator::NumberedKeysContain(const PWDictionary &preset, uint32_t prefix, const char *identifier)
{
    // Large numbers wrap onto earlier keys: no more keys than entries are read.
    for (int32_t n = 0; n < preset.Count(); ++n) {
        const uint32_t key = PWDictionary::NumberedKey(prefix, n);
        if (!preset.Has(key))
            return false;
        if (KeyContains(preset, key, identifier))
            return true;
    }
    return false;
}

bool PWExpressionTranslator::NumberedText(const PWDictionary &preset, uint32_t prefix, int32_t n, PWString *text)
{
    return preset.GetString(PWDictionary::NumberedKey(prefix, n), text);
}

int32_t PWExpressionTranslator::Summary(const PWScriptMessageList *messages, uint32_t key, PWTextSink *sink)
{
    char name[8];
    // The key text is not lowered here, unlike the formula names in CompilePreset.
    PWFourCCToText(key, name, false);
    return PWScriptSummary(messages, name, sink);
}
