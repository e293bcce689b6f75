// Resource ids, textures (with lazy loading and the procedural disc), the
// image texture cache and programs.
#include <math.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWLog.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "graphics/PWBMP.h"
#include "graphics/PWBlit.h"
#include "graphics/PWImage.h"
#include "graphics/PWRenderer.h"

// Ids start at 1 and only grow, so 0 is never handed out and stands for "no resource": GetResource
// and ResourceOfKind return null for it without a lookup.
static int32_t gNextResourceId = 1;

int32_t PWNextResourceId() { return gNextResourceId++; }

// ---- texture files ----

static int LoadNativeImage(const PWPath &path, bool, PWImage **out)
{
    PWFileSpec spec;
    int err = spec.SetFromPortable(path.Text());
    if (err != 0)
        return err;
    PWString bytes;
    // The whole file is read into memory, with the largest signed 32-bit value passed as the byte
    // limit.
    err = ReadWholeFile(spec, &bytes, 0x7FFFFFFF);
    if (err != 0)
        return err;
    PWMemoryImage *image = new PWMemoryImage();
    // Only BMP is decoded and the background flag is ignored. On a decode failure the new image is
    // released and the error is returned, leaving *out untouched.
    err = DecodeBMP(bytes.Text(), bytes.Length(), false, image, nullptr);
    if (err != 0) {
        image->Release();
        return err;
    }
    *out = image;
    return 0;
}

// This is the loader that PWLoadTextureImage calls. It starts as the built-in BMP loader.
static PWTextureImageLoader gLoader = LoadNativeImage;

// Passing null restores the built-in loader, so gLoader is never null.
void PWSetTextureImageLoader(PWTextureImageLoader loader) { gLoader = loader ? loader : LoadNativeImage; }

// *out is cleared first, so a loader that fails without writing leaves null; LoadTextureImage
// relies on this when it checks !image.
int PWLoadTextureImage(const PWPath &path, bool background, PWImage **out)
{
    *out = nullptr;
    return gLoader(path, background, out);
}

// ---- texture resource ----

PWRenderTexture::PWRenderTexture()
    : fWidth(1), fHeight(1), fLayers(1), fExtentU(0.0f), fExtentV(0.0f), fExtentW(0.0f), fOptions(0),
      fSourcePath(nullptr), fSourceImage(nullptr), fProceduralSize(0), fProceduralSoftness(0.0f)
{
}

PWRenderTexture::~PWRenderTexture()
{
    ReleaseSourceImage();
    delete fSourcePath;
}

// A texture can be rebuilt after its device object is dropped if it is a render target, has a path
// to reload, still holds its image, or has a disc size. ReleaseDeviceObjects removes every
// resource that cannot.
bool PWRenderTexture::CanRestore() const
{
    return (fOptions & kPWTexRenderTarget) || fSourcePath || fSourceImage || fProceduralSize > 0;
}

void PWRenderTexture::ReleaseSourceImage()
{
    if (fSourceImage)
        fSourceImage->Release();
    fSourceImage = nullptr;
}

// Sizes are clamped to at least 1, so Resize(0, -5, 0) gives 1x1x1. The image and path are
// dropped, but fProceduralSize is kept.
void PWRenderTexture::Resize(int32_t width, int32_t height, int32_t layers)
{
    ReleaseSourceImage();
    delete fSourcePath;
    fSourcePath = nullptr;
    fWidth = width > 1 ? width : 1;
    fHeight = height > 1 ? height : 1;
    fLayers = layers > 1 ? layers : 1;
    fExtentU = fExtentV = fExtentW = 0.0f;
    // Clearing the flags also clears any load-failed or device-failed mark, so the texture will be
    // tried again.
    fFlags = 0;
}

void PWRenderTexture::TakeImage(PWImage *image)
{
    if (!image) {
        Resize(1, 1, 1);
        return;
    }
    // The reference is taken before Resize releases the old source image, so passing the texture's
    // own current image cannot free it in between.
    image->AddRef();
    Resize(image->GetPixMap()->width, image->GetPixMap()->height, image->GetLayerCount());
    fSourceImage = image;
}

// ---- the table ----

int32_t PWRenderer::AddResource(PWRenderResource *resource, uint32_t kind)
{
    // The table takes the resource, keyed by its id, and stores kind alongside it for
    // ResourceOfKind to check.
    resource->fId = PWNextResourceId();
    fResources.PutOwned((uint32_t)resource->fId, nullptr, resource, kind);
    return resource->fId;
}

PWRenderResource *PWRenderer::GetResource(int32_t id) const
{
    if (id == 0)
        return nullptr;
    return static_cast<PWRenderResource *>(fResources.GetValue((uint32_t)id));
}

PWRenderResource *PWRenderer::ResourceOfKind(int32_t id, uint32_t kind) const
{
    void *value = nullptr;
    if (id == 0)
        return nullptr;
    uint32_t flags = fResources.Get((uint32_t)id, nullptr, &value);
    // The low byte of the returned flags must equal kind. A buffer id passed to GetTextureResource
    // therefore yields null instead of a wrong cast.
    if (!(flags & kPWHashFound) || (flags & 0xFF) != kind)
        return nullptr;
    return static_cast<PWRenderResource *>(value);
}

PWRenderTexture *PWRenderer::GetTextureResource(int32_t id) const
{
    return static_cast<PWRenderTexture *>(ResourceOfKind(id, kPWKindTexture));
}

PWRenderBuffer *PWRenderer::GetBufferResource(int32_t id) const
{
    return static_cast<PWRenderBuffer *>(ResourceOfKind(id, kPWKindBuffer));
}

PWRenderProgram *PWRenderer::GetProgramResource(int32_t id) const
{
    return static_cast<PWRenderProgram *>(ResourceOfKind(id, kPWKindProgram));
}

PWRenderStreamSet *PWRenderer::GetStreamSetResource(int32_t id) const
{
    return static_cast<PWRenderStreamSet *>(ResourceOfKind(id, kPWKindStreamSet));
}

void PWRenderer::ReleaseResource(int32_t id)
{
    PWRenderResource *r = GetResource(id);
    if (!r)
        return;
    // BeginDrawing(0) has no device-frame flag, so it only raises the nesting count and lets the
    // device object be released inside a bracket.
    if (r->HasDeviceObject() && BeginDrawing(0)) {
        r->ReleaseDeviceObject();
        EndDrawing();
    }
    // Nothing may keep pointing at it.
    for (int s = 0; s < 4; s++)
        if (fStages[s].texture == r)
            fStages[s].texture = nullptr;
    if (fDefaultTexture == r)
        fDefaultTexture = nullptr;
    if (fVertexBuffer == r)
        fVertexBuffer = nullptr;
    if (fIndexBuffer == r)
        fIndexBuffer = nullptr;
    if (fStreamSet == r)
        fStreamSet = nullptr;
    if (fProgram == r)
        fProgram = nullptr;
    // Every cached pointer is cleared before removal, because r is gone from the table afterwards.
    fResources.Remove((uint32_t)id, nullptr);
}

// ---- textures ----

static PWRenderTexture *NewTextureOf(PWRenderer *renderer, uint32_t options)
{
    PWRenderTexture *t = renderer->NewTexture();
    if (t)
        t->fOptions = renderer->ApplyOptionRule(options);
    return t;
}

// A texture of the size with its device texture made from the image (or
// empty); nothing is left behind when the device fails.
static int32_t CreateSizedTexture(PWRenderer *r, uint32_t options, int32_t w, int32_t h, int32_t layers,
                                  PWImage *image)
{
    PWRenderTexture *t = r->NewTexture();
    if (!t)
        return 0;
    t->fOptions = r->ApplyOptionRule(options);
    // The texture is registered before it is sized, so a device failure can go through
    // ReleaseResource. That both unregisters it and clears any pointer to it, and the caller gets
    // 0.
    int32_t id = r->AddTexture(t);
    t->Resize(w, h, layers);
    if (r->CreateDeviceTexture(t, image) != 0) {
        r->ReleaseResource(id);
        return 0;
    }
    return id;
}

int32_t PWRenderer::CreateTextureFromImage(PWImage *image, uint32_t options)
{
    if (!image)
        return 0;
    // The device texture is built now at the image's size, and the image is not kept as a source.
    return CreateSizedTexture(this, options, image->GetPixMap()->width, image->GetPixMap()->height,
                              image->GetLayerCount(), image);
}

int32_t PWRenderer::CreateTextureForImage(PWImage *image, uint32_t options)
{
    if (!image)
        return 0;
    // Device creation is deferred: TakeImage keeps a reference to the image and BindTexture
    // uploads it on first use. Such a texture has no path or disc size, so BindTexture keeps the
    // image after upload and CanRestore stays true.
    PWRenderTexture *t = NewTextureOf(this, options);
    if (!t)
        return 0;
    int32_t id = AddResource(t, kPWKindTexture);
    t->TakeImage(image);
    return id;
}

int32_t PWRenderer::CreateEmptyTexture(uint32_t options, int32_t width, int32_t height, int32_t layers)
{
    return CreateSizedTexture(this, options, width, height, layers, nullptr);
}

int32_t PWRenderer::CreateTextureFromFile(const PWPath &path, uint32_t options)
{
    PWRenderTexture *t = NewTextureOf(this, options);
    if (!t)
        return 0;
    int32_t id = AddResource(t, kPWKindTexture);
    // Only a copy of the path is stored. The file is read by LoadTextureImage when GetTexture
    // first finds neither an image nor a device object.
    t->fSourcePath = new PWPath(path);
    return id;
}

int32_t PWRenderer::ReserveTexture(int32_t size, float softness, uint32_t options)
{
    PWRenderTexture *t = NewTextureOf(this, options);
    if (!t)
        return 0;
    int32_t id = AddResource(t, kPWKindTexture);
    int32_t n = size;
    // Rounds up to a power of two from 2 to 2^30. A size of 100 gives 128, 64 stays 64, and 1, 0
    // or a negative size gives 2. Above 2^30 no power matches and n keeps size.
    for (int i = 1; i <= 30; i++)
        if ((1 << i) >= size) {
            n = 1 << i;
            break;
        }
    // The disc is drawn later by LoadTextureImage from these two fields.
    t->fProceduralSize = n;
    t->fProceduralSoftness = softness;
    return id;
}

int32_t PWRenderer::CreateSolidTexture(const PWColor32 *colour, uint32_t options)
{
    // A 4x4 32-bit image filled with one colour; a null colour means all four channels are 0. The
    // local reference is released once CreateTextureForImage has taken its own reference through
    // TakeImage.
    PWMemoryImage *image = new PWMemoryImage();
    if (image->Allocate(4, 4, 32) != 0) {
        image->Release();
        return 0;
    }
    PWColor32 c = colour ? *colour : PWColor32{0, 0, 0, 0};
    FillPixMapRect(image->GetPixMap(), &c, nullptr);
    int32_t id = CreateTextureForImage(image, options);
    image->Release();
    return id;
}

int32_t PWRenderer::GetDefaultTexture()
{
    // The default texture is created once, with nearest filtering. GetTexture falls back to it,
    // and it stays null, giving id 0, if creation fails.
    if (!fDefaultTexture) {
        int32_t id = CreateSolidTexture(nullptr, kPWTexNearest);
        fDefaultTexture = GetTexture(id);
    }
    return fDefaultTexture ? fDefaultTexture->fId : 0;
}

// White with a disc of alpha: hard-edged at softness 1 and above, else with
// a smooth fall-off from radius softness to the edge.
void PWDrawDisc(PWImage *image, float softness)
{
    const PWPixMap *map = image->GetPixMap();
    // Only the top-left square of the smaller side is drawn. An empty map or one that is not
    // 32-bit is left untouched.
    int32_t n = map->width < map->height ? map->width : map->height;
    if (n < 1 || map->depth != 32)
        return;
    // c is the centre in pixel units; n = 8 gives c = 3.5.
    double c = (n - 1) / 2.0;
    float x = softness > 1.0f ? 1.0f : softness;
    for (int32_t i = 0; i < n; i++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(map->RowAddress(i));
        for (int32_t j = 0; j < n; j++) {
            double d2 = (i - c) * (i - c) + (j - c) * (j - c);
            int a;
            if (x >= 1.0f) {
                // For n = 8, pixel (3,3), at distance about 0.71, is opaque. Pixel (0,3), at about
                // 3.54, is clear because it is not more than half a pixel inside radius 3.5.
                a = c - sqrt(d2) > 0.5 ? 255 : 0;
            } else {
                // r is the squared distance divided by c², so r < 1 lies inside the disc. With n =
                // 1, c is 0, r is 1 and the single pixel is clear.
                double r = c > 0 ? d2 / (c * c) : 1.0;
                if (r >= 1.0)
                    a = 0;
                else if (r <= (double)x * x)
                    a = 255;
                else {
                    // t is the squared distance beyond the inner radius x. With softness 0, t runs
                    // from 0 to 1 and f falls from 1 at the centre to 1 − 2.444 + 1.889 − 0.444 ≈
                    // 0.0001 at the rim.
                    double t = sqrt(r) - x;
                    t *= t;
                    double f = 1.0 - 2.4444444 * t + 1.8888888 * t * t - 0.44444445 * t * t * t;
                    long v = lround(f * 255.0);
                    // The rounded value is clamped to 0..255 in case f leaves 0..1.
                    a = v < 0 ? 0 : v > 255 ? 255 : (int)v;
                }
            }
            // Alpha goes in the top byte and the low 24 bits are all ones, so every colour channel
            // is white in any channel order; a = 128 gives 0x80FFFFFF.
            row[j] = (uint32_t)a * 0x1000000u + 0xFFFFFFu;
        }
    }
}

bool PWRenderer::LoadTextureImage(PWRenderTexture *t)
{
    // A failed load is not retried until Resize clears the flag.
    if (t->fFlags & kPWResourceLoadFailed)
        return false;
    PWImage *image = nullptr;
    if (t->fSourcePath) {
        bool background = (t->fOptions & kPWTexBackground) != 0;
        int err = PWLoadTextureImage(*t->fSourcePath, background, &image);
        // A pending background load returns false without marking a failure, so a later GetTexture
        // tries again.
        if (err == kPWErrPending)
            return false;
        if (err != 0 || !image) {
            if (image)
                image->Release();
            // The failure flag stops repeated attempts. kPWErrFailed is logged when the loader
            // returned 0 without an image.
            t->fFlags |= kPWResourceLoadFailed;
            PWLogFormat(__FILE__, __LINE__, 6, "Error loading '%s' (%d)", t->fSourcePath->Text().Text(),
                        err != 0 ? err : kPWErrFailed);
            return false;
        }
    } else {
        // A texture with neither a path nor a disc size has nothing to load.
        if (t->fProceduralSize < 1)
            return false;
        PWMemoryImage *disc = new PWMemoryImage();
        if (disc->Allocate(t->fProceduralSize, t->fProceduralSize, 32) != 0) {
            disc->Release();
            return false;
        }
        PWDrawDisc(disc, t->fProceduralSoftness);
        image = disc;
    }
    // Keeps path and procedural size: TakeImage would drop them.
    image->AddRef();
    t->ReleaseSourceImage();
    t->fSourceImage = image;
    t->fWidth = image->GetPixMap()->width > 1 ? image->GetPixMap()->width : 1;
    t->fHeight = image->GetPixMap()->height > 1 ? image->GetPixMap()->height : 1;
    t->fLayers = image->GetLayerCount() > 1 ? image->GetLayerCount() : 1;
    image->Release();
    return true;
}

PWRenderTexture *PWRenderer::GetTexture(int32_t id)
{
    PWRenderTexture *t = GetTextureResource(id);
    if (!t)
        return nullptr;
    // A texture is returned at once if it has a device object or an image; otherwise it is loaded
    // now. A failed or pending load returns fDefaultTexture, which is null unless
    // GetDefaultTexture has run.
    if (t->HasDeviceObject() || t->fSourceImage)
        return t;
    if (LoadTextureImage(t))
        return t;
    return fDefaultTexture;
}

bool PWRenderer::GetTextureInfo(int32_t id, int32_t *width, int32_t *height, int32_t *layers)
{
    // Reports the stored size without loading anything.
    PWRenderTexture *t = GetTextureResource(id);
    if (!t)
        return false;
    if (width)
        *width = t->fWidth;
    if (height)
        *height = t->fHeight;
    if (layers)
        *layers = t->fLayers;
    return true;
}

PWRenderTexture *PWRenderer::BindTexture(int32_t id, int32_t s)
{
    // s both picks the stage and is stored as its mode. A value outside 0..3 binds stage 0 but
    // keeps s as the mode, which is how DrawTexture's 10 is recorded.
    PWRenderTexture *t = GetTexture(id);
    if (!t)
        return nullptr;
    // A texture whose device creation has failed binds as null, so the stage is cleared instead of
    // keeping its old texture.
    if (t->fFlags & kPWResourceDeviceFailed)
        t = nullptr;
    else if (!t->HasDeviceObject()) {
        if (CreateDeviceTexture(t, t->fSourceImage) != 0) {
            t->fFlags |= kPWResourceDeviceFailed;
            t = nullptr;
        } else if (t->fSourcePath || t->fProceduralSize > 0) {
            t->ReleaseSourceImage();
        }
    }
    int32_t stage = s >= 0 && s <= 3 ? s : 0;
    if (fStages[stage].texture)
        DisableTextureStage(stage);
    fStages[stage].texture = t;
    fStages[stage].mode = s;
    if (t)
        EnableTextureStage(stage);
    return t;
}

void PWRenderer::UnbindTexture(int32_t stage)
{
    if (stage < 0 || stage > 3 || !fStages[stage].texture)
        return;
    DisableTextureStage(stage);
    fStages[stage].texture = nullptr;
}

// The nearest bit is flipped only when the request differs from the current setting, and the
// return value tells whether it changed.
bool PWRenderer::SetTextureFilter(bool smooth)
{
    PWRenderTexture *t = fStages[0].texture;
    if (!t)
        return false;
    bool nearest = (t->fOptions & kPWTexNearest) != 0;
    if (nearest == !smooth)
        return false;
    t->fOptions ^= kPWTexNearest;
    return true;
}

void PWRenderer::DrawTexture(int32_t id, const PWDRect *rect, const PWColor32 *colour)
{
    if (id != 0)
        BindTexture(id, 10);
    PWDRect unit = {0.0, 0.0, 1.0, 1.0};
    if (!rect)
        rect = &unit;
    // Opaque white counts as no colour, which skips the push and pop of the constant colour.
    if (colour && colour->red == 255 && colour->green == 255 && colour->blue == 255 && colour->alpha == 255)
        colour = nullptr;
    PWRenderTexture *t = fStages[0].texture;
    // The two corners are projected, and nearest filtering is used only when the on-screen size
    // rounds to the texture size. A 64x64 texture drawn 64.3 pixels wide stays exact, while 80
    // pixels switches to smooth filtering.
    if (t && (t->fOptions & kPWTexPixelExact)) {
        CommitMatrices();
        float corners[6] = {(float)rect->left, (float)rect->top, 0.0f, (float)rect->right, (float)rect->bottom, 0.0f};
        float out[4];
        // The stride is 12 bytes (three floats per corner); out receives an x and a y for each
        // corner.
        ProjectPoints(corners, out, 2, 12);
        bool exact = (int32_t)floorf(fabsf(out[2] - out[0]) + 0.5f) == t->fWidth &&
                     (int32_t)floorf(fabsf(out[3] - out[1]) + 0.5f) == t->fHeight;
        SetTextureFilter(!exact);
    }
    intptr_t token = 0;
    if (colour)
        token = PushConstantColor(colour);
    DrawQuad(rect);
    if (colour)
        PopConstantColor(token);
    // Only a texture bound here is unbound afterwards; a caller's binding (id 0) is left in place.
    if (id != 0 && fStages[0].texture) {
        DisableTextureStage(0);
        fStages[0].texture = nullptr;
    }
}

// ---- image texture cache ----

void PWRenderer::ReleaseCacheEntry(PWImageCacheEntry *e)
{
    if (e->textureId)
        ReleaseResource(e->textureId);
    e->textureId = 0;
}

int32_t PWRenderer::CacheImageTexture(PWImage *image, uint32_t options)
{
    if (!image)
        return 0;
    const PWPixMap *map = image->GetPixMap();
    // An image with its own palette, on a renderer without native palette support, is blitted into
    // one of two 32-bit images. Consecutive calls alternate between the two, and both are
    // reallocated when the size changes.
    if (!(options & kPWTexKeep8Bit) && !fNativePalette && HasCustomPalette(map)) {
        // conv is a reference into the array, so the reallocation below also updates it.
        PWImage *&conv = fConversionImages[fNextConversionImage];
        fNextConversionImage ^= 1;
        if (!conv || conv->GetPixMap()->width != map->width || conv->GetPixMap()->height != map->height) {
            for (int i = 0; i < 2; i++)
                if (fConversionImages[i]) {
                    fConversionImages[i]->Release();
                    fConversionImages[i] = nullptr;
                }
            for (int i = 0; i < 2; i++) {
                fConversionImages[i] = new PWMemoryImage();
                if (fConversionImages[i]->Allocate(map->width, map->height, 32) != 0)
                    return 0;
            }
        }
        conv->Blit(image, nullptr, 0, 0, kPWBlitCopy, 1.0f);
        image = conv;
        map = image->GetPixMap();
    }
    if (map->width <= 0 || map->height <= 0 || map->depth <= 7 || map->rowBytes <= 0)
        return 0;
    PWImageCacheEntry *hit = nullptr;
    // A hit needs the same pixel pointer and layout. A slot whose texture was released elsewhere
    // is emptied, and a hit resets its age to 20.
    for (int i = 0; i < 4 && !hit; i++) {
        PWImageCacheEntry *e = &fImageCache[i];
        if (e->textureId && e->depth == map->depth && e->rowBytes == map->rowBytes && e->width == map->width &&
            e->height == map->height && e->pixels == map->pixels) {
            if (HasResource(e->textureId)) {
                e->age = 20;
                hit = e;
            } else {
                e->textureId = 0;
            }
        }
    }
    for (int i = 0; i < 4; i++) {
        PWImageCacheEntry *e = &fImageCache[i];
        // Every live entry ages by one on every call, including the hit, which drops to 19. An
        // entry last used in call k is released in call k+19 unless it is hit again in between.
        if (e->textureId && --e->age <= 0)
            ReleaseCacheEntry(e);
    }
    if (!hit) {
        // A miss takes the slot with the lowest age and releases its texture first.
        PWImageCacheEntry *e = &fImageCache[0];
        for (int i = 1; i < 4; i++)
            if (fImageCache[i].age < e->age)
                e = &fImageCache[i];
        ReleaseCacheEntry(e);
        int32_t id;
        // With native palette support, a custom-palette image gets an empty texture, and its
        // pixels only reach it through the UpdateTexture call below.
        if (HasCustomPalette(map) && fNativePalette)
            id = CreateEmptyTexture(options, map->width, map->height, 1);
        else
            id = CreateTextureFromImage(image, options);
        if (id == 0)
            return 0;
        e->depth = map->depth;
        e->rowBytes = map->rowBytes;
        e->width = map->width;
        e->height = map->height;
        e->pixels = map->pixels;
        e->palette = map->palette;
        e->textureId = id;
        e->age = 20;
        hit = e;
    }
    PWRenderTexture *t = GetTextureResource(hit->textureId);
    // UpdateTexture is called with the image on every call, hit or miss.
    if (t)
        UpdateTexture(t, image);
    return hit->textureId;
}

// ---- programs ----

int32_t PWRenderer::CreateProgram(const PWString *text, int32_t kind)
{
    // Null or empty text returns 0 without creating a program.
    if (!text || text->IsEmpty())
        return 0;
    PWRenderProgram *p = NewProgram();
    if (!p)
        return 0;
    p->fText = *text;
    p->fKind = kind;
    return AddResource(p, kPWKindProgram);
}

PWRenderProgram *PWRenderer::BindProgram(int32_t id)
{
    PWRenderProgram *p = GetProgramResource(id);
    if (!p || (p->fFlags & kPWResourceDeviceFailed))
        return nullptr;
    // The device program is created on first bind. A failure is marked, so later binds return null
    // without trying again.
    if (!p->HasDeviceObject() && CreateDeviceProgram(p) != 0) {
        p->fFlags |= kPWResourceDeviceFailed;
        return nullptr;
    }
    BindDeviceProgram(p);
    // fProgram records the bound program so that ReleaseResource can clear it.
    fProgram = p;
    return p;
}

void PWRenderer::UnbindProgram()
{
    // UnbindDeviceProgram is called even when fProgram is null.
    UnbindDeviceProgram(fProgram);
    fProgram = nullptr;
}
