// Command scripts run straight from their text: statements ended by ';',
// if/else blocks in braces, expressions with binary operators in five
// classes, unary math functions and calls of named functions. There are no
// variables; names are only the macros of the interpreter's preprocessor.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/core/PWStringWriter.h"
#include "script/PWScriptPreprocessor.h"

// One value cell of an evaluation.
class PWCommandValue : public PWObject {
public:
    enum Kind : int32_t { kInteger = 0, kText = 1, kBorrowedText = 2, kDouble = 3, kNone = 4 };

    PWCommandValue() = default;
    PWCommandValue(const PWCommandValue &) = delete;
    PWCommandValue &operator=(const PWCommandValue &) = delete;
    ~PWCommandValue() override;

    int32_t GetKind() const { return fKind; }
    bool IsText() const { return fKind == kText || fKind == kBorrowedText; }
    bool IsNumber() const { return fKind == kInteger || fKind == kDouble; }

    void SetNone();
    void SetInt(int32_t value);
    void SetDouble(double value);
    // An owned copy (the cell's string is reused).
    void SetText(const char *text, int length);
    // The cell's own string, for building a text in place.
    PWString *SetOwnedText();
    // Points into text that must outlive the cell's use.
    void SetBorrowed(const char *text, int length);
    // Takes over the other's value; the other is left none.
    void MoveFrom(PWCommandValue *other);

    // Integer: as is; double: truncated toward zero, saturating (NaN is 0);
    // anything else 0.
    int32_t AsInt() const;
    // Integer converted, double as is, anything else 0.
    double AsDouble() const;
    // Text kinds only: the bytes and their count; false (null, 0) otherwise.
    bool GetText(const char **text, int *length) const;
    // Appends the value as text: integer in decimal, double with 4
    // decimals, texts copied, none nothing.
    void AppendTo(PWString *out) const;

private:
    int32_t fKind = kNone;
    PWString fString;               // kText
    const char *fBorrowed = nullptr;  // kBorrowedText
    int32_t fInt = 0;               // kInteger; the length for kBorrowedText
    double fDouble = 0.0;           // kDouble
};

// The arguments of a call, read by 1-based position; a missing position reads
// as 0, 0.0 or no text.
class PWCommandArgs : public PWObject {
public:
    PWCommandArgs() = default;
    ~PWCommandArgs() override;

    int32_t Count() const { return fValues.Count(); }
    // The new value, owned by the list.
    PWCommandValue *AddValue();
    // Null when missing.
    const PWCommandValue *Value(int32_t position) const;

    int32_t Int(int32_t position) const;
    double Double(int32_t position) const;
    bool Text(int32_t position, const char **text, int *length) const;
    void AppendText(int32_t position, PWString *out) const;
    bool IsText(int32_t position) const;

private:
    PWOwningPtrArray fValues;
};

// Where a running script's print and printf output goes. Callers that run
// scripts (the remote command job among them) hold or derive from one.
class PWCommandOutput : public PWObject {
public:
    PWCommandOutput() = default;
    ~PWCommandOutput() override;

    PWStringWriter &Writer() { return fWriter; }
    const PWString &Text() const { return fWriter.String(); }

private:
    // Doubles its room when a write does not fit: a string grows by at most
    // 20000 bytes at a time, which makes long outputs quadratic.
    class GrowingWriter : public PWStringWriter {
    public:
        int Write(const void *data, int length) override;
    };
    GrowingWriter fWriter;
};

// A unary math function's code: the first three or four letters of its name
// with the first letter highest.
typedef int32_t PWCommandMathCode;

class PWCommandInterpreter {
public:
    // Run's flag: the text is already preprocessed.
    static constexpr int32_t kRunPreprocessed = 0x10;
    // Nested parentheses, blocks and unary operators together; deeper parts
    // evaluate to nothing (none) and run nothing.
    static constexpr int32_t kMaxNesting = 128;

    PWCommandInterpreter();
    PWCommandInterpreter(const PWCommandInterpreter &) = delete;
    PWCommandInterpreter &operator=(const PWCommandInterpreter &) = delete;
    virtual ~PWCommandInterpreter();

    // Runs every statement of the script; print and printf write to the
    // output's writer (output may be null). False when preprocessing failed;
    // what it produced up to there has then been run.
    bool Run(const PWString &script, PWCommandOutput *output, int32_t flags);
    // Strips comments and preprocesses with the include loader.
    bool Preprocess(const PWString &text, PWString *out);
    // Strips, preprocesses and evaluates the whole text as one expression
    // (a text result is always owned); false (the value untouched) when
    // stripping or preprocessing failed.
    bool Evaluate(const PWString &text, PWCommandValue *out);

    void SetStandardOutput(PWStringWriter *writer) { fStandardOutput = writer; }
    void SetIncludeLoader(PWScriptIncludeLoader *loader) { fIncludeLoader = loader; }
    PWScriptPreprocessor &Preprocessor() { return fPreprocessor; }

    // Answers a named function: 1 when handled, 0 otherwise (the value is
    // then left as it was). Derived interpreters answer their own names and
    // call this one for the rest.
    virtual int CallFunction(const char *name, int nameLength, PWCommandArgs *args, PWCommandValue *value);

    // The pieces, public for derived interpreters and tests.
    void ExecuteStatements(const char *text, int length);
    // Returns the number of bytes it consumed.
    int ExecuteIf(const char *text, int length);
    void EvaluateExpression(const char *text, int length, PWCommandValue *value);
    void EvaluatePrimary(const char *text, int length, PWCommandValue *value);
    void SplitArguments(const char *text, int length, PWCommandArgs *args);
    static void ApplyBinary(PWCommandValue *left, const PWCommandValue &right, int32_t op);
    void ApplyMath(PWCommandValue *value, PWCommandMathCode code);
    static bool IsMathFunction(PWCommandMathCode code);
    void FormatPrintf(const PWCommandArgs &args, PWStringWriter *writer);

    // The output of the running script (null outside Run).
    PWCommandOutput *Output() const { return fOutput; }

private:
    class Nesting;
    // The interpreter's own rand(): 15 bits from the framework's linear
    // congruence, seeded by the seed function.
    int32_t NextRandom();
    void EvaluateOperand(const char *text, int length, bool wholeText, PWCommandValue *value);

    PWCommandOutput *fOutput = nullptr;
    PWStringWriter *fStandardOutput = nullptr;
    PWScriptIncludeLoader *fIncludeLoader = nullptr;
    PWScriptPreprocessor fPreprocessor;
    uint32_t fRandomState = 1;
    int32_t fDepth = 0;
};
