// Expression trees: every expression, in a stand-alone formula or inside a
// program, is parsed from a token range into PWScriptNodes, bound to a
// built-in opcode or a user function, converted to the type it must
// deliver and simplified; stand-alone formulas are then evaluated on the
// tree, recomputing only the nodes whose inputs changed.
#pragma once

#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWString.h"
#include "script/PWScriptScope.h"
#include "script/PWScriptValue.h"

class PWRandom;
class PWScriptCodeGen;
class PWScriptMessageList;
struct PWScriptOperand;
class PWScriptPrototype;
class PWScriptTokenList;
class PWScriptVariableTable;
struct PWScriptSplit;

// Node kinds beyond the built-in opcodes.
constexpr int32_t kPWNodeCall = 242;     // a user function
constexpr int32_t kPWNodeOperand = 245;  // a constant, or a variable when named
constexpr int32_t kPWNodeList = 246;     // an initialiser list
constexpr int32_t kPWNodeAssign = 192;

// Node flags.
constexpr int32_t kPWNodeMerged = 1;      // its value was folded into another constant
constexpr int32_t kPWNodeChanged = 2;     // its value changed since the parent last looked
constexpr int32_t kPWNodeVolatile = 4;    // always recomputed
constexpr int32_t kPWNodeConversion = 8;  // inserted by PWScriptConvert
constexpr int32_t kPWNodeStale = 16;      // never computed yet

// True nesting the parser accepts: brackets, calls, list elements and
// prefix operators each open a level; deeper input is refused with message
// 18 over the range too deep rather than exhausting the stack. A chain of
// binary operators a + b + c ... opens none, however long: every pass walks
// the tree in a loop with its own stack of frames, never by recursion.
constexpr int32_t kPWScriptMaxNesting = 400;

// Adds a finished walk's frames to the thread's count (PWScriptWalkSteps).
void PWScriptCountWalkSteps(int64_t steps);

// The frames of a walk that must not recurse: the first live inside, deeper
// ones on the heap, doubling. Frames are copied by assignment.
template <class Frame, int32_t kRoom = 32>
class PWScriptWalkStack {
public:
    PWScriptWalkStack() : items(room), count(0), capacity(kRoom), fPushes(0) {}
    PWScriptWalkStack(const PWScriptWalkStack &) = delete;
    PWScriptWalkStack &operator=(const PWScriptWalkStack &) = delete;
    ~PWScriptWalkStack()
    {
        if (items != room)
            delete[] items;
        PWScriptCountWalkSteps(fPushes);
    }

    // Indices stay valid across a push, addresses do not.
    void Push(const Frame &frame)
    {
        if (count == capacity) {
            Frame *grown = new Frame[(size_t)capacity * 2];
            for (int32_t i = 0; i < count; ++i)
                grown[i] = items[i];
            if (items != room)
                delete[] items;
            items = grown;
            capacity *= 2;
        }
        items[count++] = frame;
        ++fPushes;
    }
    Frame &Top() { return items[count - 1]; }
    void Pop() { --count; }

    Frame *items;
    int32_t count, capacity;
    Frame room[kRoom];

private:
    int64_t fPushes;
};

// Frames pushed by the tree walks of this thread so far: the work a tree
// costs, for checking that it grows linearly.
int64_t PWScriptWalkSteps();

class PWScriptNode {
public:
    PWScriptNode();
    PWScriptNode(const PWScriptNode &) = delete;
    PWScriptNode &operator=(const PWScriptNode &) = delete;
    ~PWScriptNode();
    PW_SCRIPT_RECYCLED_RECORDS

    // Builds the node from tokens [first, last]; false after an error.
    bool Parse(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
               PWScriptScope *scope);
    // Binds an operator (opcode) or a named call to an overload and types
    // the node; false after an error.
    bool BindCall(const PWScriptTokenList &tokens, int32_t opcode, const PWString *callName,
                  PWScriptMessageList *messages, PWScriptScope *scope);
    // Algebraic rewrites and constant folding; answers the folds made. A
    // computation that fails adds message 3 when messages are given.
    int32_t Optimise(PWScriptScope *scope, PWScriptMessageList *messages = nullptr,
                     const PWScriptTokenList *tokens = nullptr);
    int32_t Fold(PWScriptMessageList *messages = nullptr, const PWScriptTokenList *tokens = nullptr);
    // Virtual-machine code for the (optimised) tree into destination, or
    // for its effect alone when destination is null; false after an error.
    bool Generate(PWScriptOperand *destination, PWScriptScope *scope, const PWScriptTokenList &tokens,
                  PWScriptMessageList *messages, PWScriptCodeGen *gen);
    // Cached evaluation; the result is assigned to output when given.
    void Evaluate(PWScriptVariableTable *variables, PWRandom *random, PWScriptValue *output);

    // ---- upkeep ----
    void AddChild(PWScriptNode *child);
    // A new empty child, added last.
    PWScriptNode *AddNewChild();
    // Removes (without deleting) the child at the 0-based index.
    PWScriptNode *RemoveChild(int32_t index);
    void TakeChildren(PWScriptNode *other);
    void DeleteChildren();
    void MakeEmptyOperand();
    void SetKind(int32_t newKind)
    {
        kind = newKind;
        type = 'v';
    }
    bool HasName() const { return !name.IsEmpty(); }
    bool IsConstant() const { return kind == kPWNodeOperand && name.IsEmpty(); }
    PWScriptNode *Child(int32_t index) const { return children[index]; }
    // Replaces the child pointer at index (the old one is not deleted).
    void SetChild(int32_t index, PWScriptNode *child) { children[index] = child; }
    // The node and its subtree take over another's contents; other is left empty.
    void MoveFrom(PWScriptNode *other);

    int32_t tokenIndex;
    int type;
    int32_t kind;
    int32_t flags;
    int32_t childCount;
    PWScriptNode **children;
    int32_t childCapacity;
    PWScriptValue value;
    const PWScriptPrototype *prototype;
    PWString name;

private:
    // A range of its own (a whole expression, a bracket's inside, a list
    // element): its operators are found once, then split from the weakest.
    bool ParseAt(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                 PWScriptScope *scope, int32_t depth, PWScriptSplit *split);
    // A part of such a range whose weakest operator is root (-1: none).
    bool ParseSplit(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                    PWScriptScope *scope, int32_t depth, PWScriptSplit *split, int32_t root);
    bool ParseAtom(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                   PWScriptScope *scope, int32_t depth, PWScriptSplit *split);
    bool ParseList(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                   PWScriptScope *scope, int32_t depth, PWScriptSplit *split);
    // One node of Evaluate, its children computed.
    void EvaluateOne(PWScriptVariableTable *variables, PWRandom *random);
    // Room for more children; throws std::bad_alloc as new does.
    void ReserveChildren(int32_t more);
    void Normalise();
    int32_t Merge();
    void Collapse();
    void ClearMerged();

    PWScriptNode *fInline[4];
};

// Visits a tree children first, each node after its children, in a loop
// rather than by recursion: descend(parent, child) tells whether a child is
// visited at all.
template <class Descend, class Visit>
void PWScriptWalkTree(PWScriptNode *root, Descend descend, Visit visit)
{
    struct Frame {
        PWScriptNode *node;
        int32_t next;
    };
    PWScriptWalkStack<Frame> stack;
    stack.Push({root, 0});
    while (stack.count > 0) {
        Frame &top = stack.Top();
        if (top.next < top.node->childCount) {
            PWScriptNode *parent = top.node, *child = parent->Child(top.next++);
            if (descend(parent, child))
                stack.Push({child, 0});
            continue;
        }
        PWScriptNode *done = top.node;
        stack.Pop();
        visit(done);
    }
}

// Adds a message at a token (position -1 outside the list).
void PWScriptMessageAt(PWScriptMessageList *messages, int32_t code, const PWScriptTokenList &tokens, int32_t index,
                       const char *first = nullptr);

// The message for a part nesting deeper than kPWScriptMaxNesting: it covers
// the tokens [first, last] (more than one), where a syntax error covers one.
void PWScriptNestingMessage(PWScriptMessageList *messages, int32_t code, const PWScriptTokenList &tokens,
                            int32_t first, int32_t last);

// Makes the node deliver the type, inserting a conversion node above it
// (warnings 62 and 63); false after message 41.
bool PWScriptConvert(PWScriptNode **node, int character, const PWScriptTokenList &tokens, int32_t tokenIndex,
                     PWScriptMessageList *messages);

// Computes a built-in opcode over argument values; false when the opcode
// has no computation here.
bool PWScriptEvaluateOpcode(int32_t opcode, PWScriptValue &destination, const PWScriptValue *const *arguments,
                            int32_t count, PWRandom *random);

class PWScriptExpression {
public:
    PWScriptExpression();
    PWScriptExpression(const PWScriptExpression &) = delete;
    PWScriptExpression &operator=(const PWScriptExpression &) = delete;
    virtual ~PWScriptExpression();

    void Evaluate(PWScriptVariableTable *variables, PWRandom *random, PWScriptValue *output);
    PWScriptNode &Root() { return fRoot; }

private:
    PWScriptNode fRoot;
};

// The scope of one stand-alone expression: unknown names become implicit
// variables typed as the table's variable, else as the default type.
class PWScriptExpressionScope : public PWScriptScope {
public:
    PWScriptExpressionScope(PWScriptVariableTable *variables, int defaultType);
    ~PWScriptExpressionScope() override;

    int32_t Lookup(const PWString &name, PWScriptDeclaration **declaration) override;
    bool Query(uint32_t key, int32_t *answer) override;

private:
    PWScriptVariableTable *fVariables;
    int fDefaultType;
};

// Compiles one stand-alone expression delivering the result type; false when
// an error was added (the root is then an empty operand). Warnings do not stop it.
bool PWScriptCompileExpression(PWScriptExpression *expression, const char *text, int length, int resultType,
                               PWScriptVariableTable *variables, PWScriptMessageList *messages);
