// One download through the URL moniker, bound to a stream: a COM callback object
// of our own that collects the bytes from the start of the resource, stops
// once `limit` bytes are held and ends when the caller's cancel flag is set.
// As the HTTP negotiator it sees the final response: a status outside 2xx
// fails the download before any byte of its page is taken, and a body that
// ends short of its announced length fails it too. Redirects come to it one
// at a time: it follows at most kPWURLMaxRedirects of them, and only to HTTP
// URLs. A whole read holds at most kPWLargestWholeRead (decoded) bytes. It
// lives on the thread that runs it; the moniker calls it back there.
#pragma once

#include <windows.h>
#include <urlmon.h>

#include <string>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"

// Redirects one download follows before it fails.
constexpr int32_t kPWURLMaxRedirects = 20;

class PWURLRequest : public IBindStatusCallback, public IHttpNegotiate, public IBindCallbackRedirect {
public:
    // limit: bytes wanted from the start, -1 for the whole resource. A URL
    // without a scheme gets "http://" in front. The count starts at 1.
    PWURLRequest(const PWString &url, int32_t limit, const volatile uint8_t *cancel, bool asynchronous);
    PWURLRequest(const PWURLRequest &) = delete;
    PWURLRequest &operator=(const PWURLRequest &) = delete;

    // Blocks until the download ends, following the redirects Redirect
    // accepted, each time until the binding let go of this object (for a few
    // seconds at most); the result is in GetState.
    void Run();
    // The range of what was downloaded, as PWString::Substring cuts it.
    // kPWErrParameter without out; kPWErrBadState (out emptied) unless the
    // download ended well.
    PWErrorCode CopyRange(int64_t offset, int32_t length, PWString *out) const;
    // kPWErrPending until the download ends, then 0 or its error.
    PWErrorCode GetState() const { return fState; }
    // Only a pending state changes; returns the state before.
    PWErrorCode SetState(PWErrorCode state);
    bool IsCancelled() const { return fCancel && *fCancel != 0; }
    const PWString &Data() const { return fData; }
    const PWString &URL() const { return fURL; }
    ULONG RefCount() const { return fRefCount; }
    // The final HTTP status, 0 before a response (and for other schemes).
    DWORD HTTPStatus() const { return fHTTPStatus; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IBindStatusCallback
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD reserved, IBinding *binding) override;
    HRESULT STDMETHODCALLTYPE GetPriority(LONG *priority) override;
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                         LPCWSTR statusText) override;
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR error) override;
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD *flags, BINDINFO *info) override;
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD flags, DWORD available, FORMATETC *format,
                                              STGMEDIUM *medium) override;
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID iid, IUnknown *object) override;
    // IHttpNegotiate
    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR url, LPCWSTR headers, DWORD reserved,
                                                   LPWSTR *additionalHeaders) override;
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD status, LPCWSTR responseHeaders, LPCWSTR requestHeaders,
                                         LPWSTR *additionalRequestHeaders) override;
    // IBindCallbackRedirect
    HRESULT STDMETHODCALLTYPE Redirect(LPCWSTR url, VARIANT_BOOL *cancel) override;

protected:
    // Only Release deletes.
    virtual ~PWURLRequest();

private:
    // One binding of url, served until it ends; true when it ended on a
    // redirect to follow.
    bool Bind(const wchar_t *url);

    PWString fData;                  // from the start of the resource
    int32_t fLimit;                  // offset + length, or -1
    PWErrorCode fState;              // set once
    const volatile uint8_t *fCancel; // owned by the caller; may be null
    ULONG fRefCount;
    int32_t fAsynchronous;
    PWString fURL;
    DWORD fHTTPStatus;
    int64_t fAnnounced;              // the body length the response gave, or -1
    IBinding *fBinding;              // held from the start of a binding to the end of Bind
    int32_t fRedirects;
    bool fStopped;                   // the binding reported its end
    std::wstring fBound;             // the URL of the binding under way
    std::wstring fRedirect;          // where the binding that ends redirected to
};
