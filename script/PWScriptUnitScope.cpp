// Unit and function scopes, and the compile pipeline that feeds a source's
// top-level statements through them.
#include "script/PWScriptCompiler.h"

#include <new>

#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptTokenizer.h"

// ---- unit scope ----

PWScriptUnitScope::PWScriptUnitScope(const PWDictionary *configuration)
    : PWScriptScope(nullptr), fConfiguration(configuration), fModule(nullptr)
{
}

PWScriptUnitScope::~PWScriptUnitScope() = default;

// Empties the scope for reuse: the base scope's names, the function prototypes, and the module
// pointer.
void PWScriptUnitScope::Clear()
{
    PWScriptScope::Clear();
    fFunctions.Clear();
    fModule = nullptr;
}

// Every name at unit scope goes to the global slot whatever slot was asked for, and the sixth flag
// is forced to true.
int32_t PWScriptUnitScope::Declare(const PWString &name, int character, int32_t, int32_t token, bool byReference,
                                   bool, PWScriptDeclaration **declaration)
{
    return PWScriptScope::Declare(name, character, kPWScriptGlobalSlot, token, byReference, true, declaration);
}

// Turns one global's initialiser into code and adds it to the module as a symbol. Message 2 comes
// when the name was never declared here, and message 4 when there is no initialiser.
void PWScriptUnitScope::InitialiseGlobal(const PWString &name, const PWScriptTokenList &tokens, int32_t token,
                                         PWScriptMessageList *messages, PWScriptStatement *initialiser)
{
    PWScriptDeclaration *declaration = FindLocal(name);
    if (!declaration) {
        PWScriptMessageAt(messages, 2, tokens, 0);
        return;
    }
    if (!initialiser) {
        PWScriptMessageAt(messages, 4, tokens, token, name.Text());
        return;
    }
    PWScriptCodeGen gen;
    gen.StartGlobal(name.Text(), declaration->type);
    // A generator failure has already left its messages, so nothing more is added here.
    if (!initialiser->Generate(tokens, messages, &gen, this) || messages->HasErrors())
        return;
    PWScriptCode *code = gen.TakeCode();
    if (code->incomplete) {
        delete code;
        messages->AddAllocationFailure(tokens.Position(token));
        return;
    }
    // An initialiser whose code has more than one global relocation is refused with message 5.
    if (code->CountGlobalRelocations() > 1) {
        delete code;
        PWScriptMessageAt(messages, 5, tokens, token);
        return;
    }
    // fModule is set only while CompileStatement parses. At any other time the code is dropped
    // without a message.
    if (!fModule) {
        delete code;
        return;
    }
    // AddSymbol gives a message number, or 0 when the symbol was stored.
    const int32_t added = fModule->AddSymbol(code, true);
    if (added)
        PWScriptMessageAt(messages, added, tokens, token, name.Text());
}

int32_t PWScriptUnitScope::FindFunction(const PWString &name, const PWScriptPrototype &call,
                                        const PWScriptPrototype **match)
{
    return fFunctions.Find(name, call, match);
}

// Reads an int setting from the configuration. It returns false, leaving *answer untouched, when
// there is no configuration or the key is missing.
bool PWScriptUnitScope::Query(uint32_t key, int32_t *answer)
{
    if (!fConfiguration || !fConfiguration->Has(key))
        return false;
    *answer = fConfiguration->GetInt(key);
    return true;
}

// An empty statement or one that starts with ';' compiles to nothing. Since Kind gives 0 past the
// list's end, short lists are safe here. For example, "int f(" has '(' at token 2, so it goes to
// CompileFunction.
bool PWScriptUnitScope::CompileStatement(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                         PWScriptModule *module)
{
    const int32_t count = tokens.Count();
    if (count == 0 || tokens.Kind(0) == kPWTokenSemicolon)
        return true;
    if (tokens.Kind(2) == kPWTokenOpenParen)
        return CompileFunction(tokens, messages, module);
    // "extern int x" puts the type keyword at token 1 instead of token 0.
    const int32_t typeToken = tokens.Kind(0) == kPWTokenExtern ? 1 : 0;
    const int type = PWScriptTypeOfKeyword(tokens.Kind(typeToken));
    if (type == 0 || type == 'v') {
        PWScriptMessageAt(messages, 20, tokens, typeToken);
        return false;
    }
    // The module is visible to InitialiseGlobal only for the length of this parse.
    fModule = module;
    int32_t next = 0;
    PWScriptStatement *statement = PWScriptParseStatement(tokens, 0, count - 1, &next, messages, this);
    fModule = nullptr;
    // The parsed tree is not kept: its effects reach the module through this scope.
    delete statement;
    // A statement that stops before the end of the list is refused with message 16, unless only
    // semicolons follow it.
    if (!messages->HasErrors() && next < count && tokens.Kind(PWScriptSkipSemicolons(tokens, next, count - 1)) != 0)
        PWScriptMessageAt(messages, 16, tokens, next);
    return !messages->HasErrors();
}

// Compiles "type name ( parameters )" followed by ';' (a declaration only) or by a body in braces.
// The body must be the last thing in the statement apart from semicolons.
bool PWScriptUnitScope::CompileFunction(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                        PWScriptModule *module)
{
    const int returnType = PWScriptTypeOfKeyword(tokens.Kind(0));
    if (!returnType) {
        PWScriptMessageAt(messages, 20, tokens, 0);
        return false;
    }
    if (tokens.Kind(1) != kPWTokenIdentifier) {
        PWScriptMessageAt(messages, 21, tokens, 1);
        return false;
    }
    const PWString name = *tokens.StringOf(1);
    const int32_t close = tokens.MatchingBracket(2);
    if (close < 0) {
        PWScriptMessageAt(messages, 24, tokens, 2);
        return false;
    }
    PWScriptPrototype prototype;
    prototype.SetReturnType(returnType);
    PWScriptFunctionScope function(this);
    PWScriptCodeGen gen;
    int32_t slot = 0;
    // A non-void result takes slot 0 as the reference ".return", so parameters start at slot 1.
    // For "int f(int a, float b)", a is slot 1, b is slot 2 and lastParameterSlot is 2. For "void
    // g(int a)", a is slot 0.
    if (returnType != 'v') {
        gen.Claim(0);
        PWScriptDeclaration *result = nullptr;
        function.Declare(PWString(".return"), returnType, 0, 0, true, false, &result);
        slot = 1;
    }
    int32_t at = 3;
    // Both "()" and "(void)" give an empty parameter list.
    if (at == close || (tokens.Kind(at) == kPWTokenVoid && at + 1 == close)) {
        prototype.SetVoidParameters();
    } else {
        while (true) {
            const int type = PWScriptTypeOfKeyword(tokens.Kind(at));
            if (!type || type == 'v') {
                PWScriptMessageAt(messages, 20, tokens, at);
                return false;
            }
            ++at;
            const bool byReference = tokens.Kind(at) == kPWTokenAmpersand;
            if (byReference)
                ++at;
            // A parameter's name may be left out, as in a prototype. Such a parameter still takes
            // a slot number, but it claims the slot only when it is passed by reference.
            const PWString *parameter = tokens.Kind(at) == kPWTokenIdentifier ? tokens.StringOf(at) : nullptr;
            const int32_t nameToken = at;
            if (parameter)
                ++at;
            prototype.AddParameter(type, byReference);
            if ((parameter || byReference) && !PWScriptReport(messages, gen.Claim(slot), tokens, nameToken))
                return false;
            if (parameter &&
                !PWScriptReport(messages, function.Declare(*parameter, type, slot, nameToken, byReference, false),
                                tokens, nameToken, parameter->Text()))
                return false;
            ++slot;
            // A comma inside the parentheses leads to the next parameter. Anything other than ')'
            // after a parameter gives message 17.
            if (tokens.Kind(at) == kPWTokenComma && at < close) {
                ++at;
                continue;
            }
            if (at == close)
                break;
            PWScriptMessageAt(messages, 17, tokens, at, "')'");
            return false;
        }
    }
    const int32_t lastParameterSlot = slot - 1;
    // The prototype is registered before the body is looked at, so a bare declaration ending in
    // ';' returns right after this step. A nonzero result is the message number for the clash.
    const int32_t added = fFunctions.Add(name, prototype);
    if (added) {
        PWScriptMessageAt(messages, added, tokens, 0);
        return false;
    }
    const int32_t after = close + 1;
    if (tokens.Kind(after) == kPWTokenSemicolon)
        return true;
    if (tokens.Kind(after) != kPWTokenOpenBrace) {
        PWScriptMessageAt(messages, 17, tokens, after < tokens.Count() ? after : close, "'{' or ';'");
        return false;
    }
    // An opening brace without its partner gives message 24.
    const int32_t end = tokens.MatchingBracket(after);
    if (end < 0) {
        PWScriptMessageAt(messages, 24, tokens, after);
        return false;
    }
    const int32_t rest = PWScriptSkipSemicolons(tokens, end + 1, tokens.Count() - 1);
    if (rest < tokens.Count()) {
        PWScriptMessageAt(messages, 16, tokens, rest);
        return false;
    }
    gen.StartFunction(name.Text(), prototype);
    // If the body fails, the prototype stays registered, but no code is stored.
    if (!function.CompileBody(tokens, after, end, messages, &gen))
        return false;
    // Only the result and the parameters may still hold slots: a local that
    // does is a fault of the generator.
    if (gen.Highest() > lastParameterSlot) {
        PWScriptMessageAt(messages, 2, tokens, 0);
        return false;
    }
    PWScriptCode *code = gen.TakeCode();
    if (code->incomplete) {
        delete code;
        messages->AddAllocationFailure(tokens.Position(1));
        return false;
    }
    // Without a module, the code is deleted and the function counts as stored.
    const int32_t stored = module ? module->AddSymbol(code, true) : (delete code, 0);
    if (stored) {
        PWString mangled;
        // The message names the function by the mangled form built from its name and prototype.
        prototype.Mangle(name.Text(), &mangled);
        PWScriptMessageAt(messages, stored, tokens, 1, mangled.Text());
        return false;
    }
    return true;
}

// ---- function scope ----

PWScriptFunctionScope::PWScriptFunctionScope(PWScriptScope *parent)
    : PWScriptScope(parent), fLabels(true), fReturnPosition(kPWScriptNoSlot), fInlineCode(false)
{
}

// Empties the statement list before the scope goes away.
PWScriptFunctionScope::~PWScriptFunctionScope() { fStatements.RemoveAll(); }

void PWScriptFunctionScope::Clear()
{
    PWScriptScope::Clear();
    fLabels.RemoveAll();
    fReturnPosition = kPWScriptNoSlot;
    fInlineCode = false;
}

// Returns null when the name has no label.
PWScriptStatement *PWScriptFunctionScope::FindLabel(const PWString &name)
{
    void *value = nullptr;
    fLabels.Get(0, &name, &value);
    return static_cast<PWScriptStatement *>(value);
}

// A repeated label gives message 61. The table's key is the name held inside the label statement,
// so that statement must outlive its entry.
int32_t PWScriptFunctionScope::AddLabel(const PWString &name, PWScriptStatement *label)
{
    if (FindLabel(name))
        return 61;
    fLabels.Put(0, &static_cast<PWScriptLabelStatement *>(label)->name, label, 0);
    return 0;
}

// first and last are the body's braces, and only the tokens between them are parsed. The order is
// parse, generate, note fReturnPosition as the offset where the closing return will sit, resolve,
// then emit that return.
bool PWScriptFunctionScope::CompileBody(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                                        PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    if (!PWScriptParseStatements(tokens, first + 1, last - 1, messages, this, nullptr, 0) || messages->HasErrors())
        return false;
    if (!Generate(tokens, messages, gen) || messages->HasErrors())
        return false;
    fReturnPosition = gen->Position();
    if (!Resolve(tokens, messages, gen))
        return false;
    PWScriptEmitReturn(gen->Code());
    return true;
}

// ---- the compile pipeline ----

namespace {

// Strips comments (stage 1), preprocesses (stage 2), then compiles statement by statement (stage
// 3). A stage advances source->stage and replaces its text only when it adds no errors, so a
// source already past a stage skips it. Each stage pushes the source so its messages are tied to
// it.
bool CompileStages(PWScriptSourceRecord *source, const PWDictionary *configuration, PWScriptIncludeLoader *loader,
                   PWScriptMessageList *messages, PWScriptModule *module, PWScriptSourceMap *map)
{
    if (source->stage == 1 && !messages->HasErrors()) {
        PWString stripped;
        // With a source map, the file is registered and its stripped-offset map is filled during
        // stripping.
        PWScriptOffsetMap *offsets = map ? &map->FileAt(map->AddFile(source->name, source->text))->stripped : nullptr;
        messages->PushSource(source);
        PWScriptStripComments(source->text, &stripped, messages, offsets);
        messages->PopSource();
        if (!messages->HasErrors()) {
            source->text = stripped;
            source->stage = 2;
        }
    }
    if (source->stage == 2 && !messages->HasErrors()) {
        PWString processed;
        PWScriptPreprocessor preprocessor;
        messages->PushSource(source);
        preprocessor.Process(source->text, &processed, messages, loader, map);
        messages->PopSource();
        if (!messages->HasErrors()) {
            source->text = processed;
            source->stage = 3;
        }
    }
    // Compilation starts only once both earlier stages have succeeded.
    if (source->stage != 3 || messages->HasErrors())
        return false;
    messages->PushSource(source);
    PWScriptUnitScope unit(configuration);
    const char *text = source->text.Text();
    const int32_t length = source->text.Length();
    int32_t at = 0;
    // The unit scope is shared by all statements, so globals and prototypes declared earlier are
    // visible to later ones.
    PWScriptTokenList tokens;  // one list, reset for each statement
    while (true) {
        // Bytes up to 32 (space and control characters) between statements are skipped.
        while (at < length && (unsigned char)text[at] <= 32)
            ++at;
        if (at >= length)
            break;
        // -1 means the splitter has already added a message.
        const int32_t end = PWScriptSplitStatements(text, length, at, messages);
        if (end < 0)
            break;
        // The final 1 makes plain numbers int tokens.
        if (!PWScriptTokenize(&tokens, text, end, at, messages, 1))
            break;
        // Compilation stops at the first statement that fails.
        if (!unit.CompileStatement(tokens, messages, module) || messages->HasErrors())
            break;
        at = end;
    }
    messages->PopSource();
    return !messages->HasErrors();
}

}  // namespace

bool PWScriptCompile(PWScriptSourceRecord *source, const PWDictionary *configuration, PWScriptIncludeLoader *loader,
                     PWScriptMessageList *messages, PWScriptModule *module, PWScriptSourceMap *map)
{
    // The trees, token lists and scopes of a compile are made with a
    // throwing new: a compile that runs out of memory unwinds them, and ends
    // as a failed compile rather than taking its host down.
    const int32_t depth = messages->SourceDepth();
    try {
        return CompileStages(source, configuration, loader, messages, module, map);
    } catch (const std::bad_alloc &) {
        // Unwinding skips the PopSource calls, so the message list's source stack is cut back to
        // its depth on entry.
        messages->PopSourcesTo(depth);
        messages->AddAllocationFailure();
        return false;
    }
}
