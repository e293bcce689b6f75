// Registration as data against Wine's registry: what each removal rule takes
// away and what it leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "hosts/sidebar/RegistryScript.h"

namespace {

// Every key the tests touch lives under this key. SetUp and TearDown delete its whole tree, so
// each test starts empty and leaves nothing behind.
const std::wstring kRoot = L"PWTest.RegistryScript";

// Opened with read access only to test presence; the handle is closed at once.
bool KeyExists(const std::wstring &path)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The string value, or "(none)".
std::wstring ValueOf(const std::wstring &path, const wchar_t *name)
{
    wchar_t data[256];
    // The size is in bytes (512), as RegGetValueW takes it. A missing key, a missing value or a
    // value that is not REG_SZ all give "(none)".
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"(none)";
    return data;
}

// RegCreateKeyExW also creates missing parents, so a key can be made before the script has
// registered anything.
void MakeKey(const std::wstring &path)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class RegistryScriptTest : public testing::Test {
protected:
    // Requires that deleting an absent tree succeeds, as on a first run.
    void SetUp() override { ASSERT_EQ(DeleteRegistryTree(HKEY_CLASSES_ROOT, kRoot), ERROR_SUCCESS); }
    // The result is ignored: a failed test may leave any state.
    void TearDown() override { DeleteRegistryTree(HKEY_CLASSES_ROOT, kRoot); }

    // kept \ plain (default "P", value V) \ child; kept \ whole (default "W") \ inner
    static RegistryScript Script()
    {
        RegistryScript script;
        // kKeep: registration creates the key and unregistration leaves it. kRemove: its own
        // values and children go, but the key stays while foreign subkeys remain under it.
        // kRemoveWhole: the key goes with everything below it, foreign keys included, and
        // registration replaces it.
        script.Key(kRoot, RegistryRule::kKeep);
        script.Key(kRoot + L"\\plain", RegistryRule::kRemove, L"P");
        script.Value(kRoot + L"\\plain", L"V", L"value");
        script.Key(kRoot + L"\\plain\\child", RegistryRule::kRemove);
        script.Key(kRoot + L"\\whole", RegistryRule::kRemoveWhole, L"W");
        script.Key(kRoot + L"\\whole\\inner", RegistryRule::kRemove, L"I");
        return script;
    }
};

TEST_F(RegistryScriptTest, RegisterWritesKeysDefaultsAndValues)
{
    ASSERT_EQ(Script().Register(), S_OK);
    EXPECT_EQ(ValueOf(kRoot + L"\\plain", nullptr), L"P");
    EXPECT_EQ(ValueOf(kRoot + L"\\plain", L"V"), L"value");
    EXPECT_TRUE(KeyExists(kRoot + L"\\plain\\child"));
    // A key given no default text gets no default value.
    EXPECT_EQ(ValueOf(kRoot + L"\\plain\\child", nullptr), L"(none)");
    EXPECT_EQ(ValueOf(kRoot + L"\\whole\\inner", nullptr), L"I");
}

TEST_F(RegistryScriptTest, UnregisterKeepsSharedKeysAndForeignSubkeys)
{
    ASSERT_EQ(Script().Register(), S_OK);
    // Someone else's entries below a removable key and a wholly owned one.
    MakeKey(kRoot + L"\\plain\\foreign");
    MakeKey(kRoot + L"\\whole\\foreign");
    MakeKey(kRoot + L"\\sibling");
    ASSERT_EQ(Script().Unregister(), S_OK);
    // The kept root and the unlisted sibling survive.
    EXPECT_TRUE(KeyExists(kRoot));
    EXPECT_TRUE(KeyExists(kRoot + L"\\sibling"));
    // plain stays because of its foreign subkey, yet loses its own child and value V.
    EXPECT_TRUE(KeyExists(kRoot + L"\\plain\\foreign"));
    EXPECT_FALSE(KeyExists(kRoot + L"\\plain\\child"));
    EXPECT_EQ(ValueOf(kRoot + L"\\plain", L"V"), L"(none)");
    // whole goes despite whole\foreign.
    EXPECT_FALSE(KeyExists(kRoot + L"\\whole"));
}

TEST_F(RegistryScriptTest, RegistrationReplacesAWholeKey)
{
    // A key left under a wholly owned key before registration is gone afterwards.
    MakeKey(kRoot + L"\\whole\\stale");
    ASSERT_EQ(Script().Register(), S_OK);
    EXPECT_FALSE(KeyExists(kRoot + L"\\whole\\stale"));
    EXPECT_TRUE(KeyExists(kRoot + L"\\whole\\inner"));
}

TEST_F(RegistryScriptTest, UnregisteringTwiceOrNeverRegisteredSucceeds)
{
    // Unregistering with nothing registered, or twice in a row, still returns S_OK.
    EXPECT_EQ(Script().Unregister(), S_OK);
    ASSERT_EQ(Script().Register(), S_OK);
    EXPECT_EQ(Script().Unregister(), S_OK);
    EXPECT_EQ(Script().Unregister(), S_OK);
    EXPECT_FALSE(KeyExists(kRoot + L"\\plain"));
}

TEST(RegistryGuidText, BracedUpperCase)
{
    const GUID guid = {0x053c14ff, 0x0443, 0x4e81, {0xb0, 0x3f, 0x61, 0x8b, 0x38, 0x06, 0xce, 0xd6}};
    // Braced, uppercase hex, in 8-4-4-4-12 groups.
    EXPECT_EQ(RegistryGuidText(guid), L"{053C14FF-0443-4E81-B03F-618B3806CED6}");
}

}  // namespace
