// The control's view (drawing into a site's device context, extents, hit
// tests) and the persistence of its extent in a stream.
#include "hosts/sidebar/OleControl.h"

namespace {

bool IsDrawAspect(DWORD aspect)
{
    // These are the only aspects Draw accepts; any other aspect gets DV_E_DVASPECT.
    return aspect == DVASPECT_CONTENT || aspect == DVASPECT_OPAQUE || aspect == DVASPECT_TRANSPARENT;
}

HRESULT ReadExactly(IStream *stream, void *buffer, ULONG size)
{
    ULONG read = 0;
    // A successful read can return fewer bytes at the end of the stream; that is treated as
    // failure, so a 12-byte record cut to 8 bytes gives STG_E_READFAULT.
    HRESULT hr = stream->Read(buffer, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExactly(IStream *stream, const void *buffer, ULONG size)
{
    ULONG written = 0;
    HRESULT hr = stream->Write(buffer, size, &written);
    if (FAILED(hr))
        return hr;
    // A partial write becomes STG_E_WRITEFAULT in the same way.
    return written == size ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace

// The base draws nothing; both WM_PAINT and IViewObject::Draw reach the control's drawing through
// this hook.
HRESULT OleControl::OnDraw(HDC, const RECT &)
{
    return S_OK;
}

// ---- IViewObject, IViewObject2, IViewObjectEx ----

STDMETHODIMP OleControl::Draw(DWORD aspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                              BOOL(STDMETHODCALLTYPE *)(ULONG_PTR), ULONG_PTR)
{
    if (!IsDrawAspect(aspect))
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_INVALIDARG;
    // The RECTL bounds are copied field by field into the RECT that OnDraw takes.
    const RECT area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    return OnDraw(dc, area);
}

STDMETHODIMP OleControl::GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC, LOGPALETTE **colors)
{
    if (colors)
        *colors = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::Freeze(DWORD, LONG, void *, DWORD *)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::Unfreeze(DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink)
{
    // The new sink gets its AddRef before the old one is released, so passing the same sink again
    // keeps it alive. The aspects and flags are stored, but FireViewChange always reports the
    // content aspect.
    if (sink)
        sink->AddRef();
    if (fViewSink)
        fViewSink->Release();
    fViewSink = sink;
    fViewAspects = aspects;
    fViewFlags = flags;
    return S_OK;
}

STDMETHODIMP OleControl::GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink)
{
    if (aspects)
        *aspects = fViewAspects;
    if (flags)
        *flags = fViewFlags;
    if (sink) {
        *sink = fViewSink;
        if (fViewSink)
            fViewSink->AddRef();
    }
    return S_OK;
}

STDMETHODIMP OleControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE *, LPSIZEL size)
{
    // The index and device are ignored; the aspect and pointer checks of IOleObject::GetExtent
    // apply.
    return GetExtent(aspect, size);
}

STDMETHODIMP OleControl::GetRect(DWORD, LPRECTL)
{
    return E_NOTIMPL;
}

STDMETHODIMP OleControl::GetViewStatus(DWORD *status)
{
    if (!status)
        return E_POINTER;
    *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    return S_OK;
}

STDMETHODIMP OleControl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG, DWORD *hit)
{
    if (!bounds || !hit)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    *hit = PtInRect(bounds, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP OleControl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD *hit)
{
    if (!bounds || !rect || !hit)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT)
        return E_FAIL;
    RECT common;
    *hit = IntersectRect(&common, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP OleControl::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE *, HDC, DVEXTENTINFO *info,
                                          LPSIZEL size)
{
    if (!info || !size)
        return E_POINTER;
    if (aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT)
        return E_NOTIMPL;
    *size = fNaturalExtent;
    return S_OK;
}

// ---- IPersist, IPersistStreamInit ----

STDMETHODIMP OleControl::GetClassID(CLSID *classId)
{
    if (!classId)
        return E_POINTER;
    *classId = fClassId;
    return S_OK;
}

STDMETHODIMP OleControl::IsDirty()
{
    return fDirty ? S_OK : S_FALSE;
}

// A stream from a later format is refused rather than misread; a short or
// negative extent leaves the control as it was.
STDMETHODIMP OleControl::Load(LPSTREAM stream)
{
    if (!stream)
        return E_POINTER;
    DWORD version = 0;
    // The layout is a 4-byte version and then two LONGs, which makes kStreamBytes (12). Every
    // version up to 0x0800 is read with this same layout.
    HRESULT hr = ReadExactly(stream, &version, sizeof version);
    if (FAILED(hr))
        return hr;
    if (version > kStreamVersion)
        return E_FAIL;
    LONG extent[2] = {};
    hr = ReadExactly(stream, extent, sizeof extent);
    if (FAILED(hr))
        return hr;
    // The check comes before any assignment, so a rejected stream leaves fExtent unchanged, though
    // the stream has already been read past the record.
    if (extent[0] < 0 || extent[1] < 0)
        return E_FAIL;
    fExtent.cx = extent[0];
    fExtent.cy = extent[1];
    // The loaded state now matches the stream, so the control is not dirty.
    fDirty = false;
    FireViewChange();
    return S_OK;
}

STDMETHODIMP OleControl::Save(LPSTREAM stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    const DWORD version = kStreamVersion;
    HRESULT hr = WriteExactly(stream, &version, sizeof version);
    if (SUCCEEDED(hr)) {
        const LONG extent[2] = {fExtent.cx, fExtent.cy};
        hr = WriteExactly(stream, extent, sizeof extent);
    }
    // The dirty flag is cleared only when both writes succeed and the caller asks for it; a failed
    // second write can leave only the version in the stream.
    if (SUCCEEDED(hr) && clearDirty)
        fDirty = false;
    return hr;
}

STDMETHODIMP OleControl::GetSizeMax(ULARGE_INTEGER *size)
{
    if (!size)
        return E_POINTER;
    // The size is exact because the record always has the same 12 bytes.
    size->QuadPart = kStreamBytes;
    return S_OK;
}

STDMETHODIMP OleControl::InitNew()
{
    // InitNew keeps the extent set at construction and leaves the dirty flag as it is.
    return S_OK;
}
