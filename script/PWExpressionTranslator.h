// Formulas of older presets: a looser dialect (any letter case, short
// function names, fft( and mag( lookups into the sound arrays, named
// constants) rewritten into the script language and compiled as named
// formulas of a script context. The arrays "_fft_" (spectrum) and "_pcm_"
// (waveform) are variables the caller sets.
#pragma once

#include <stdint.h>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWString.h"
#include "script/PWScriptContext.h"

class PWScriptMessageList;
class PWTextSink;

class PWExpressionTranslator : public PWScriptContext {
public:
    explicit PWExpressionTranslator(bool lowerCase);
    ~PWExpressionTranslator() override;

    // The noise text that rnd( calls of the key's formula are rewritten
    // with; null: rnd( stays as it is.
    virtual const char *NoiseText(uint32_t key) const;
    // Whether the key's name is lowered in lower-case mode.
    virtual bool LowerKey(uint32_t key) const;
    // The named constants and abbreviated function names, everywhere in the text.
    virtual void TranslateMacros(PWString *text) const;

    void Translate(const char *formula, int length, PWString *output, const char *noise) const;
    void Translate(const PWString &formula, PWString *output, const char *noise) const
    {
        Translate(formula.Text(), formula.Length(), output, noise);
    }
    // Every key but 'Meta' and 'Text', in key-list order: strings become
    // formulas, other values variables. Messages go per key to the sink and
    // then into the list.
    void CompilePreset(const PWDictionary &preset, PWScriptMessageList *messages, PWTextSink *sink);
    // Evaluates letter0, letter1, ... up to the first name without a formula.
    PWErrorCode EvaluateNumbered(char letter);

    bool LowerCase() const { return fLowerCase != 0; }

    // ---- preset dictionary helpers ----
    // Whether the key's string holds the identifier (any case).
    static bool KeyContains(const PWDictionary &preset, uint32_t key, const char *identifier);
    // The same over the numbered keys of the prefix, from 0 while they exist.
    static bool NumberedKeysContain(const PWDictionary &preset, uint32_t prefix, const char *identifier);
    // The text under the numbered key; false when absent.
    static bool NumberedText(const PWDictionary &preset, uint32_t prefix, int32_t n, PWString *text);
    // PWScriptSummary naming the source by the key's text.
    static int32_t Summary(const PWScriptMessageList *messages, uint32_t key, PWTextSink *sink);
};

// Rewrites every call of name (which ends in "(") as prefix, the argument up
// to its balancing parenthesis, then suffix before that parenthesis.
void PWRewriteCalls(PWString *text, const char *name, const char *prefix, const char *suffix);
