/*
 * Keeps three stores side by side: variables, which live in the machine's variable table; compiled
 * formula entries in fExpressions; and linked function code in fFunctions. A formula compiles to a
 * tree that is evaluated directly against the variable table, and its result goes into the
 * variable of the same name. A function is compiled, linked into a code string, then loaded into
 * the machine and run. Each compile, evaluation and run happens inside an ElementCapScope, so the
 * thread's cap equals fElementCap for exactly that call, and compile messages gather in a local
 * list that is appended to the caller's list before returning.
 */
#include "script/PWScriptContext.h"

#include <new>

#include "framework/core/PWTextHelpers.h"
#include "framework/core/PWTextSink.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptTokenizer.h"

namespace {

// Text put in front of every function source; empty in this system.
const char kPrelude[] = "";

// Holds the calling thread to the context's element cap for one
// computation; contexts on other threads and the process-wide cap are left
// alone, and the thread's earlier cap comes back afterwards.
class ElementCapScope {
public:
    explicit ElementCapScope(int64_t cap) : fSaved(PWScriptValue::SetThreadElementCap(cap)) {}
    ~ElementCapScope() { PWScriptValue::SetThreadElementCap(fSaved); }
    // Copying is deleted so that the saved cap is restored exactly once, by the one scope that
    // saved it.
    ElementCapScope(const ElementCapScope &) = delete;
    ElementCapScope &operator=(const ElementCapScope &) = delete;

private:
    int64_t fSaved;
};

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Lowers only ASCII A to Z; every other byte, including non-ASCII ones, is compared unchanged.
unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : c; }

}  // namespace

// The stored name is the first PWTextLength(text, length) characters, which is the same key the
// expression table is searched by.
PWScriptExpressionEntry::PWScriptExpressionEntry(const char *text, int length) : name(text, PWTextLength(text, length))
{
}

PWScriptContext::PWScriptContext()
    : fLowerCase(0), fRewriteFFT(0), fRewriteMag(0), fFunctions(true), fExpressions(true),
      fElementCap(kPWScriptContextElementCap)
{
    // The limit is set once here; SetStepLimit can change it later, and the element cap is applied
    // per call instead.
    fMachine.SetStepLimit(kPWScriptContextStepLimit);
}

// Functions and expressions go before the machine whose variables they read.
PWScriptContext::~PWScriptContext()
{
    fExpressions.RemoveAll();
    fFunctions.RemoveAll();
}

// ---- variables ----

void PWScriptContext::SetFloat(const char *name, double x) { Variables().SetFloat(name, x); }

void PWScriptContext::SetValue(const char *name, const PWScriptValue &value) { Variables().SetValue(name, value); }

double PWScriptContext::GetFloat(const char *name, int length)
{
    const PWScriptValue *value = Variables().Find(name, length);
    // A missing variable reads as 0.0, which cannot be told apart from a stored zero.
    return value ? value->GetElement(0, 0) : 0.0;
}

PWScriptValue *PWScriptContext::FindOrCreateVariable(const char *name, int length, bool create)
{
    return Variables().FindOrCreate(name, length, create);
}

PWScriptValue *PWScriptContext::FindOrCreateVariable(uint32_t code, bool create)
{
    char text[8];
    // The code is turned into its text form and then looked up like any ordinary name.
    const int length = PWFourCCToText(code, text, false);
    return FindOrCreateVariable(text, length, create);
}

bool PWScriptContext::HasVariable(const char *name, int length)
{
    return Variables().Exists(name, length);
}

void PWScriptContext::Clear()
{
    // Functions and expressions are removed before the variables they read, the same order the
    // destructor keeps.
    fFunctions.RemoveAll();
    fExpressions.RemoveAll();
    Variables().Clear();
}

// ---- expressions ----

PWScriptExpressionEntry *PWScriptContext::FindExpression(const char *name, int length) const
{
    void *found = nullptr;
    // A null name answers null without searching.
    if (!name || !fExpressions.GetByName(name, length, nullptr, &found))
        return nullptr;
    return static_cast<PWScriptExpressionEntry *>(found);
}

bool PWScriptContext::HasExpression(const char *name, int length) const { return FindExpression(name, length); }

bool PWScriptContext::CompileExpression(const char *name, int nameLength, PWScriptMessageList *messages,
                                        const char *text, int length)
{
    if (!name)
        return false;
    // The length is resolved once, so the variable, the lookup and the new entry all use the same
    // key.
    nameLength = PWTextLength(name, nameLength);
    PWScriptValue *variable = FindOrCreateVariable(name, nameLength, true);
    // The variable is reset before compiling, so it reads 0 even when the compile fails.
    if (variable)
        variable->SetFloatScalar(0.0);
    // Recompiling an existing name reuses its entry, and the compile overwrites its expression.
    PWScriptExpressionEntry *entry = FindExpression(name, nameLength);
    if (!entry) {
        entry = new (std::nothrow) PWScriptExpressionEntry(name, nameLength);
        if (!entry)
            return false;
        // The table takes ownership of the entry, and its key points at entry->name, so the key
        // lives exactly as long as the entry.
        fExpressions.PutOwned(0, &entry->name, entry, 0);
    }
    PWScriptMessageList local;
    bool compiled;
    {
        ElementCapScope cap(fElementCap);
        // An expression's tree is made with a throwing new: running out of
        // memory fails this compile, and the entry goes with it.
        try {
            // Null text compiles as empty text of length 0; 'f' asks for a float formula, and the
            // variable table is passed so the compile can resolve names.
            compiled = PWScriptCompileExpression(&entry->expression, text ? text : "", text ? length : 0, 'f',
                                                 &Variables(), &local);
        } catch (const std::bad_alloc &) {
            local.AddAllocationFailure();
            compiled = false;
        }
    }
    // The compiler can return true while still recording errors, so both conditions must hold.
    compiled = compiled && !local.HasErrors();
    if (!compiled)
        fExpressions.RemoveByName(name, nameLength);
    // Messages are passed on after success as well, so warnings reach the caller.
    if (messages)
        messages->Append(&local, false);
    return compiled;
}

bool PWScriptContext::CompileExpression(uint32_t code, PWScriptMessageList *messages, const PWString &text)
{
    char name[8];
    const int length = PWFourCCToText(code, name, false);
    return CompileExpression(name, length, messages, text.Text(), text.Length());
}

PWErrorCode PWScriptContext::Evaluate(const char *name, int length)
{
    PWScriptExpressionEntry *entry = FindExpression(name, length);
    if (!entry)
        return kPWErrFileNotFound;
    // Created if missing, so the result always has a destination.
    PWScriptValue *variable = FindOrCreateVariable(name, length, true);
    ElementCapScope cap(fElementCap);
    // The machine's random generator is shared, so formulas and functions draw from one sequence.
    entry->expression.Evaluate(&Variables(), &fMachine.Random(), variable);
    return 0;
}

PWErrorCode PWScriptContext::EvaluateByCode(uint32_t code)
{
    char name[8];
    const int length = PWFourCCToText(code, name, false);
    return Evaluate(name, length);
}

PWScriptValue *PWScriptContext::EvaluateValue(const char *name, int length)
{
    // The error is ignored: for a name without a formula, this answers the existing variable with
    // its old value, or null when there is no variable.
    Evaluate(name, length);
    return FindOrCreateVariable(name, length, false);
}

double PWScriptContext::EvaluateFloat(const char *name, int length)
{
    const PWScriptValue *value = EvaluateValue(name, length);
    return value ? value->GetElement(0, 0) : 0.0;
}

PWScriptValue *PWScriptContext::EvaluateValueByCode(uint32_t code)
{
    EvaluateByCode(code);
    return FindOrCreateVariable(code, false);
}

double PWScriptContext::EvaluateFloatByCode(uint32_t code)
{
    const PWScriptValue *value = EvaluateValueByCode(code);
    return value ? value->GetElement(0, 0) : 0.0;
}

PWScriptValue *PWScriptContext::EvaluateNumberedValue(char letter, int32_t number)
{
    char name[4];
    int length = 0;
    // For example, ('c', 7) gives "c7" and ('c', 42) gives "c42"; a number outside 0 to 99 leaves
    // the name empty.
    if (number >= 0 && number < 100) {
        name[length++] = letter;
        if (number >= 10)
            name[length++] = (char)('0' + number / 10);
        name[length++] = (char)('0' + number % 10);
    }
    name[length] = 0;
    return EvaluateValue(name, length);
}

void PWScriptContext::RemoveExpression(const char *name, bool alsoVariable, int length)
{
    if (!name)
        return;
    // Removing a formula does not touch a function of the same name.
    fExpressions.RemoveByName(name, length);
    if (alsoVariable)
        Variables().Remove(name, length);
}

// ---- functions ----

bool PWScriptContext::CompileFunction(const char *name, const char *source, int32_t stage,
                                      const PWDictionary *configuration, PWScriptMessageList *messages)
{
    if (!name)
        return false;
    PWScriptSourceRecord record;
    record.stage = stage;
    // The prelude goes before the source; the stage tells the compiler how far the text has
    // already been processed.
    record.text = kPrelude;
    record.text.Append(source ? source : "");
    PWScriptMessageList local;
    PWScriptLinker linker;
    // If this allocation fails, the call answers false without adding a message.
    PWString *code = new (std::nothrow) PWString();
    bool compiled = code != nullptr;
    if (compiled) {
        ElementCapScope cap(fElementCap);
        compiled = PWScriptCompile(&record, configuration, nullptr, &local, &linker) && !local.HasErrors();
        try {
            if (compiled)
                compiled = linker.Link(code, &local) == 0 && !local.HasErrors() && !code->IsEmpty();
        } catch (const std::bad_alloc &) {
            local.AddAllocationFailure();
            compiled = false;
        }
    }
    if (compiled)
        fFunctions.PutByName(name, -1, nullptr, code, true);
    else
        delete code;
    if (messages)
        messages->Append(&local, false);
    return compiled;
}

bool PWScriptContext::CompileAssignment(const char *name, PWScriptMessageList *messages, const char *text)
{
    if (!name)
        return false;
    // The variable exists as 0 from here on, even if tokenizing or compiling fails.
    SetFloat(name, 0.0);
    if (!text)
        text = "";
    PWScriptMessageList local;
    PWScriptTokenList tokens;
    const bool tokenized = PWScriptTokenize(&tokens, text, -1, 0, &local, 1) && !local.HasErrors();
    if (!tokenized) {
        if (messages)
            messages->Append(&local, false);
        return false;
    }
    // Backwards, so that the positions of earlier tokens stay valid.
    PWString rewritten(text);
    // Each identifier not followed by '(' is wrapped, so "a+sin(b)" under the name x becomes the
    // function void main() { setenv( "x",getenv_f("a")+sin(getenv_f("b")));  }.
    for (int32_t i = tokens.Count() - 1; i >= 0; --i) {
        if (tokens.Kind(i) != kPWTokenIdentifier || tokens.Kind(i + 1) == kPWTokenOpenParen)
            continue;
        const int32_t at = tokens.Position(i);
        const int32_t length = tokens.SourceLength(i);
        PWString call;
        // The new text is the prefix, then the wrapped identifier, then everything after it.
        call.Set(rewritten.Text(), at);
        call.Append("getenv_f(\"");
        call.Append(rewritten.Text() + at, length);
        call.Append("\")");
        call.Append(rewritten.Text() + at + length, rewritten.Length() - at - length);
        rewritten = call;
    }
    PWString program("void main() { setenv( \"");
    program.Append(name);
    program.Append("\",");
    program.Append(rewritten);
    program.Append(");  }");
    // The generated program is passed as stage 3 and compiled with the context's own
    // configuration.
    return CompileFunction(name, program.Text(), 3, &fConfiguration, messages);
}

bool PWScriptContext::HasFunction(const char *name, int length) const
{
    return name && fFunctions.GetByName(name, length, nullptr, nullptr) != 0;
}

PWErrorCode PWScriptContext::RunFunction(const char *name, int length)
{
    void *found = nullptr;
    if (!name || !fFunctions.GetByName(name, length, nullptr, &found))
        return kPWErrFileNotFound;
    // The machine shares the code: a function replaced while it runs stays alive.
    const PWString code(*static_cast<const PWString *>(found));
    ElementCapScope cap(fElementCap);
    // A load that does not leave the machine running fails before any instruction executes.
    if (fMachine.Load(code) != kPWVMRunning)
        return kPWErrFailed;
    // Only a run that ends by exit counts as success; any other status, such as reaching the step
    // limit, is a failure.
    return fMachine.Run() == kPWVMExited ? 0 : kPWErrFailed;
}

// ---- helpers ----

int32_t PWScriptSummary(const PWScriptMessageList *messages, const char *sourceName, PWTextSink *sink)
{
    // A null list counts as zero messages, and nothing is written.
    const int32_t count = messages ? messages->MessageCount() : 0;
    if (count > 0 && sink) {
        PWString line;
        // A null source name is printed as an empty string.
        line.AppendFormat("%d message(s) while compiling \"%s\":", (int)count, sourceName ? sourceName : "");
        sink->WriteAndFlush(&line);
        messages->Print(sink, true, 7, "   ");
    }
    return count;
}

bool PWContainsIdentifier(const char *text, const char *name, bool caseSensitive, bool digitsAllowed)
{
    if (!text || !name || !*name)
        return false;
    const int length = PWTextLength(name, -1);
    // Every start position is tried in turn, so matches may overlap.
    for (const char *at = text; *at; ++at) {
        int k = 0;
        // The at[k] test stops comparing at the end of text, so the loop never reads past the
        // terminator.
        while (k < length && at[k] &&
               (caseSensitive ? at[k] == name[k]
                              : Lower((unsigned char)at[k]) == Lower((unsigned char)name[k])))
            ++k;
        if (k < length)
            continue;
        // At the very start of text there is no character before the name, which counts as a
        // boundary.
        const unsigned char before = at > text ? (unsigned char)at[-1] : 0;
        const unsigned char after = (unsigned char)at[length];
        if (IsLetter(before) || IsDigit(before) || before == '_')
            continue;
        // For example, the name "a" in "a2" matches when digitsAllowed is true and fails when it
        // is false; in "ba" or "_a" it never matches.
        if (IsLetter(after) || after == '_' || (!digitsAllowed && IsDigit(after)))
            continue;
        return true;
    }
    return false;
}

bool PWContainsIdentifierAnyCase(const char *text, const char *name)
{
    // Case-insensitive, and a digit after the name does not end the match.
    return PWContainsIdentifier(text, name, false, true);
}
