// The URL read's range checks (natively and under Wine) and, under Wine, the
// download callback object driven by hand with a real COM stream
// (CreateStreamOnHGlobal) in place of the moniker.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "framework/files/PWURLReader.h"

TEST(URLReadTest, RangeChecksComeBeforeAnyDownload)
{
    struct Case { int64_t offset, length; PWErrorCode err; int32_t limit; };
    const Case kCases[] = {
        {-1, 10, kPWErrIllegalSeek, 0},
        {50, 100, kPWNoErr, 150},
        {50, -1, kPWNoErr, -1},
        {0, 0, kPWNoErr, 0},
        {2147483000, 1000, kPWErrTooBig, 0},
        {2147483000, 647, kPWNoErr, 2147483647},
        {2147483000, 648, kPWErrTooBig, 0},
        {(int64_t)1 << 40, -1, kPWNoErr, -1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.length);
        int32_t limit = 0;
        EXPECT_EQ(PWURLReadLimit(c.offset, c.length, &limit), c.err);
        if (c.err == kPWNoErr) {
            EXPECT_EQ(limit, c.limit);
        }
        // ReadURL refuses the same ranges before it fetches anything, and
        // leaves the out string alone.
        if (c.err != kPWNoErr) {
            PWString out("kept");
            EXPECT_EQ(ReadURL(PWString("http://127.0.0.1:1/x"), c.offset, c.length, &out, nullptr), c.err);
            EXPECT_TRUE(out.Equals("kept"));
        }
    }
}

TEST(URLReadTest, HTTPStatusesAndAnnouncedLengths)
{
    const struct { uint32_t status; PWErrorCode err; } kStatuses[] = {
        {200, kPWNoErr}, {206, kPWNoErr}, {299, kPWNoErr}, {100, kPWErrFailed}, {199, kPWErrFailed},
        {300, kPWErrFailed}, {301, kPWErrFailed}, {302, kPWErrFailed}, {304, kPWErrFailed}, {399, kPWErrFailed},
        {400, kPWErrFailed}, {401, kPWErrAccessDenied}, {403, kPWErrAccessDenied},
        {404, kPWErrFileNotFound}, {405, kPWErrFailed}, {410, kPWErrFileNotFound},
        {500, kPWErrFailed}, {503, kPWErrFailed}, {999, kPWErrFailed},
    };
    for (const auto &c : kStatuses)
        EXPECT_EQ(PWErrorFromHTTPStatus(c.status), c.err) << c.status;

    const struct { const char *headers; int64_t length; } kHeaders[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nServer: x\r\n\r\n", 1000},
        {"HTTP/1.1 200 OK\r\ncontent-length:7\r\n", 7},
        {"HTTP/1.1 200 OK\ncontent-LENGTH: \t 0 \n", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n", 5000000000LL},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Encoding: gzip\r\n", -1},
        {"HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 10\r\n", 10},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 12\r\n", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: \r\n", -1},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 10\r\n", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n", -1},
        {"", -1},
    };
    for (const auto &c : kHeaders)
        EXPECT_EQ(PWHTTPContentLength(c.headers, -1), c.length) << c.headers;
    EXPECT_EQ(PWHTTPContentLength(nullptr, -1), -1);
    // Only the given length is read.
    EXPECT_EQ(PWHTTPContentLength("Content-Length: 123", 18), 12);
}

#if defined(_WIN32)
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWURLRequestWin32.h"

namespace {
// A request held by the test: Release at the end deletes it.
struct Held {
    explicit Held(PWURLRequest *r) : request(r) {}
    ~Held() { request->Release(); }
    PWURLRequest *request;
};

// A medium over a memory stream holding bytes.
struct Medium {
    explicit Medium(const char *bytes, ULONG count)
    {
        memset(&medium, 0, sizeof medium);
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        ULONG written = 0;
        stream->Write(bytes, count, &written);
        LARGE_INTEGER zero = {};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        medium.tymed = TYMED_ISTREAM;
        medium.pstm = stream;
    }
    ~Medium() { stream->Release(); }
    IStream *stream = nullptr;
    STGMEDIUM medium;
};
}  // namespace

TEST(URLRequestTest, SchemeAndInterfaces)
{
    Held bare(new PWURLRequest(PWString("example.invalid/a.png"), -1, nullptr, false));
    EXPECT_STREQ(bare.request->URL().Text(), "http://example.invalid/a.png");
    Held file(new PWURLRequest(PWString("file:///Z:/tmp/a.png"), -1, nullptr, false));
    EXPECT_STREQ(file.request->URL().Text(), "file:///Z:/tmp/a.png");

    PWURLRequest *r = bare.request;
    EXPECT_EQ(r->RefCount(), 1u);
    void *object = nullptr;
    ASSERT_EQ(r->QueryInterface(IID_IBindStatusCallback, &object), S_OK);
    EXPECT_EQ(object, static_cast<IBindStatusCallback *>(r));
    ASSERT_EQ(r->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(r->RefCount(), 3u);
    EXPECT_EQ(r->Release(), 2u);
    EXPECT_EQ(r->Release(), 1u);
    object = r;
    EXPECT_EQ(r->QueryInterface(IID_IStream, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    LONG priority;
    EXPECT_EQ(r->GetPriority(&priority), E_NOTIMPL);
    EXPECT_EQ(r->OnLowResource(0), E_NOTIMPL);
    EXPECT_EQ(r->OnStartBinding(0, nullptr), S_OK);
    EXPECT_EQ(r->OnObjectAvailable(IID_IUnknown, nullptr), S_OK);
}

TEST(URLRequestTest, BindInfoAsksForFreshBytesWithoutUI)
{
    for (bool asynchronous : {false, true}) {
        Held held(new PWURLRequest(PWString("http://x/"), -1, nullptr, asynchronous));
        BINDINFO info;
        memset(&info, 0xAB, sizeof info);
        info.cbSize = sizeof info;
        DWORD flags = 0;
        ASSERT_EQ(held.request->GetBindInfo(&flags, &info), S_OK);
        const DWORD want = BINDF_ASYNCSTORAGE | BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_RESYNCHRONIZE |
                           BINDF_NO_UI | BINDF_SILENTOPERATION | BINDF_PRAGMA_NO_CACHE |
                           (asynchronous ? (DWORD)BINDF_ASYNCHRONOUS : 0u);
        EXPECT_EQ(flags, want);
        EXPECT_EQ(info.cbSize, sizeof info);
        EXPECT_EQ(info.dwBindVerb, (DWORD)BINDVERB_GET);
        EXPECT_EQ(info.dwCodePage, 0u);
        EXPECT_EQ(info.szExtraInfo, nullptr);
        EXPECT_EQ(info.grfBindInfoF, 0u);
        // Redirects come to the request instead of being followed below it.
        EXPECT_EQ(info.dwOptions, (DWORD)BINDINFO_OPTIONS_DISABLEAUTOREDIRECTS);
    }
}

TEST(URLRequestTest, DataStopsOnceTheRangeIsHeld)
{
    const char kBytes[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    Medium medium(kBytes, 36);
    // 150 bytes wanted: the first notification of 20 is taken and the
    // download goes on; at 36 available only up to the limit... which lies
    // beyond, so all 36 are taken. The last notification does not settle
    // it: the binding's result does.
    Held whole(new PWURLRequest(PWString("http://x/"), 150, nullptr, false));
    PWURLRequest *r = whole.request;
    EXPECT_EQ(r->OnDataAvailable(BSCF_FIRSTDATANOTIFICATION, 20, nullptr, &medium.medium), S_OK);
    EXPECT_EQ(r->GetState(), kPWErrPending);
    EXPECT_EQ(r->OnDataAvailable(BSCF_LASTDATANOTIFICATION, 36, nullptr, &medium.medium), S_OK);
    EXPECT_EQ(r->GetState(), kPWErrPending);
    EXPECT_EQ(r->OnStopBinding(S_OK, nullptr), S_OK);
    EXPECT_EQ(r->GetState(), kPWNoErr);
    EXPECT_EQ(std::string(r->Data().Text(), r->Data().Length()), std::string(kBytes, 36));
    // The state is set once: a later stop does not change it.
    EXPECT_EQ(r->OnStopBinding(E_FAIL, nullptr), S_OK);
    EXPECT_EQ(r->GetState(), kPWNoErr);
    // A binding that fails after its last data (a body cut short where the
    // platform tells) fails the read.
    Medium cut(kBytes, 36);
    Held failed(new PWURLRequest(PWString("http://x/"), -1, nullptr, false));
    EXPECT_EQ(failed.request->OnDataAvailable(BSCF_LASTDATANOTIFICATION, 36, nullptr, &cut.medium), S_OK);
    EXPECT_EQ(failed.request->OnStopBinding(INET_E_DOWNLOAD_FAILURE, nullptr), S_OK);
    EXPECT_EQ(failed.request->GetState(), kPWErrFailed);
    PWString range;
    EXPECT_EQ(r->CopyRange(30, 10, &range), kPWErrUnexpectedEOF);
    EXPECT_TRUE(range.Equals("uvwxyz"));
    EXPECT_EQ(r->CopyRange(0, 1, nullptr), kPWErrParameter);

    // 15 wanted: once 20 are available only 15 are read and the download is
    // ended by the callback's abort, as a success.
    Medium again(kBytes, 36);
    Held part(new PWURLRequest(PWString("http://x/"), 15, nullptr, false));
    EXPECT_EQ(part.request->OnDataAvailable(BSCF_FIRSTDATANOTIFICATION, 20, nullptr, &again.medium), E_ABORT);
    EXPECT_EQ(part.request->GetState(), kPWNoErr);
    EXPECT_TRUE(part.request->Data().Equals("0123456789abcde"));
}

TEST(URLRequestTest, FailuresAndCancellation)
{
    // Fewer bytes in the stream than announced: an internal error.
    Medium shortMedium("abc", 3);
    Held shortRead(new PWURLRequest(PWString("http://x/"), -1, nullptr, false));
    EXPECT_EQ(shortRead.request->OnDataAvailable(0, 10, nullptr, &shortMedium.medium), E_ABORT);
    EXPECT_EQ(shortRead.request->GetState(), kPWErrInternal);
    PWString out("x");
    EXPECT_EQ(shortRead.request->CopyRange(0, -1, &out), kPWErrBadState);
    EXPECT_TRUE(out.IsEmpty());

    // A whole read past the largest the file system reads whole stops
    // before any byte; up to it, it goes on (here to a stream too short).
    Medium medium("abc", 3);
    const struct { int32_t limit; DWORD available; PWErrorCode state; } kBounds[] = {
        {-1, 0x80000000u, kPWErrTooBig}, {-1, (DWORD)kPWLargestWholeRead + 1, kPWErrTooBig},
        {0, (DWORD)kPWLargestWholeRead + 1, kPWErrTooBig}, {-1, (DWORD)kPWLargestWholeRead, kPWErrInternal},
        {kPWLargestWholeRead + 10, (DWORD)kPWLargestWholeRead + 1, kPWErrInternal},
    };
    for (const auto &b : kBounds) {
        Medium bytes("abc", 3);
        Held huge(new PWURLRequest(PWString("http://x/"), b.limit, nullptr, false));
        EXPECT_EQ(huge.request->OnDataAvailable(0, b.available, nullptr, &bytes.medium), E_ABORT);
        EXPECT_EQ(huge.request->GetState(), b.state) << b.limit << " " << b.available;
        EXPECT_LE(huge.request->Data().Length(), 3);
    }

    // The cancel flag, read at every notification.
    volatile uint8_t cancel = 0;
    Held cancelled(new PWURLRequest(PWString("http://x/"), -1, &cancel, false));
    EXPECT_EQ(cancelled.request->OnProgress(1, 10, BINDSTATUS_DOWNLOADINGDATA, L"x"), S_OK);
    cancel = 1;
    EXPECT_EQ(cancelled.request->OnProgress(1, 10, BINDSTATUS_DOWNLOADINGDATA, L"x"), E_ABORT);
    EXPECT_EQ(cancelled.request->OnDataAvailable(0, 3, nullptr, &medium.medium), E_ABORT);
    EXPECT_EQ(cancelled.request->OnStopBinding(E_ABORT, nullptr), S_OK);
    EXPECT_EQ(cancelled.request->GetState(), kPWErrUserAborted);

    // An error status ends the download before any byte of its page is
    // taken, whatever the moniker does next; a success status does not.
    void *negotiate = nullptr;
    Held notFound(new PWURLRequest(PWString("http://x/"), -1, nullptr, false));
    ASSERT_EQ(notFound.request->QueryInterface(IID_IHttpNegotiate, &negotiate), S_OK);
    EXPECT_EQ(negotiate, static_cast<IHttpNegotiate *>(notFound.request));
    static_cast<IHttpNegotiate *>(negotiate)->Release();
    LPWSTR extra = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(notFound.request->BeginningTransaction(L"http://x/", L"", 0, &extra), S_OK);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(notFound.request->OnResponse(404, L"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n", nullptr,
                                           nullptr),
              E_ABORT);
    EXPECT_EQ(notFound.request->HTTPStatus(), 404u);
    Medium page("abc", 3);
    EXPECT_EQ(notFound.request->OnDataAvailable(BSCF_LASTDATANOTIFICATION, 3, nullptr, &page.medium), E_ABORT);
    EXPECT_EQ(notFound.request->OnStopBinding(S_OK, nullptr), S_OK);
    EXPECT_EQ(notFound.request->GetState(), kPWErrFileNotFound);
    EXPECT_EQ(notFound.request->Data().Length(), 0);

    // A body that ends short of its announced length has failed, unless
    // every byte wanted arrived; one that ends at it has not.
    const struct { int32_t limit; int announced; PWErrorCode state; } kEnds[] = {
        {-1, 10, kPWErrFailed}, {5, 10, kPWErrFailed}, {3, 10, kPWNoErr}, {-1, 3, kPWNoErr},
    };
    for (const auto &end : kEnds) {
        Medium cut("abc", 3);
        Held held(new PWURLRequest(PWString("http://x/"), end.limit, nullptr, false));
        const std::wstring headers =
            L"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_wstring(end.announced) + L"\r\n\r\n";
        EXPECT_EQ(held.request->OnResponse(200, headers.c_str(), nullptr, nullptr), S_OK);
        held.request->OnDataAvailable(BSCF_LASTDATANOTIFICATION, 3, nullptr, &cut.medium);
        held.request->OnStopBinding(S_OK, nullptr);
        EXPECT_EQ(held.request->GetState(), end.state) << end.limit << " of " << end.announced;
    }

    // Redirects: the binding is always told no (the request follows them
    // itself), a redirect away from HTTP and one past the bound fail, and
    // a cancel ends the loop.
    Held redirected(new PWURLRequest(PWString("http://x/"), -1, nullptr, false));
    void *redirect = nullptr;
    ASSERT_EQ(redirected.request->QueryInterface(IID_IBindCallbackRedirect, &redirect), S_OK);
    static_cast<IBindCallbackRedirect *>(redirect)->Release();
    for (int i = 0; i < kPWURLMaxRedirects; ++i) {
        VARIANT_BOOL no = VARIANT_FALSE;
        EXPECT_EQ(redirected.request->Redirect(i % 2 ? L"http://x/next" : L"HTTPS://x/next", &no), S_OK);
        EXPECT_EQ(no, VARIANT_TRUE);
        EXPECT_EQ(redirected.request->GetState(), kPWErrPending) << i;
    }
    VARIANT_BOOL no = VARIANT_FALSE;
    EXPECT_EQ(redirected.request->Redirect(L"http://x/next", &no), S_OK);
    EXPECT_EQ(redirected.request->GetState(), kPWErrFailed);
    const struct { const wchar_t *url; bool cancelled; PWErrorCode state; } kRedirects[] = {
        {L"file:///Z:/etc/passwd", false, kPWErrFailed},
        {L"ftp://x/y", false, kPWErrFailed},
        {L"http://x/y", true, kPWErrUserAborted},
    };
    for (const auto &c : kRedirects) {
        volatile uint8_t flag = c.cancelled ? 1 : 0;
        Held once(new PWURLRequest(PWString("http://x/"), -1, &flag, false));
        EXPECT_EQ(once.request->Redirect(c.url, nullptr), S_OK);
        EXPECT_EQ(once.request->GetState(), c.state);
    }

    Held failed(new PWURLRequest(PWString("http://x/"), -1, nullptr, false));
    EXPECT_EQ(failed.request->OnStopBinding(INET_E_RESOURCE_NOT_FOUND, nullptr), S_OK);
    EXPECT_EQ(failed.request->GetState(), kPWErrFailed);
    EXPECT_EQ(failed.request->SetState(kPWNoErr), kPWErrFailed);
    EXPECT_EQ(failed.request->GetState(), kPWErrFailed);
}
#endif
