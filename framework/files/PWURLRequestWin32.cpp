// ReadURL on Windows: a PWURLRequest run over the URL moniker.
#include "framework/files/PWURLRequestWin32.h"

#include <string.h>
#include <wininet.h>

#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWURLReader.h"

PWURLRequest::PWURLRequest(const PWString &url, int32_t limit, const volatile uint8_t *cancel, bool asynchronous)
    : fLimit(limit), fState(kPWErrPending), fCancel(cancel), fRefCount(1), fAsynchronous(asynchronous ? 1 : 0),
      fURL(url), fHTTPStatus(0), fAnnounced(-1), fBinding(nullptr), fRedirects(0), fStopped(false)
{
    if (FindSchemeEnd(fURL) == 0)
        fURL.Prepend(PWString("http://"));
}

PWURLRequest::~PWURLRequest() = default;

// Handles the notifications the moniker posts to this thread's queue.
static void PumpMessages(DWORD milliseconds)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void PWURLRequest::Run()
{
    const int units = MultiByteToWideChar(CP_ACP, 0, fURL.Text(), fURL.Length() + 1, nullptr, 0);
    if (units <= 0)
        return;
    std::wstring url((size_t)units - 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, fURL.Text(), fURL.Length() + 1, &url[0], units);
    // Each redirect that Redirect accepted is a binding of its own.
    while (Bind(url.c_str()) && fState == kPWErrPending) {
        if (IsCancelled()) {
            SetState(kPWErrUserAborted);
            break;
        }
        url.swap(fRedirect);
        fRedirect.clear();
        fHTTPStatus = 0;
        fAnnounced = -1;
    }
    // Should the binding hold this object after Run, the object outlives the
    // call: it forgets the caller's flag.
    fCancel = nullptr;
}

bool PWURLRequest::Bind(const wchar_t *url)
{
    // What URLOpenStreamA does, without its wrapper: some systems return
    // from that call while the download still runs and then call back
    // through a wrapper that is gone. Bound here, this object is held by the
    // binding for as long as it runs.
    fBound = url;
    fStopped = false;
    IMoniker *moniker = nullptr;
    IBindCtx *context = nullptr;
    HRESULT hr = CreateURLMonikerEx(nullptr, url, &moniker, URL_MK_UNIFORM);
    if (SUCCEEDED(hr))
        hr = CreateAsyncBindCtx(0, this, nullptr, &context);
    IStream *stream = nullptr;
    if (SUCCEEDED(hr))
        hr = moniker->BindToStorage(context, nullptr, IID_IStream, reinterpret_cast<void **>(&stream));
    if (stream)
        stream->Release();
    // The download goes on through this thread's messages: serve them until
    // it ends.
    if (SUCCEEDED(hr)) {
        while (fState == kPWErrPending && !(fStopped && !fRedirect.empty()))
            PumpMessages(50);
    } else if (fRedirect.empty()) {
        // (A redirect refused to the binding fails it.)
        SetState(hr == E_ABORT ? kPWErrUserAborted : kPWErrFailed);
    }
    // A download that a callback ended (a range complete, a cancel, a
    // redirect) goes on below us until it is aborted, and the binding holds
    // this object until then. One that ended by itself refuses the abort.
    if (fBinding) {
        fBinding->Abort();
        fBinding->Release();
        fBinding = nullptr;
    }
    if (context) {
        RevokeBindStatusCallback(context, this);
        context->Release();
    }
    if (moniker)
        moniker->Release();
    // The binding lets go of this object once it has served the end: serve
    // its messages until then, for a few seconds at most.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (fRefCount > 1 && GetTickCount64() < deadline)
        PumpMessages(50);
    return !fRedirect.empty();
}

PWErrorCode PWURLRequest::CopyRange(int64_t offset, int32_t length, PWString *out) const
{
    if (!out)
        return kPWErrParameter;
    if (fState != kPWNoErr) {
        out->Clear();
        return kPWErrBadState;
    }
    return fData.Substring(offset, length, out);
}

PWErrorCode PWURLRequest::SetState(PWErrorCode state)
{
    const PWErrorCode old = fState;
    if (old == kPWErrPending)
        fState = state;
    return old;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBindStatusCallback)) {
        *object = static_cast<IBindStatusCallback *>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(iid, IID_IHttpNegotiate)) {
        *object = static_cast<IHttpNegotiate *>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(iid, IID_IBindCallbackRedirect)) {
        *object = static_cast<IBindCallbackRedirect *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PWURLRequest::AddRef()
{
    return ++fRefCount;
}

ULONG STDMETHODCALLTYPE PWURLRequest::Release()
{
    const ULONG count = --fRefCount;
    if (count == 0)
        delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::OnStartBinding(DWORD, IBinding *binding)
{
    // Kept so that Run can abort a download that ended early.
    if (binding && !fBinding) {
        fBinding = binding;
        fBinding->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::GetPriority(LONG *)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::OnLowResource(DWORD)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::OnProgress(ULONG, ULONG, ULONG, LPCWSTR)
{
    return IsCancelled() ? E_ABORT : S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::OnStopBinding(HRESULT result, LPCWSTR)
{
    fStopped = true;
    // Refusing the binding's own redirect ended it; Run follows it.
    if (!fRedirect.empty())
        return S_OK;
    if (result == E_ABORT)
        SetState(kPWErrUserAborted);
    else if (FAILED(result))
        SetState(kPWErrFailed);
    else
        SetState(kPWNoErr);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::GetBindInfo(DWORD *flags, BINDINFO *info)
{
    if (!flags || !info)
        return E_INVALIDARG;
    // Always the newest bytes from the server: no cache read or write, no UI.
    *flags = BINDF_ASYNCSTORAGE | BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE | BINDF_RESYNCHRONIZE | BINDF_NO_UI |
             BINDF_SILENTOPERATION | BINDF_PRAGMA_NO_CACHE;
    if (fAsynchronous)
        *flags |= BINDF_ASYNCHRONOUS;
    const ULONG size = info->cbSize;
    const size_t clear = size < sizeof(BINDINFO) ? size : sizeof(BINDINFO);
    memset(info, 0, clear);
    info->cbSize = size;
    if (clear >= offsetof(BINDINFO, dwBindVerb) + sizeof(info->dwBindVerb))
        info->dwBindVerb = BINDVERB_GET;
    // Redirects come to Redirect one by one instead of being followed below
    // us without end.
    if (clear >= offsetof(BINDINFO, dwOptions) + sizeof(info->dwOptions))
        info->dwOptions = BINDINFO_OPTIONS_DISABLEAUTOREDIRECTS;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::OnDataAvailable(DWORD flags, DWORD available, FORMATETC *, STGMEDIUM *medium)
{
    // Ended already (an error status: some monikers deliver the error page
    // all the same): nothing more is taken.
    if (IsCancelled() || fState != kPWErrPending)
        return E_ABORT;
    const bool enough = fLimit > 0 && (DWORD)fLimit < available;
    const int64_t wanted = enough ? fLimit : (int64_t)available;
    // Without a limit no more is held than the file system reads whole,
    // counting the bytes as delivered: decoded, so that a small compressed
    // body cannot fill the memory.
    if (fLimit <= 0 && available > (DWORD)kPWLargestWholeRead) {
        SetState(kPWErrTooBig);
        return E_ABORT;
    }
    const int32_t held = fData.Length();
    const int32_t n = (int32_t)(wanted - held);
    if (n >= 1) {
        IStream *stream = medium && medium->tymed == TYMED_ISTREAM ? medium->pstm : nullptr;
        char *buffer = nullptr;
        if (stream) {
            fData.Put(nullptr, n, false);  // n more bytes, the held ones kept
            buffer = fData.Length() == held + n ? fData.GetWritableText() : nullptr;
        }
        ULONG got = 0;
        const HRESULT hr = buffer ? stream->Read(buffer + held, (ULONG)n, &got) : E_FAIL;
        if ((hr != S_OK && hr != E_PENDING && hr != S_FALSE) || got < (ULONG)n) {
            if (fData.Length() > held + (int32_t)got)
                fData.Chop(fData.Length() - held - (int32_t)got);
            SetState(kPWErrInternal);
            return E_ABORT;
        }
    }
    if (enough) {
        SetState(kPWNoErr);
        return E_ABORT;
    }
    if (flags & BSCF_LASTDATANOTIFICATION) {
        // A connection closed in the middle of the body ends the download as
        // if it were whole: only the announced length tells, unless every
        // byte wanted is in. Otherwise the binding's result, which follows,
        // settles it (a body cut short may still fail there).
        const bool cut = fAnnounced >= 0 && (int64_t)available < fAnnounced;
        if (cut && !(fLimit >= 0 && available >= (DWORD)fLimit)) {
            SetState(kPWErrFailed);
            return E_ABORT;
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::OnObjectAvailable(REFIID, IUnknown *)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR *additionalHeaders)
{
    if (additionalHeaders)
        *additionalHeaders = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::OnResponse(DWORD status, LPCWSTR responseHeaders, LPCWSTR,
                                                    LPWSTR *additionalRequestHeaders)
{
    if (additionalRequestHeaders)
        *additionalRequestHeaders = nullptr;
    // Redirects were offered to Redirect: this is the final answer, and
    // anything but a 2xx one has failed.
    fHTTPStatus = status;
    const PWErrorCode err = PWErrorFromHTTPStatus(status);
    if (err != kPWNoErr) {
        SetState(err);
        return E_ABORT;
    }
    // Header names and numbers are ASCII: the low byte of each unit is enough.
    PWString headers;
    for (const wchar_t *at = responseHeaders; at && *at; ++at)
        headers.AppendChar(*at < 128 ? (char)*at : '?');
    fAnnounced = PWHTTPContentLength(headers.Text(), headers.Length());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PWURLRequest::Redirect(LPCWSTR url, VARIANT_BOOL *cancel)
{
    // The binding is always told no: the moniker takes a relative location
    // for a URL of its own. Run follows the redirect with a new binding, at
    // most kPWURLMaxRedirects times and only to HTTP (never to a file: URL,
    // say); a cancel ends the loop at once.
    if (cancel)
        *cancel = VARIANT_TRUE;
    if (IsCancelled()) {
        SetState(kPWErrUserAborted);
        return S_OK;
    }
    wchar_t next[INTERNET_MAX_URL_LENGTH];
    DWORD length = 0;
    const bool combined =
        url && SUCCEEDED(CoInternetCombineUrl(fBound.c_str(), url, 0, next, INTERNET_MAX_URL_LENGTH, &length, 0));
    const bool http = combined && (_wcsnicmp(next, L"http://", 7) == 0 || _wcsnicmp(next, L"https://", 8) == 0);
    if (fState != kPWErrPending || ++fRedirects > kPWURLMaxRedirects || !http) {
        SetState(kPWErrFailed);
        return S_OK;
    }
    fRedirect = next;
    return S_OK;
}

PWErrorCode ReadURL(const PWString &url, int64_t offset, int64_t length, PWString *out,
                    const volatile uint8_t *cancel)
{
    int32_t limit;
    PWErrorCode err = PWURLReadLimit(offset, length, &limit);
    if (err != kPWNoErr)
        return err;
    PWURLRequest *request = new PWURLRequest(url, limit, cancel, false);
    request->Run();
    err = request->GetState();
    if (err == kPWNoErr) {
        // Out is only written once the range is known to be good.
        PWString range;
        err = request->CopyRange(offset, length < 0 ? -1 : (int32_t)length, &range);
        if (err == kPWNoErr || err == kPWErrUnexpectedEOF)
            out->Assign(range);
    }
    request->Release();
    return err;
}
