// The Direct3D 9 renderer's textures: uploads, texture stages, drawing into
// a texture, vertex and pixel programs, and reading the frame back.
#include "graphics/PWD3D9Renderer.h"

#include <d3dx9.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWBlit.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWD3D9RendererParts.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"

// ---- textures ----

void PWD3D9Renderer::EnableTextureStage(int32_t n)
{
    // Only stages 0 to 3 are handled, and only with a device. The stage's texture is bound when it
    // has a device texture. With mode 20, the colour and alpha of stage 0 become texture times
    // diffuse.
    if (!fDevice || n < 0 || n >= 4)
        return;
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(fStages[n].texture);
    if (t && t->fTexture)
        fDevice->SetTexture((DWORD)n, t->fTexture);
    if (fStages[n].mode == 20) {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
}

// Undoes EnableTextureStage for a stage that has a texture. Stage 0 goes back to passing the
// texture argument straight through. Higher stages are disabled, and in Direct3D 9 a disabled
// colour operation also ends every stage above it.
void PWD3D9Renderer::DisableTextureStage(int32_t n)
{
    if (!fDevice || n < 0 || n >= 4 || !fStages[n].texture)
        return;
    fDevice->SetTexture((DWORD)n, nullptr);
    if (n == 0) {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    } else {
        fDevice->SetTextureStageState((DWORD)n, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        fDevice->SetTextureStageState((DWORD)n, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
}

void PWD3D9Renderer::ApplySamplerStates()
{
    // Stage 0 must have a texture here. The sampler is touched only when filtering or addressing
    // differ from what fSmooth and fWrap record, so repeated draws with the same settings make no
    // device calls. A filter change also sets mip filtering to none.
    const PWRenderTexture *t = fStages[0].texture;
    const bool smooth = !(t->fOptions & kPWTexNearest), wrap = (t->fOptions & kPWTexWrap) != 0;
    if (smooth != fSmooth) {
        const DWORD filter = smooth ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        fDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        fDevice->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        fDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    if (wrap != fWrap) {
        const DWORD address = wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
        fDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        fDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    }
    fSmooth = smooth;
    fWrap = wrap;
}

// Makes the device texture, replacing any it had, at the texture's size clipped to the device
// maximum when the caps give one. For example, 4096 wide on a 2048 limit becomes 2048. It then
// fills the texture from image when one is given, and returns 0. On failure it returns
// kPWErrDirect3D with no device texture left.
int PWD3D9Renderer::CreateDeviceTexture(PWRenderTexture *texture, PWImage *image)
{
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(texture);
    if (!t || !fDevice)
        return kPWErrDirect3D;
    t->ReleaseDeviceObject();
    int32_t width = t->fWidth, height = t->fHeight;
    if (fCaps.MaxTextureWidth && width > (int32_t)fCaps.MaxTextureWidth)
        width = (int32_t)fCaps.MaxTextureWidth;
    if (fCaps.MaxTextureHeight && height > (int32_t)fCaps.MaxTextureHeight)
        height = (int32_t)fCaps.MaxTextureHeight;
    const uint32_t options = t->fOptions;
    // Alpha is kept unless the texture is opaque. An 8-bit image stays one byte a pixel (L8) when
    // asked to or when its palette is the grey one. 16- and 24-bit images use the opaque 32-bit
    // format.
    D3DFORMAT format = (options & kPWTexOpaque) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    if (image) {
        const int32_t depth = image->GetPixMap()->depth;
        if (depth == 8 && ((options & kPWTexKeep8Bit) || image->GetPalette()->stamp == kPWGreyPaletteStamp))
            format = D3DFMT_L8;
        else if (depth == 16 || depth == 24)
            format = D3DFMT_X8R8G8B8;
    }
    t->fFormat = format;
    t->fExtentU = t->fExtentV = t->fExtentW = 1.0f;
    DWORD usage = 0;
    if (options & kPWTexRenderTarget)
        usage |= D3DUSAGE_RENDERTARGET;
    if (options & kPWTexMipMaps)
        usage |= D3DUSAGE_AUTOGENMIPMAP;
    if (options & kPWTexDynamic)
        usage |= D3DUSAGE_DYNAMIC;
    // Direct3D 9 requires render targets and dynamic textures to be in the default pool. The rest
    // are managed, so the runtime keeps their contents across device loss.
    const D3DPOOL pool = (options & (kPWTexRenderTarget | kPWTexDynamic)) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    // A level count of 0 asks for the full mip chain, filled by automatic generation; otherwise
    // the texture has a single level.
    if (FAILED(fDevice->CreateTexture((UINT)width, (UINT)height, (options & kPWTexMipMaps) ? 0 : 1, usage, format,
                                      pool, &t->fTexture, nullptr)) ||
        !t->fTexture) {
        t->fTexture = nullptr;
        return kPWErrDirect3D;
    }
    // A failed upload frees the new texture as well, so it is not left holding unfilled pixels.
    if (image && Upload(t, image) != 0) {
        t->ReleaseDeviceObject();
        return kPWErrDirect3D;
    }
    return 0;
}

// Copies the image into level 0 through a pixel map laid over the locked bits: 32-bit for the ARGB
// and XRGB formats, 8-bit for L8. The map takes the size of level 0, which may be the clamped
// size. The image is copied from its bounds to the top-left corner.
int PWD3D9Renderer::Upload(PWD3D9Texture *t, PWImage *image)
{
    if (!t->fTexture)
        return kPWErrDirect3D;
    D3DSURFACE_DESC described;
    if (FAILED(t->fTexture->GetLevelDesc(0, &described)))
        return kPWErrDirect3D;
    D3DLOCKED_RECT locked;
    // A dynamic texture is rewritten whole, so its old contents are discarded rather than waited
    // for.
    const DWORD flags = (t->fOptions & kPWTexDynamic) ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK : 0;
    if (FAILED(t->fTexture->LockRect(0, &locked, nullptr, flags)))
        return kPWErrDirect3D;
    const bool wide = t->fFormat == D3DFMT_A8R8G8B8 || t->fFormat == D3DFMT_X8R8G8B8;
    PWPixMap map = {wide ? 32 : 8, (int32_t)locked.Pitch, (int32_t)described.Width, (int32_t)described.Height,
                    static_cast<uint8_t *>(locked.pBits), nullptr};
    BlitPixMap(image->GetPixMap(), &map, image->GetBounds(), 0, 0, kPWBlitCopy, 1.0f);
    t->fTexture->UnlockRect(0);
    return 0;
}

// A null texture gives kPWErrFileNotFound. Otherwise the result is 0 whatever the upload returns,
// and a null image changes nothing.
int PWD3D9Renderer::UpdateTexture(PWRenderTexture *texture, PWImage *image)
{
    if (!texture)
        return kPWErrFileNotFound;
    if (image)
        Upload(static_cast<PWD3D9Texture *>(texture), image);
    return 0;
}

void PWD3D9Renderer::BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options)
{
    // Saves the frame bounds for EndRenderToTexture and makes the drawing area size[0] by size[1]
    // at the origin before the base renderer starts the target.
    fSavedBounds = fBounds;
    PWSetRect(&fBounds, 0, 0, size[0], size[1]);
    BeginRenderTarget(0, 0, size[0], size[1], textureId, options);
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(GetTextureResource(textureId));
    if (fDevice && t) {
        // A texture drawn into before it has a device texture gets one here, filled from its
        // source image when it has one.
        if (!t->fTexture)
            CreateDeviceTexture(t, t->fSourceImage);
        IDirect3DSurface9 *surface = nullptr;
        if (t->fTexture && SUCCEEDED(t->fTexture->GetSurfaceLevel(0, &surface))) {
            // The current target is kept, with the reference GetRenderTarget adds, so
            // EndRenderToTexture can put it back. Any target saved earlier is released first. The
            // local surface reference is dropped once the surface is set.
            ReleaseOne(&fSavedTarget);
            fDevice->GetRenderTarget(0, &fSavedTarget);
            fDevice->SetRenderTarget(0, surface);
            surface->Release();
        }
    }
    // This also runs when no surface was set, and then it clears the current target.
    Clear(nullptr);
}

void PWD3D9Renderer::EndRenderToTexture()
{
    // Puts back the target saved by BeginRenderToTexture and drops its reference, then restores
    // the bounds before the base renderer ends.
    if (fDevice && fSavedTarget)
        fDevice->SetRenderTarget(0, fSavedTarget);
    ReleaseOne(&fSavedTarget);
    fBounds = fSavedBounds;
    PWRenderer::EndRenderToTexture();
}

// ---- programs ----

int PWD3D9Renderer::CreateDeviceProgram(PWRenderProgram *program)
{
    // Compiles the program's text as a pixel shader, with entry point main, for the profile the
    // device reports; compile errors are discarded. Both buffers are released on every path. The
    // old holder is replaced only once a shader exists, so a failed compile keeps the program's
    // earlier shader.
    const PWD3DX9Functions &x = PWD3DX9();
    if (!fDevice || !program || !x.compileShader || !x.pixelShaderProfile)
        return kPWErrDirect3D;
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    HRESULT result = x.compileShader(program->fText.Text(), (UINT)program->fText.Length(), nullptr, nullptr, "main",
                                     x.pixelShaderProfile(fDevice), 0, &code, &errors, nullptr);
    IDirect3DPixelShader9 *shader = nullptr;
    if (SUCCEEDED(result) && code)
        fDevice->CreatePixelShader(static_cast<const DWORD *>(code->GetBufferPointer()), &shader);
    ReleaseOne(&code);
    ReleaseOne(&errors);
    if (!shader)
        return kPWErrDirect3D;
    delete program->fDeviceProgram;
    // The holder owns the shader's reference and releases it when deleted.
    program->fDeviceProgram = new DeviceObjectHolder(shader);
    return 0;
}

void PWD3D9Renderer::BindDeviceProgram(PWRenderProgram *program)
{
    // A program without a device shader leaves the current pixel shader bound.
    if (fDevice && program && program->fDeviceProgram)
        fDevice->SetPixelShader(static_cast<IDirect3DPixelShader9 *>(
            static_cast<DeviceObjectHolder *>(program->fDeviceProgram)->fObject));
}

void PWD3D9Renderer::UnbindDeviceProgram(PWRenderProgram *)
{
    // Removes any pixel shader so drawing goes back to the fixed-function stages.
    if (fDevice)
        fDevice->SetPixelShader(nullptr);
}

// ---- read-back ----

int PWD3D9Renderer::GrabFrame(PWImage *image)
{
    // Encodes the frame rectangle of the back buffer as a BMP in memory with D3DX and decodes that
    // into image. Without a device, an image, a back buffer or the D3DX save function, or when
    // saving fails, the result is kPWErrBadState. Otherwise it is the decoder's result.
    const PWD3DX9Functions &x = PWD3DX9();
    if (!fDevice || !image)
        return kPWErrBadState;
    IDirect3DSurface9 *back = nullptr;
    if (FAILED(fDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return kPWErrBadState;
    PWRect frame;
    GetFrameRect(&frame, true);
    const RECT area = {frame.left, frame.top, frame.right, frame.bottom};
    ID3DXBuffer *file = nullptr;
    int result = kPWErrBadState;
    if (x.saveSurfaceToFileInMemory && SUCCEEDED(x.saveSurfaceToFileInMemory(&file, D3DXIFF_BMP, back, nullptr,
                                                                              &area)) &&
        file)
        result = DecodeImage(nullptr, file->GetBufferPointer(), (int32_t)file->GetBufferSize(), false, image,
                             nullptr);
    ReleaseOne(&file);
    back->Release();
    return result;
}
