// The stand-in engine as the hosts bind and drive it: package description,
// exports, the table, instances and the messages and requests that cross.
#include <gtest/gtest.h>

#include <string.h>

#include "EngineHarness.h"

namespace {

class EngineBinding : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fLibrary.Load()); }
    void TearDown() override
    {
        for (PWVisualInstance instance : fInstances)
            fLibrary.api->ReleaseInstance(instance);
    }

    PWVisualInstance Create(const std::string &descriptor, FakeHost *host)
    {
        PWVisualInstance instance = nullptr;
        EXPECT_EQ(0, fLibrary.api->CreateInstance(&instance, 0, FakeHost::Callback, host, descriptor.c_str()));
        EXPECT_NE(nullptr, instance);
        fInstances.push_back(instance);
        return instance;
    }

    int32_t Send(PWVisualInstance instance, uint32_t code, intptr_t a, intptr_t b)
    {
        return fLibrary.api->Message(instance, code, reinterpret_cast<void *>(a), reinterpret_cast<void *>(b));
    }

    EngineLibrary fLibrary;
    std::vector<PWVisualInstance> fInstances;
};

// Memory whose next page is inaccessible: records placed against its end
// fault on any read past them.
class EdgeOfPage {
public:
    EdgeOfPage()
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        fPage = info.dwPageSize;
        fBase = static_cast<uint8_t *>(VirtualAlloc(nullptr, 2 * fPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(fBase + fPage, fPage, PAGE_NOACCESS, &old);
    }
    ~EdgeOfPage() { VirtualFree(fBase, 0, MEM_RELEASE); }
    // size bytes that end where the inaccessible page starts.
    void *Place(const void *data, size_t size)
    {
        uint8_t *at = fBase + fPage - size;
        memcpy(at, data, size);
        return at;
    }

private:
    uint8_t *fBase;
    size_t fPage;
};

TEST(EnginePackage, InfoNamesTheEngineAndItsLibrary)
{
    std::vector<std::string> lines = PackageInfoLines();
    ASSERT_EQ(18u, lines.size());
    EXPECT_EQ("Quorvane", lines[0]);  // display name
    EXPECT_EQ("Quorvane", lines[4]);  // fallback name
    std::wstring library = PackageFolder() + L"\\" + std::wstring(lines[1].begin(), lines[1].end());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(library.c_str())) << lines[1];
    for (int i = 13; i < 17; ++i)
        EXPECT_EQ(lines[i].find_first_not_of("-0123456789"), std::string::npos) << "line " << i + 1;
}

TEST_F(EngineBinding, TableAndInfo)
{
    const PWVisualAPI *api = fLibrary.api;
    ASSERT_NE(nullptr, api->info);
    EXPECT_STREQ("Quorvane", api->info->displayName);
    void *const *slots = reinterpret_cast<void *const *>(api);
    for (int entry = 22; entry <= 28; ++entry)
        EXPECT_NE(nullptr, slots[entry]) << "entry " << entry;
    EXPECT_EQ(reinterpret_cast<const void *>(api->info), slots[2]);
}

TEST_F(EngineBinding, OnlyVersion14Binds)
{
    PWVisualAPI *table = reinterpret_cast<PWVisualAPI *>(1);
    EXPECT_EQ(kErrBadVersion, fLibrary.get(13, &table, 0));
    EXPECT_EQ(nullptr, table);
    EXPECT_EQ(kErrBadVersion, fLibrary.get(15, &table, 0));
    EXPECT_EQ(kErrParameter, fLibrary.get(14, nullptr, 0));
    EXPECT_EQ(0, fLibrary.get(14, &table, 0));
    EXPECT_EQ(fLibrary.api, table);
}

TEST_F(EngineBinding, InstancesAndStaleHandles)
{
    EXPECT_EQ(kErrParameter, fLibrary.api->CreateInstance(nullptr, 0, nullptr, nullptr, "TARG=\"X\""));
    // Every host's descriptor, and none at all, make an instance.
    const std::string descriptors[] = {
        kBarDescriptor, kStandaloneDescriptor,
        MakeDescriptor("GOOGLE", "Google Sidebar", "Real=1 FS=0 Kybd=1 Mous=1 HAud=0", " NoAd=1"),
        MakeDescriptor("ITUNES", "iTunes", "Real=1 FS=2 Kybd=1 Mous=0 HAud=1", ""),
        MakeDescriptor("SCREENSAVER", "Screen Saver", "Real=1 FS=1 Kybd=0 Mous=0 HAud=0",
                       " Net=0 noSt=1 nGUI=1"),
        "", "TARG=\"unterminated Name= =3 HAud"};
    FakeHost host;
    for (const std::string &d : descriptors) {
        SCOPED_TRACE(d);
        Create(d, &host);
    }
    PWVisualInstance none = nullptr;
    ASSERT_EQ(0, fLibrary.api->CreateInstance(&none, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, fLibrary.api->ReleaseInstance(none));

    // A released handle is refused everywhere, not followed.
    EXPECT_EQ(kErrParameter, fLibrary.api->ReleaseInstance(none));
    EXPECT_EQ(0, Send(none, kPWMsgRefresh, 0, 0));
    EXPECT_NE(0, fLibrary.api->Attach(none, nullptr, nullptr, kPWTargetWindow));
    EXPECT_NE(0, fLibrary.api->Detach(none));
    EXPECT_GT(fLibrary.api->Idle(none, 0, 1), 0);
}

TEST_F(EngineBinding, AttachRefusesWhatItCannotDraw)
{
    FakeHost host;
    PWVisualInstance instance = Create(kStandaloneDescriptor, &host);
    TestPixMap eightBit = {8, 64, 64, 64, nullptr, nullptr};
    std::vector<uint8_t> pixels(64 * 64);
    eightBit.pixels = pixels.data();
    EXPECT_EQ(kErrUnsupportedMode, fLibrary.api->Attach(instance, &eightBit, nullptr, kPWTargetPixMap));
    int context = 0;
    EXPECT_EQ(kErrUnsupportedMode, fLibrary.api->Attach(instance, &context, nullptr, kPWTargetGLContext));
    EXPECT_EQ(kErrParameter, fLibrary.api->Attach(instance, &context, nullptr, 0x200));  // no target bit
    // A null window is how hosts detach through Attach.
    EXPECT_EQ(0, fLibrary.api->Attach(instance, nullptr, nullptr, kPWTargetWindow | 0x200));
    EXPECT_EQ(0, fLibrary.api->Detach(instance));
}

TEST_F(EngineBinding, MessagesTakenAndLeft)
{
    FakeHost host;
    PWVisualInstance instance = Create(kStandaloneDescriptor, &host);
    PWTrackInfo track = {};
    track.size = kPWTrackInfoSize;
    track.mask = kPWTrackHasTitle;
    track.title[0] = 'A';
    PWRect *viewport = nullptr;
    struct Case {
        uint32_t code;
        intptr_t a, b;
        bool taken;
    } cases[] = {
        {kPWMsgRefresh, 0, 0, true},
        {kPWMsgKey, 'x', 0, true},
        {kPWMsgKey, 0, kPWModShift, true},                          // keys without a character too
        {kPWMsgKey, 'x', kPWModAlt, false},                         // Alt combinations stay the system's
        {kPWMsgJoystick, kPWJoystickPad, 180, true},
        {kPWMsgJoystick, kPWJoystickPad, 45, false},
        {kPWMsgMouse, 10 | 20 << 16, kPWMouseLeftDown, true},
        {kPWMsgMouse, 10 | 20 << 16, kPWMouseRightUp, false},      // the host's context menu
        {kPWMsgTrack, (intptr_t)&track, 0, true},
        {kPWMsgTrack, 0, 0, false},
        {kPWMsgViewport, (intptr_t)viewport, 0, true},
        {kPWMsgText, (intptr_t) "Hello", -1, true},
        {kPWMsgText, 0, -1, false},
        {'Zzzz', 0, 0, false},
    };
    for (const Case &c : cases) {
        char code[5] = {(char)(c.code >> 24), (char)(c.code >> 16), (char)(c.code >> 8), (char)c.code, 0};
        SCOPED_TRACE(testing::Message() << code << " " << c.a << " " << c.b);
        EXPECT_EQ(c.taken, Send(instance, c.code, c.a, c.b) != 0);
    }
    EXPECT_TRUE(host.otherRequests.empty());

    // A host that forwards no keys or clicks gets none taken.
    PWVisualInstance saver = Create(
        MakeDescriptor("SCREENSAVER", "Screen Saver", "Real=1 FS=1 Kybd=0 Mous=0 HAud=0", ""), &host);
    EXPECT_EQ(0, Send(saver, kPWMsgKey, 'f', 0));
    EXPECT_EQ(0, Send(saver, kPWMsgMouse, 0, kPWMouseDoubleClick));
    EXPECT_TRUE(host.otherRequests.empty());
}

TEST_F(EngineBinding, FullScreenIsAskedForWithFSHt)
{
    FakeHost host;
    PWVisualInstance instance = Create(kStandaloneDescriptor, &host);
    auto asked = [&]() {
        std::vector<intptr_t> values;
        for (auto &r : host.otherRequests) {
            EXPECT_EQ(kPWReqFullScreen, r.first);
            values.push_back(r.second);
        }
        host.otherRequests.clear();
        return values;
    };
    // The host refuses: the engine stays windowed and asks for "on" again.
    host.fullScreenAnswer = kErrUnimplemented;
    Send(instance, kPWMsgKey, 'f', 0);
    Send(instance, kPWMsgKey, 'F', kPWModShift);
    EXPECT_EQ((std::vector<intptr_t>{1, 1}), asked());
    // Granted: the next toggle asks for "off"; Escape leaves full screen only once.
    host.fullScreenAnswer = 0;
    Send(instance, kPWMsgKey, 'f', 0);
    Send(instance, kPWMsgKey, 27, 0);
    Send(instance, kPWMsgKey, 27, 0);
    EXPECT_EQ((std::vector<intptr_t>{1, 0}), asked());
    Send(instance, kPWMsgMouse, 0, kPWMouseDoubleClick);
    Send(instance, kPWMsgMouse, 0, kPWMouseDoubleClick);
    EXPECT_EQ((std::vector<intptr_t>{1, 0}), asked());
}

TEST_F(EngineBinding, TextsAreReadWithinTheirBounds)
{
    FakeHost host;
    PWVisualInstance instance = Create(kStandaloneDescriptor, &host);
    EdgeOfPage edge;
    // Every text field full, no NUL anywhere: at most 255 units are read.
    PWTrackInfo track;
    memset(&track, 0x41, sizeof track);
    track.size = kPWTrackInfoSize;
    track.mask = kPWTrackHasTitle | kPWTrackHasArtist | kPWTrackHasAlbum;
    EXPECT_NE(0, Send(instance, kPWMsgTrack, (intptr_t)edge.Place(&track, sizeof track), 0));
    // A record too short to hold the texts is not read.
    PWTrackInfo shortTrack = {};
    shortTrack.size = 100;
    shortTrack.mask = kPWTrackHasTitle;
    EXPECT_EQ(0, Send(instance, kPWMsgTrack, (intptr_t)&shortTrack, 0));
    // 'Msg ' with a length reads that many bytes, though no NUL follows.
    const char text[] = {'a', 'b', (char)0xC3, (char)0xA9};
    EXPECT_NE(0, Send(instance, kPWMsgText, (intptr_t)edge.Place(text, sizeof text), sizeof text));
    // The one script command, with a length and no NUL after it.
    const char script[] = "SetPref( PREF_PREAMP_SCALE ,2.000000);";
    EXPECT_EQ(0, fLibrary.api->RunScript(instance, (const char *)edge.Place(script, sizeof script - 1),
                                         sizeof script - 1));
    EXPECT_EQ(0, fLibrary.api->RunScript(instance, "SetPref( PREF_PREAMP_SCALE ,0.100000);", -1));
    EXPECT_EQ(kErrUnimplemented, fLibrary.api->RunScript(instance, "Spin(3);", -1));
    EXPECT_EQ(kErrParameter, fLibrary.api->RunScript(instance, "SetPref( PREF_PREAMP_SCALE ,-1);", -1));
    EXPECT_EQ(kErrParameter, fLibrary.api->RunScript(instance, nullptr, -1));
}

}  // namespace
