/*
 * Turns expression tokens into a tree of PWScriptNode, binds each operator and call to a built-in
 * or user prototype, simplifies the tree and evaluates it with caching. ParseAt finds the
 * operators at bracket depth 0 and links them into an operator tree in the shared PWScriptSplit
 * stack. ParseSplit walks that tree with its own stack and hands operator-free ranges to
 * ParseAtom, which recurses into brackets, lists and calls; BindCall picks a prototype, and
 * PWScriptConvert wraps mismatched arguments in casts. Optimise repeats Normalise, Merge, Collapse
 * and Fold, and Evaluate recomputes a node only when its Changed, Stale or Volatile flags call for
 * it.
 */
#include "script/PWScriptExpression.h"

#include <string.h>

#include <memory>
#include <string>

#include "framework/core/PWRandom.h"
#include "script/PWScriptArrayMath.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptEvaluators.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"
#include "script/PWScriptVariableTable.h"

namespace {

// Candidate prototypes a call may try: each int constant doubles the list
// (its float form too), so long argument lists are cut here, keeping the
// first candidates in order.
constexpr int32_t kMaxCandidates = 64;
// The key Optimise asks the scope about; a nonzero answer limits optimisation to folding.
constexpr uint32_t kQueryNoAlgebra = 0x6E414F52;  // 'nAOR'
// Caps the passes, so a tree that keeps merging or folding still stops.
constexpr int32_t kMaxOptimisePasses = 64;

// Unlike the evaluators' lookup, this one does not build the tables; without them every flag reads
// as 0.
uint32_t OpcodeFlags(int32_t opcode)
{
    const PWScriptSignatureTable *table = PWScriptSignatureTable::Instance();
    return table ? table->Flags(opcode) : 0;
}

// The operator a token stands for where a binary operator may stand.
struct OperatorInfo {
    int32_t precedence;
    int32_t opcode;
    // Set for ">" and ">=", which reuse the less-than opcodes with the operands taken in the other
    // order.
    bool swapped;
};

struct BinaryRow {
    int32_t kind, precedence, opcode;
    bool swapped;
};

// A higher precedence binds tighter. Assignment (1) binds loosest, "^" (6) binds tightest among
// the binary operators, and the prefix operators (9) bind tighter still. "&", "|", and, or and xor
// share one level, so when mixed they group by position alone.
constexpr BinaryRow kBinaryRows[] = {
    {kPWTokenAssign, 1, kPWScriptOpAssign, false},
    {kPWTokenAmpersand, 2, kPWScriptOpBitAnd, false},
    {kPWTokenBar, 2, kPWScriptOpBitOr, false},
    {kPWTokenAnd, 2, kPWScriptOpAnd, false},
    {kPWTokenOr, 2, kPWScriptOpOr, false},
    {kPWTokenXor, 2, kPWScriptOpXor, false},
    {kPWTokenLess, 3, kPWScriptOpLess, false},
    {kPWTokenGreater, 3, kPWScriptOpLess, true},
    {kPWTokenLessEqual, 3, kPWScriptOpLessEqual, false},
    {kPWTokenGreaterEqual, 3, kPWScriptOpLessEqual, true},
    {kPWTokenEqual, 3, kPWScriptOpEqual, false},
    {kPWTokenNotEqual, 3, kPWScriptOpNotEqual, false},
    {kPWTokenPlus, 4, kPWScriptOpAdd, false},
    {kPWTokenMinus, 4, kPWScriptOpSubtract, false},
    {kPWTokenStar, 5, kPWScriptOpMultiply, false},
    {kPWTokenSlash, 5, kPWScriptOpDivide, false},
    {kPWTokenPercent, 5, kPWScriptOpRemainder, false},
    {kPWTokenShiftLeft, 5, kPWScriptOpShiftLeft, false},
    {kPWTokenShiftRight, 5, kPWScriptOpShiftRight, false},
    {kPWTokenCaret, 6, kPWScriptOpPow, false},
};

// Row number plus one of each token kind (0: not a binary operator), so
// that the scan of every operand token costs one load.
struct BinaryIndex {
    uint8_t row[256];
};

// Built at compile time; only the low byte of a token kind indexes the table.
constexpr BinaryIndex MakeBinaryIndex()
{
    BinaryIndex index{};
    for (size_t r = 0; r < sizeof kBinaryRows / sizeof kBinaryRows[0]; ++r)
        index.row[kBinaryRows[r].kind & 0xFF] = (uint8_t)(r + 1);
    return index;
}

constexpr BinaryIndex kBinaryIndex = MakeBinaryIndex();

bool BinaryOperator(int32_t kind, OperatorInfo *info)
{
    // Kinds above 255 are never binary operators, even when their low byte matches a row.
    const int32_t r = (kind & ~0xFF) == 0 ? kBinaryIndex.row[kind] : 0;
    if (!r)
        return false;
    const BinaryRow &row = kBinaryRows[r - 1];
    *info = {row.precedence, row.opcode, row.swapped};
    return true;
}

// Above every binary precedence, so a prefix operator always takes the nearest operand.
constexpr int32_t kUnaryPrecedence = 9;

bool IsOpening(int32_t kind)
{
    return kind == kPWTokenOpenParen || kind == kPWTokenOpenBrace || kind == kPWTokenOpenBracket;
}

// Matches "(int)" or "(float)": exactly three tokens, all within the range.
bool IsCast(const PWScriptTokenList &tokens, int32_t index, int32_t last)
{
    if (tokens.Kind(index) != kPWTokenOpenParen || index + 2 > last)
        return false;
    const int32_t type = tokens.Kind(index + 1);
    return (type == kPWTokenIntType || type == kPWTokenFloatType) && tokens.Kind(index + 2) == kPWTokenCloseParen;
}

// Whether value already holds what SetZeroOf(value, character) would write: a single of that type,
// with stored empty text for strings and ramp storage holding 0 for numbers. EvaluateOne uses it
// so that a missing variable that stays missing is not marked changed again.
bool IsZeroOf(const PWScriptValue &value, int character)
{
    if (value.ElementType() != character || !value.IsSingle())
        return false;
    if (character == 's') {
        const PWString *text = value.GetStringElement(0, 0);
        return value.StorageKind() == kPWScriptStored && text && text->IsEmpty();
    }
    return value.StorageKind() == kPWScriptRamp && value.GetElement(0, 0) == 0.0;
}

// Any type other than 's' and 'i' gets a float 0.
void SetZeroOf(PWScriptValue &value, int character)
{
    if (character == 's')
        value.SetString("", 0);
    else
        value.SetScalar(character == 'i' ? 'i' : 'f', 0.0);
}

// The name operand of setenv and getenv: a string's text, else the text of
// the element.
void NameOf(const PWScriptValue &value, PWString *text) { value.GetElementText(0, 0, text); }

}  // namespace

namespace {

// Kept per thread, so concurrent walks add to separate totals.
thread_local int64_t tWalkSteps = 0;

}  // namespace

void PWScriptCountWalkSteps(int64_t steps) { tWalkSteps += steps; }

int64_t PWScriptWalkSteps() { return tWalkSteps; }

// The message spans the whole range, from the first token's position to the end of the last token.
// A range starting at 10 whose last token sits at 20 with length 3 covers 13 characters. An
// invalid range falls back to the first token alone.
void PWScriptNestingMessage(PWScriptMessageList *messages, int32_t code, const PWScriptTokenList &tokens,
                            int32_t first, int32_t last)
{
    if (!messages || first < 0 || last < first || last >= tokens.Count()) {
        PWScriptMessageAt(messages, code, tokens, first);
        return;
    }
    const int32_t at = tokens.Position(first);
    messages->Add(code, at, tokens.Position(last) + tokens.SourceLength(last) - at);
}

// ---- evaluation of one opcode ----

bool PWScriptEvaluateOpcode(int32_t opcode, PWScriptValue &destination, const PWScriptValue *const *arguments,
                            int32_t count, PWRandom *random)
{
    const PWScriptValue *const *a = arguments;
    // Argument counts above 5 are never evaluated.
    switch (count) {
    case 0:
        return PWScriptEvaluateNullary(opcode, destination);
    case 1:
        // A cast to the type the value has is a copy; it keeps the value's
        // precision and any pending transform.
        if ((opcode == kPWScriptOpToFloat && a[0]->ElementType() == 'f') ||
            (opcode == kPWScriptOpToInt && a[0]->ElementType() == 'i')) {
            destination.Assign(*a[0]);
            return true;
        }
        if (PWScriptEvaluateUnary(opcode, destination, *a[0], random))
            return true;
        // Reached only when the unary evaluator declines negation. Unlike that path, an empty
        // value gets no scale set here.
        if (opcode == kPWScriptOpNegate) {
            const PWScriptValue &v = *a[0];
            const double scale = v.IsScaled() ? v.scale : 1.0, offset = v.IsScaled() ? v.offset : 0.0;
            destination.Assign(v);
            if (v.columns > 0 && v.rows > 0)
                destination.SetScale(-scale, -offset);
            return true;
        }
        return false;
    case 2:
        return PWScriptEvaluateBinary(opcode, destination, *a[0], *a[1]);
    case 3:
        return PWScriptEvaluateTernary(opcode, destination, *a[0], *a[1], *a[2], random);
    case 4:
        return PWScriptEvaluateQuaternary(opcode, destination, *a[0], *a[1], *a[2], *a[3]);
    case 5:
        return PWScriptEvaluateQuinary(opcode, destination, *a[0], *a[1], *a[2], *a[3], *a[4]);
    default:
        return false;
    }
}

// An index outside the tokens is reported at position -1 with length 0.
void PWScriptMessageAt(PWScriptMessageList *messages, int32_t code, const PWScriptTokenList &tokens, int32_t index,
                       const char *first)
{
    if (!messages)
        return;
    if (index < 0 || index >= tokens.Count())
        messages->Add(code, -1, 0, first);
    else
        messages->Add(code, tokens.Position(index), tokens.SourceLength(index), first);
}

// ---- node upkeep ----

PWScriptNode::PWScriptNode()
    : tokenIndex(-1), type('v'), kind(kPWNodeOperand), flags(kPWNodeChanged | kPWNodeStale), childCount(0),
      children(fInline), childCapacity(4), prototype(nullptr)
{
}

// The children are deleted first; the array is freed only when it is not the inline one.
PWScriptNode::~PWScriptNode()
{
    DeleteChildren();
    if (children != fInline)
        delete[] children;
}

// Grows to twice the count plus 2, or to the exact need if that is larger: 4 children and 1 more
// give 10 slots. Only the existing pointers are copied, never the children themselves.
void PWScriptNode::ReserveChildren(int32_t more)
{
    if (childCount + more <= childCapacity)
        return;
    int32_t capacity = childCount * 2 + 2;
    if (capacity < childCount + more)
        capacity = childCount + more;
    PWScriptNode **grown = new PWScriptNode *[capacity];
    memcpy(grown, children, sizeof(PWScriptNode *) * (size_t)childCount);
    if (children != fInline)
        delete[] children;
    children = grown;
    childCapacity = capacity;
}

// The parent now owns child and deletes it along with its other children.
void PWScriptNode::AddChild(PWScriptNode *child)
{
    ReserveChildren(1);
    children[childCount++] = child;
}

PWScriptNode *PWScriptNode::AddNewChild()
{
    // The room first: a child made before its parent can hold it would be
    // lost when the room cannot be had.
    ReserveChildren(1);
    PWScriptNode *child = new PWScriptNode;
    children[childCount++] = child;
    return child;
}

// Ownership passes to the caller, and the later children shift down one place.
PWScriptNode *PWScriptNode::RemoveChild(int32_t index)
{
    if (index < 0 || index >= childCount)
        return nullptr;
    PWScriptNode *child = children[index];
    memmove(children + index, children + index + 1, sizeof(PWScriptNode *) * (size_t)(childCount - index - 1));
    --childCount;
    return child;
}

void PWScriptNode::TakeChildren(PWScriptNode *other)
{
    // All the room before any child moves: a child never has two parents.
    ReserveChildren(other->childCount);
    for (int32_t i = 0; i < other->childCount; ++i)
        children[childCount++] = other->children[i];
    // other keeps its array but no children, so deleting it frees none of the moved nodes.
    other->childCount = 0;
}

void PWScriptNode::DeleteChildren()
{
    // Without recursion or allocation: a node whose last child was taken
    // has a free slot past its count, which links it into the list of
    // nodes still to empty.
    while (childCount > 0) {
        // Traced on A holding B, which holds C: B gives up C and stores the empty pending link in
        // its freed slot; C is deleted; B's saved link is read back from children[0]; B, now
        // empty, is deleted. Deleting an empty node runs a destructor that has no children to
        // delete, so nothing recurses.
        PWScriptNode *pending = nullptr;
        PWScriptNode *current = children[--childCount];
        while (current) {
            if (current->childCount == 0) {
                delete current;
                current = pending;
                if (pending)
                    pending = pending->children[pending->childCount];
                continue;
            }
            PWScriptNode *child = current->children[--current->childCount];
            current->children[current->childCount] = pending;
            pending = current;
            current = child;
        }
    }
}

// Leaves a childless operand with no name, value or prototype, marked changed and stale so that
// its parent recomputes.
void PWScriptNode::MakeEmptyOperand()
{
    DeleteChildren();
    kind = kPWNodeOperand;
    type = 'v';
    flags = kPWNodeChanged | kPWNodeStale;
    const PWScriptValue empty;
    value.Release();
    value.Assign(empty);
    name.Clear();
    prototype = nullptr;
}

// other must not be one of this node's children, because those are deleted first; Collapse removes
// it beforehand. other ends as an empty operand that owns nothing it gave away.
void PWScriptNode::MoveFrom(PWScriptNode *other)
{
    DeleteChildren();
    kind = other->kind;
    type = other->type;
    flags = other->flags;
    prototype = other->prototype;
    name = other->name;
    value.Assign(other->value);
    TakeChildren(other);
    other->MakeEmptyOperand();
}

// ---- parsing ----

// The operators of one range at bracket depth 0, in token order, each with
// the roots of the operators on either side of it: the range's weakest
// operator (the lowest precedence, the last of equal binary ones, the first
// prefix one) is the root, and the operators left and right of it split its
// operand ranges in turn, exactly as a new scan of each operand would.
struct PWScriptSplitOperator {
    int32_t token, end, opcode, precedence;
    bool unary, swapped;
    // before and after are the roots of the operator subtrees to the left and right of this one;
    // parent links up the tree.
    int32_t before, after, parent;  // -1 when none
};

// Nested ranges push after the operators of the ranges around them and pop
// back when done, so indices stay valid (addresses do not).
struct PWScriptSplit : PWScriptWalkStack<PWScriptSplitOperator> {
    using Operator = PWScriptSplitOperator;
};

namespace {

// Whether a is weaker than b (chosen before it as a root).
bool Weaker(const PWScriptSplit::Operator &a, const PWScriptSplit::Operator &b)
{
    // Between equal binary operators the later is weaker, so a - b - c is rooted at the second
    // minus and reads (a - b) - c; "^" groups the same way. Between equal prefix operators the
    // earlier is weaker, so - ! x reads -(!x).
    if (a.precedence != b.precedence)
        return a.precedence < b.precedence;
    return a.unary ? a.token < b.token : a.token > b.token;
}

}  // namespace

bool PWScriptNode::Parse(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                         PWScriptScope *scope)
{
    PWScriptSplit split;
    // One split stack serves the whole parse, nested ranges included.
    return ParseAt(tokens, first, last, messages, scope, 0, &split);
}

bool PWScriptNode::ParseAt(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                           PWScriptMessageList *messages, PWScriptScope *scope, int32_t depth, PWScriptSplit *split)
{
    tokenIndex = first;
    if (depth > kPWScriptMaxNesting) {
        PWScriptNestingMessage(messages, 18, tokens, first, last);
        return false;
    }
    // The operators at depth 0, in order; a bracket group is one operand.
    const int32_t base = split->count;
    int32_t root = -1, rightmost = -1;
    // True at the start and after every operator. In that position "-" is a prefix negation and
    // "(int)" a cast; anywhere else "-" is subtraction.
    bool afterOperator = true;
    for (int32_t i = first; i <= last; ++i) {
        const int32_t k = tokens.Kind(i);
        PWScriptSplit::Operator op = {i, i, 0, 0, false, false, -1, -1, -1};
        OperatorInfo info;
        // Tested before the bracket case, which would otherwise skip "(int)" as a parenthesised
        // operand.
        if (afterOperator && IsCast(tokens, i, last)) {
            op.precedence = kUnaryPrecedence;
            op.opcode = tokens.Kind(i + 1) == kPWTokenIntType ? kPWScriptOpToInt : kPWScriptOpToFloat;
            op.unary = true;
            op.end = i + 2;
        } else if (IsOpening(k)) {
            // A whole bracket group counts as one operand and is skipped; its inside is parsed
            // later.
            const int32_t closing = tokens.MatchingBracket(i, last);
            if (closing < 0) {
                // The operators pushed for this range are dropped before the message is reported.
                split->count = base;
                PWScriptMessageAt(messages, 25, tokens, i);
                return false;
            }
            i = closing;
            afterOperator = false;
            continue;
        } else if (k == kPWTokenMinus && afterOperator) {
            op.precedence = kUnaryPrecedence;
            op.opcode = kPWScriptOpNegate;
            op.unary = true;
        } else if (k == kPWTokenNot || k == kPWTokenTilde) {
            op.precedence = kUnaryPrecedence;
            op.opcode = k == kPWTokenNot ? kPWScriptOpNot : kPWScriptOpBitNot;
            op.unary = true;
        } else if (BinaryOperator(k, &info)) {
            op.precedence = info.precedence;
            op.opcode = info.opcode;
            op.swapped = info.swapped;
        } else {
            afterOperator = false;
            continue;
        }
        // Into the tree: the operators it is weaker than, up the right
        // edge, become its left side.
        const int32_t index = split->count;
        // Climbs the right edge of the tree built so far while the new operator is weaker. For a *
        // b + c, "+" is weaker than "*", so "*" becomes its left side and "+" the root. For a + b
        // * c, "*" is not weaker, so it hangs as the right side of "+".
        int32_t above = rightmost, below = -1;
        while (above >= 0 && Weaker(op, split->items[above])) {
            below = above;
            above = split->items[above].parent;
        }
        op.before = below;
        op.parent = above;
        split->Push(op);
        if (below >= 0)
            split->items[below].parent = index;
        if (above >= 0)
            split->items[above].after = index;
        else
            root = index;
        rightmost = index;
        // A cast's three tokens are consumed together.
        i = op.end;
        afterOperator = true;
    }
    // Dropping this range's operators afterwards returns the stack to the depth the caller had.
    const bool ok = ParseSplit(tokens, first, last, messages, scope, depth, split, root);
    split->count = base;
    return ok;
}

bool PWScriptNode::ParseSplit(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                              PWScriptMessageList *messages, PWScriptScope *scope, int32_t depth, PWScriptSplit *split,
                              int32_t root)
{
    // A loop over the operator tree rather than recursion: a chain a + b +
    // c ... is one level deep per operator. Its operands are parsed in the
    // order of the operator's children (swapped for ">" and ">="), each
    // before the operator binds.
    struct Frame {
        PWScriptNode *node;
        int32_t first, last, depth, root;
        int32_t token, opcode;  // the chosen operator
        int32_t ranges[2][4];   // first, last, operator root, depth
        // next is -1 until the node is entered; after that it is the index of the next range to
        // parse.
        int32_t rangeCount, next;
    };
    PWScriptWalkStack<Frame, 16> stack;
    // After a child is parsed: an assignment's target must be a name.
    const auto finishChild = [&]() {
        if (stack.count == 0)
            return;
        const Frame &parent = stack.Top();
        const PWScriptNode *child = parent.node->children[parent.node->childCount - 1];
        // Reported without stopping the parse.
        if (parent.next == 1 && parent.opcode == kPWNodeAssign && !(child->kind == kPWNodeOperand && child->HasName()))
            PWScriptMessageAt(messages, 49, tokens, parent.token);
    };
    Frame start = {};
    start.node = this;
    start.first = first;
    start.last = last;
    start.depth = depth;
    start.root = root;
    start.next = -1;
    stack.Push(start);
    while (stack.count > 0) {
        Frame &frame = stack.Top();
        PWScriptNode *node = frame.node;
        if (frame.next < 0) {
            // Entering the node: an atom, or the operator splits its range.
            node->tokenIndex = frame.first;
            // With no operator at depth 0, the range is a single atom.
            if (frame.root < 0) {
                if (!node->ParseAtom(tokens, frame.first, frame.last, messages, scope, frame.depth, split))
                    return false;
                stack.Pop();
                finishChild();
                continue;
            }
            // The operator is read into the frame here, before any nested parse can grow split and
            // move its items.
            const PWScriptSplit::Operator &chosen = split->items[frame.root];
            node->SetKind(chosen.opcode);
            node->tokenIndex = chosen.token;
            frame.token = chosen.token;
            frame.opcode = chosen.opcode;
            if (chosen.unary) {
                // A prefix operator must open the range and have an operand after it. In x ! y the
                // root is "!" at the second token, so it fails here.
                if (chosen.token != frame.first || chosen.end >= frame.last) {
                    PWScriptMessageAt(messages, 39, tokens, chosen.token);
                    return false;
                }
                // A prefix operator is true nesting.
                if (frame.depth + 1 > kPWScriptMaxNesting) {
                    PWScriptNestingMessage(messages, 18, tokens, frame.first, frame.last);
                    return false;
                }
                const int32_t operand[4] = {chosen.end + 1, frame.last, chosen.after, frame.depth + 1};
                memcpy(frame.ranges[0], operand, sizeof operand);
                frame.rangeCount = 1;
            } else {
                // A binary operator at either edge of the range lacks an operand.
                if (chosen.token == frame.first || chosen.token == frame.last) {
                    PWScriptMessageAt(messages, 40, tokens, chosen.token);
                    return false;
                }
                const int32_t left[4] = {frame.first, chosen.token - 1, chosen.before, frame.depth};
                const int32_t right[4] = {chosen.token + 1, frame.last, chosen.after, frame.depth};
                // Swapped operators parse the right side first, so a > b becomes Less with
                // children b, then a.
                memcpy(frame.ranges[0], chosen.swapped ? right : left, sizeof left);
                memcpy(frame.ranges[1], chosen.swapped ? left : right, sizeof left);
                frame.rangeCount = 2;
            }
            frame.next = 0;
        }
        if (frame.next < frame.rangeCount) {
            const int32_t *range = frame.ranges[frame.next++];
            // An empty range adds no child.
            if (range[0] > range[1])
                continue;
            // The range is copied into entered before the push, which may move the frame it points
            // into.
            PWScriptNode *child = node->AddNewChild();
            Frame entered = {};
            entered.node = child;
            entered.first = range[0];
            entered.last = range[1];
            entered.root = range[2];
            entered.depth = range[3];
            entered.next = -1;
            stack.Push(entered);
            continue;
        }
        // All operands are parsed, so the operator now binds to a prototype with its children
        // converted.
        const int32_t opcode = frame.opcode;
        stack.Pop();
        if (!node->BindCall(tokens, opcode, nullptr, messages, scope))
            return false;
        node->flags |= kPWNodeChanged | kPWNodeStale;
        const uint32_t opFlags = OpcodeFlags(node->kind);
        // Random and no-destination operations recompute on every evaluation.
        if ((opFlags & (kPWOpRandom | kPWOpNoDest)) != 0)
            node->flags |= kPWNodeVolatile;
        finishChild();
    }
    return true;
}

bool PWScriptNode::ParseList(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                             PWScriptMessageList *messages, PWScriptScope *scope, int32_t depth, PWScriptSplit *split)
{
    int32_t start = first;
    while (start <= last) {
        // Commas inside brackets belong to nested elements and do not split here.
        const int32_t comma = tokens.FindAtDepth(start, kPWTokenComma, kPWTokenComma, last);
        const int32_t end = comma < 0 ? last : comma - 1;
        // Each element is parsed one level deeper. An empty element, such as the middle one of
        // a,,b, is the range first to first - 1, which ParseAtom turns into an empty operand.
        PWScriptNode *child = AddNewChild();
        if (!child->ParseAt(tokens, start, end, messages, scope, depth + 1, split))
            return false;
        if (comma < 0)
            return true;
        start = comma + 1;
        if (start > last) {
            // A trailing comma leaves an empty element.
            AddNewChild()->tokenIndex = comma;
        }
    }
    return true;
}

bool PWScriptNode::ParseAtom(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                             PWScriptMessageList *messages, PWScriptScope *scope, int32_t depth, PWScriptSplit *split)
{
    kind = kPWNodeOperand;
    type = 'v';
    if (first > last) {
        // Only a range exactly one token short counts as empty; anything shorter is malformed.
        if (last < first - 1) {
            PWScriptMessageAt(messages, 2, tokens, first);
            return false;
        }
        MakeEmptyOperand();
        return true;
    }
    const int32_t k = tokens.Kind(first);
    if (first == last) {
        switch (k) {
        case kPWTokenIdentifier: {
            const PWString *text = tokens.StringOf(first);
            PWScriptDeclaration *declaration = nullptr;
            // Without text or a scope, the lookup fails with 27. A named operand gets no value
            // here: evaluation reads it by name.
            const int32_t code = text && scope ? scope->Lookup(*text, &declaration) : 27;
            if (code != 0 || !declaration) {
                PWScriptMessageAt(messages, code ? code : 2, tokens, first, text ? text->Text() : nullptr);
                return false;
            }
            name = *text;
            type = declaration->type;
            return true;
        }
        case kPWTokenInt:
            value.SetIntScalar(tokens.IntOf(first));
            break;
        case kPWTokenFloat:
            value.SetFloatScalar(tokens.FloatOf(first));
            break;
        case kPWTokenString: {
            const PWString *text = tokens.StringOf(first);
            if (text)
                value.SetString(*text);
            else
                value.SetString("", 0);
            break;
        }
        case kPWTokenTrue:
        case kPWTokenFalse:
            value.SetIntScalar(k == kPWTokenTrue ? 1 : 0);
            break;
        default:
            PWScriptMessageAt(messages, 18, tokens, first);
            return false;
        }
        // The type follows the literal's value.
        type = value.ElementType();
        return true;
    }
    // A list must start with "{", its matching "}" must be the last token, and it must hold at
    // least one token.
    if (k == kPWTokenOpenBrace || tokens.Kind(last) == kPWTokenCloseBrace) {
        if (k != kPWTokenOpenBrace) {
            PWScriptMessageAt(messages, 17, tokens, first, "'{'");
            return false;
        }
        if (tokens.Kind(last) != kPWTokenCloseBrace || tokens.MatchingBracket(first, last) != last) {
            PWScriptMessageAt(messages, 17, tokens, last, "'}'");
            return false;
        }
        if (first + 1 > last - 1) {
            PWScriptMessageAt(messages, 15, tokens, first);
            return false;
        }
        // The kind is set before the nesting check, so a refused list still reads as a list.
        kind = kPWNodeList;
        if (depth + 1 > kPWScriptMaxNesting) {
            PWScriptNestingMessage(messages, 18, tokens, first, last);
            return false;
        }
        if (!ParseList(tokens, first + 1, last - 1, messages, scope, depth, split))
            return false;
        bool anyFloat = false, anyInt = false;
        for (int32_t i = 0; i < childCount; ++i) {
            anyFloat = anyFloat || children[i]->type == 'f';
            anyInt = anyInt || children[i]->type == 'i';
        }
        // Float if any element is float, else int if any element is int, else the first element's
        // type; {"a", "b"} gives 's'.
        type = anyFloat ? 'f' : anyInt ? 'i' : children[0]->type;
        return true;
    }
    // A fully parenthesised range adds no node: this node becomes its inner expression.
    if (k == kPWTokenOpenParen && tokens.MatchingBracket(first, last) == last) {
        if (depth + 1 > kPWScriptMaxNesting) {
            PWScriptNestingMessage(messages, 18, tokens, first, last);
            return false;
        }
        return ParseAt(tokens, first + 1, last - 1, messages, scope, depth + 1, split);
    }
    // A call is a name followed by brackets that must close at the end of the range; empty
    // brackets give no arguments.
    if (k == kPWTokenIdentifier && tokens.Kind(first + 1) == kPWTokenOpenParen) {
        const int32_t closing = tokens.MatchingBracket(first + 1, last);
        if (closing < 0) {
            PWScriptMessageAt(messages, 25, tokens, first + 1);
            return false;
        }
        if (closing != last) {
            PWScriptMessageAt(messages, 16, tokens, closing + 1);
            return false;
        }
        if (first + 2 <= closing - 1 && depth + 1 > kPWScriptMaxNesting) {
            PWScriptNestingMessage(messages, 18, tokens, first, last);
            return false;
        }
        if (first + 2 <= closing - 1 && !ParseList(tokens, first + 2, closing - 1, messages, scope, depth, split))
            return false;
        const PWString *callName = tokens.StringOf(first);
        if (!BindCall(tokens, 0, callName, messages, scope))
            return false;
        flags |= kPWNodeChanged | kPWNodeStale;
        // Clock and time read the outside world, so they also recompute on each evaluation.
        if ((OpcodeFlags(kind) & (kPWOpRandom | kPWOpNoDest)) != 0 || kind == kPWScriptOpClock ||
            kind == kPWScriptOpTime)
            flags |= kPWNodeVolatile;
        return true;
    }
    PWScriptMessageAt(messages, 18, tokens, first);
    return false;
}

// ---- binding ----

bool PWScriptNode::BindCall(const PWScriptTokenList &tokens, int32_t opcode, const PWString *callName,
                            PWScriptMessageList *messages, PWScriptScope *scope)
{
    // A call name is looked up as a built-in; 0 means there is none, so the node can only be a
    // user call.
    int32_t op = opcode;
    if (callName)
        op = PWScriptBuiltins::LookupOpcode(callName->Text(), callName->Length());
    int32_t working = op ? op : kPWNodeCall;
    // Promoting opcodes turn every int argument into float when any argument is float, and they
    // try just one candidate.
    const bool promote = op != 0 && (OpcodeFlags(op) & kPWOpPromote) != 0;

    // Int constants may also stand for floats: candidate n takes the float
    // form of the j-th int constant when bit j of n is set.
    int32_t constants = 0;
    bool anyFloat = false;
    for (int32_t i = 0; i < childCount; ++i) {
        if (!promote && children[i]->IsConstant() && children[i]->type == 'i')
            ++constants;
        anyFloat = anyFloat || children[i]->type == 'f';
    }
    // With 2 int constants there are 4 candidates, and 6 or more constants are capped at 64. For
    // f(1, x, 2) with x float, the candidates are tried as ifi, ffi, iff and fff, so the all-int
    // form wins whenever it matches.
    const int32_t candidates = constants >= 6 ? kMaxCandidates : (1 << constants);
    // Candidate n's parameter types, all by value.
    std::string types;
    const auto typesOf = [&](int32_t n) {
        types.clear();
        int32_t constant = 0;
        for (int32_t i = 0; i < childCount; ++i) {
            int t = children[i]->type;
            if (promote) {
                if (t == 'i' && anyFloat)
                    t = 'f';
            } else if (children[i]->IsConstant() && t == 'i') {
                // Only the first constants vary: n has no bit for the others.
                if (constant < 30 && (n & (1 << constant)))
                    t = 'f';
                ++constant;
            }
            types.push_back((char)t);
        }
    };
    PWScriptPrototype local;
    // With a scope, its shared call prototype is overwritten on each try; without one, a local
    // prototype serves.
    PWScriptPrototype &call = scope ? *scope->CallPrototype() : local;
    const PWScriptPrototype *match = nullptr;
    int32_t code = 2;
    for (int32_t n = 0; n < candidates; ++n) {
        typesOf(n);
        call.SetParameterTypes('v', types.data(), (int32_t)types.size());
        // When no built-in has that name, the answer is 35.
        code = op ? PWScriptBuiltins::LookupMatch(op, call, &match) : 35;
        if (code != 0 && callName && scope) {
            // A built-in's own refusal says more than "undefined function".
            const int32_t user = scope->FindFunction(*callName, call, &match);
            if (user == 0)
                working = kPWNodeCall;
            // The built-in's own refusal is kept only when a built-in exists and no user function
            // was found; a user match always replaces it.
            if (user == 0 || !op || user != 35)
                code = user;
        }
        if (code == 0 && match)
            break;
    }
    // The message prints the call with its argument types as written, which is the first
    // candidate.
    if (code != 0 || !match) {
        typesOf(0);
        call.SetParameterTypes('v', types.data(), (int32_t)types.size());
        PWString printed;
        const char *shown = callName ? callName->Text() : PWScriptBuiltins::LookupName(op);
        call.Print(shown ? shown : "", &printed, true);
        PWScriptMessageAt(messages, code ? code : 2, tokens, tokenIndex, printed.Text());
        return false;
    }
    kind = working;
    type = match->ReturnType();
    // Only user calls keep the prototype; built-ins are known by their kind.
    prototype = working == kPWNodeCall ? match : nullptr;
    if (working == kPWNodeCall)
        name = *callName;  // the callee, for the call's relocation
    bool ok = true;
    for (int32_t i = 0; i < childCount; ++i) {
        int parameter = 0;
        bool byReference = false;
        // Parameter 1 is the first argument.
        if (!match->GetParameter(i + 1, &parameter, &byReference)) {
            PWScriptMessageAt(messages, 2, tokens, children[i]->tokenIndex);
            return false;
        }
        // A failed conversion is reported, but the remaining arguments are still checked.
        if (!PWScriptConvert(&children[i], parameter, tokens, children[i]->tokenIndex, messages))
            ok = false;
    }
    return ok;
}

bool PWScriptConvert(PWScriptNode **node, int character, const PWScriptTokenList &tokens, int32_t tokenIndex,
                     PWScriptMessageList *messages)
{
    PWScriptNode *target = *node;
    // Matching types need nothing.
    if (target->type == character)
        return true;
    // Float to int inserts a ToInt and reports 62; int to float inserts a ToFloat and reports 63.
    // Any other mismatch reports 41 and fails.
    int32_t opcode = 0, code = 41;
    if (target->type == 'f' && character == 'i') {
        opcode = kPWScriptOpToInt;
        code = 62;
    } else if (target->type == 'i' && character == 'f') {
        opcode = kPWScriptOpToFloat;
        code = 63;
    }
    PWScriptMessageAt(messages, code, tokens, tokenIndex);
    if (!opcode)
        return false;
    // The node keeps its address (it may be embedded): its contents move
    // into a new child and it becomes the conversion.
    std::unique_ptr<PWScriptNode> inner(new PWScriptNode);
    inner->tokenIndex = target->tokenIndex;
    inner->MoveFrom(target);
    target->kind = opcode;
    target->type = character;
    // The conversion node takes new flags, while the moved contents keep their own.
    target->flags = kPWNodeConversion | kPWNodeChanged | kPWNodeStale;
    target->AddChild(inner.get());
    inner.release();
    return true;
}

// ---- simplification ----

int32_t PWScriptNode::Optimise(PWScriptScope *scope, PWScriptMessageList *messages, const PWScriptTokenList *tokens)
{
    // When the scope answers the query with a nonzero value, the tree is only folded.
    int32_t answer = 0;
    if (scope && scope->Query(kQueryNoAlgebra, &answer) && answer != 0)
        return Fold(messages, tokens);
    int32_t folds = 0;
    // Each pass does four things in turn. Subtractions and divisions by constants become additions
    // and multiplications, so Merge sees associative chains, and the merged marks are cleared. The
    // constants in each chain then combine, nodes left with a merged child collapse, and constant
    // subtrees fold. The passes stop once a pass neither merges nor folds anything.
    for (int32_t pass = 0; pass < kMaxOptimisePasses; ++pass) {
        Normalise();
        ClearMerged();
        const int32_t merged = Merge();
        Collapse();
        const int32_t folded = Fold(messages, tokens);
        folds += folded;
        if (merged == 0 && folded == 0)
            break;
    }
    // Only folds are counted in the answer.
    return folds;
}

void PWScriptNode::Normalise()
{
    // Constant children are not descended into.
    PWScriptWalkTree(
        this, [](PWScriptNode *, PWScriptNode *child) { return !child->IsConstant(); },
        [](PWScriptNode *node) {
            if (node->childCount != 2 || !node->children[1]->IsConstant())
                return;
            PWScriptValue &c = node->children[1]->value;
            // x - 3 becomes x + -3, with the constant negated in place by ScaleBy.
            if (node->kind == kPWScriptOpSubtract) {
                c.ScaleBy(-1.0);
                node->kind = kPWScriptOpAdd;
                node->children[1]->flags |= kPWNodeChanged;
            } else if (node->kind == kPWScriptOpDivide && node->children[1]->type == 'f' && c.ElementType() == 'f') {
                PWScriptValue one, quotient;
                one.SetFloatScalar(1.0);
                PWScriptDivide(quotient, one, c);
                c.Assign(quotient);
                node->kind = kPWScriptOpMultiply;
                node->children[1]->flags |= kPWNodeChanged;
            }
        });
}

void PWScriptNode::ClearMerged()
{
    // Every node loses its merged mark, so marks left by an earlier pass cannot make anything
    // collapse.
    PWScriptWalkTree(
        this, [](PWScriptNode *, PWScriptNode *) { return true; },
        [](PWScriptNode *node) { node->flags &= ~kPWNodeMerged; });
}

int32_t PWScriptNode::Merge()
{
    // Constants of a chain of one associative operator combine into the
    // chain's first constant (its slot): a child with the same operator
    // continues the chain, any other child starts its own.
    struct Frame {
        PWScriptNode *node;
        int32_t next;
        int32_t slotFrame;  // the frame whose slot the chain uses
        // The number of this node's children absorbed into a slot.
        int32_t mergedChildren;
        PWScriptNode *slot;
        bool chain;
    };
    // Only associative built-in operators chain; operands, lists and user calls never do.
    const auto isChain = [](const PWScriptNode *node) {
        return node->kind != kPWNodeOperand && node->kind != kPWNodeList && node->kind != kPWNodeCall &&
               (OpcodeFlags(node->kind) & kPWOpAssociative) != 0;
    };
    PWScriptWalkStack<Frame> stack;
    int32_t merged = 0;
    stack.Push({this, 0, 0, 0, nullptr, isChain(this)});
    while (stack.count > 0) {
        const int32_t at = stack.count - 1;
        Frame &top = stack.items[at];
        PWScriptNode *node = top.node;
        if (top.next < node->childCount) {
            PWScriptNode *child = node->children[top.next++];
            if (!top.chain) {
                // Below a non-chain node, each child starts its own slot in its own frame.
                stack.Push({child, 0, stack.count, 0, nullptr, isChain(child)});
                continue;
            }
            if (child->IsConstant()) {
                // The chain's first constant becomes the slot and stays in the tree.
                PWScriptNode *&slot = stack.items[top.slotFrame].slot;
                if (!slot) {
                    slot = child;
                    continue;
                }
                PWScriptValue combined;
                const PWScriptValue *arguments[2] = {&slot->value, &child->value};
                // If the two constants cannot be combined, both stay.
                if (!PWScriptEvaluateOpcode(node->kind, combined, arguments, 2, nullptr))
                    continue;
                slot->value.Assign(combined);
                slot->flags |= kPWNodeChanged;
                child->flags |= kPWNodeMerged;
                ++merged;
                ++top.mergedChildren;
                continue;
            }
            // A child with the same operator continues the chain. In (1 + x) + 2, the inner 1 is
            // the slot, and 2 combines into it, giving 3 and marking 2 as merged.
            const int32_t slotFrame = child->kind == node->kind ? top.slotFrame : stack.count;
            stack.Push({child, 0, slotFrame, 0, nullptr, isChain(child)});
            continue;
        }
        // A node whose children have all merged counts as merged in its parent. In 1 + (2 + 3),
        // both inner constants go into 1's slot, making 6, and the inner addition becomes merged.
        if (top.chain && node->childCount > 0 && top.mergedChildren == node->childCount)
            node->flags |= kPWNodeMerged;
        stack.Pop();
        if (stack.count > 0 && (node->flags & kPWNodeMerged))
            ++stack.Top().mergedChildren;
    }
    return merged;
}

void PWScriptNode::Collapse()
{
    PWScriptWalkTree(
        this, [](PWScriptNode *, PWScriptNode *) { return true; },
        [](PWScriptNode *node) {
            // Only binary nodes with exactly one merged child collapse, and such a node takes over
            // its other child. After merging, (1 + x) + 2 becomes the inner 3 + x, and 1 + (2 + 3)
            // becomes the constant 6.
            if (node->childCount != 2)
                return;
            const bool firstMerged = (node->children[0]->flags & kPWNodeMerged) != 0;
            const bool secondMerged = (node->children[1]->flags & kPWNodeMerged) != 0;
            if (firstMerged == secondMerged)
                return;
            // Held while its children move, so that it goes either way.
            const std::unique_ptr<PWScriptNode> other(node->RemoveChild(firstMerged ? 1 : 0));
            node->MoveFrom(other.get());
        });
}

int32_t PWScriptNode::Fold(PWScriptMessageList *messages, const PWScriptTokenList *tokens)
{
    int32_t folds = 0;
    PWScriptWalkTree(
        this, [](PWScriptNode *, PWScriptNode *) { return true; },
        [&](PWScriptNode *node) {
            const int32_t count = node->childCount;
            // Only nodes whose children are all constants fold.
            if (node->kind == kPWNodeOperand || count == 0)
                return;
            for (int32_t i = 0; i < count; ++i) {
                if (!node->children[i]->IsConstant())
                    return;
            }
            const PWScriptValue *arguments[6];
            // Lists of up to 6 elements are tried. Operators must be flagged foldable and take at
            // most 2 arguments.
            if (node->kind == kPWNodeList) {
                // Lists fold when the list evaluator can build them.
                if (count > 6)
                    return;
            } else if ((OpcodeFlags(node->kind) & kPWOpFoldable) == 0 || count > 2) {
                return;
            }
            for (int32_t i = 0; i < count; ++i)
                arguments[i] = &node->children[i]->value;
            PWScriptValue result;
            // An operator that cannot be evaluated reports 3 and is kept; a list that cannot be
            // evaluated is kept silently.
            if (!PWScriptEvaluateOpcode(node->kind, result, arguments, count, nullptr)) {
                if (node->kind != kPWNodeList && messages && tokens)
                    PWScriptMessageAt(messages, 3, *tokens, node->tokenIndex);
                return;
            }
            // The node becomes a constant operand holding the result.
            node->DeleteChildren();
            node->value.Assign(result);
            node->kind = kPWNodeOperand;
            node->name.Clear();
            node->prototype = nullptr;
            // Changed, so that a parent that is not folded computes at least once.
            node->flags = kPWNodeChanged;
            ++folds;
        });
    return folds;
}

// ---- cached evaluation ----

void PWScriptNode::Evaluate(PWScriptVariableTable *variables, PWRandom *random, PWScriptValue *output)
{
    // An assignment's target is not computed: it is only written.
    PWScriptWalkTree(
        this, [](PWScriptNode *parent, PWScriptNode *child) {
            return parent->kind != kPWNodeAssign || child != parent->children[0];
        },
        [&](PWScriptNode *node) { node->EvaluateOne(variables, random); });
    // After the walk, output receives the root's value.
    if (output)
        output->Assign(value);
}

void PWScriptNode::EvaluateOne(PWScriptVariableTable *variables, PWRandom *random)
{
    // Volatile and stale nodes always recompute.
    bool dirty = (flags & (kPWNodeVolatile | kPWNodeStale)) != 0;
    const int32_t start = kind == kPWNodeAssign ? 1 : 0;
    for (int32_t i = start; i < childCount; ++i) {
        PWScriptNode *child = children[i];
        // Each child's changed mark is consumed by its parent, so one change triggers one
        // recomputation.
        if (child->flags & kPWNodeChanged) {
            child->flags &= ~kPWNodeChanged;
            dirty = true;
        }
    }
    if (kind == kPWNodeAssign) {
        if (childCount == 2) {
            // The variable is written on every evaluation; the node's own value and changed mark
            // follow only when something changed.
            if (children[0]->HasName() && variables)
                variables->SetValue(children[0]->name, children[1]->value);
            if (dirty) {
                value.Assign(children[1]->value);
                flags |= kPWNodeChanged;
            }
        }
    } else if (kind == kPWNodeOperand) {
        // A named operand reads its variable, and a missing variable reads as the zero of its
        // type. Either way, changed is set only when the value actually differs. An unnamed
        // operand, a constant, keeps its value.
        if (HasName()) {
            const PWScriptValue *current = variables ? variables->Find(name) : nullptr;
            if (!current) {
                if (!IsZeroOf(value, type)) {
                    SetZeroOf(value, type);
                    flags |= kPWNodeChanged;
                }
            } else if (!current->SameAs(value)) {
                value.Assign(*current);
                flags |= kPWNodeChanged;
            }
        }
    } else if (dirty) {
        // At most 6 arguments are passed.
        const PWScriptValue *arguments[6];
        const int32_t count = childCount < 6 ? childCount : 6;
        for (int32_t i = 0; i < count; ++i)
            arguments[i] = &children[i]->value;
        PWString text;
        switch (kind) {
        case kPWScriptOpSetenv:
            if (count == 2 && variables) {
                // The name is the first argument's element text, and the variable takes the second
                // argument's value.
                NameOf(*arguments[0], &text);
                variables->SetValue(text, *arguments[1]);
            }
            break;
        case kPWScriptOpGetenvInt:
        case kPWScriptOpGetenvFloat:
        case kPWScriptOpGetenvString: {
            const PWScriptValue *found = nullptr;
            if (count == 1 && variables) {
                NameOf(*arguments[0], &text);
                found = variables->Find(text);
            }
            // The string form keeps a string as it is and turns a number into text, an int number
            // through its int value.
            if (kind == kPWScriptOpGetenvString) {
                if (!found)
                    value.SetString("", 0);
                else if (found->ElementType() == 's')
                    value.Assign(*found);
                else if (found->ElementType() == 'i')
                    value.SetString((int32_t)found->GetElement(0, 0));
                else
                    value.SetString(found->GetElement(0, 0));
            } else if (!found) {
                // A missing variable reads as 0 of the requested type; a found one goes through
                // the int or float cast.
                SetZeroOf(value, kind == kPWScriptOpGetenvInt ? 'i' : 'f');
            } else {
                const PWScriptValue *argument[1] = {found};
                PWScriptEvaluateOpcode(kind == kPWScriptOpGetenvInt ? kPWScriptOpToInt : kPWScriptOpToFloat, value,
                                       argument, 1, random);
            }
            break;
        }
        default:
            // An opcode that no evaluator computes leaves an empty value.
            if (!PWScriptEvaluateOpcode(kind, value, arguments, count, random)) {
                const PWScriptValue empty;
                value.Assign(empty);
            }
            break;
        }
        // Once computed, the node is marked changed for its parent and is no longer stale.
        flags = (flags | kPWNodeChanged) & ~kPWNodeStale;
    }
}

// ---- stand-alone expressions ----

PWScriptExpression::PWScriptExpression() = default;

PWScriptExpression::~PWScriptExpression() = default;

void PWScriptExpression::Evaluate(PWScriptVariableTable *variables, PWRandom *random, PWScriptValue *output)
{
    fRoot.Evaluate(variables, random, output);
}

// fDefaultType is the type given to names that have no usable value in the table.
PWScriptExpressionScope::PWScriptExpressionScope(PWScriptVariableTable *variables, int defaultType)
    : PWScriptScope(nullptr), fVariables(variables), fDefaultType(defaultType)
{
}

PWScriptExpressionScope::~PWScriptExpressionScope() = default;

int32_t PWScriptExpressionScope::Lookup(const PWString &name, PWScriptDeclaration **declaration)
{
    *declaration = nullptr;
    // An empty name answers 2.
    if (name.IsEmpty())
        return 2;
    // A name already declared is reused, counting one more reference.
    if (PWScriptDeclaration *found = FindLocal(name)) {
        ++found->referenceCount;
        *declaration = found;
        return 0;
    }
    // A new name takes the element type of the table's current value, or the default type when the
    // table has no value or one of another type.
    int character = fDefaultType;
    if (const PWScriptValue *held = fVariables ? fVariables->Find(name) : nullptr) {
        const int t = held->ElementType();
        if (t == 'f' || t == 'i' || t == 's')
            character = t;
    }
    PWScriptDeclaration *made = nullptr;
    // Declared with no slot: evaluation reads the value by name from the variable table.
    Declare(name, character, kPWScriptNoSlot, -1, false, false, &made);
    if (!made)
        return 2;
    // The new name is marked assigned and referenced once.
    made->assigned = true;
    ++made->referenceCount;
    *declaration = made;
    return 0;
}

bool PWScriptExpressionScope::Query(uint32_t key, int32_t *answer)
{
    // Only the algebra key is answered, with 0, so stand-alone expressions get the full
    // optimisation.
    if (key != kQueryNoAlgebra)
        return false;
    *answer = 0;
    return true;
}

bool PWScriptCompileExpression(PWScriptExpression *expression, const char *text, int length, int resultType,
                               PWScriptVariableTable *variables, PWScriptMessageList *messages)
{
    PWScriptMessageList scratch;
    // Without a caller's list, a scratch one still counts the errors.
    if (!messages)
        messages = &scratch;
    PWScriptNode &root = expression->Root();
    root.MakeEmptyOperand();
    // Only errors added from here on decide success.
    const int32_t errors = messages->ErrorCount();
    PWScriptTokenList tokens;
    // Null text tokenizes as empty; the last argument depends on whether the result type is float.
    PWScriptTokenize(&tokens, text ? text : "", text ? length : 0, 0, messages, resultType == 'f' ? 3 : 1);
    if (messages->ErrorCount() == errors) {
        PWScriptExpressionScope scope(variables, resultType);
        // Parses all tokens. Empty text gives the range 0 to -1, which ParseAtom makes an empty
        // operand.
        root.Parse(tokens, 0, tokens.Count() - 1, messages, &scope);
        if (messages->ErrorCount() == errors) {
            PWScriptNode *top = &root;
            // The root is converted to the result type in place and keeps its address;
            // optimisation runs only when that conversion succeeds.
            if (PWScriptConvert(&top, resultType, tokens, root.tokenIndex, messages))
                root.Optimise(&scope, messages, &tokens);
        }
    }
    if (messages->ErrorCount() == errors)
        return true;
    // On any error the root is left empty.
    root.MakeEmptyOperand();
    return false;
}
