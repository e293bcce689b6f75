/*
 * Two parts share this file. The first is a pool that keeps freed compiler records in 16-byte size
 * classes behind a spin lock. The second is the base scope, which owns its declarations and
 * forwards anything it cannot answer to its parent, with the root giving the defaults. A scope
 * keeps each declaration both in a hash table, which owns it, and in a plain list that is scanned
 * in turn while the scope holds few names. Lookup counts references, and Generate compares those
 * counts with the uses the code generator recorded. It releases registers of unused declarations
 * before the statements are generated.
 */
#include "script/PWScriptScope.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>
#include <thread>

#include "script/PWScriptCompiler.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under the address sanitizer, a kept record is poisoned, so a use of it after it was given back
// is reported.
#define PW_POISON(record, bytes) ASAN_POISON_MEMORY_REGION(record, bytes)
#define PW_UNPOISON(record, bytes) ASAN_UNPOISON_MEMORY_REGION(record, bytes)
#else
#define PW_POISON(record, bytes) ((void)0)
#define PW_UNPOISON(record, bytes) ((void)0)
#endif

namespace {

// Sizes rounded up to 16 bytes, one list per size up to 512 bytes; each
// list keeps a bounded number of records, the rest go back to the heap.
constexpr size_t kRecordGrain = 16;
// 32 classes of 16 bytes cover requests up to 512 bytes; each class keeps at most 2048 records.
constexpr size_t kRecordSizes = 32;
constexpr int32_t kRecordsKept = 2048;

// Scopes with more declarations than this find them through the hash table.
constexpr int32_t kDeclaredScan = 8;

// busy is the spin-lock flag. head[i] starts the list of kept blocks of (i + 1) * 16 bytes, and
// count[i] is the length of that list.
struct RecordLists {
    std::atomic<bool> busy;
    void *head[kRecordSizes];
    int32_t count[kRecordSizes];
};

// Zero-initialised and never destroyed: records freed during exit still find it.
RecordLists gRecords;

void LockRecords()
{
    // exchange returns the old flag, so the loop spins, yielding, until this thread is the one
    // that turned it from false to true.
    while (gRecords.busy.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

void UnlockRecords() { gRecords.busy.store(false, std::memory_order_release); }

// A kept record is linked through its last word, mostly slack past the
// object; the rest is poisoned under the address sanitizer, which still sees
// the links (it does not scan poisoned memory for leaks).
void **LinkOf(void *record, size_t size)
{
    // The link takes the block's last pointer-sized word. For example, class 2 is a 48-byte block,
    // whose link lies at byte 40 with 8-byte pointers. A request of exactly 48 bytes overlaps that
    // word, which only matters while the record is kept and the object is dead.
    return reinterpret_cast<void **>(static_cast<char *>(record) + (size + 1) * kRecordGrain - sizeof(void *));
}

}  // namespace

void *PWScriptTakeRecord(size_t bytes)
{
    // The class index is (bytes - 1) / 16, with 0 bytes in class 0: 16 bytes gives 0, 17 gives 1,
    // and 40 gives 2, a 48-byte block. The same formula in PWScriptGiveRecord sends a record back
    // to the list or to operator delete that matches how it was taken.
    const size_t size = bytes == 0 ? 0 : (bytes - 1) / kRecordGrain;
    if (size >= kRecordSizes)
        return ::operator new(bytes);
    LockRecords();
    void *record = gRecords.head[size];
    if (record) {
        // The whole block is unpoisoned before its link word is read, and the block then leaves
        // the list.
        PW_UNPOISON(record, (size + 1) * kRecordGrain);
        gRecords.head[size] = *LinkOf(record, size);
        --gRecords.count[size];
    }
    UnlockRecords();
    if (!record) {
        // A new block is allocated outside the lock, in the class's full size, so it can be kept
        // later; failure throws as operator new would.
        record = malloc((size + 1) * kRecordGrain);
        if (!record)
            throw std::bad_alloc();
    }
    return record;
}

void PWScriptGiveRecord(void *record, size_t bytes) noexcept
{
    if (!record)
        return;
    const size_t size = bytes == 0 ? 0 : (bytes - 1) / kRecordGrain;
    if (size >= kRecordSizes) {
        ::operator delete(record);
        return;
    }
    LockRecords();
    // Once a class holds 2048 records, further ones go back to the heap with free, which matches
    // the malloc that made them.
    const bool kept = gRecords.count[size] < kRecordsKept;
    if (kept) {
        *LinkOf(record, size) = gRecords.head[size];
        gRecords.head[size] = record;
        ++gRecords.count[size];
        // Everything except the link word is poisoned, so the list can still be followed.
        PW_POISON(record, (size + 1) * kRecordGrain - sizeof(void *));
    }
    UnlockRecords();
    if (!kept)
        free(record);
}

PWScriptScope::PWScriptScope(PWScriptScope *parent)
    : fDeclarations(true), fParent(parent), fContinueTarget(parent ? parent->fContinueTarget : nullptr),
      fBreakTarget(parent ? parent->fBreakTarget : nullptr)
{
}

PWScriptScope::~PWScriptScope()
{
    // Statements first: they may point at declarations.
    fStatements.RemoveAll();
    delete fCallPrototype;
}

PWScriptPrototype *PWScriptScope::CallPrototype()
{
    // One prototype is shared by the whole chain: it is made on first use in the outermost scope,
    // and that scope's destructor deletes it.
    PWScriptScope *root = this;
    while (root->fParent)
        root = root->fParent;
    if (!root->fCallPrototype)
        root->fCallPrototype = new PWScriptPrototype;
    return root->fCallPrototype;
}

void PWScriptScope::Clear()
{
    // Statements go first, as in the destructor; the list that does not own the declarations is
    // emptied before the table that deletes them.
    fStatements.RemoveAll();
    fDeclared.RemoveAll();
    fDeclarations.RemoveAll();
}

void PWScriptScope::SetJumpTargets(int32_t *breakTarget, int32_t *continueTarget)
{
    // A null argument keeps the target inherited or set before.
    if (breakTarget)
        fBreakTarget = breakTarget;
    if (continueTarget)
        fContinueTarget = continueTarget;
}

void PWScriptScope::AddStatement(PWScriptStatement *statement)
{
    // A statement left out would compile another program: the compile ends
    // as one that ran out of memory. The statement is not freed here, as a
    // label is already known by name to its function.
    if (statement && !fStatements.Add(statement))
        throw std::bad_alloc();
}

bool PWScriptScope::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    // Pass one works on a snapshot of the table's values. It records the current loop depth on
    // each declaration. It frees the register of any declaration never referenced, as long as that
    // register is a real slot and not a by-reference one, and reports any message Release returns.
    // Outside inline code, it also reports 45 for ".return" and 48 with the name for any other
    // unreferenced declaration.
    PWPtrArray declarations;
    if (fDeclarations.Count() > 0)
        fDeclarations.GetValues(&declarations);
    for (int32_t i = 1; i <= declarations.Count(); ++i) {
        PWScriptDeclaration *d = static_cast<PWScriptDeclaration *>(declarations.Get(i));
        d->loopDepth = gen->LoopDepth();
        if (d->referenceCount != 0)
            continue;
        if (d->slot < kPWScriptSlotCount && !d->byReference) {
            const int32_t released = gen->Release(d->slot);
            if (released)
                PWScriptMessageAt(messages, released, tokens, d->tokenIndex);
            d->slot = kPWScriptNoSlot;
        }
        if (!HasInlineCode()) {
            if (d->name.Equals(".return"))
                PWScriptMessageAt(messages, 45, tokens, d->tokenIndex);
            else
                PWScriptMessageAt(messages, 48, tokens, d->tokenIndex, d->name.Text());
        }
    }
    // Statements are generated in the order they were added; the first failure ends the scope.
    for (int32_t i = 1; i <= fStatements.Count(); ++i) {
        PWScriptStatement *statement = static_cast<PWScriptStatement *>(fStatements.Get(i));
        if (!statement->Generate(tokens, messages, gen, this))
            return false;
    }
    for (int32_t i = 1; i <= declarations.Count(); ++i) {
        const PWScriptDeclaration *d = static_cast<const PWScriptDeclaration *>(declarations.Get(i));
        // Outside inline code, a declaration whose generated uses differ from the references
        // Lookup counted gets message 2, and generation fails.
        if (d->generatedUses != d->referenceCount && !HasInlineCode()) {
            PWScriptMessageAt(messages, 2, tokens, d->tokenIndex);
            return false;
        }
    }
    return true;
}

// Jumps are patched statement by statement in their order, stopping at the first failure.
bool PWScriptScope::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    for (int32_t i = 1; i <= fStatements.Count(); ++i) {
        PWScriptStatement *statement = static_cast<PWScriptStatement *>(fStatements.Get(i));
        if (!statement->Resolve(tokens, messages, gen, this))
            return false;
    }
    return true;
}

void PWScriptScope::InitialiseGlobal(const PWString &, const PWScriptTokenList &, int32_t, PWScriptMessageList *,
                                     PWScriptStatement *)
{
}

PWScriptStatement *PWScriptScope::FindLabel(const PWString &name)
{
    // Labels, the return target and the inline flag forward up to the root scope. In this base
    // class the root knows no label, refuses AddLabel with 2, has no return target, and ignores
    // SetInlineCode.
    return fParent ? fParent->FindLabel(name) : nullptr;
}

int32_t PWScriptScope::AddLabel(const PWString &name, PWScriptStatement *label)
{
    return fParent ? fParent->AddLabel(name, label) : 2;
}

int32_t *PWScriptScope::ReturnTarget() { return fParent ? fParent->ReturnTarget() : nullptr; }

bool PWScriptScope::HasInlineCode() { return fParent ? fParent->HasInlineCode() : false; }

void PWScriptScope::SetInlineCode()
{
    if (fParent)
        fParent->SetInlineCode();
}

PWScriptDeclaration *PWScriptScope::FindLocal(const PWString &name) const
{
    // A scope declares few names, most none: comparing them in turn costs
    // less than hashing the name.
    const int32_t count = fDeclared.Count();
    // With 8 names or fewer, the length and first byte are compared before memcmp checks the rest.
    // For example, "ab" and "ac" pass the first test and fail the memcmp of "b" against "c". Two
    // empty names match without memcmp.
    if (count <= kDeclaredScan) {
        void *const *items = fDeclared.Items();
        const int length = name.Length();
        const char *text = name.Text();
        for (int32_t i = 0; i < count; ++i) {
            PWScriptDeclaration *d = static_cast<PWScriptDeclaration *>(items[i]);
            const char *theirs = d->name.Text();
            if (d->name.Length() != length || (length > 0 && theirs[0] != text[0]))
                continue;
            if (length <= 1 || memcmp(theirs + 1, text + 1, (size_t)length - 1) == 0)
                return d;
        }
        return nullptr;
    }
    // With more than 8 names, the hash table answers; value stays null when no entry is found.
    void *value = nullptr;
    fDeclarations.Get(0, &name, &value);
    return static_cast<PWScriptDeclaration *>(value);
}

int32_t PWScriptScope::Declare(const PWString &name, int character, int32_t slot, int32_t token, bool byReference,
                               bool global, PWScriptDeclaration **declaration)
{
    if (declaration)
        *declaration = nullptr;
    // A global always takes slot 252, whatever slot was passed.
    if (global)
        slot = kPWScriptGlobalSlot;
    if (PWScriptDeclaration *old = FindLocal(name)) {
        if (declaration)
            *declaration = old;
        // Redeclaring a global as a global is allowed when the type is the same (0) or reported as
        // 33 when it differs; every other redeclaration gives 60. In each case the earlier
        // declaration is handed back.
        if (old->slot == kPWScriptGlobalSlot && slot == kPWScriptGlobalSlot)
            return old->type == character ? 0 : 33;
        return 60;
    }
    PWScriptDeclaration *made = new PWScriptDeclaration(name, character, slot, token);
    made->byReference = byReference;
    // A declaration made with a slot, which includes every global, counts as already carrying a
    // value.
    made->assigned = slot != kPWScriptNoSlot;
    // The declaration's own name string is the key, so the entry needs no copy.
    const int32_t before = fDeclarations.Count();
    fDeclarations.Put(0, &made->name, made, kPWHashOwnsValue);
    // The table's count not growing means Put failed and the declaration was deleted, so 2 is
    // returned with no declaration handed out.
    if (fDeclarations.Count() == before)
        return 2;  // no memory: the table deleted the declaration
    if (!fDeclared.Add(made)) {
        // If the list cannot take the declaration, its table entry is removed as well, so the two
        // stay in step.
        fDeclarations.Remove(0, &made->name);
        return 2;
    }
    if (declaration)
        *declaration = made;
    PWScriptDeclaration *outer = nullptr;
    // The search starts at the parent, so the entry just added is not found; 59 still leaves the
    // new declaration made and handed back.
    if (fParent && fParent->FindVisible(name, &outer))
        return 59;
    return 0;
}

int32_t PWScriptScope::Lookup(const PWString &name, PWScriptDeclaration **declaration)
{
    // Only the scope that declares the name counts the reference. These counts are what Generate
    // compares with generatedUses.
    if (PWScriptDeclaration *found = FindLocal(name)) {
        ++found->referenceCount;
        *declaration = found;
        return 0;
    }
    if (fParent)
        return fParent->Lookup(name, declaration);
    *declaration = nullptr;
    // No scope up the chain knows the name: the result is null and 27.
    return 27;
}

bool PWScriptScope::FindVisible(const PWString &name, PWScriptDeclaration **declaration) const
{
    // Walks outward from this scope without counting references; the nearest declaration hides any
    // outer one.
    for (const PWScriptScope *scope = this; scope; scope = scope->fParent) {
        if (PWScriptDeclaration *found = scope->FindLocal(name)) {
            *declaration = found;
            return true;
        }
    }
    return false;
}

int32_t PWScriptScope::FindFunction(const PWString &name, const PWScriptPrototype &call,
                                    const PWScriptPrototype **match)
{
    // Function lookup is forwarded to the root; in this base class the root finds nothing, sets no
    // match and returns 35.
    if (fParent)
        return fParent->FindFunction(name, call, match);
    *match = nullptr;
    return 35;
}

bool PWScriptScope::Query(uint32_t key, int32_t *answer)
{
    // Configuration queries go up the chain; false when no scope answers.
    return fParent ? fParent->Query(key, answer) : false;
}
