/*
 * Builds the script language's built-in tables from the PW_SCRIPT_OPCODES list and answers queries
 * on them. PWScriptPrototype holds a return type and a parameter text, parses and prints the
 * mangled form name@r(params), and compares two prototypes into bits that PWScriptOverloadTable
 * uses to add, remove and resolve overloads, kept as one folder per name in a memory volume.
 * PWScriptBuiltins fills an opcode-indexed entry array, a name-to-opcode map and an overload table
 * once in its constructor, then resolves calls through that table and remembers each answer per
 * opcode and call form. PWScriptSignatureTable records, per opcode, a flag word carrying bits for
 * fixed signature texts and an argument count. PWScriptInit makes the signature table before the
 * registry, and the static Lookup functions call it on first use.
 */
#include "script/PWScriptBuiltins.h"

#include <string.h>

#include <new>
#include <vector>

#include "framework/core/PWTextHelpers.h"

// Each opcode row becomes {code, name, prototypes}. The all-zero row ends the table, and both
// constructor loops stop at an opcode of 0, so no listed opcode may be 0.
#define PW_SCRIPT_OPCODE_ROW(code, id, name, protos, flags, args) {code, name, protos},
const PWScriptBuiltinRow kPWScriptBuiltinTable[] = {
    PW_SCRIPT_OPCODES(PW_SCRIPT_OPCODE_ROW){0, nullptr, nullptr},
};
#undef PW_SCRIPT_OPCODE_ROW

namespace {

// Each macro expands to +1 or +0 per row, so 0 followed by the expansion sums the named rows or
// the unnamed ones. A row added to PW_SCRIPT_OPCODES fails the build until kPWScriptNamedBuiltins
// or kPWScriptControlOpcodes is changed along with it.
#define PW_SCRIPT_OPCODE_NAMED(code, id, name, protos, flags, args) +((name) != nullptr ? 1 : 0)
#define PW_SCRIPT_OPCODE_UNNAMED(code, id, name, protos, flags, args) +((name) == nullptr ? 1 : 0)
static_assert(0 PW_SCRIPT_OPCODES(PW_SCRIPT_OPCODE_NAMED) == kPWScriptNamedBuiltins, "named built-ins");
static_assert(0 PW_SCRIPT_OPCODES(PW_SCRIPT_OPCODE_UNNAMED) == kPWScriptControlOpcodes, "control opcodes");
#undef PW_SCRIPT_OPCODE_NAMED
#undef PW_SCRIPT_OPCODE_UNNAMED

bool IsTypeCharacter(int c) { return c == 'f' || c == 'i' || c == 's' || c == 'v'; }

// Every parameter text of up to three by-value 'f', 'i' or 's' parameters,
// NUL-terminated for the life of the program: prototypes point at these
// instead of copying (most calls take one to three such parameters).
struct ParameterTexts {
    // Rows are grouped by length, read in base 3 with f=0, i=1, s=2: rows 0-2 hold one character,
    // rows 3-11 two, rows 12-38 three. The unused bytes stay zero from texts(), so each row ends
    // in NUL.
    char texts[3 + 9 + 27][4];
    constexpr ParameterTexts() : texts()
    {
        const char types[3] = {'f', 'i', 's'};
        int at = 0;
        // The last position takes the lowest digit. For length 2 and n = 5, k = 1 gets types[5 %
        // 3] = 's' and k = 0 gets types[1] = 'i', so row 3 + 5 = 8 holds "is".
        for (int length = 1, count = 3; length <= 3; ++length, count *= 3)
            for (int n = 0; n < count; ++n, ++at)
                for (int k = length - 1, rest = n; k >= 0; --k, rest /= 3)
                    texts[at][k] = types[rest % 3];
    }
};
// Being constexpr makes this constant-initialized, so its texts exist before any dynamic
// initializer runs and outlive every prototype that borrows them.
constexpr ParameterTexts kParameterTexts;

// The parameter text, borrowed from the table above where it is there.
void SetParameterText(PWString *parameters, const char *text, int length)
{
    // Only lengths 1 to 3 made wholly of 'f', 'i' and 's' are in the table. Anything else, such as
    // text with '&' or 'v', an empty text or a longer one, falls through to a copy. The base rows
    // 0, 3 and 12 count the shorter texts.
    if (length >= 1 && length <= 3) {
        int at = length == 1 ? 0 : length == 2 ? 3 : 12;
        int n = 0;
        for (int k = 0; k < length; ++k) {
            const char c = text[k];
            const int digit = c == 'f' ? 0 : c == 'i' ? 1 : c == 's' ? 2 : -1;
            if (digit < 0) {
                at = -1;
                break;
            }
            n = n * 3 + digit;
        }
        if (at >= 0) {
            parameters->Borrow(kParameterTexts.texts[at + n], length);
            return;
        }
    }
    parameters->Set(text, length);
}

// The eighteen signature texts, bit i for entry i.
const char *const kSignatures[] = {"i()",   "f()",   "s()",   "i(i)",  "i(f)",  "i(s)",
                                   "f(i)",  "f(f)",  "f(s)",  "s(i)",  "s(f)",  "s(s)",
                                   "i(ii)", "i(ff)", "f(ii)", "f(ff)", "i(ss)", "s(ss)"};

PWScriptBuiltins *gBuiltins = nullptr;
PWScriptSignatureTable *gSignatures = nullptr;
PWObject *gTablesMarker = nullptr;

}  // namespace

const char *PWScriptTypeName(int character)
{
    switch (character) {
    case 'f':
        return "float";
    case 'i':
        return "int";
    case 's':
        return "string";
    case 'v':
        return "void";
    default:
        return nullptr;
    }
}

// ---- prototypes ----

PWErrorCode PWScriptPrototype::Parse(const char *text, int length, PWString *name)
{
    if (!text)
        return kPWErrFormatNotRecognized;
    length = PWTextLength(text, length);
    // Only the first '@' splits the name from the type part. With no '@' the whole text is the
    // type part and the name comes back empty.
    const char *at = static_cast<const char *>(memchr(text, '@', (size_t)length));
    int i = at ? (int)(at - text) + 1 : 0;
    if (i >= length || !IsTypeCharacter((unsigned char)text[i]))
        return kPWErrFormatNotRecognized;
    const int returnType = (unsigned char)text[i++];
    // The parameter text is the bytes between the brackets as they stand;
    // it is checked first and then taken at once.
    int first = i, end = i;
    int32_t count = 0;
    // Without brackets, first = end, so the parameter text stays empty. "f()" also ends with an
    // empty text; only "f(v)" keeps "v" as the explicit empty list.
    if (i < length) {
        if (text[i++] != '(')
            return kPWErrFormatNotRecognized;
        first = i;
        // Types follow each other with no separator, each optionally after '&': "i(&fi)" gives the
        // text "&fi" and a count of 2.
        for (;;) {
            if (i >= length)
                return kPWErrFormatNotRecognized;  // no ")"
            if (text[i] == ')')
                break;
            const bool byReference = text[i] == '&';
            if (byReference)
                ++i;
            if (i >= length || !IsTypeCharacter((unsigned char)text[i]))
                return kPWErrFormatNotRecognized;
            // "v" stands only alone, for an explicit empty list.
            if (text[i] == 'v' && (byReference || i != first || i + 1 >= length || text[i + 1] != ')'))
                return kPWErrFormatNotRecognized;
            if (text[i++] != 'v')
                ++count;
        }
        end = i++;
        if (i != length)
            return kPWErrFormatNotRecognized;
    }
    // Fields change only once the whole text has been checked, so a failed Parse leaves the
    // prototype as it was.
    fReturnType = returnType;
    SetParameterText(&fParameters, text + first, end - first);
    fCount = count;
    if (name)
        name->Set(text, at ? (int)(at - text) : 0);
    return 0;
}

void PWScriptPrototype::Mangle(const char *name, PWString *out) const
{
    if (name && out->Capacity() > 0 && name >= out->Text() && name < out->Text() + out->Capacity()) {
        const PWString own(name);  // the name lies in the output's block: kept while that is rewritten
        Mangle(own.Text(), out);
        return;
    }
    // Measured first, then written at once.
    const int nameLength = name ? (int)strlen(name) : 0;
    const int parameters = fParameters.Length();
    // The buffer needs one character for the return type, the name plus '@' when named, and the
    // parameters plus two brackets when there are any. For name "sin" with text "f": 4 + 1 + 3 = 8
    // characters for "sin@f(f)".
    char *at = out->GetBuffer((name ? nameLength + 1 : 0) + 1 + (parameters ? parameters + 2 : 0));
    if (!at)
        return;
    if (name) {
        memcpy(at, name, (size_t)nameLength);
        at += nameLength;
        *at++ = '@';
    }
    *at++ = (char)fReturnType;
    // An empty parameter text writes no brackets, so a prototype parsed from "f()" mangles as "f",
    // while the text "v" gives "f(v)".
    if (parameters) {
        *at++ = '(';
        memcpy(at, fParameters.Text(), (size_t)parameters);
        at[parameters] = ')';
    }
}

void PWScriptPrototype::Print(const char *name, PWString *out, bool withoutReturnType) const
{
    out->Clear();
    if (!withoutReturnType) {
        const char *typeName = PWScriptTypeName(fReturnType);
        out->Append(typeName ? typeName : "");
        out->AppendChar(' ');
    }
    if (name)
        out->Append(name);
    if (fParameters.IsEmpty())
        return;
    out->Append("( ");
    if (fCount == 0) {
        out->Append("void");
    } else {
        // Types come from GetParameter rather than the raw text, so the '&' markers print after
        // the type name: "&f" becomes "float&".
        for (int32_t k = 1; k <= fCount; ++k) {
            int type = 0;
            bool byReference = false;
            GetParameter(k, &type, &byReference);
            if (k > 1)
                out->Append(", ");
            const char *typeName = PWScriptTypeName(type);
            out->Append(typeName ? typeName : "");
            if (byReference)
                out->AppendChar('&');
        }
    }
    out->Append(" )");
}

int32_t PWScriptPrototype::Compare(const PWScriptPrototype &a, const PWScriptPrototype &b)
{
    int32_t bits = a.fReturnType == b.fReturnType ? kPWProtoSameReturn : 0;
    if (a.fCount != b.fCount)
        return bits;
    // With a count of 0 the loop never runs, so prototypes parsed from "f", "f()" and "f(v)" all
    // have the same parameters.
    bool same = true, convertible = true;
    for (int32_t k = 1; k <= a.fCount; ++k) {
        int ta = 0, tb = 0;
        bool ra = false, rb = false;
        a.GetParameter(k, &ta, &ra);
        b.GetParameter(k, &tb, &rb);
        if (ta != tb || ra != rb)
            same = false;
        // A pair converts when the types match or both are numeric. A by-reference difference
        // breaks sameness but not convertibility, while a string against a number breaks both.
        // Same parameters therefore always imply convertible.
        const bool numericPair = (ta == 'i' || ta == 'f') && (tb == 'i' || tb == 'f');
        if (ta != tb && !numericPair)
            convertible = false;
    }
    if (same)
        bits |= kPWProtoSameParameters;
    if (convertible)
        bits |= kPWProtoConvertible;
    return bits;
}

bool PWScriptPrototype::GetParameter(int32_t index, int *type, bool *byReference) const
{
    if (index < 1 || index > fCount)
        return false;
    // fCount bounds the walk to the type characters the text holds, each perhaps after '&'. For
    // "&fi" with index 2, the walk skips '&' and 'f' and lands on 'i'. Outputs stay untouched when
    // false is returned.
    const char *p = fParameters.Text();
    for (int32_t k = 1;; ++k) {
        const bool ref = *p == '&';
        if (ref)
            ++p;
        if (k == index) {
            *type = (unsigned char)*p;
            *byReference = ref;
            return true;
        }
        ++p;
    }
}

void PWScriptPrototype::SetReturnType(int character)
{
    // This also clears the parameters, so it starts a new prototype and must come before
    // AddParameter.
    fReturnType = character;
    fParameters.Clear();
    fCount = 0;
}

void PWScriptPrototype::AddParameter(int character, bool byReference)
{
    if (byReference)
        fParameters.AppendChar('&');
    fParameters.AppendChar((char)character);
    ++fCount;
}

void PWScriptPrototype::SetVoidParameters()
{
    // This borrows a literal, so the explicit empty list needs no allocation. The count stays 0,
    // so GetParameter never walks this "v".
    fParameters.Borrow("v", 1);
    fCount = 0;
}

void PWScriptPrototype::SetParameterTypes(int returnType, const char *types, int32_t count)
{
    fReturnType = returnType;
    // A zero or negative count gives the explicit empty list rather than no list; otherwise types
    // must supply count characters, all by value.
    if (count <= 0) {
        SetVoidParameters();
        return;
    }
    SetParameterText(&fParameters, types, count);
    fCount = count;
}

void PWScriptPrototype::CopyFrom(const PWScriptPrototype &other)
{
    fParameters.Assign(other.fParameters);
    fReturnType = other.fReturnType;
    fCount = other.fCount;
}

bool PWScriptIsFunctionName(const char *mangled, int length)
{
    length = PWTextLength(mangled, length);
    return length > 0 && mangled[length - 1] == ')';
}

// ---- overload tables ----

PWScriptOverloadTable::PWScriptOverloadTable()
    : fVolume(kPWMemoryDuplicateNames | kPWMemoryCaseSensitive),
      fPrototypes(true),
      fPrototypePool(sizeof(PWScriptPrototype))
{
}

PWScriptOverloadTable::~PWScriptOverloadTable() { RemovePrototypes(); }

void PWScriptOverloadTable::RemovePrototypes()
{
    PWHashCursor cursor;
    void *prototype = nullptr;
    // Prototypes were made by placement new in pool memory, so each is destroyed by hand before
    // the map is emptied and the pool recycled.
    for (bool more = fPrototypes.Iterate(&cursor, &prototype, true); more;
         more = fPrototypes.Iterate(&cursor, &prototype, false))
        static_cast<PWScriptPrototype *>(prototype)->~PWScriptPrototype();
    fPrototypes.RemoveAll();
    fPrototypePool.Recycle();
}

void PWScriptOverloadTable::Clear()
{
    fVolume.ClearFolder(kPWRootItem);
    RemovePrototypes();
}

int32_t PWScriptOverloadTable::FolderOf(const char *name, int length) const
{
    int32_t folder = 0;
    return fVolume.LookupChild(kPWRootItem, name, length, &folder) == 0 ? folder : 0;
}

const PWScriptPrototype *PWScriptOverloadTable::PrototypeOf(int32_t item) const
{
    return static_cast<const PWScriptPrototype *>(fPrototypes.GetValue((uint32_t)item));
}

bool PWScriptOverloadTable::ListOverloads(const PWString &name, PWPtrArray *prototypes) const
{
    const int32_t folder = FolderOf(name.Text(), name.Length());
    // Overloads are appended after whatever the array already holds. A known name whose overloads
    // were all removed still returns true.
    if (!folder)
        return false;
    fVolume.ForEachChild(folder, [&](int32_t item) {
        if (const PWScriptPrototype *prototype = PrototypeOf(item))
            prototypes->Add(const_cast<PWScriptPrototype *>(prototype));
        return true;
    });
    return true;
}

int32_t PWScriptOverloadTable::Add(const char *name, int length, const PWScriptPrototype &prototype)
{
    int32_t folder = 0;
    const PWErrorCode named = fVolume.FindOrCreate(kPWRootItem, name, length, &folder, kPWCreateFolder);
    // Result codes are 2 for a volume or memory failure, 32 when the same parameters exist with
    // another return type, and 0 when the overload was added or is already present.
    if (named != kPWNoErr && named != kPWErrAlreadyExists)
        return 2;
    if (named == kPWErrAlreadyExists) {
        // An identical overload adds nothing; the same parameters with
        // another return type conflict.
        int32_t result = -1;
        // Only an overload with the same parameters, '&' markers included, decides the result.
        // Adding "abs@f(i)" beside "abs@i(i)" gives 32, beside another "abs@f(i)" it gives 0, and
        // "abs@f(&i)" is added as a new overload.
        fVolume.ForEachChild(folder, [&](int32_t item) {
            const PWScriptPrototype *existing = PrototypeOf(item);
            const int32_t bits = existing ? PWScriptPrototype::Compare(*existing, prototype) : 0;
            if (!(bits & kPWProtoSameParameters))
                return true;
            result = (bits & kPWProtoSameReturn) ? 0 : 32;
            return false;
        });
        if (result >= 0)
            return result;
    }
    int32_t item = 0;
    // Every overload is an item named "" in its folder, which the volume accepts only because the
    // constructor enabled duplicate names.
    if (fVolume.Create(folder, "", 0, &item, 0) != 0)
        return 2;
    void *record = fPrototypePool.Take();
    if (!record) {
        fVolume.Delete(item);
        return 2;
    }
    PWScriptPrototype *copy = new (record) PWScriptPrototype();
    copy->CopyFrom(prototype);
    // Put's own result goes unchecked; reading the entry back shows whether it took, and on
    // failure the record and the item are undone in reverse order.
    fPrototypes.Put((uint32_t)item, nullptr, copy, 0);
    if (PrototypeOf(item) != copy) {
        copy->~PWScriptPrototype();
        fPrototypePool.Give(copy);
        fVolume.Delete(item);
        return 2;
    }
    return 0;
}
int32_t PWScriptOverloadTable::Remove(const char *name, int length, const PWScriptPrototype &prototype)
{
    const int32_t folder = FolderOf(name, length);
    // Returns 31 when the name is unknown or none of its overloads has these parameters; the
    // return type is ignored.
    if (!folder)
        return 31;
    int32_t found = 0;
    fVolume.ForEachChild(folder, [&](int32_t item) {
        const PWScriptPrototype *existing = PrototypeOf(item);
        if (!existing || !(PWScriptPrototype::Compare(*existing, prototype) & kPWProtoSameParameters))
            return true;
        found = item;
        return false;
    });
    if (!found)
        return 31;
    // The name's folder stays after its last overload goes, so a later Find reports 36, not 35.
    fVolume.Delete(found);
    if (PWScriptPrototype *removed = static_cast<PWScriptPrototype *>(fPrototypes.Remove((uint32_t)found, nullptr))) {
        removed->~PWScriptPrototype();
        fPrototypePool.Give(removed);
    }
    return 0;
}

int32_t PWScriptOverloadTable::Find(const char *name, int length, const PWScriptPrototype &call,
                                    const PWScriptPrototype **match) const
{
    if (match)
        *match = nullptr;
    const int32_t folder = FolderOf(name, length);
    if (!folder)
        return 35;
    const PWScriptPrototype *exact = nullptr;
    const PWScriptPrototype *convertible = nullptr;
    bool ambiguous = false;
    // Folder order decides: the scan stops at the first exact match or at a second convertible
    // candidate, whichever comes first. With "max@i(ii)" listed before "max@f(ff)", a call (ii)
    // stops on the first one, while a call (if) finds two convertible ones and gives 37.
    fVolume.ForEachChild(folder, [&](int32_t item) {
        const PWScriptPrototype *candidate = PrototypeOf(item);
        if (!candidate)
            return true;
        // Compare's return bit is not consulted, so the call's return type plays no part in
        // matching.
        const int32_t bits = PWScriptPrototype::Compare(*candidate, call);
        if (bits & kPWProtoSameParameters) {
            exact = candidate;
            return false;
        }
        if (bits & kPWProtoConvertible) {
            // Two candidates that both need a conversion: neither is better.
            if (convertible) {
                ambiguous = true;
                return false;
            }
            convertible = candidate;
        }
        return true;
    });
    if (ambiguous)
        return 37;
    // An exact match wins over a single convertible one found earlier. The codes are 35 for an
    // unknown name, 36 for no candidate and 37 for an ambiguous call.
    if (exact)
        convertible = exact;
    if (!convertible)
        return 36;
    if (match)
        *match = convertible;
    return 0;
}

namespace {

// The prototype of a mangled name and the length of the name before its '@';
// false when the text does not parse.
bool ParseMangled(const char *mangled, int *length, PWScriptPrototype *prototype, int *nameLength)
{
    if (!mangled || prototype->Parse(mangled, *length) != 0)
        return false;
    *length = PWTextLength(mangled, *length);
    const char *at = static_cast<const char *>(memchr(mangled, '@', (size_t)*length));
    *nameLength = at ? (int)(at - mangled) : 0;
    return true;
}

}  // namespace

int32_t PWScriptOverloadTable::AddText(const char *mangled, int length)
{
    PWScriptPrototype prototype;
    int nameLength = 0;
    return ParseMangled(mangled, &length, &prototype, &nameLength) ? Add(mangled, nameLength, prototype) : 2;
}

int32_t PWScriptOverloadTable::RemoveText(const char *mangled, int length)
{
    PWScriptPrototype prototype;
    int nameLength = 0;
    return ParseMangled(mangled, &length, &prototype, &nameLength) ? Remove(mangled, nameLength, prototype) : 2;
}

// ---- the registry ----

PWScriptBuiltins::PWScriptBuiltins() : fOpcodes(true)
{
    // Unlisted opcodes keep a null name, which makes NameOf return null and Match return 2 for
    // them.
    memset(fEntries, 0, sizeof fEntries);
    for (auto &forms : fRemembered)
        for (std::atomic<uintptr_t> &answer : forms)
            answer.store(0, std::memory_order_relaxed);
    for (const PWScriptBuiltinRow *row = kPWScriptBuiltinTable; row->opcode != 0; ++row) {
        PWScriptBuiltinEntry &entry = fEntries[row->opcode & 0xFF];
        entry.opcode = row->opcode;
        entry.name = row->name;
        entry.prototypes = row->prototypes;
    }
    for (const PWScriptBuiltinRow *row = kPWScriptBuiltinTable; row->opcode != 0; ++row) {
        if (!row->name)
            continue;
        // A later row of the same name wins: "-" maps to the unary 131.
        fOpcodes.PutByName(row->name, -1, nullptr, (void *)(intptr_t)row->opcode, false);
        const PWString name(row->name);
        // The prototype list is NUL-separated and ends at an empty string. Texts that fail Parse
        // are skipped, and Add's result is not checked.
        for (const char *p = row->prototypes; p && *p; p += strlen(p) + 1) {
            PWScriptPrototype prototype;
            if (prototype.Parse(p) == 0)
                fOverloads.Add(name, prototype);
        }
    }
}

PWScriptBuiltins::~PWScriptBuiltins() = default;

const char *PWScriptBuiltins::NameOf(int32_t opcode) const
{
    return opcode >= 1 && opcode <= 255 ? fEntries[opcode].name : nullptr;
}

int32_t PWScriptBuiltins::OpcodeOf(const char *name, int length) const
{
    void *found = nullptr;
    if (!name || !fOpcodes.GetByName(name, length, nullptr, &found))
        return 0;
    return (int32_t)(intptr_t)found;
}

int PWScriptBuiltins::FormOf(const PWScriptPrototype &call)
{
    const PWString &text = call.ParameterText();
    const auto typeOf = [](char c) { return c == 'f' ? 0 : c == 'i' ? 1 : c == 's' ? 2 : c == 'v' ? 3 : -1; };
    // Form numbers are 0 for "v"; 1 to 4 for one parameter f, i, s, v; and 5 + 4a + b for two, so
    // "is" gives 5 + 4*1 + 2 = 11, up to 20. An empty text, any '&', or three or more parameters
    // give -1, and such calls are searched every time.
    switch (call.ParameterCount()) {
    case 0:
        return text.Length() == 1 && text.Text()[0] == 'v' ? 0 : -1;
    case 1:
        return text.Length() == 1 && typeOf(text.Text()[0]) >= 0 ? 1 + typeOf(text.Text()[0]) : -1;
    case 2:
        if (text.Length() != 2 || typeOf(text.Text()[0]) < 0 || typeOf(text.Text()[1]) < 0)
            return -1;
        return 5 + 4 * typeOf(text.Text()[0]) + typeOf(text.Text()[1]);
    default:
        return -1;
    }
}

int32_t PWScriptBuiltins::Match(int32_t opcode, const PWScriptPrototype &call,
                                const PWScriptPrototype **match) const
{
    if (match)
        *match = nullptr;
    const char *name = NameOf(opcode);
    if (!name)
        return 2;
    const int form = FormOf(call);
    // Indexing fRemembered stays in bounds because NameOf above has already rejected opcodes
    // outside 1..255.
    std::atomic<uintptr_t> *remembered = form >= 0 ? &fRemembered[opcode][form] : nullptr;
    if (remembered) {
        const uintptr_t answer = remembered->load(std::memory_order_acquire);
        // Prototypes are aligned, so a stored pointer has bit 0 clear, while codes carry bit 0:
        // code 37 is stored as 75.
        if (answer & 1)
            return (int32_t)(answer >> 1);
        if (answer) {
            if (match)
                *match = reinterpret_cast<const PWScriptPrototype *>(answer);
            return 0;
        }
    }
    const PWScriptPrototype *found = nullptr;
    int32_t result = fOverloads.Find(name, -1, call, &found);
    if (result == 36)
        result = 38;
    // Two threads may both miss and both store, but they store the same answer, since fOverloads
    // is filled only in the constructor and Find then gives the same result each time. The 36
    // becomes 38 before storing, so a remembered answer matches the first one.
    if (remembered)
        remembered->store(result == 0 && found ? reinterpret_cast<uintptr_t>(found) : ((uintptr_t)result << 1) | 1,
                          std::memory_order_release);
    if (match)
        *match = found;
    return result;
}

PWScriptBuiltins *PWScriptBuiltins::Instance() { return gBuiltins; }

namespace {

// The registry, made on first use; the tables are there whenever it is.
PWScriptBuiltins *Registry()
{
    if (!gBuiltins)
        PWScriptInit();
    return gBuiltins;
}

}  // namespace

const char *PWScriptBuiltins::LookupName(int32_t opcode)
{
    PWScriptBuiltins *builtins = Registry();
    return builtins ? builtins->NameOf(opcode) : nullptr;
}

int32_t PWScriptBuiltins::LookupOpcode(const char *name, int length)
{
    PWScriptBuiltins *builtins = Registry();
    return builtins ? builtins->OpcodeOf(name, length) : 0;
}

int32_t PWScriptBuiltins::LookupMatch(int32_t opcode, const PWScriptPrototype &call,
                                      const PWScriptPrototype **match)
{
    PWScriptBuiltins *builtins = Registry();
    return builtins ? builtins->Match(opcode, call, match) : 2;
}

// ---- the signature table ----

PWScriptSignatureTable::PWScriptSignatureTable()
{
    memset(fFlags, 0, sizeof fFlags);
    memset(fCounts, 0, sizeof fCounts);
#define PW_SCRIPT_OPCODE_SIGNATURE(code, id, name, protos, flags, args) AddPrototypes(code, protos, flags);
    PW_SCRIPT_OPCODES(PW_SCRIPT_OPCODE_SIGNATURE)
#undef PW_SCRIPT_OPCODE_SIGNATURE
}

uint32_t PWScriptSignatureTable::Flags(int32_t opcode) const { return fFlags[opcode >= 0 && opcode <= 255 ? opcode : 0]; }

int32_t PWScriptSignatureTable::ArgumentCount(int32_t opcode) const
{
    return fCounts[opcode >= 0 && opcode <= 255 ? opcode : 0];
}

void PWScriptSignatureTable::AddPrototypes(int32_t opcode, const char *prototypes, uint32_t flags)
{
    if (opcode < 0 || opcode > 255)
        return;
    int32_t count = 0;
    // Bits 0 to 17 mark which kSignatures texts appear in the list and are or-ed over the flags
    // passed in. Only the last item sets the count, as its length minus the three characters for
    // the return type and brackets: "i(ff)" gives 2 and "f()" gives 0.
    for (const char *p = prototypes; p && *p; p += strlen(p) + 1) {
        // The whole text with its NUL: "i(i)x" matches nothing.
        for (size_t bit = 0; bit < sizeof kSignatures / sizeof kSignatures[0]; ++bit)
            if (strcmp(p, kSignatures[bit]) == 0)
                flags |= 1u << bit;
        count = (int32_t)strlen(p) - 3;
    }
    fFlags[opcode] = flags;
    fCounts[opcode] = (uint8_t)(count < 0 ? 0 : count);
}

PWScriptSignatureTable *PWScriptSignatureTable::Create()
{
    if (!gSignatures) {
        gSignatures = new PWScriptSignatureTable();
        PWObject::AddShutdownObject(gSignatures, &gSignatures);
    }
    return gSignatures;
}

PWScriptSignatureTable *PWScriptSignatureTable::Instance() { return gSignatures; }

void PWScriptEnsureTables()
{
    // The marker, not gSignatures, records that this has run. Create returns an existing table, so
    // calling it again makes none.
    if (gTablesMarker)
        return;
    PWScriptSignatureTable::Create();
    gTablesMarker = new PWObject();
    PWObject::AddShutdownObject(gTablesMarker, &gTablesMarker);
}

void PWScriptInit()
{
    PWScriptEnsureTables();
    if (!gBuiltins) {
        gBuiltins = new PWScriptBuiltins();
        PWObject::AddShutdownObject(gBuiltins, &gBuiltins);
    }
}
