/*
 * Holds a module's compiled functions and globals by mangled name and links them into one program.
 * Link first walks depth first from main through the relocations, marking the functions it reaches
 * and numbering globals in the order they are first referenced. It then builds two stubs and
 * registers them as symbols: one runs every reached global's initialising code, the other calls
 * that stub and then main before exiting. Finally it lays out the entry stub at offset 0, appends
 * each function the first time it is referenced, and patches every relocation word with a call
 * offset or a global number before removing the stubs again.
 */
#include "script/PWScriptLinker.h"

#include <stdint.h>

#include <new>

#include "script/PWScriptEncoder.h"
#include "script/PWScriptMessages.h"

// Mangled names are the function name, an @, and its prototype; Link registers the stubs under
// these names and removes them by them.
const char kPWScriptEntryName[] = "__entryPt@v(v)";
const char kPWScriptInitGlobalsName[] = "__initGlobals@v(v)";
const char kPWScriptMainName[] = "main@v(v)";

namespace {

// Message codes returned by AddSymbol and added by Link; 0 means success.
constexpr int32_t kMessageInternal = 2;
constexpr int32_t kMessageDuplicate = 28;
constexpr int32_t kMessageNoFunction = 29;
constexpr int32_t kMessageNoGlobal = 30;

// Positions are 1-based, as in the relocation lists.
const PWScriptRelocation *RelocationAt(const PWScriptCode *code, int32_t position)
{
    return static_cast<const PWScriptRelocation *>(code->relocations.Get(position));
}

// A code being walked: which relocation comes next.
struct WalkFrame {
    PWScriptCode *code;
    int32_t start;  // byte offset in the output (placement only)
    int32_t next;   // 1-based relocation position
};

// Appends a block to the linked code; false when memory runs out.
bool Place(PWString *output, const PWString &code)
{
    // Success is judged by the length having grown by the whole block.
    const int32_t before = output->Length();
    output->Append(code);
    return output->Length() == before + code.Length();
}

// An explicit stack, so that deep call chains cannot exhaust the C stack.
class WalkStack {
public:
    ~WalkStack() { delete[] fFrames; }
    bool Push(PWScriptCode *code, int32_t start)
    {
        if (fCount == fCapacity) {
            // Capacity starts at 16 and doubles; if the allocation fails, the stack is left as it
            // was and Push answers false.
            const int32_t capacity = fCapacity ? fCapacity * 2 : 16;
            WalkFrame *frames = new (std::nothrow) WalkFrame[capacity];
            if (!frames)
                return false;
            for (int32_t i = 0; i < fCount; ++i)
                frames[i] = fFrames[i];
            delete[] fFrames;
            fFrames = frames;
            fCapacity = capacity;
        }
        // Every frame begins at relocation 1.
        fFrames[fCount++] = WalkFrame{code, start, 1};
        return true;
    }
    // Null when empty, which is what ends Link's walk loops.
    WalkFrame *Top() { return fCount ? &fFrames[fCount - 1] : nullptr; }
    void Pop() { --fCount; }

private:
    WalkFrame *fFrames = nullptr;
    int32_t fCount = 0;
    int32_t fCapacity = 0;
};

// The entry stub's exit needs one scratch slot.
class FirstSlot : public PWScriptSlotSource {
public:
    // Always hands out slot 0 and answers 0, and Release does nothing, so the exit sequence reuses
    // that one slot.
    int32_t Allocate(int32_t *slot) override
    {
        *slot = 0;
        return 0;
    }
    int32_t Release(int32_t) override { return 0; }
};

// Integers are stored as hash table values by casting through intptr_t; FromValue undoes AsValue
// exactly.
void *AsValue(int32_t n) { return (void *)(intptr_t)n; }
int32_t FromValue(void *value) { return (int32_t)(intptr_t)value; }

}  // namespace

PWScriptModule::PWScriptModule() : fSymbols(true) {}

PWScriptModule::~PWScriptModule() = default;

int32_t PWScriptModule::AddSymbol(PWScriptCode *code, bool owned)
{
    if (!code)
        return kMessageInternal;
    // Shares the code's text: the name is still needed should the table
    // fail to keep (and so delete) an owned code.
    const PWString name(code->mangledName);
    // A name that is already present is refused with message 28 before anything is registered.
    int32_t result = FindSymbol(name) ? kMessageDuplicate : 0;
    if (!result)
        result = fOverloads.AddText(name.Text(), name.Length());
    if (result) {
        if (owned)
            delete code;
        return result;
    }
    // Success is read from the count growing; on failure the overload entry added above is taken
    // back so that the two tables stay in step.
    const int32_t before = fSymbols.Count();
    fSymbols.Put(0, &code->mangledName, code, owned ? kPWHashOwnsValue : 0);
    if (fSymbols.Count() == before) {
        fOverloads.RemoveText(name.Text(), name.Length());
        return kMessageInternal;
    }
    return 0;
}

PWScriptCode *PWScriptModule::FindSymbol(const char *mangled, int length) const
{
    void *value = nullptr;
    if (!mangled || !fSymbols.GetByName(mangled, length, nullptr, &value))
        return nullptr;
    return static_cast<PWScriptCode *>(value);
}

void PWScriptModule::RemoveSymbol(const char *mangled, int length)
{
    // Unknown names are ignored, so removing an absent symbol does nothing.
    if (!FindSymbol(mangled, length))
        return;
    fOverloads.RemoveText(mangled, length);
    fSymbols.RemoveByName(mangled, length);
}

void PWScriptModule::Clear()
{
    fOverloads.Clear();
    fSymbols.RemoveAll();
}

void PWScriptModule::GetSymbols(PWPtrArray *codes) const { fSymbols.GetValues(codes); }

int32_t PWScriptLinker::Link(PWString *output, PWScriptMessageList *messages)
{
    // The result is the number of errors this call adds, so messages that were already present do
    // not count.
    output->Clear();
    const int32_t errorsBefore = messages->ErrorCount();
    PWHashTable reached(true);   // function name -> 1
    PWHashTable numbers(true);   // global name -> its number
    PWPtrArray globals;          // reached globals' codes, by number
    WalkStack walk;

    // Reach: everything main refers to, depth first; globals are numbered in
    // the order they are first reached.
    PWScriptCode *main = FindSymbol(kPWScriptMainName);
    // What is not marked for want of memory would be left out of the program.
    const auto mark = [&](PWHashTable *table, PWScriptCode *code, int32_t value) {
        // Success is read from the table growing; callers mark only names not yet present, so the
        // count stays the same only when the Put failed.
        const int32_t before = table->Count();
        table->Put(0, &code->mangledName, AsValue(value), 0);
        return table->Count() != before;
    };
    bool complete = true;
    if (main)
        complete = mark(&reached, main, 1) && walk.Push(main, 0);
    // Stops once an allocation fails, and otherwise when the stack empties.
    while (WalkFrame *top = complete ? walk.Top() : nullptr) {
        if (top->next > top->code->relocations.Count()) {
            walk.Pop();
            continue;
        }
        const PWScriptRelocation *r = RelocationAt(top->code, top->next++);
        PWScriptCode *target = FindSymbol(r->name);
        // Unknown names are skipped here; the layout pass reports them.
        if (!target)
            continue;
        if (PWScriptIsFunctionName(r->name.Text(), r->name.Length())) {
            if (!reached.Get(0, &target->mangledName, nullptr))
                complete = mark(&reached, target, 1) && walk.Push(target, 0);
        } else if (!numbers.Get(0, &target->mangledName, nullptr)) {
            // A global's number is its 1-based position in globals, so the first reached becomes
            // 1. Globals are not pushed, so relocations inside a global's own code are not
            // followed in this pass.
            complete = globals.Add(target) && mark(&numbers, target, globals.Count());
        }
    }
    if (!complete) {
        messages->AddAllocationFailure();
        return messages->ErrorCount() - errorsBefore;
    }

    PWScriptPrototype entryPrototype;
    entryPrototype.Parse("v(v)");
    FirstSlot slot;
    PWScriptCode *entry = new (std::nothrow) PWScriptCode();
    PWScriptCode *initGlobals = nullptr;
    if (!entry) {
        messages->Add(kMessageInternal, -1, 0, kPWScriptEntryName);
        return messages->ErrorCount() - errorsBefore;
    }
    entry->StartFunction("__entryPt", entryPrototype);
    if (globals.Count()) {
        initGlobals = new (std::nothrow) PWScriptCode();
        if (initGlobals) {
            initGlobals->StartFunction("__initGlobals", entryPrototype);
            for (int32_t i = 1; i <= globals.Count(); ++i) {
                const PWScriptCode *global = static_cast<const PWScriptCode *>(globals.Get(i));
                // Each block's relocations move by where the block lands: a relocation at 4 in a
                // block appended at 12 becomes 16.
                const int32_t shift = initGlobals->Length();
                initGlobals->AppendBytes(global->code.Text(), global->code.Length());
                for (int32_t k = 1; k <= global->relocations.Count(); ++k) {
                    const PWScriptRelocation *r = RelocationAt(global, k);
                    initGlobals->AddRelocation(r->name, r->offset + shift);
                }
            }
            PWScriptEmitReturn(initGlobals);
            // AddSymbol deletes an owned code that it refuses, so the pointer is dropped rather
            // than used again.
            const int32_t result = AddSymbol(initGlobals, true);
            if (result) {
                initGlobals = nullptr;
                messages->Add(result, -1, 0, kPWScriptInitGlobalsName);
            }
        } else {
            messages->Add(kMessageInternal, -1, 0, kPWScriptInitGlobalsName);
        }
        // The call is emitted even when the stub could not be built; the error already added keeps
        // the layout pass from running.
        PWScriptEmitCall(entry, "__initGlobals", entryPrototype, 0);
    }
    PWScriptEmitCall(entry, "main", entryPrototype, 0);
    // The exit takes its scratch cell from FirstSlot, which is always slot 0.
    PWScriptEmitExit(entry, 0, &slot);
    // A stub short of a word or a relocation would run something else.
    if (entry->incomplete || (initGlobals && initGlobals->incomplete))
        messages->AddAllocationFailure();
    const int32_t entryResult = AddSymbol(entry, true);
    if (entryResult) {
        entry = nullptr;
        messages->Add(entryResult, -1, 0, kPWScriptEntryName);
    }

    // Layout: the entry stub at 0, each function placed when first referred to.
    PWHashTable placed(true);  // function name -> start + 1
    // Layout runs only when no error has been added so far; otherwise only the cleanup below
    // follows.
    if (entry && messages->ErrorCount() == errorsBefore) {
        // Starts are stored as start + 1 and read back with the 1 subtracted.
        placed.Put(0, &entry->mangledName, AsValue(1), 0);
        if (!Place(output, entry->code) || !walk.Push(entry, 0))
            messages->AddAllocationFailure();
    }
    while (WalkFrame *top = walk.Top()) {
        if (top->next > top->code->relocations.Count()) {
            walk.Pop();
            continue;
        }
        // next is not advanced yet: when the callee must be placed first, this relocation is
        // revisited after the callee's frame is popped.
        const PWScriptRelocation *r = RelocationAt(top->code, top->next);
        const int32_t at = top->start + r->offset;
        int32_t value = 0;
        if (PWScriptIsFunctionName(r->name.Text(), r->name.Length())) {
            PWScriptCode *callee = FindSymbol(r->name);
            void *start = nullptr;
            if (!callee) {
                messages->Add(kMessageNoFunction, -1, 0, r->name.Text());
            } else if (!placed.Get(0, &callee->mangledName, &start)) {
                // Place the callee first; this relocation is patched on return.
                const int32_t calleeStart = output->Length();
                // The callee is marked placed before its relocations are walked, so recursive and
                // mutual calls find it and never place it twice.
                placed.Put(0, &callee->mangledName, AsValue(calleeStart + 1), 0);
                if (!Place(output, callee->code) || !walk.Push(callee, calleeStart))
                    messages->AddAllocationFailure();
                else
                    continue;
            } else {
                // Offsets count from the relocated word's own position: a callee at 200 called
                // from a word at 36 gets 164.
                value = FromValue(start) - 1 - at;
            }
        } else {
            void *number = nullptr;
            PWScriptCode *global = FindSymbol(r->name);
            if (global && numbers.Get(0, &global->mangledName, &number))
                value = FromValue(number);
            else
                messages->Add(kMessageNoGlobal, -1, 0, r->name.Text());
        }
        ++top->next;
        // The write is skipped when the word lies outside the output; after an error, 0 is
        // written, and the output is cleared below in any case.
        if (at >= 0 && at <= output->Length() - 4)
            if (char *text = output->GetWritableText())
                PWScriptWriteWord(text + at, (uint32_t)value);
    }

    // Any error added during this call leaves no partial program behind.
    if (messages->ErrorCount() != errorsBefore)
        output->Clear();
    // The stubs exist only for this link; removing them lets a later Link add them again without
    // message 28.
    if (entry)
        RemoveSymbol(kPWScriptEntryName);
    if (initGlobals)
        RemoveSymbol(kPWScriptInitGlobalsName);
    return messages->ErrorCount() - errorsBefore;
}
