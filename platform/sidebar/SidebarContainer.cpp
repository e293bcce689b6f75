// The stand-in Sidebar: registers a display control's server with regsvr32
// (with the recording plug-in registrar in place), creates the control by its
// ProgID, gives it a client site and a window, lets it run, sends it keys and
// clicks, releases it and unregisters the server. What it sees goes to a
// report of "name value" lines for the test that runs it.
//
// usage: SidebarContainer --report FILE --server DLL --progid PROGID
//          [--registrar DLL] [--package FOLDER] [--watch KEY]... [--exists KEY]... [--plain-site]
//          [--input] [--capture BMP] [--run MS] [--register-only]
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <shlobj.h>

#include <set>
#include <string>
#include <vector>

#include "platform/sidebar/ContainerSite.h"
#include "platform/sidebar/ContainerTools.h"
#include "platform/sidebar/SidebarAPI.h"
#include "tests/tools/pwhang.h"
#include "tests/tools/pwpixels.h"

namespace {

// runMs stays 1500 when --run is absent; the vectors collect repeated --watch and --exists
// options.
struct Options {
    std::wstring report, server, progId, registrar, package, capture;
    std::vector<std::wstring> watched, existing;
    bool plainSite = false, input = false, registerOnly = false;
    int runMs = 1500;
};

bool ParseOptions(int argc, wchar_t **argv, Options *options)
{
    // The three flags are checked first; any other name with no argument after it, or any unknown
    // name, rejects the whole command line.
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        const bool hasValue = i + 1 < argc;
        if (name == L"--plain-site")
            options->plainSite = true;
        else if (name == L"--input")
            options->input = true;
        else if (name == L"--register-only")
            options->registerOnly = true;
        else if (!hasValue)
            return false;
        else if (name == L"--report")
            options->report = argv[++i];
        else if (name == L"--server")
            options->server = argv[++i];
        else if (name == L"--progid")
            options->progId = argv[++i];
        else if (name == L"--registrar")
            options->registrar = argv[++i];
        else if (name == L"--package")
            options->package = argv[++i];
        else if (name == L"--capture")
            options->capture = argv[++i];
        else if (name == L"--watch")
            options->watched.push_back(argv[++i]);
        else if (name == L"--exists")
            options->existing.push_back(argv[++i]);
        else if (name == L"--run")
            options->runMs = _wtoi(argv[++i]);
        else
            return false;
    }
    // All three are required; for example, "--report r.txt --server s.dll" fails for lack of
    // --progid.
    return !options->report.empty() && !options->server.empty() && !options->progId.empty();
}

std::wstring Text(REFGUID guid)
{
    wchar_t text[40];
    // Forty characters hold a braced GUID and its terminator; if StringFromGUID2 returns 0, the
    // text is empty.
    return StringFromGUID2(guid, text, 40) ? std::wstring(text) : std::wstring();
}

// The registrar class served by the recording registrar library.
bool InstallRegistrar(const std::wstring &library)
{
    // Writes the InprocServer32 default value and an Apartment threading model; both sizes include
    // the terminator.
    const std::wstring key = L"CLSID\\" + Text(CLSID_SidebarPluginRegistrar) + L"\\InprocServer32";
    const std::wstring model = L"Apartment";
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, library.c_str(),
                           (DWORD)((library.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
           RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"ThreadingModel", REG_SZ, model.c_str(),
                           (DWORD)((model.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

void RemoveRegistrar()
{
    // Deletes the whole CLSID key, with InprocServer32 under it.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + Text(CLSID_SidebarPluginRegistrar)).c_str());
}

// The engine package folders where hosts look: <Program Files> and <Common
// Files>\Pellucidworks\Quorvane. Packages found there are moved aside for
// the run and put back afterwards; the run's own goes under Program Files.
class Packages {
public:
    Packages()
    {
        // Program Files comes first, so fInstalled is under Program Files whenever that folder
        // resolves; the Common Files copy is only moved aside.
        for (int kind : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON}) {
            wchar_t folder[MAX_PATH];
            if (FAILED(SHGetFolderPathW(nullptr, kind, nullptr, 0, folder)))
                continue;
            const std::wstring package = std::wstring(folder) + L"\\Pellucidworks\\Quorvane";
            if (fInstalled.empty())
                fInstalled = package;
            const std::wstring aside = package + L".saved-by-container";
            // Only moves that succeeded are recorded, so only those are put back.
            if (GetFileAttributesW(package.c_str()) != INVALID_FILE_ATTRIBUTES &&
                MoveFileW(package.c_str(), aside.c_str()))
                fMoved.push_back({aside, package});
        }
    }
    ~Packages()
    {
        // The run's package is deleted first; otherwise moving a saved package back onto the same
        // path would find the name taken.
        if (!fInstalled.empty())
            DeleteFolder(fInstalled);
        for (const auto &moved : fMoved)
            MoveFileW(moved.first.c_str(), moved.second.c_str());
    }
    Packages(const Packages &) = delete;
    Packages &operator=(const Packages &) = delete;

    bool Install(const std::wstring &package)
    {
        if (fInstalled.empty())
            return false;
        // CopyFolder creates only the last level, so the parent is made here; its failure is
        // ignored because it may already exist.
        CreateDirectoryW(fInstalled.substr(0, fInstalled.find_last_of(L'\\')).c_str(), nullptr);
        return CopyFolder(package, fInstalled);
    }

private:
    std::wstring fInstalled;
    std::vector<std::pair<std::wstring, std::wstring>> fMoved;  // aside, original place
};

// Dispatches what is queued.
void Dispatch(IOleInPlaceActiveObject *(*activeObject)(void *), void *context)
{
    MSG message;
    // Drains the queue without waiting.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The active control sees keys first, as in any in-place container.
        IOleInPlaceActiveObject *active = activeObject ? activeObject(context) : nullptr;
        // Only keyboard messages go to the active object; S_OK means it consumed the key, which is
        // then neither translated nor dispatched.
        if (active && message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST &&
            active->TranslateAccelerator(&message) == S_OK)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Pump(int milliseconds, IOleInPlaceActiveObject *(*activeObject)(void *), void *context)
{
    // The signed difference stays right across a GetTickCount wrap; for example, end 5 and now
    // 0xFFFFFFF0 give 21, still positive.
    const DWORD end = GetTickCount() + (DWORD)milliseconds;
    for (;;) {
        const DWORD now = GetTickCount();
        if ((LONG)(end - now) <= 0)
            break;
        // The wait returns early on any input, and at most when the time is up.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
        Dispatch(activeObject, context);
    }
}

// Pumps until done() holds; the hang guard only ends a wait for what never
// comes.
template <class Done> void PumpUntil(Done done, IOleInPlaceActiveObject *(*activeObject)(void *), void *context)
{
    const DWORD start = GetTickCount();
    // done is checked before each wait; the unsigned subtraction survives a tick wrap.
    while (!done() && GetTickCount() - start < kPWHangGuardMs) {
        // Waking at least every 20 ms re-checks done even when no messages arrive.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Dispatch(activeObject, context);
    }
}

// The engine record's lines (PW_ENGINE_RECORD), from the line after the last
// "# <marker>" when one is given; none without a record.
std::vector<std::string> EngineRecord(const char *marker = nullptr)
{
    std::vector<std::string> lines;
    wchar_t path[1024];
    const DWORD n = GetEnvironmentVariableW(L"PW_ENGINE_RECORD", path, sizeof path / sizeof path[0]);
    // An unset or overlong variable opens no file and yields no lines.
    FILE *file = n > 0 && n < sizeof path / sizeof path[0] ? _wfopen(path, L"rb") : nullptr;
    if (!file)
        return lines;
    const std::string mark = marker ? std::string("# ") + marker : std::string();
    char line[4096];
    while (fgets(line, sizeof line, file)) {
        std::string text = line;
        // CR and LF are stripped, so a marker line compares exactly.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // Each occurrence of the marker clears what was gathered, so the result is what follows
        // the last one, without the marker itself.
        if (marker && text == mark)
            lines.clear();
        else
            lines.push_back(text);
    }
    fclose(file);
    return lines;
}

bool Starts(const std::string &line, const char *word)
{
    // A prefix test; a line shorter than the word does not match.
    return line.compare(0, strlen(word), word) == 0;
}

// Whether the engine threw: it is dropped, and draws no more.
bool EngineThrew()
{
    // Reads the whole record, with no marker, on each call.
    for (const std::string &line : EngineRecord()) {
        if (Starts(line, "throws"))
            return true;
    }
    return false;
}

// Whether the record since the marker shows the engine drawing in the panel:
// a frame after its last attachment, and after the layout it was asked to
// make inside or after its first frame (PW_ENGINE_LAYOUT) when first shown;
// or the engine closed the panel's window, or threw.
bool EngineDrawsSince(const char *marker, bool first)
{
    // The layout condition applies only to the first show, and only while PW_ENGINE_LAYOUT is set.
    const bool layout = first && GetEnvironmentVariableW(L"PW_ENGINE_LAYOUT", nullptr, 0) > 0;
    bool attached = false, drawn = false, resized = false;
    for (const std::string &line : EngineRecord(marker)) {
        if (Starts(line, "closed") || Starts(line, "throws"))
            return true;
        // A resize resets both flags, so the frame must follow a later attach. Traces: "attach,
        // idle" gives true when no layout is needed; "resized, attach, idle" gives true; "attach,
        // idle, resized" gives false.
        if (Starts(line, "resized"))
            resized = true, attached = drawn = false;
        else if (Starts(line, "attach"))
            attached = true, drawn = false;
        else if (Starts(line, "idle") && attached)
            drawn = true;
    }
    return drawn && (resized || !layout);
}

// Whether the screen shows the window drawn: more than one pixel in twenty
// lit, in more than twenty colours.
bool WindowDrawn(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // One packed value for each pixel of the client area, read from the screen at its position.
    const std::vector<uint32_t> pixels = PWReadScreenPixels(origin.x, origin.y, client.right, client.bottom);
    std::set<uint32_t> colours;
    size_t lit = 0;
    for (uint32_t p : pixels) {
        colours.insert(p);
        // A pixel counts as lit when any of its three channel bytes exceeds 40.
        lit += ((p >> 16 & 255) > 40 || (p >> 8 & 255) > 40 || (p & 255) > 40) ? 1 : 0;
    }
    // For 200x150 (30000 pixels), more than 1500 must be lit and there must be over 20 distinct
    // values, so a plain background fails the colour test.
    return lit > pixels.size() / 20 && colours.size() > 20;
}

LRESULT CALLBACK FrameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateFrame(int width, int height)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = L"PWSidebarContainerFrame";
    RegisterClassExW(&wc);
    RECT frame = {0, 0, width, height};
    // Grows the rectangle so that the client area, not the outer window, is width by height.
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // WS_CLIPCHILDREN keeps the frame's gray background from being painted over the control's
    // child window.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Sidebar", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        // Brings the frame forward so the control can hold focus when it is activated.
        SetForegroundWindow(window);
    }
    return window;
}

typedef HRESULT(STDAPICALLTYPE *CanUnloadProc)();

// The server's own answer, asked directly as COM would before unloading it.
long AskCanUnload(const std::wstring &server)
{
    // The part after the last slash or backslash; with neither, npos + 1 wraps to 0 and the whole
    // string is used.
    const std::wstring name = server.substr(server.find_last_of(L"\\/") + 1);
    // This does not load the library; -1 is returned when the server is not already loaded.
    HMODULE module = GetModuleHandleW(name.c_str());
    if (!module)
        return -1;
    CanUnloadProc canUnload =
        reinterpret_cast<CanUnloadProc>(reinterpret_cast<void *>(GetProcAddress(module, "DllCanUnloadNow")));
    // The HRESULT is returned as a number: 0 for S_OK, 1 for S_FALSE, and -1 when the export is
    // missing.
    return canUnload ? (long)canUnload() : -1;
}

void ListWatched(Report &report, const Options &options, const char *phase)
{
    // Watched keys are listed in full; existing keys only get a present or missing line.
    for (const std::wstring &key : options.watched)
        ListRegistryKey(report, phase, key);
    for (const std::wstring &key : options.existing) {
        HKEY opened;
        const bool found = RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS;
        if (found)
            RegCloseKey(opened);
        report.Line("key %s %s %s", phase, Utf8(key).c_str(), found ? "present" : "missing");
    }
}

void ReportInterfaces(Report &report, IUnknown *control)
{
    static const struct {
        const char *name;
        const IID *iid;
    } kInterfaces[] = {
        {"IDispatch", &IID_IDispatch},
        {"IViewObjectEx", &IID_IViewObjectEx},
        {"IViewObject2", &IID_IViewObject2},
        {"IViewObject", &IID_IViewObject},
        {"IOleInPlaceObjectWindowless", &IID_IOleInPlaceObjectWindowless},
        {"IOleInPlaceObject", &IID_IOleInPlaceObject},
        {"IOleWindow", &IID_IOleWindow},
        {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject},
        {"IOleControl", &IID_IOleControl},
        {"IOleObject", &IID_IOleObject},
        {"IPersistStreamInit", &IID_IPersistStreamInit},
        {"IPersist", &IID_IPersist},
        {"IPersistPropertyBag", &IID_IPersistPropertyBag},
        {"IConnectionPointContainer", &IID_IConnectionPointContainer},
    };
    IUnknown *identity = nullptr;
    // The identity pointer is compared with the IUnknown reached back from each interface; "same"
    // means the two match.
    control->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity));
    for (const auto &entry : kInterfaces) {
        IUnknown *found = nullptr;
        HRESULT hr = control->QueryInterface(*entry.iid, reinterpret_cast<void **>(&found));
        bool same = false;
        if (SUCCEEDED(hr) && found) {
            IUnknown *back = nullptr;
            found->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&back));
            same = back == identity;
            if (back)
                back->Release();
            found->Release();
        }
        // For example, a refused interface logs E_NOINTERFACE, 0x80004002, with "-".
        report.Line("qi %s 0x%08lx %s", entry.name, (unsigned long)hr, same ? "same" : "-");
    }
    if (identity)
        identity->Release();
}

void ReportDispatch(Report &report, IUnknown *control)
{
    IDispatch *dispatch = nullptr;
    if (FAILED(control->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&dispatch))))
        return;
    UINT count = 0;
    // count stays 0 if the call fails.
    dispatch->GetTypeInfoCount(&count);
    report.Line("typeinfo_count %u", count);
    ITypeInfo *info = nullptr;
    if (SUCCEEDED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) && info) {
        BSTR name = nullptr, help = nullptr;
        info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr);
        // A null BSTR is printed as empty text.
        report.Line("typeinfo_name %s", Utf8(name ? name : L"").c_str());
        report.Line("typeinfo_help %s", Utf8(help ? help : L"").c_str());
        SysFreeString(name);
        SysFreeString(help);
        ITypeLib *library = nullptr;
        UINT index = 0;
        if (SUCCEEDED(info->GetContainingTypeLib(&library, &index)) && library) {
            BSTR libraryName = nullptr, libraryHelp = nullptr;
            // Index -1 asks for the library's own documentation rather than a member's.
            library->GetDocumentation(-1, &libraryName, &libraryHelp, nullptr, nullptr);
            report.Line("typelib_name %s", Utf8(libraryName ? libraryName : L"").c_str());
            report.Line("typelib_help %s", Utf8(libraryHelp ? libraryHelp : L"").c_str());
            SysFreeString(libraryName);
            SysFreeString(libraryHelp);
            library->Release();
        }
        info->Release();
    }
    ITypeInfo *none = nullptr;
    // Index 1 is asked after index 0, and its HRESULT is logged as it comes back.
    report.Line("typeinfo_index1 0x%08lx", (unsigned long)dispatch->GetTypeInfo(1, 0, &none));
    // A writable array, since GetIDsOfNames takes non-const strings.
    wchar_t nameText[] = L"Play";
    LPOLESTR names[] = {nameText};
    DISPID id = 0;
    report.Line("ids_of_names 0x%08lx",
                (unsigned long)dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none_parameters = {};
    // Calls DISPID 1 as a method with no arguments and no result buffer.
    report.Line("invoke 0x%08lx", (unsigned long)dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                                  &none_parameters, nullptr, nullptr, nullptr));
    dispatch->Release();
}

std::string Hex(const void *bytes, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const BYTE b = static_cast<const BYTE *>(bytes)[i];
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The saved stream, and a stream from a later format that must be refused.
void ReportPersistence(Report &report, IOleObject *control)
{
    IPersistStreamInit *persist = nullptr;
    if (FAILED(control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void **>(&persist))))
        return;
    // InitNew before Save, so the saved bytes are those of a freshly initialised object.
    report.Line("init_new 0x%08lx", (unsigned long)persist->InitNew());
    ULARGE_INTEGER size = {};
    persist->GetSizeMax(&size);
    report.Line("size_max %llu", (unsigned long long)size.QuadPart);
    IStream *stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
        report.Line("save 0x%08lx", (unsigned long)persist->Save(stream, TRUE));
        HGLOBAL memory = nullptr;
        STATSTG stat = {};
        // The HGLOBAL can be larger than what was written; Stat gives the written size that bounds
        // the hex.
        stream->Stat(&stat, STATFLAG_NONAME);
        if (SUCCEEDED(GetHGlobalFromStream(stream, &memory))) {
            const void *bytes = GlobalLock(memory);
            report.Line("saved %s", Hex(bytes, (size_t)stat.cbSize.QuadPart).c_str());
            GlobalUnlock(memory);
        }
        stream->Release();
    }
    // Each entry writes the first `bytes` bytes of three 32-bit words; load_short's 8 bytes leave
    // out the third word, and load_negative has -5 as its second.
    const struct {
        const char *name;
        DWORD words[3];
        ULONG bytes;
    } kStreams[] = {
        {"load_later_format", {0x0801, 2540, 1270}, 12},
        {"load_short", {0x0800, 2540, 1270}, 8},
        {"load_negative", {0x0800, (DWORD)-5, 1270}, 12},
        {"load", {0x0800, 2540, 1270}, 12},
    };
    for (const auto &entry : kStreams) {
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
            break;
        stream->Write(entry.words, entry.bytes, nullptr);
        LARGE_INTEGER start = {};
        // Rewound, so Load reads from the first byte.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        HRESULT hr = persist->Load(stream);
        stream->Release();
        SIZEL extent = {};
        // The extent is logged after every load, so a refused stream shows whether it changed the
        // size.
        control->GetExtent(DVASPECT_CONTENT, &extent);
        report.Line("%s 0x%08lx %ldx%ld", entry.name, (unsigned long)hr, (long)extent.cx, (long)extent.cy);
    }
    persist->Release();
}

// The icon's kind, size and pixels (top row first, blue-green-red bytes).
void ReportIcon(Report &report, IPicture *icon)
{
    SHORT type = 0;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    OLE_HANDLE handle = 0;
    icon->get_Type(&type);
    icon->get_Width(&width);
    icon->get_Height(&height);
    icon->get_Handle(&handle);
    report.Line("icon_type %d", type);
    report.Line("icon_himetric %ldx%ld", (long)width, (long)height);
    // The handle is taken as a bitmap; if GetObjectW cannot describe it, only the type and size
    // lines appear.
    HBITMAP bitmap = reinterpret_cast<HBITMAP>((UINT_PTR)handle);
    BITMAP described = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof described, &described))
        return;
    report.Line("icon_pixels_size %ldx%ld", (long)described.bmWidth, (long)described.bmHeight);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = described.bmWidth;
    // A negative height asks for top-down rows, so row 0 of the buffer is the top row.
    info.bmiHeader.biHeight = -described.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows are padded to four bytes: 15 pixels give 45 bytes, rounded to 48.
    const int rowBytes = (described.bmWidth * 3 + 3) & ~3;
    std::vector<BYTE> pixels((size_t)rowBytes * described.bmHeight);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap, 0, (UINT)described.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != described.bmHeight)
        return;
    std::string hex;
    for (int y = 0; y < described.bmHeight; ++y)
        hex += Hex(&pixels[(size_t)y * rowBytes], (size_t)described.bmWidth * 3);
    report.Line("icon_pixels %s", hex.c_str());
}

IOleInPlaceActiveObject *SiteActiveObject(void *site)
{
    // Read at each message, so an active object set or cleared by SetActiveObject takes effect at
    // once.
    return static_cast<ContainerSite *>(site)->ActiveObject();
}

void PostKey(HWND window, UINT virtualKey, UINT scanCode, wchar_t character)
{
    // Repeat count 1 in the low word and the scan code from bit 16.
    const LPARAM down = 1 | ((LPARAM)scanCode << 16);
    PostMessageW(window, WM_KEYDOWN, virtualKey, down);
    if (character)
        PostMessageW(window, WM_CHAR, character, down);
    // The two top bits mark the key as previously down and now released.
    PostMessageW(window, WM_KEYUP, virtualKey, down | (LPARAM)0xC0000000);
}

// Keys with and without characters, Control held, an arrow and two clicks;
// each announced in the engine record before it is sent.
void SendKeysAndClicks(HWND control, ContainerSite *site)
{
    struct Key {
        const char *name;
        UINT virtualKey, scanCode;
        wchar_t character;
        bool control;
    };
    static const Key kKeys[] = {
        {"key a", 'A', 0x1E, L'a', false},
        {"key zhe", 'Z', 0x2C, 0x0416, false},
        {"key euro", 'E', 0x12, 0x20AC, false},
        {"key left", VK_LEFT, 0x4B, 0, false},
        {"key ctrl-a", 'A', 0x1E, 0x0001, true},
    };
    BYTE keys[256];
    for (const Key &key : kKeys) {
        MarkEngineRecord(key.name);
        GetKeyboardState(keys);
        // Both the generic and the left Control entries are set down (0x80) or cleared, so the
        // thread's key state shows Control as the control reads it while handling the posted key.
        keys[VK_CONTROL] = keys[VK_LCONTROL] = key.control ? 0x80 : 0;
        SetKeyboardState(keys);
        PostKey(control, key.virtualKey, key.scanCode, key.character);
        // 150 ms for each key to be handled before the next marker, so record lines fall between
        // the right markers.
        Pump(150, SiteActiveObject, site);
    }
    // keys still holds the last state read; Control is cleared so later input does not see it
    // held.
    keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
    SetKeyboardState(keys);
    MarkEngineRecord("click left");
    // Client coordinates (5, 6), inside the control's window.
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    Pump(150, SiteActiveObject, site);
    MarkEngineRecord("click right");
    PostMessageW(control, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 8));
    PostMessageW(control, WM_RBUTTONUP, 0, MAKELPARAM(7, 8));
    Pump(150, SiteActiveObject, site);
    MarkEngineRecord("input done");
}

HWND ControlWindowOf(IOleObject *control)
{
    IOleInPlaceObject *inPlace = nullptr;
    HWND window = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&inPlace)))) {
        // A failed call, or a control without a window, leaves window null.
        inPlace->GetWindow(&window);
        inPlace->Release();
    }
    return window;
}

// One control in the container's frame, from creation to release.
struct Panel {
    Report &report;
    const Options &options;
    HWND frame;
    RECT place;
    IOleObject *control;
    ContainerSite *site;

    // The control is activated with the site, the frame as parent and place as its rectangle.
    HRESULT Activate(LONG verb) { return control->DoVerb(verb, nullptr, site, 0, frame, &place); }
    void Run(int milliseconds) { Pump(milliseconds, SiteActiveObject, site); }
    template <class Done> void RunUntil(Done done) { PumpUntil(done, SiteActiveObject, site); }
};

// What the control is before it has a site.
void ReportObject(Report &report, IOleObject *control)
{
    // Everything here runs before the control has a site.
    ReportInterfaces(report, control);
    ReportDispatch(report, control);
    DWORD misc = 0;
    HRESULT hr = control->GetMiscStatus(DVASPECT_CONTENT, &misc);
    report.Line("misc_status 0x%08lx %lu", (unsigned long)hr, (unsigned long)misc);
    SIZEL extent = {};
    control->GetExtent(DVASPECT_CONTENT, &extent);
    report.Line("extent %ldx%ld", (long)extent.cx, (long)extent.cy);
    LPOLESTR userType = nullptr;
    if (SUCCEEDED(control->GetUserType(USERCLASSTYPE_FULL, &userType)) && userType) {
        report.Line("user_type %s", Utf8(userType).c_str());
        CoTaskMemFree(userType);
    }
    ReportPersistence(report, control);
}

void GiveSite(Panel &panel)
{
    panel.report.Line("set_client_site 0x%08lx", (unsigned long)panel.control->SetClientSite(panel.site));
    MarkEngineRecord("site given");
    // Title and icon are read right after SetClientSite, so only what the control set while taking
    // the site shows here.
    if (panel.site->HasTitle())
        panel.report.Line("title given %s", Utf8(panel.site->Title()).c_str());
    else
        panel.report.Line("title none");
    if (panel.site->Icon())
        ReportIcon(panel.report, panel.site->Icon());
    else
        panel.report.Line("icon none");
}

void Show(Panel &panel)
{
    panel.report.Line("activate 0x%08lx", (unsigned long)panel.Activate(OLEIVERB_INPLACEACTIVATE));
    HWND window = ControlWindowOf(panel.control);
    if (window) {
        RECT client = {};
        GetClientRect(window, &client);
        panel.report.Line("control_window_style 0x%08lx", (unsigned long)GetWindowLongW(window, GWL_STYLE));
        // "frame" only when the control's window is a direct child of the frame.
        panel.report.Line("control_window_parent %s", GetParent(window) == panel.frame ? "frame" : "other");
        panel.report.Line("control_window_size %ldx%ld", (long)client.right, (long)client.bottom);
    } else {
        panel.report.Line("control_window none");
    }
    MarkEngineRecord("activated");
    // With an engine, until it draws in the panel (as its record and the
    // screen show); without one, the panel's time to stay blank.
    const bool recorded = GetEnvironmentVariableW(L"PW_ENGINE_RECORD", nullptr, 0) > 0;
    // Without a package, the fixed run time. With one, it waits until the window is gone, the
    // engine threw, or it is drawn both per the record (when there is one) and per the screen
    // (when a capture is asked for).
    if (panel.options.package.empty())
        panel.Run(panel.options.runMs);
    else
        panel.RunUntil([&] {
            return !IsWindow(window) || EngineThrew() ||
                   ((!recorded || EngineDrawsSince("activated", true)) &&
                    (panel.options.capture.empty() || WindowDrawn(window)));
        });
    // Marked before the capture, so the record's drawing lines fall before "shown".
    MarkEngineRecord("shown");
    if (window && !panel.options.capture.empty())
        panel.report.Line("capture %s", SaveWindowPicture(window, panel.options.capture) ? "saved" : "failed");
}

// Hidden and shown again, as when the Sidebar moves the panel: a new window,
// which the control must take up.
void ShowAgain(Panel &panel)
{
    // Deactivation goes through IOleInPlaceObject; if the control lacks it, only the reactivate is
    // logged.
    IOleInPlaceObject *inPlace = nullptr;
    if (SUCCEEDED(panel.control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&inPlace)))) {
        panel.report.Line("deactivate 0x%08lx", (unsigned long)inPlace->InPlaceDeactivate());
        inPlace->Release();
    }
    MarkEngineRecord("deactivated");
    // The same verb, place and site as the first show.
    panel.report.Line("reactivate 0x%08lx", (unsigned long)panel.Activate(OLEIVERB_INPLACEACTIVATE));
    MarkEngineRecord("reactivated");
    // Until the engine is attached to the new window, unless it is gone.
    if (!panel.options.package.empty() && GetEnvironmentVariableW(L"PW_ENGINE_RECORD", nullptr, 0) > 0)
        panel.RunUntil([] { return EngineThrew() || EngineDrawsSince("reactivated", false); });
    else
        panel.Run(300);
    // Closes the span in the record that starts at "reactivated".
    MarkEngineRecord("shown again");
}

// As a click on the panel would, the control becomes the active object; then
// it gets keys and clicks.
void Use(Panel &panel)
{
    // UI activation is what lets the control set itself as the active object and take focus.
    panel.report.Line("ui_activate 0x%08lx", (unsigned long)panel.Activate(OLEIVERB_UIACTIVATE));
    HWND window = ControlWindowOf(panel.control);
    // Focus is checked against the control's own window, after activation.
    panel.report.Line("focus %s", window && GetFocus() == window ? "control" : "elsewhere");
    if (!window)
        return;
    SendKeysAndClicks(window, panel.site);
    if (!panel.options.capture.empty())
        SaveWindowPicture(window, panel.options.capture + L".after.bmp");
}

void CloseAndRelease(Panel &panel)
{
    // Read before Close, since after it the control may no longer give its window.
    HWND window = ControlWindowOf(panel.control);
    panel.report.Line("close 0x%08lx", (unsigned long)panel.control->Close(OLECLOSE_NOSAVE));
    MarkEngineRecord("closed");
    panel.report.Line("window_after_close %s", window && IsWindow(window) ? "alive" : "gone");
    // The site is detached before its held references are dropped, so the control stops calling
    // into it first.
    panel.control->SetClientSite(nullptr);
    panel.site->DropControlReferences();
    for (const std::string &event : panel.site->Events())
        panel.report.Line("site_event %s", event.c_str());
    // Ends the reference taken at construction; the site is deleted once nothing else holds one.
    panel.site->Release();
    // Release returns the count left; 0 means the control is gone.
    panel.report.Line("release %lu", (unsigned long)panel.control->Release());
    MarkEngineRecord("released");
    // Pairs with can_unload_alive, showing the server's answer once its object is gone.
    panel.report.Line("can_unload_released %ld", AskCanUnload(panel.options.server));
}

// Creates, shows, drives and releases the control; the server is registered.
void RunControl(Report &report, const Options &options, HWND frame, const RECT &place)
{
    CLSID classId = {};
    // On failure classId stays zero, CoCreateInstance then fails, and the run returns early.
    HRESULT hr = CLSIDFromProgID(options.progId.c_str(), &classId);
    report.Line("clsid_from_progid 0x%08lx %s", (unsigned long)hr, Utf8(Text(classId)).c_str());
    IOleObject *control = nullptr;
    hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                          reinterpret_cast<void **>(&control));
    report.Line("create 0x%08lx", (unsigned long)hr);
    if (FAILED(hr) || !control)
        return;
    MarkEngineRecord("created");
    // Asked while the object is alive, for comparison with the answer after release.
    report.Line("can_unload_alive %ld", AskCanUnload(options.server));
    ReportObject(report, control);

    // The site starts with one reference, owned by the panel; --plain-site turns the display site
    // off.
    Panel panel = {report, options, frame, place, control, new ContainerSite(frame, place, !options.plainSite)};
    GiveSite(panel);
    Show(panel);
    // --input adds the re-show and the keys and clicks before closing.
    if (options.input) {
        ShowAgain(panel);
        Use(panel);
    }
    CloseAndRelease(panel);
}

int Run(const Options &options)
{
    Report report;
    // 2 for an unopened report and 3 for OLE, apart from usage's 1 in wmain.
    if (!report.Open(options.report))
        return 2;
    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) {
        report.Line("error OleInitialize 0x%08lx", (unsigned long)hr);
        return 3;
    }
    // The registrar is in place before regsvr32 runs, so registration can reach it.
    if (!options.registrar.empty())
        report.Line("registrar %s", InstallRegistrar(options.registrar) ? "installed" : "failed");
    // Constructed after the early returns; saved packages are restored by its destructor when Run
    // returns, after OleUninitialize.
    Packages packages;
    if (!options.package.empty())
        report.Line("package %s", packages.Install(options.package) ? "installed" : "failed");

    // The path is quoted so that one with spaces stays a single argument.
    const std::wstring quoted = L" \"" + options.server + L"\"";
    // /s keeps regsvr32 from showing a message box that would block the wait.
    report.Line("register_exit %ld", RunProgram(L"regsvr32.exe /s" + quoted));
    ListWatched(report, options, "registered");

    if (!options.registerOnly) {
        // A 200x150 place at (10, 10) in a 220x170 client area leaves a 10-pixel margin on every
        // side.
        const RECT place = {10, 10, 210, 160};
        HWND frame = CreateFrame(220, 170);
        if (frame) {
            RunControl(report, options, frame, place);
            DestroyWindow(frame);
        } else {
            report.Line("error frame window");
        }
    }

    // Unregistration runs whether or not the control ran, so the "unregistered" listing always
    // follows.
    report.Line("unregister_exit %ld", RunProgram(L"regsvr32.exe /s /u" + quoted));
    ListWatched(report, options, "unregistered");

    // Only a registrar this run installed is removed.
    if (!options.registrar.empty())
        RemoveRegistrar();
    OleUninitialize();
    report.Line("done");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        // Any rejected option or missing required one ends here with exit code 1.
        fwprintf(stderr, L"usage: SidebarContainer --report FILE --server DLL --progid PROGID [options]\n");
        return 1;
    }
    return Run(options);
}
