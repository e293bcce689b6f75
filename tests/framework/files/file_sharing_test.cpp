// Saves and reads beside other programs' handles, under Wine's real sharing
// rules: the other program is played by plain CreateFileW calls, and what
// lands on disk is read back the same way.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/files/PWFileStream.h"
#include "tests/framework/files/scratch_folder.h"

namespace {

std::wstring Wide(const std::string &utf8)
{
    std::wstring out(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], (int)out.size());
    out.resize(n > 0 ? (size_t)n - 1 : 0);
    return out;
}

// Long paths need the prefix in the calls made here too.
std::wstring Long(const std::string &path) { return L"\\\\?\\" + Wide(path); }

HANDLE OpenOther(const std::string &path, DWORD access, DWORD share, DWORD creation = OPEN_EXISTING)
{
    return CreateFileW(Long(path).c_str(), access, share, nullptr, creation, 0, nullptr);
}

std::string ReadOther(const std::string &path)
{
    const HANDLE file = OpenOther(path, GENERIC_READ, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

void WriteOther(const std::string &path, const std::string &bytes)
{
    const HANDLE file = OpenOther(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    DWORD put = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
    CloseHandle(file);
}

// A scanner: opens every new save's temporary file in the folder as soon as
// the saver lets go of it, reading and sharing only reading, as virus
// scanners and indexers do, and holds it until released.
class Scanner {
public:
    explicit Scanner(const std::string &folder) : fFolder(folder), fThread([this] { Run(); }) {}
    ~Scanner() { Release(); }
    // Stops looking; the files stay held.
    void Stop()
    {
        fStop = true;
        if (fThread.joinable())
            fThread.join();
    }
    void Release()
    {
        Stop();
        for (HANDLE held : fHeld)
            CloseHandle(held);
        fHeld.clear();
    }
    // After Stop.
    size_t Held() const { return fHeld.size(); }

private:
    void Run()
    {
        while (!fStop) {
            WIN32_FIND_DATAW found;
            const HANDLE find = FindFirstFileW(Long(fFolder + "\\*.pwsave").c_str(), &found);
            if (find == INVALID_HANDLE_VALUE)
                continue;
            do {
                if (!fNames.insert(found.cFileName).second)
                    continue;
                const HANDLE file = CreateFileW((Long(fFolder) + L"\\" + found.cFileName).c_str(), GENERIC_READ,
                                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
                if (file != INVALID_HANDLE_VALUE)
                    fHeld.push_back(file);
                else
                    fNames.erase(found.cFileName);  // the saver still writes it
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
    }

    std::string fFolder;
    std::atomic<bool> fStop{false};
    std::vector<HANDLE> fHeld;
    std::set<std::wstring> fNames;
    std::thread fThread;
};

// Puts hook in this program's import table in place of the named system
// call (the framework, linked in, calls through the same table); returns
// the call it replaced, null when the program does not import it.
void *SwapImport(const char *name, void *hook)
{
    BYTE *base = (BYTE *)GetModuleHandleW(nullptr);
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto *dll = (const IMAGE_IMPORT_DESCRIPTOR *)(base + imports.VirtualAddress); dll->Name; dll++) {
        auto *names = (const IMAGE_THUNK_DATA *)(base + dll->OriginalFirstThunk);
        auto *slots = (IMAGE_THUNK_DATA *)(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
                strcmp((const char *)((const IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))->Name, name))
                continue;
            DWORD was;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was);
            void *old = (void *)slots->u1.Function;
            slots->u1.Function = (ULONG_PTR)hook;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            return old;
        }
    }
    return nullptr;
}

bool IsSaveTemp(LPCWSTR path)
{
    const size_t n = wcslen(path);
    return n > 7 && wcscmp(path + n - 7, L".pwsave") == 0;
}

// A scanner that catches the save's temporary file at the first try to
// replace the target with it, before the system sees that try, and holds
// it, reading and sharing only reading, until released; and a count of the
// tries to delete such a file while it holds it.
struct TempCatcher {
    TempCatcher()
    {
        sMove = (MoveProc)SwapImport("MoveFileExW", (void *)&Move);
        sDelete = (DeleteProc)SwapImport("DeleteFileW", (void *)&Delete);
    }
    ~TempCatcher()
    {
        SwapImport("MoveFileExW", (void *)sMove);
        SwapImport("DeleteFileW", (void *)sDelete);
        Release();
    }
    bool Hooked() const { return sMove && sDelete; }
    static void Release()
    {
        if (sHeld != INVALID_HANDLE_VALUE)
            CloseHandle(sHeld);
        sHeld = INVALID_HANDLE_VALUE;
    }

    typedef BOOL(WINAPI *MoveProc)(LPCWSTR, LPCWSTR, DWORD);
    typedef BOOL(WINAPI *DeleteProc)(LPCWSTR);
    static BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags)
    {
        if (sHeld == INVALID_HANDLE_VALUE && IsSaveTemp(from))
            sHeld = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        return sMove(from, to, flags);
    }
    static BOOL WINAPI Delete(LPCWSTR path)
    {
        if (sHeld != INVALID_HANDLE_VALUE && IsSaveTemp(path))
            sDeletes++;
        return sDelete(path);
    }

    static MoveProc sMove;
    static DeleteProc sDelete;
    static HANDLE sHeld;
    static int sDeletes;
};
TempCatcher::MoveProc TempCatcher::sMove;
TempCatcher::DeleteProc TempCatcher::sDelete;
HANDLE TempCatcher::sHeld = INVALID_HANDLE_VALUE;
int TempCatcher::sDeletes;

class FileSharingTest : public PWScratchFolderTest {
protected:
    FileSharingTest() : PWScratchFolderTest("pwshare-") {}

    std::string Folder() const { return fFolder.u8string(); }
    int Temps() const
    {
        int n = 0;
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW(Long(Folder() + "\\*.pwsave").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do
                n++;
            while (FindNextFileW(find, &found));
            FindClose(find);
        }
        return n;
    }
};

// The framework's readers let another program write the file and delete or
// rename it while they read.
TEST_F(FileSharingTest, ReadersLetOthersWriteAndDelete)
{
    const std::string path = Path("read").u8string();
    WriteOther(path, "old");
    PWFileStream reader;
    ASSERT_EQ(kPWNoErr, reader.Open(Spec("read"), kPWFileRead));
    const HANDLE writer = OpenOther(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_NE(INVALID_HANDLE_VALUE, writer) << GetLastError();
    CloseHandle(writer);
    EXPECT_TRUE(MoveFileExW(Long(path).c_str(), Long(path + ".moved").c_str(), 0)) << GetLastError();
    char bytes[3];
    EXPECT_EQ(kPWNoErr, reader.Read(bytes, 3, nullptr));
    EXPECT_EQ("old", std::string(bytes, 3));
    EXPECT_EQ(kPWNoErr, reader.Close());
}

// A save waits about a second for another program to let go of its target,
// then fails clearly with the old file whole. A scanner that still holds
// the save's temporary file then cannot make it stay: it goes at the next
// save of the same file, or at exit.
TEST_F(FileSharingTest, HeldTargetAndScannedTemporaryFile)
{
    const std::string path = Path("prefs").u8string();
    for (const bool nextSave : {true, false}) {
        SCOPED_TRACE(nextSave ? "removed by the next save" : "removed at exit");
        WriteOther(path, "old");
        const HANDLE holder = OpenOther(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        Scanner scanner(Folder());
        EXPECT_EQ(kPWErrFileInUse, WriteWholeFile(Spec("prefs"), "new", 3));
        CloseHandle(holder);
        EXPECT_EQ("old", ReadOther(path));
        // Held by the scanner: still there (unless the scanner never got it).
        scanner.Stop();
        EXPECT_EQ(scanner.Held(), (size_t)Temps());
        scanner.Release();
        if (nextSave) {
            EXPECT_EQ(kPWNoErr, WriteWholeFile(Spec("prefs"), "newer", 5));
            EXPECT_EQ("newer", ReadOther(path));
        } else {
            PWRemoveSaveLeftovers();
        }
        EXPECT_EQ(0, Temps());
    }
}

// A scanner that holds the temporary file from the first try on makes the
// replace wait its second; the removal of the file it holds shares that
// second (one try, then the file is left to the next save), so the save
// returns within about a second, with "File in use" and the old file whole.
TEST_F(FileSharingTest, AScannedTemporaryFileMakesTheSaveWaitOnce)
{
    const std::string path = Path("prefs").u8string();
    WriteOther(path, "old");
    {
        TempCatcher scanner;
        ASSERT_TRUE(scanner.Hooked());
        EXPECT_EQ(kPWErrFileInUse, WriteWholeFile(Spec("prefs"), "new", 3));
        ASSERT_NE(INVALID_HANDLE_VALUE, TempCatcher::sHeld);
        EXPECT_EQ(1, TempCatcher::sDeletes);
        EXPECT_EQ("old", ReadOther(path));
        EXPECT_EQ(1, Temps());
    }
    EXPECT_EQ(kPWNoErr, WriteWholeFile(Spec("prefs"), "newer", 5));
    EXPECT_EQ("newer", ReadOther(path));
    EXPECT_EQ(0, Temps());
}

// Whatever another program holds the target with, a save it refuses to the
// end answers "File in use", never access denied, with the old file whole
// and nothing left: only the system's own refusals are denials.
TEST_F(FileSharingTest, EveryHolderOfTheTargetIsInUse)
{
    struct Holder { const char *name; DWORD access, share; bool lock; };
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Holder kHolders[] = {
        {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, false},
        {"reader sharing everything", GENERIC_READ, all, false},
        {"attributes only", FILE_READ_ATTRIBUTES, all, false},
        {"byte-range lock", GENERIC_READ | GENERIC_WRITE, all, true},
    };
    const std::string path = Path("held").u8string();
    for (const Holder &h : kHolders) {
        SCOPED_TRACE(h.name);
        WriteOther(path, "old");
        const HANDLE holder = OpenOther(path, h.access, h.share);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder) << GetLastError();
        if (h.lock) {
            ASSERT_TRUE(LockFile(holder, 0, 0, 1, 0)) << GetLastError();
        }
        EXPECT_EQ(kPWErrFileInUse, WriteWholeFile(Spec("held"), "new", 3));
        CloseHandle(holder);
        EXPECT_EQ("old", ReadOther(path));
        EXPECT_EQ(0, Temps());
    }
}

// Every path that can be read can be saved, though the save's temporary file
// has a longer name; a path too long to open says so.
TEST_F(FileSharingTest, LongPathsThatReadAlsoSave)
{
    // Names near the 255 a folder entry can have (the second is 250 bytes of
    // two-byte characters, cut inside one at 239).
    std::string twoByte;
    for (int i = 0; i < 125; i++)
        twoByte += "\xC3\xA9";
    for (const std::string &name : {std::string(250, 'g'), twoByte}) {
        SCOPED_TRACE(name.substr(0, 10));
        const std::string path = Folder() + "\\" + name;
        WriteOther(path, "old");
        PWFileSpec spec;
        spec.SetPathText(path.c_str());
        PWString read;
        EXPECT_EQ(kPWNoErr, ReadWholeFile(spec, &read, -1));
        EXPECT_EQ(kPWNoErr, WriteWholeFile(spec, "new", 3));
        EXPECT_EQ("new", ReadOther(path));
    }
    EXPECT_EQ(0, Temps());

    std::string folder = Folder();
    std::vector<std::string> made;
    for (char c : {'d', 'e'}) {
        folder += "\\" + std::string(200, c);
        ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr)) << GetLastError();
    }
    // The longest path that opens: 510 units with the prefix.
    struct Case { size_t length; PWErrorCode err; };
    const Case kCases[] = {{491, kPWNoErr}, {506, kPWNoErr}, {507, kPWErrNameTooLong}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.length);
        ASSERT_LT(folder.size() + 2, c.length);
        const std::string path = folder + "\\" + std::string(c.length - folder.size() - 1, 'f');
        made.push_back(path);
        WriteOther(path, "old");
        PWFileSpec spec;
        spec.SetPathText(path.c_str());
        PWString read;
        EXPECT_EQ(c.err, ReadWholeFile(spec, &read, -1));
        EXPECT_EQ(c.err ? "" : "old", std::string(read.Text(), read.Length()));
        EXPECT_EQ(c.err, WriteWholeFile(spec, "new", 3));
        EXPECT_EQ(c.err ? "old" : "new", ReadOther(path));
    }
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(Long(folder + "\\*.pwsave").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find);
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    // Too long for the scratch folder's own clean-up.
    for (const std::string &file : made)
        DeleteFileW(Long(file).c_str());
    for (; folder.size() > Folder().size(); folder.resize(folder.rfind('\\')))
        RemoveDirectoryW(Long(folder).c_str());
}

}  // namespace
