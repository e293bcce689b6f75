// The script context: how the rest of the system uses the language. It holds
// named variables, named stand-alone formulas evaluated on their cached
// trees, and named functions compiled and run on its own machine. Every run
// and evaluation is held to an instruction budget and an element cap, so no
// formula or function can hang or exhaust its caller.
#pragma once

#include <stdint.h>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "script/PWScriptExpression.h"
#include "script/PWScriptVM.h"

class PWScriptMessageList;
class PWTextSink;

// The context's defaults: a run stops after this many instructions, and no
// value made while it computes may hold more elements than the cap.
constexpr int64_t kPWScriptContextStepLimit = 10000000;
constexpr int64_t kPWScriptContextElementCap = (int64_t)1 << 22;

// One named formula; its name is the table's key.
class PWScriptExpressionEntry : public PWObject {
public:
    PWScriptExpressionEntry(const char *text, int length);

    PWScriptExpression expression;
    PWString name;
};

class PWScriptContext : public PWObject {
public:
    PWScriptContext();
    PWScriptContext(const PWScriptContext &) = delete;
    PWScriptContext &operator=(const PWScriptContext &) = delete;
    ~PWScriptContext() override;

    // ---- variables ----
    void SetFloat(const char *name, double x);
    void SetValue(const char *name, const PWScriptValue &value);
    // Element (0, 0), 0 when absent.
    double GetFloat(const char *name, int length = -1);
    PWScriptValue *FindOrCreateVariable(const char *name, int length, bool create);
    PWScriptValue *FindOrCreateVariable(const PWString &name, bool create)
    {
        return FindOrCreateVariable(name.Text(), name.Length(), create);
    }
    PWScriptValue *FindOrCreateVariable(uint32_t code, bool create);
    bool HasVariable(const char *name, int length = -1);
    // Every function, expression and variable.
    void Clear();

    // ---- expressions ----
    // Sets the variable to 0 and compiles the text as a float formula under
    // the name; on errors no formula of that name is left. True on success.
    bool CompileExpression(const char *name, int nameLength, PWScriptMessageList *messages, const char *text,
                           int length = -1);
    bool CompileExpression(const char *name, PWScriptMessageList *messages, const PWString &text)
    {
        return CompileExpression(name, -1, messages, text.Text(), text.Length());
    }
    bool CompileExpression(uint32_t code, PWScriptMessageList *messages, const PWString &text);
    bool HasExpression(const char *name, int length = -1) const;
    // kPWErrFileNotFound for an unknown name; else the result goes into the
    // variable of the same name.
    PWErrorCode Evaluate(const char *name, int length = -1);
    virtual PWErrorCode EvaluateByCode(uint32_t code);
    // Evaluate and read: the variable (null when absent) or its element (0, 0).
    PWScriptValue *EvaluateValue(const char *name, int length = -1);
    double EvaluateFloat(const char *name, int length = -1);
    PWScriptValue *EvaluateValueByCode(uint32_t code);
    double EvaluateFloatByCode(uint32_t code);
    // The formula named by the letter and the decimal number (0-99; larger
    // numbers name nothing).
    PWScriptValue *EvaluateNumberedValue(char letter, int32_t number);
    void RemoveExpression(const char *name, bool alsoVariable, int length = -1);

    // ---- functions ----
    // Compiles source from its stage (1 raw, 2 comment-free, 3 preprocessed)
    // and links it; on success the code is stored under the name, replacing
    // an older one, else an older one stays. True on success.
    bool CompileFunction(const char *name, const char *source, int32_t stage, const PWDictionary *configuration,
                         PWScriptMessageList *messages);
    // Compiles "name = text" as the function name, which stores the value of
    // the text into the variable name when run.
    bool CompileAssignment(const char *name, PWScriptMessageList *messages, const char *text);
    bool HasFunction(const char *name, int length = -1) const;
    // kPWErrFileNotFound for an unknown name; 0 when the run ended by exit,
    // else kPWErrFailed (Machine().Status() says why).
    PWErrorCode RunFunction(const char *name, int length = -1);

    // ---- limits ----
    void SetStepLimit(int64_t steps) { fMachine.SetStepLimit(steps); }
    int64_t StepLimit() const { return fMachine.StepLimit(); }
    void SetElementCap(int64_t elements) { fElementCap = elements < 1 ? 1 : elements; }
    int64_t ElementCap() const { return fElementCap; }

    PWScriptVM &Machine() { return fMachine; }
    PWScriptVariableTable &Variables() { return fMachine.Variables(); }
    PWDictionary &Configuration() { return fConfiguration; }
    PWDictionary &Extra() { return fExtra; }

protected:
    // Translator flags.
    uint8_t fLowerCase;
    uint8_t fRewriteFFT;
    uint8_t fRewriteMag;

private:
    PWScriptExpressionEntry *FindExpression(const char *name, int length) const;

    PWDictionary fConfiguration;
    PWDictionary fExtra;
    PWScriptVM fMachine;
    PWHashTable fFunctions;    // name -> linked code (PWString), owned
    PWHashTable fExpressions;  // name -> PWScriptExpressionEntry, owned
    int64_t fElementCap;
};

// Writes a count line and the messages, indented, to the sink when the list
// holds any; answers the number of messages.
int32_t PWScriptSummary(const PWScriptMessageList *messages, const char *sourceName, PWTextSink *sink);

// Whether name occurs in text as a whole identifier. Without digitsAllowed a
// digit right after it also ends the match.
bool PWContainsIdentifier(const char *text, const char *name, bool caseSensitive, bool digitsAllowed);
bool PWContainsIdentifierAnyCase(const char *text, const char *name);
