/*
 * Turns a list of registry entries under HKEY_CLASSES_ROOT into writes and removals. Key and Value
 * only append entries; Register replays them front to back, creating each key and setting its
 * default or named string, and stops at the first failure. Unregister replays them back to front,
 * so values and subkeys go before the keys that hold them, and it keeps going past failures.
 * DeleteRegistryTree and DeleteIfNoSubkeys do the removals, and both count an already missing key
 * as removed.
 */
#include "hosts/sidebar/RegistryScript.h"

namespace {

HRESULT FromStatus(LSTATUS status)
{
    // Win32 codes become HRESULTs, so ERROR_ACCESS_DENIED (5) comes back as 0x80070005.
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

bool IsMissing(LSTATUS status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

LSTATUS SetString(HKEY key, const wchar_t *name, const std::wstring &data)
{
    // The size is in bytes and counts the terminator: "1.0" has size 3, so (3 + 1) * 2 = 8 bytes
    // are written. A null name sets the key's default value.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                          (DWORD)((data.size() + 1) * sizeof(wchar_t)));
}

// Deletes the key when nothing but values is left in it.
LSTATUS DeleteIfNoSubkeys(HKEY root, const std::wstring &path)
{
    HKEY key;
    LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return IsMissing(status) ? ERROR_SUCCESS : status;
    DWORD subkeys = 0;
    status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return status;
    if (subkeys > 0)
        return ERROR_SUCCESS;
    status = RegDeleteKeyW(root, path.c_str());
    return IsMissing(status) ? ERROR_SUCCESS : status;
}

}  // namespace

std::wstring RegistryGuidText(REFGUID guid)
{
    wchar_t text[40];
    // A braced GUID is 38 characters plus the terminator, so 40 fits; StringFromGUID2 returns 0 on
    // failure, which gives the empty text that callers check for.
    return StringFromGUID2(guid, text, sizeof text / sizeof text[0]) ? std::wstring(text) : std::wstring();
}

LSTATUS DeleteRegistryTree(HKEY root, const std::wstring &path)
{
    HKEY key;
    LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | DELETE, &key);
    if (status != ERROR_SUCCESS)
        return IsMissing(status) ? ERROR_SUCCESS : status;
    // Always the first subkey: each pass removes the one it found.
    wchar_t name[256];
    for (;;) {
        // The length is reset on each pass because RegEnumKeyExW overwrites it with the found
        // name's length; 256 units hold the longest key name plus its terminator.
        DWORD length = sizeof name / sizeof name[0];
        status = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            break;
        status = DeleteRegistryTree(root, path + L"\\" + name);
        if (status != ERROR_SUCCESS) {
            RegCloseKey(key);
            return status;
        }
    }
    RegCloseKey(key);
    // Only ERROR_NO_MORE_ITEMS means every subkey is gone; any other enumeration error is returned
    // and the key stays.
    if (status != ERROR_NO_MORE_ITEMS)
        return status;
    status = RegDeleteKeyW(root, path.c_str());
    return IsMissing(status) ? ERROR_SUCCESS : status;
}

void RegistryScript::Key(const std::wstring &path, RegistryRule rule)
{
    fEntries.push_back(Entry{path, rule, false, false, std::wstring(), std::wstring()});
}

void RegistryScript::Key(const std::wstring &path, RegistryRule rule, const std::wstring &defaultValue)
{
    fEntries.push_back(Entry{path, rule, false, true, std::wstring(), defaultValue});
}

void RegistryScript::Value(const std::wstring &path, const std::wstring &name, const std::wstring &data)
{
    // The kRemove here only fills the field; isValue makes Unregister delete just the named value
    // and never the key.
    fEntries.push_back(Entry{path, RegistryRule::kRemove, true, true, name, data});
}

HRESULT RegistryScript::Register() const
{
    for (const Entry &entry : fEntries) {
        // kRemoveWhole wipes the old tree first, so subkeys left by an earlier registration don't
        // survive; entries below such a key must come later in the list, or they would be wiped
        // too.
        if (!entry.isValue && entry.rule == RegistryRule::kRemoveWhole) {
            LSTATUS status = DeleteRegistryTree(HKEY_CLASSES_ROOT, entry.path);
            if (status != ERROR_SUCCESS)
                return FromStatus(status);
        }
        HKEY key;
        LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                         &key, nullptr);
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
        if (entry.hasData)
            status = SetString(key, entry.isValue ? entry.name.c_str() : nullptr, entry.data);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return FromStatus(status);
    }
    return S_OK;
}

HRESULT RegistryScript::Unregister() const
{
    HRESULT first = S_OK;
    for (auto entry = fEntries.rbegin(); entry != fEntries.rend(); ++entry) {
        LSTATUS status = ERROR_SUCCESS;
        if (entry->isValue) {
            HKEY key;
            status = RegOpenKeyExW(HKEY_CLASSES_ROOT, entry->path.c_str(), 0, KEY_SET_VALUE, &key);
            if (status == ERROR_SUCCESS) {
                status = RegDeleteValueW(key, entry->name.c_str());
                RegCloseKey(key);
            }
            if (IsMissing(status))
                status = ERROR_SUCCESS;
        } else if (entry->rule == RegistryRule::kRemoveWhole) {
            status = DeleteRegistryTree(HKEY_CLASSES_ROOT, entry->path);
        } else if (entry->rule == RegistryRule::kRemove) {
            status = DeleteIfNoSubkeys(HKEY_CLASSES_ROOT, entry->path);
        }
        // What can go still goes; the first failure is the answer.
        if (status != ERROR_SUCCESS && first == S_OK)
            first = FromStatus(status);
    }
    return first;
}
