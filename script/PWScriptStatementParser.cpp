// The statement grammar: a function body's tokens parsed into statements
// in their scopes.
#include "script/PWScriptCompiler.h"

#include <memory>
#include <new>

#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"

// Maps a type keyword's token kind to the one-letter type code used across the compiler. Any other
// kind gives 0, which callers read as "not a declaration"; for example kPWTokenIntType gives 'i'.
int PWScriptTypeOfKeyword(int32_t kind)
{
    switch (kind) {
    case kPWTokenVoid: return 'v';
    case kPWTokenIntType: return 'i';
    case kPWTokenStringType: return 's';
    case kPWTokenFloatType: return 'f';
    default: return 0;
    }
}

// Returns the first index at or after index that is not a semicolon, or last + 1 when only
// semicolons remain. For ";;x" starting at 0 it returns 2, so empty statements are passed over
// rather than parsed.
int32_t PWScriptSkipSemicolons(const PWScriptTokenList &tokens, int32_t index, int32_t last)
{
    while (index <= last && tokens.Kind(index) == kPWTokenSemicolon)
        ++index;
    return index;
}

namespace {

// Pieces are held by an owner until they are handed over, so that a compile
// that runs out of memory part way (a throwing new, caught where the compile
// began) gives them back; a piece that cannot be added is such a failure too.
template <class T> using Held = std::unique_ptr<T>;

// The array receives the raw pointer, and ownership is released only once Add has succeeded. If
// Add fails, the holder still owns the statement and deletes it as bad_alloc unwinds.
void Adopt(PWOwningPtrArray *statements, Held<PWScriptStatement> statement)
{
    if (!statements->Add(statement.get()))
        throw std::bad_alloc();
    statement.release();
}

// The statement goes to the scope, which may throw before it holds it.
template <class T> T *AddToScope(PWScriptScope *scope, Held<T> statement)
{
    // Ownership is released only after AddStatement returns. The returned pointer is then held by
    // the scope and stays usable by the caller.
    scope->AddStatement(statement.get());
    return statement.release();
}

// A statement made around an expression it then owns.
Held<PWScriptStatement> ExpressionStatement(int32_t token, Held<PWScriptNode> node)
{
    // The statement is built before the node is released, so if new throws, the node is still held
    // and is freed.
    Held<PWScriptStatement> statement(new PWScriptExpressionStatement(token, node.get()));
    node.release();
    return statement;
}

// "( expr )" at open: the node (converted to int) and the index of ")".
PWScriptNode *ParseCondition(const PWScriptTokenList &tokens, int32_t keyword, int32_t last, int32_t *close,
                             PWScriptMessageList *messages, PWScriptScope *scope, bool forSwitch)
{
    // Returns nullptr after adding a message on any failure. *close is set only once a '(' has
    // been found, and only the tokens strictly between the parentheses are parsed.
    const int32_t open = keyword + 1;
    if (open > last || tokens.Kind(open) != kPWTokenOpenParen) {
        // When the '(' would lie past the range, no token exists there, so the message points at
        // the keyword instead.
        PWScriptMessageAt(messages, 17, tokens, open > last ? keyword : open, "'('");
        return nullptr;
    }
    *close = tokens.MatchingBracket(open, last);
    if (*close < 0) {
        PWScriptMessageAt(messages, 25, tokens, open);
        return nullptr;
    }
    Held<PWScriptNode> node(new PWScriptNode);
    bool ok = node->Parse(tokens, open + 1, *close - 1, messages, scope);
    if (ok) {
        // Only a switch keeps a string expression as 's'; every other case asks for 'i'. So
        // "switch (s)" with a string s keeps 's', while "if (s)" converts s to int.
        const int character = forSwitch && node->type == 's' ? 's' : 'i';
        PWScriptNode *top = node.get();
        ok = PWScriptConvert(&top, character, tokens, open + 1, messages);
    }
    return ok ? node.release() : nullptr;
}

// The statement after a condition: a body must be there.
PWScriptStatement *ParseBody(const PWScriptTokenList &tokens, int32_t first, int32_t last, int32_t *next,
                             PWScriptMessageList *messages, PWScriptScope *scope, int32_t depth)
{
    // Nothing follows the condition, as in "if (x)" at the very end of a block. The message is
    // placed at the last token because first lies past it.
    if (first > last) {
        PWScriptMessageAt(messages, 16, tokens, last);
        return nullptr;
    }
    // The body counts as one level deeper, so deeply nested bodies reach kPWScriptMaxNesting.
    return PWScriptParseStatement(tokens, first, last, next, messages, scope, depth + 1);
}

// The fallback for any statement that the keyword switch does not take. It finds the statement's
// ';' at bracket depth 0, sets *next just past it, and returns a sequence statement built either
// from comma-separated expressions or from "[extern] type name [= expr], ...;" declarators.
PWScriptStatement *ParseDeclarationOrExpressions(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                                                 int32_t *next, PWScriptMessageList *messages, PWScriptScope *scope)
{
    // Passing the semicolon kind twice makes this a single-kind search. A ';' nested inside
    // brackets does not end the statement.
    const int32_t end = tokens.FindAtDepth(first, kPWTokenSemicolon, kPWTokenSemicolon, last);
    if (end < 0) {
        PWScriptMessageAt(messages, 26, tokens, first);
        return nullptr;
    }
    *next = end + 1;
    Held<PWScriptSequenceStatement> sequence(new PWScriptSequenceStatement(first));
    int32_t at = first;
    // extern is an optional prefix. When it is present, the next token must be a type keyword
    // other than void.
    const bool isExtern = tokens.Kind(at) == kPWTokenExtern;
    if (isExtern)
        ++at;
    const int type = PWScriptTypeOfKeyword(tokens.Kind(at));
    if (isExtern && (type == 0 || type == 'v')) {
        PWScriptMessageAt(messages, 20, tokens, at);
        return nullptr;
    }
    // Without extern, a void keyword or any non-type token leads here, and the statement is parsed
    // as expressions.
    if (type == 0 || type == 'v') {
        // A comma-separated list of expression statements.
        while (at <= end) {
            // "a = 1, b = 2;" yields two expression statements, split at the depth-0 comma. The
            // last piece ends at the statement's ';'.
            const int32_t stop = tokens.FindAtDepth(at, kPWTokenComma, kPWTokenSemicolon, end);
            Held<PWScriptNode> node(new PWScriptNode);
            // stop - 1 < at catches an empty piece, as in "a,,b;".
            if (stop - 1 < at || !node->Parse(tokens, at, stop - 1, messages, scope)) {
                // A generic message is added only when Parse reported nothing, so the user sees a
                // single error for the piece.
                if (!messages->HasErrors())
                    PWScriptMessageAt(messages, 19, tokens, at);
                return nullptr;
            }
            Adopt(&sequence->statements, ExpressionStatement(at, std::move(node)));
            at = stop + 1;
        }
        return sequence.release();
    }
    // Skips the type keyword. Each pass of the loop then reads one "name" or "name = expr"
    // declarator.
    ++at;
    while (at <= end) {
        if (tokens.Kind(at) != kPWTokenIdentifier) {
            PWScriptMessageAt(messages, 21, tokens, at);
            return nullptr;
        }
        const PWString name = *tokens.StringOf(at);
        // Declare's result goes to PWScriptReport, which decides whether parsing can go on. Extern
        // names are given the global slot; other names get no slot here.
        const int32_t declared = scope->Declare(name, type, isExtern ? kPWScriptGlobalSlot : kPWScriptNoSlot, at,
                                                false, isExtern);
        if (!PWScriptReport(messages, declared, tokens, at, name.Text())) {
            return nullptr;
        }
        const int32_t after = at + 1;
        // A bare name followed by ',' or ';' has no initialiser. For a non-extern name,
        // InitialiseGlobal is called with no statement.
        if (tokens.Kind(after) == kPWTokenComma || tokens.Kind(after) == kPWTokenSemicolon) {
            if (!isExtern)
                scope->InitialiseGlobal(name, tokens, at, messages, nullptr);
            at = after + 1;
        } else {
            // The initialiser is parsed from the name itself up to the comma or ';'. So "x = 5"
            // becomes one expression that includes its target.
            const int32_t stop = tokens.FindAtDepth(at, kPWTokenComma, kPWTokenSemicolon, end);
            if (isExtern) {
                PWScriptMessageAt(messages, 17, tokens, after, "',' or ';'");
                return nullptr;
            }
            if (stop < 0) {
                PWScriptMessageAt(messages, 26, tokens, at);
                return nullptr;
            }
            // after is the token just past the name, so this test catches a declarator like "x =;"
            // that has nothing after the operator.
            if (stop <= after + 1) {
                PWScriptMessageAt(messages, 16, tokens, after);
                return nullptr;
            }
            Held<PWScriptNode> node(new PWScriptNode);
            if (!node->Parse(tokens, at, stop - 1, messages, scope))
                return nullptr;
            Held<PWScriptStatement> initialiser = ExpressionStatement(at, std::move(node));
            PWScriptStatement *added = initialiser.get();
            Adopt(&sequence->statements, std::move(initialiser));
            // The pointer is passed after Adopt, by which time the sequence owns the statement.
            scope->InitialiseGlobal(name, tokens, at, messages, added);
            at = stop + 1;
        }
        // Declare, PWScriptReport or InitialiseGlobal may add errors without a failing return.
        // Checking after each declarator stops at the first of them.
        if (messages->HasErrors())
            return nullptr;
    }
    return sequence.release();
}

// Finds the ".return" declaration visible from this scope; its presence means the function yields
// a value. A bare return becomes a jump. A return with a value becomes an assignment to that
// declaration followed by a jump.
PWScriptStatement *ParseReturn(const PWScriptTokenList &tokens, int32_t first, int32_t last, int32_t *next,
                               PWScriptMessageList *messages, PWScriptScope *scope)
{
    const int32_t end = tokens.FindAtDepth(first, kPWTokenSemicolon, kPWTokenSemicolon, last);
    if (end < 0) {
        PWScriptMessageAt(messages, 17, tokens, last, "';'");
        return nullptr;
    }
    *next = end + 1;
    PWScriptDeclaration *result = nullptr;
    PWString resultName;  // the literal itself: no copy for a lookup
    resultName.Borrow(".return", -1);
    const bool hasResult = scope->FindVisible(resultName, &result);
    // "return;" has its ';' at first + 1, so a value exists only when at least one token lies
    // between the keyword and the ';'.
    const bool hasValue = end > first + 1;
    // A result declaration without a value, or a value without a result declaration, is an error;
    // each case has its own message code.
    if (!hasValue) {
        if (hasResult) {
            PWScriptMessageAt(messages, 57, tokens, first);
            return nullptr;
        }
        return new PWScriptJumpStatement(first, kPWTokenReturn);
    }
    if (!hasResult) {
        PWScriptMessageAt(messages, 58, tokens, first);
        return nullptr;
    }
    Held<PWScriptNode> value(new PWScriptNode);
    if (!value->Parse(tokens, first + 1, end - 1, messages, scope))
        return nullptr;
    PWScriptNode *converted = value.get();  // converted where it lies
    if (!PWScriptConvert(&converted, result->type, tokens, first + 1, messages))
        return nullptr;
    PWScriptDeclaration *counted = nullptr;
    scope->Lookup(result->name, &counted);
    // "return x + 1;" is lowered to the sequence ".return = x + 1; return": an assignment node
    // whose first child is the target and whose second child is the converted value.
    Held<PWScriptNode> target(new PWScriptNode);
    target->tokenIndex = first;
    target->name = result->name;
    target->type = result->type;
    Held<PWScriptNode> assignment(new PWScriptNode);
    assignment->tokenIndex = first;
    assignment->kind = kPWNodeAssign;
    assignment->type = result->type;
    // Each child is released only after AddChild returns. A throw inside AddChild therefore leaves
    // the child held and freed.
    assignment->AddChild(target.get());
    target.release();
    assignment->AddChild(value.get());
    value.release();
    Held<PWScriptSequenceStatement> sequence(new PWScriptSequenceStatement(first));
    Adopt(&sequence->statements, ExpressionStatement(first, std::move(assignment)));
    Adopt(&sequence->statements, Held<PWScriptStatement>(new PWScriptJumpStatement(first, kPWTokenReturn)));
    return sequence.release();
}

// Parses "case literal :" or "default :". The literal must be an int or string token whose kind
// matches the switch expression's type ('s' means strings). A label equal to an earlier one,
// including a second default, is rejected. *next is set past the ':' only on success.
PWScriptCaseStatement *ParseCase(const PWScriptTokenList &tokens, int32_t first, int32_t last, int32_t *next,
                                 PWScriptMessageList *messages, PWScriptSwitchStatement *inSwitch)
{
    Held<PWScriptCaseStatement> label(new PWScriptCaseStatement(first));
    int32_t colon = first + 1;
    const bool strings = inSwitch->expression->type == 's';
    if (tokens.Kind(first) == kPWTokenDefault) {
        label->isDefault = true;
    } else {
        const int32_t literal = first + 1;
        const int32_t kind = tokens.Kind(literal);
        // Code 0 means the literal is acceptable. A token that is not an int or string literal
        // gets one code, and a literal of the wrong type for the switch gets another.
        int32_t code = 0;
        if (kind != kPWTokenInt && kind != kPWTokenString)
            code = 53;
        else if ((kind == kPWTokenString) != strings)
            code = 54;
        if (code) {
            PWScriptMessageAt(messages, code, tokens, literal);
            return nullptr;
        }
        if (strings)
            label->textValue = *tokens.StringOf(literal);
        else
            label->intValue = tokens.IntOf(literal);
        colon = literal + 1;
    }
    // The switch's case list is read from 1 to Count. A default matches only a default, and a
    // valued label matches only non-default labels with an equal value.
    for (int32_t i = 1; i <= inSwitch->cases.Count(); ++i) {
        const PWScriptCaseStatement *other = static_cast<const PWScriptCaseStatement *>(inSwitch->cases.Get(i));
        const bool same = label->isDefault ? other->isDefault
                          : strings        ? !other->isDefault && other->textValue.Equals(label->textValue.Text(),
                                                                                          label->textValue.Length())
                                           : !other->isDefault && other->intValue == label->intValue;
        if (same) {
            PWScriptMessageAt(messages, 55, tokens, first);
            return nullptr;
        }
    }
    // colon is first + 1 for default and literal + 1 otherwise. A missing ':' is reported at the
    // last token when colon lies out of range.
    if (colon > last || tokens.Kind(colon) != kPWTokenColon) {
        PWScriptMessageAt(messages, 17, tokens, colon > last ? last : colon, "':'");
        return nullptr;
    }
    *next = colon + 1;
    return label.release();
}

}  // namespace

// Parses every statement from first to last, in order, into scope. Inside a switch body, any run
// of case/default labels at a statement start is parsed first. Returns true when the range is used
// up; returns false at the first failure, with a message already added.
bool PWScriptParseStatements(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                             PWScriptMessageList *messages, PWScriptScope *scope, PWScriptSwitchStatement *inSwitch,
                             int32_t depth)
{
    int32_t at = first;
    while (true) {
        at = PWScriptSkipSemicolons(tokens, at, last);
        // Several labels may stand together, as in "case 1: case 2: x;". inSwitch is null for
        // nested blocks, so labels are recognised only directly inside the switch's braces.
        while (inSwitch && at <= last &&
               (tokens.Kind(at) == kPWTokenCase || tokens.Kind(at) == kPWTokenDefault)) {
            int32_t next = at;
            Held<PWScriptCaseStatement> label(ParseCase(tokens, at, last, &next, messages, inSwitch));
            if (!label)
                return false;
            // The label goes into the scope's statement order and also into the switch's case
            // list. If adding to the list fails, the scope already holds the label, and the
            // compile ends through bad_alloc.
            PWScriptCaseStatement *added = AddToScope(scope, std::move(label));
            if (!inSwitch->cases.Add(added))
                throw std::bad_alloc();
            at = PWScriptSkipSemicolons(tokens, next, last);
        }
        if (at > last)
            return true;
        int32_t next = at;
        Held<PWScriptStatement> statement(PWScriptParseStatement(tokens, at, last, &next, messages, scope, depth + 1));
        if (!statement)
            return false;
        // The order in which statements are added to the scope is their order in the source.
        AddToScope(scope, std::move(statement));
        at = next;
    }
}

// *next defaults to last + 1, and every branch that succeeds sets it to the token after its
// statement. depth counts nesting, and passing kPWScriptMaxNesting stops the parse.
PWScriptStatement *PWScriptParseStatement(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                                          int32_t *next, PWScriptMessageList *messages, PWScriptScope *scope,
                                          int32_t depth)
{
    *next = last + 1;
    if (depth > kPWScriptMaxNesting) {
        PWScriptNestingMessage(messages, 3, tokens, first, last);
        return nullptr;
    }
    const int32_t kind = tokens.Kind(first);
    switch (kind) {
    // A block gets its own scope nested in the current one. Semicolons after its '}' are absorbed
    // into *next.
    case kPWTokenOpenBrace: {
        const int32_t close = tokens.MatchingBracket(first, last);
        if (close < 0) {
            PWScriptMessageAt(messages, 24, tokens, first);
            return nullptr;
        }
        Held<PWScriptBlockStatement> block(new PWScriptBlockStatement(first, scope));
        // A null inSwitch here means case labels inside a nested block are not taken as labels.
        if (!PWScriptParseStatements(tokens, first + 1, close - 1, messages, &block->scope, nullptr, depth))
            return nullptr;
        *next = PWScriptSkipSemicolons(tokens, close + 1, last);
        return block.release();
    }
    case kPWTokenIf: {
        int32_t close = 0;
        Held<PWScriptIfStatement> statement(new PWScriptIfStatement(first));
        statement->condition = ParseCondition(tokens, first, last, &close, messages, scope, false);
        if (!statement->condition ||
            !(statement->thenPart = ParseBody(tokens, close + 1, last, next, messages, scope, depth)))
            return nullptr;
        // An else is looked for only when the then-part left *next inside the range. The else body
        // then sets *next again.
        if (*next <= last && tokens.Kind(*next) == kPWTokenElse &&
            !(statement->elsePart = ParseBody(tokens, *next + 1, last, next, messages, scope, depth)))
            return nullptr;
        return statement.release();
    }
    case kPWTokenWhile: {
        int32_t close = 0;
        Held<PWScriptLoopStatement> loop(new PWScriptLoopStatement(first, scope));
        // The jump targets are set before the body is parsed, so break and continue inside the
        // body can find this loop's positions.
        loop->bodyScope.SetJumpTargets(&loop->endPosition, &loop->continuePosition);
        loop->condition = ParseCondition(tokens, first, last, &close, messages, scope, false);
        if (!loop->condition)
            return nullptr;
        // The body is parsed into the loop's own scope and added there, not to the enclosing
        // scope.
        Held<PWScriptStatement> body(ParseBody(tokens, close + 1, last, next, messages, &loop->bodyScope, depth));
        if (!body)
            return nullptr;
        AddToScope(&loop->bodyScope, std::move(body));
        return loop.release();
    }
    case kPWTokenSwitch: {
        int32_t close = 0;
        Held<PWScriptSwitchStatement> statement(new PWScriptSwitchStatement(first, scope));
        // Only an end target is set here; no continue target is given.
        statement->bodyScope.SetJumpTargets(&statement->endPosition, nullptr);
        statement->expression = ParseCondition(tokens, first, last, &close, messages, scope, true);
        if (!statement->expression)
            return nullptr;
        const int32_t open = close + 1;
        // The body must be a braced block. statement.get() is passed as inSwitch so that its
        // labels join this switch's case list.
        const int32_t end = open <= last && tokens.Kind(open) == kPWTokenOpenBrace ? tokens.MatchingBracket(open, last)
                                                                                   : -1;
        if (end < 0) {
            PWScriptMessageAt(messages, 17, tokens, open > last ? last : open, "'{'");
            return nullptr;
        }
        if (!PWScriptParseStatements(tokens, open + 1, end - 1, messages, &statement->bodyScope, statement.get(),
                                     depth))
            return nullptr;
        *next = PWScriptSkipSemicolons(tokens, end + 1, last);
        return statement.release();
    }
    case kPWTokenBreak:
    case kPWTokenContinue:
        // break and continue must be followed directly by ';'. The jump keeps the keyword's kind
        // to tell the two apart.
        if (first + 1 > last || tokens.Kind(first + 1) != kPWTokenSemicolon) {
            PWScriptMessageAt(messages, 17, tokens, first + 1 > last ? first : first + 1, "';'");
            return nullptr;
        }
        *next = first + 2;
        return new PWScriptJumpStatement(first, kind);
    case kPWTokenReturn:
        return ParseReturn(tokens, first, last, next, messages, scope);
    // Accepts only "inline <int> ;". The scope is marked as containing inline code, and the
    // integer is kept as its unsigned 32-bit value.
    case kPWTokenInline: {
        if (tokens.Kind(first + 1) != kPWTokenInt || first + 1 > last) {
            PWScriptMessageAt(messages, 22, tokens, first + 1 > last ? first : first + 1);
            return nullptr;
        }
        if (first + 2 > last || tokens.Kind(first + 2) != kPWTokenSemicolon) {
            PWScriptMessageAt(messages, 17, tokens, first + 2 > last ? first + 1 : first + 2, "';'");
            return nullptr;
        }
        scope->SetInlineCode();
        *next = first + 3;
        return new PWScriptInlineStatement(first, (uint32_t)tokens.IntOf(first + 1));
    }
    case kPWTokenIdentifier:
        // An identifier followed by ':' is a label. A non-zero result from AddLabel is a message
        // code, reported with the label's name.
        if (first + 1 <= last && tokens.Kind(first + 1) == kPWTokenColon) {
            Held<PWScriptLabelStatement> label(new PWScriptLabelStatement(first, *tokens.StringOf(first)));
            const int32_t added = scope->AddLabel(label->name, label.get());
            if (added) {
                PWScriptMessageAt(messages, added, tokens, first, label->name.Text());
                return nullptr;
            }
            *next = first + 2;
            return label.release();
        }
        break;
    default:
        break;
    }
    // Any other start, including an identifier not followed by ':', is a declaration or expression
    // list.
    return ParseDeclarationOrExpressions(tokens, first, last, next, messages, scope);
}
