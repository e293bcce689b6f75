// Registration written as data: the keys and values a server puts under
// HKEY_CLASSES_ROOT, each with the rule for taking it away again. Register
// writes them in order; Unregister walks them backwards, so children go
// before their parents.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class RegistryRule {
    kKeep,         // never removed (a shared parent such as CLSID)
    kRemove,       // removed when no subkeys are left in it
    kRemoveWhole   // replaced whole on registration, removed whole
};

class RegistryScript {
public:
    // A key, with its default value when one is given.
    void Key(const std::wstring &path, RegistryRule rule);
    void Key(const std::wstring &path, RegistryRule rule, const std::wstring &defaultValue);
    // A named string value of a key that the script also names.
    void Value(const std::wstring &path, const std::wstring &name, const std::wstring &data);

    // The first failure, as an HRESULT; S_OK when all is written.
    HRESULT Register() const;
    // Keys and values that are already gone count as removed.
    HRESULT Unregister() const;

private:
    struct Entry {
        std::wstring path;
        RegistryRule rule;
        bool isValue;     // a named value, else the key itself
        bool hasData;     // a key's default value is given
        std::wstring name;
        std::wstring data;
    };
    std::vector<Entry> fEntries;
};

// Deletes a key with everything below it; a missing key
// is no error.
LSTATUS DeleteRegistryTree(HKEY root, const std::wstring &path);

// A GUID in braced registry form; empty when it cannot be formed.
std::wstring RegistryGuidText(REFGUID guid);
