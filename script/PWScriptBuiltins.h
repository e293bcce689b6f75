// The language's built-ins: prototypes and their text forms (type
// signatures and mangled names), overload tables that resolve a call to one
// prototype, the registry that turns built-in names into opcodes, and the
// per-opcode signature table (flag word and argument count).
#pragma once

#include <stdint.h>

#include <atomic>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWHashTable.h"
#include "framework/core/PWNodePool.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/files/PWMemoryVolume.h"
#include "script/PWScriptOpcodes.h"

// "float", "int", "string", "void"; null for any other character.
const char *PWScriptTypeName(int character);

// Bits of PWScriptPrototype::Compare.
constexpr int32_t kPWProtoSameReturn = 1;
constexpr int32_t kPWProtoSameParameters = 2;
constexpr int32_t kPWProtoConvertible = 4;

class PWScriptPrototype : public PWObject {
public:
    PWScriptPrototype() : fReturnType('v'), fCount(0) {}

    // name@r(params), name@r, r(params) or r; 0 or kPWErrFormatNotRecognized.
    PWErrorCode Parse(const char *text, int length = -1, PWString *name = nullptr);
    // The mangled name; without a name the "name@" part is left out.
    void Mangle(const char *name, PWString *out) const;
    // "int g( float&, int )"; the flag leaves the return type out.
    void Print(const char *name, PWString *out, bool withoutReturnType) const;
    static int32_t Compare(const PWScriptPrototype &a, const PWScriptPrototype &b);
    // 1-based; false beyond the last parameter.
    bool GetParameter(int32_t index, int *type, bool *byReference) const;
    void SetReturnType(int character);
    void AddParameter(int character, bool byReference);
    void SetVoidParameters();
    // The return type and count by-value parameters of the given types at
    // once (none: an explicit empty list).
    void SetParameterTypes(int returnType, const char *types, int32_t count);
    void CopyFrom(const PWScriptPrototype &other);

    int ReturnType() const { return fReturnType; }
    int32_t ParameterCount() const { return fCount; }
    const PWString &ParameterText() const { return fParameters; }

private:
    PWString fParameters;  // type characters, each after '&' when by reference; "v" for an explicit empty list
    int fReturnType;
    int32_t fCount;
};

// A mangled name ending in ')' names a function, any other a global variable.
bool PWScriptIsFunctionName(const char *mangled, int length = -1);

// Name -> overloads, in the order the name's folder lists them. Results are
// compile message codes (0 on success).
class PWScriptOverloadTable {
public:
    PWScriptOverloadTable();
    PWScriptOverloadTable(const PWScriptOverloadTable &) = delete;
    PWScriptOverloadTable &operator=(const PWScriptOverloadTable &) = delete;
    virtual ~PWScriptOverloadTable();
    virtual void Clear();

    int32_t Add(const PWString &name, const PWScriptPrototype &prototype)
    {
        return Add(name.Text(), name.Length(), prototype);
    }
    int32_t Add(const char *name, int length, const PWScriptPrototype &prototype);
    int32_t Remove(const PWString &name, const PWScriptPrototype &prototype)
    {
        return Remove(name.Text(), name.Length(), prototype);
    }
    int32_t Remove(const char *name, int length, const PWScriptPrototype &prototype);
    int32_t Find(const PWString &name, const PWScriptPrototype &call, const PWScriptPrototype **match) const
    {
        return Find(name.Text(), name.Length(), call, match);
    }
    int32_t Find(const char *name, int length, const PWScriptPrototype &call, const PWScriptPrototype **match) const;
    int32_t AddText(const char *mangled, int length = -1);
    int32_t RemoveText(const char *mangled, int length = -1);
    // The name's overloads in search order into the array (not owned);
    // false when the name is unknown.
    bool ListOverloads(const PWString &name, PWPtrArray *prototypes) const;

private:
    // The name's folder id, 0 when there is none.
    int32_t FolderOf(const char *name, int length) const;
    const PWScriptPrototype *PrototypeOf(int32_t item) const;
    // Every prototype back to the pool, the map emptied.
    void RemovePrototypes();

    // One folder per name under the root, one unnamed item per overload.
    mutable PWMemoryVolume fVolume;
    PWHashTable fPrototypes;  // item id -> PWScriptPrototype, made in fPrototypePool and owned by the table
    PWNodePool fPrototypePool;
};

struct PWScriptBuiltinEntry {
    int32_t opcode;
    const char *name;
    const char *prototypes;
};

class PWScriptBuiltins : public PWObject {
public:
    PWScriptBuiltins();
    ~PWScriptBuiltins() override;

    // Null for an unnamed opcode or one outside 1..255.
    const char *NameOf(int32_t opcode) const;
    // 0 when the name is no built-in; "-" gives the unary 131.
    int32_t OpcodeOf(const char *name, int length = -1) const;
    // A message code: 2 for an unnamed or out-of-range opcode, else the
    // overload search, with 36 reported as 38.
    int32_t Match(int32_t opcode, const PWScriptPrototype &call, const PWScriptPrototype **match) const;
    const PWScriptBuiltinEntry &Entry(int32_t opcode) const { return fEntries[opcode & 0xFF]; }
    const PWScriptOverloadTable &Overloads() const { return fOverloads; }

    // The singleton (made by PWScriptInit; null before).
    static PWScriptBuiltins *Instance();
    static const char *LookupName(int32_t opcode);
    static int32_t LookupOpcode(const char *name, int length = -1);
    static int32_t LookupMatch(int32_t opcode, const PWScriptPrototype &call, const PWScriptPrototype **match);

private:
    // Calls of up to two parameters, each 'f', 'i', 's' or 'v', and the
    // explicit empty list: 1 + 4 + 16 forms.
    static constexpr int kRememberedForms = 21;
    static int FormOf(const PWScriptPrototype &call);

    PWScriptBuiltinEntry fEntries[256];
    PWScriptOverloadTable fOverloads;
    PWHashTable fOpcodes;  // name -> opcode
    // The table never changes once built, so each opcode's answer for a
    // common call form is kept: the matched prototype, or the message code
    // shifted left with bit 0 set; 0 until first asked. Atomic because
    // compilers on several threads share the registry.
    mutable std::atomic<uintptr_t> fRemembered[256][kRememberedForms];
};

class PWScriptSignatureTable : public PWObject {
public:
    PWScriptSignatureTable();

    uint32_t Flags(int32_t opcode) const;
    int32_t ArgumentCount(int32_t opcode) const;
    // Flags or-ed with the signature bits of the NUL-separated list; the
    // count from its last item (0 for an empty or missing list).
    void AddPrototypes(int32_t opcode, const char *prototypes, uint32_t flags);

    // Made once, deleted at shutdown.
    static PWScriptSignatureTable *Create();
    static PWScriptSignatureTable *Instance();

private:
    uint32_t fFlags[256];
    uint8_t fCounts[256];
};

// Makes the signature table once; PWScriptInit calls it.
void PWScriptEnsureTables();
// Makes the signature table and the registry; both go on the shutdown list
// and are made again by the next call after shutdown.
void PWScriptInit();
