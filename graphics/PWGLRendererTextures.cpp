// The OpenGL renderer's textures: uploads, filters and wrapping, the
// constant colour, palettes, fragment programs, drawing into a texture and
// reading pixels back.
#include "graphics/PWGLRenderer.h"

#include "framework/core/PWErrorCode.h"
#include "graphics/PWBlit.h"
#include "graphics/PWGLContext.h"
#include "graphics/PWGLEntryPoints.h"
#include "graphics/PWGLRendererParts.h"
#include "graphics/PWImage.h"
#include "graphics/PWStretchBlit.h"

namespace {

// Both programs read the red channel of unit 0's texture and use it as the coordinate into a
// one-dimensional palette on unit 1. The first samples a 2D texture, the second a rectangle
// texture.
const char kPalette2D[] = "!!ARBfp1.0\nTEMP pixVal;\nTEX pixVal, fragment.texcoord[0], texture[0], 2D;\n"
                          "TEX result.color, pixVal.rrrr, texture[1], 1D;\nEND\n";
const char kPaletteRect[] = "!!ARBfp1.0\nTEMP pixVal;\nTEX pixVal, fragment.texcoord[0], texture[0], RECT;\n"
                            "TEX result.color, pixVal.rrrr, texture[1], 1D;\nEND\n";

// This returns the smallest power of two not below n, capped at 2^30. For example, 300 gives 512,
// 256 gives 256, and 1 or less gives 1.
int32_t NextPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

}  // namespace

// ---- textures ----

void PWGLRenderer::ApplyFilterAndWrap(PWGLTexture *t)
{
    // Parameters apply to whatever texture is bound at t's target, so callers bind t first.
    // Nearest filtering overrides mip-maps.
    const bool nearest = (t->fOptions & kPWTexNearest) != 0;
    // Only square textures get their mip-maps made.
    const bool mipmaps = (t->fOptions & kPWTexMipMaps) && t->fTarget == GL_TEXTURE_2D &&
                         t->fStorageWidth == t->fStorageHeight;
    glTexParameteri(t->fTarget, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(t->fTarget, GL_TEXTURE_MIN_FILTER,
                    nearest ? GL_NEAREST : mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    // fWrap must already hold WrapFor's choice.
    glTexParameteri(t->fTarget, GL_TEXTURE_WRAP_S, (GLint)t->fWrap);
    glTexParameteri(t->fTarget, GL_TEXTURE_WRAP_T, (GLint)t->fWrap);
}

// CLAMP takes the border colour into smooth filtering at the edges: only
// nearest textures (and drivers before 1.3) keep it.
GLenum PWGLRenderer::WrapFor(const PWGLTexture *t) const
{
    if (t->fOptions & kPWTexWrap)
        return GL_REPEAT;
    // apiVersion 130 stands for 1.3. A rectangle texture never gets GL_CLAMP. A smooth 2D texture
    // on 1.3 or later gets CLAMP_TO_EDGE, and a nearest one gets GL_CLAMP.
    const bool clamp = (t->fOptions & kPWTexNearest) || fInfo.apiVersion < 130;
    return clamp && t->fTarget != GL_TEXTURE_RECTANGLE_ARB ? GL_CLAMP : GL_CLAMP_TO_EDGE;
}

bool PWGLRenderer::SetTextureFilter(bool smooth)
{
    // The base class decides whether anything changes. Only then is stage 0's wrap recomputed,
    // because WrapFor depends on the nearest option.
    if (!PWRenderer::SetTextureFilter(smooth))
        return false;
    PWGLTexture *t = static_cast<PWGLTexture *>(fStages[0].texture);
    if (t)
        t->fWrap = WrapFor(t);
    // The parameters are applied now only if the texture has a name and drawing is active. The
    // texture stays bound at its target afterwards.
    if (t && t->fName && fNesting > 0) {
        glBindTexture(t->fTarget, t->fName);
        ApplyFilterAndWrap(t);
    }
    return true;
}

// The query for the texture bound to a target.
static GLenum BindingOf(GLenum target)
{
    // Any target other than 1D, 3D or 2D is treated as a rectangle.
    return target == GL_TEXTURE_1D   ? GL_TEXTURE_BINDING_1D
           : target == GL_TEXTURE_3D ? GL_TEXTURE_BINDING_3D
           : target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D
                                     : GL_TEXTURE_BINDING_RECTANGLE_ARB;
}

// Bytes per pixel, data format and type, and internal format of an image depth.
static bool UploadFormat(int32_t depth, uint32_t options, int32_t *bytes, GLenum *format, GLenum *type,
                         GLint *internal)
{
    // Unsupported depths return false and leave every output unset.
    switch (depth) {
    case 8:
        *bytes = 1;
        *format = (options & kPWTexAlphaOnly) ? GL_ALPHA : GL_LUMINANCE;
        *type = GL_UNSIGNED_BYTE;
        *internal = (options & kPWTexAlphaOnly) ? GL_ALPHA8 : GL_LUMINANCE8;
        return true;
    case 16:
        // RGB555 leaves bit 15 clear: the pixels are opaque, not transparent.
        *bytes = 2;
        *format = GL_BGRA;
        *type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        *internal = GL_RGB8;
        return true;
    case 24:
        *bytes = 3;
        *format = GL_BGR;
        *type = GL_UNSIGNED_BYTE;
        *internal = GL_RGB8;
        return true;
    case 32:
        *bytes = 4;
        *format = GL_BGRA;
        *type = GL_UNSIGNED_BYTE;
        *internal = (options & kPWTexOpaque) ? GL_RGB8 : GL_RGBA8;
        return true;
    default: return false;
    }
}

// The image's pixels (its centred part when the texture is smaller) into the
// bound texture: glTexImage2D of the whole storage when create is set, else
// glTexSubImage2D. Never reads outside the image.
int PWGLRenderer::UploadImage(PWGLTexture *t, PWImage *image, bool create)
{
    PWImage *converted = nullptr;
    const PWPixMap *map = image->GetPixMap();
    // An 8-bit image with its own palette is expanded to 32 bits first. Alpha-only textures and
    // those kept at 8 bits skip this; the palette program reads the raw indices.
    if (map->depth == 8 && HasCustomPalette(map) && !(t->fOptions & (kPWTexAlphaOnly | kPWTexKeep8Bit))) {
        converted = new PWMemoryImage();
        if (converted->Allocate(map->width, map->height, 32) != 0) {
            // If allocation fails, the temporary image is released before returning.
            converted->Release();
            return kPWErrAllocationFailed;
        }
        converted->Blit(image, nullptr, 0, 0, kPWBlitCopy, 1.0f);
        map = converted->GetPixMap();
    }
    int32_t bytes;
    GLenum format, type;
    GLint internal;
    int result = 0;
    if (!map->pixels || !UploadFormat(map->depth, t->fOptions, &bytes, &format, &type, &internal)) {
        result = kPWErrParameter;
    } else {
        // The copy covers the smaller of texture and image and is centred in the image. For
        // example, an image 300 wide into a texture 256 wide starts at x0 = 22.
        const int32_t w = t->fWidth < map->width ? t->fWidth : map->width;
        const int32_t h = t->fHeight < map->height ? t->fHeight : map->height;
        const int32_t x0 = (map->width - w) / 2, y0 = (map->height - h) / 2;
        const uint8_t *first = map->pixels + (ptrdiff_t)y0 * map->rowBytes + (ptrdiff_t)x0 * bytes;
        // Alignment is the largest of 4, 2 or 1 that divides rowBytes. The row length, in pixels,
        // lets GL step over whole image rows while copying only w; rowBytes 1200 at 4 bytes gives
        // 300.
        glPixelStorei(GL_UNPACK_ALIGNMENT, (map->rowBytes % 4) == 0 ? 4 : (map->rowBytes % 2) == 0 ? 2 : 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, map->rowBytes / bytes);
        if (t->fTarget == GL_TEXTURE_1D) {
            // An image one row high: its row, not empty storage.
            if (create)
                glTexImage1D(GL_TEXTURE_1D, 0, internal, t->fStorageWidth, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glTexSubImage1D(GL_TEXTURE_1D, 0, 0, w, format, type, first);
        } else if (create && t->fStorageWidth == w && t->fStorageHeight == h) {
            glTexImage2D(t->fTarget, 0, internal, w, h, 0, format, type, first);
        } else {
            if (create)
                glTexImage2D(t->fTarget, 0, internal, t->fStorageWidth, t->fStorageHeight, 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, nullptr);
            glTexSubImage2D(t->fTarget, 0, 0, 0, w, h, format, type, first);
        }
        // The unpack defaults are restored so later uploads are not affected.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    if (converted)
        converted->Release();
    return result;
}

// Any existing device object is released first. Sizes above the device maxima are cut, and a
// maximum of zero means no limit. Failures leave the texture without a name.
int PWGLRenderer::CreateDeviceTexture(PWRenderTexture *texture, PWImage *image)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(texture);
    if (!t || t->fWidth <= 0 || t->fHeight <= 0)
        return kPWErrParameter;
    if (!BeginDrawing(0))
        return kPWErrOpenGL;
    t->ReleaseDeviceObject();
    const uint32_t o = t->fOptions;
    // Setup: sizes cut to the device, storage in powers of two.
    if (fInfo.maxTextureWidth > 0 && t->fWidth > fInfo.maxTextureWidth)
        t->fWidth = fInfo.maxTextureWidth;
    if (fInfo.maxTextureHeight > 0 && t->fHeight > fInfo.maxTextureHeight)
        t->fHeight = fInfo.maxTextureHeight;
    if (fInfo.maxVolumeExtent > 0 && t->fLayers > fInfo.maxVolumeExtent)
        t->fLayers = fInfo.maxVolumeExtent;
    // Storage is rounded up to powers of two, and the extents record the used fraction. Width 300
    // gives storage 512 and fExtentU about 0.586.
    t->fStorageWidth = NextPowerOfTwo(t->fWidth);
    t->fStorageHeight = NextPowerOfTwo(t->fHeight);
    t->fStorageDepth = NextPowerOfTwo(t->fLayers);
    t->fExtentU = (float)t->fWidth / t->fStorageWidth;
    t->fExtentV = (float)t->fHeight / t->fStorageHeight;
    t->fExtentW = (float)t->fLayers / t->fStorageDepth;
    // More than one layer makes a 3D texture. Storage under two rows makes a 1D texture;
    // everything else is 2D.
    t->fTarget = t->fStorageDepth > 1 ? GL_TEXTURE_3D : t->fStorageHeight < 2 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    t->fWrap = WrapFor(t);
    // Rectangle textures cannot repeat or carry mip-maps: those stay in
    // powers of two.
    const bool rectangle = t->fTarget == GL_TEXTURE_2D && !(o & (kPWTexPowerOfTwo | kPWTexWrap | kPWTexMipMaps)) &&
                           ((fExtensionBits & kPWGLTextureRectangle) ||
                            ((o & kPWTexDynamic) && (fExtensionBits & kPWGLRectangleWithoutExtension) && fContext &&
                             !fContext->RefusesRectangleTextures()));
    // Rectangle textures keep the exact size. Their extents are in texels, less 0.1; width 300
    // gives fExtentU 299.9. The wrap is recomputed because rectangles never take GL_CLAMP.
    if (rectangle) {
        t->fTarget = GL_TEXTURE_RECTANGLE_ARB;
        t->fStorageWidth = t->fWidth;
        t->fStorageHeight = t->fHeight;
        t->fExtentU = t->fWidth - 0.1f;
        t->fExtentV = t->fHeight - 0.1f;
        t->fWrap = WrapFor(t);
    } else if ((o & kPWTexPowerOfTwo) && (o & kPWTexRenderTarget)) {
        t->fExtentU -= 0.5f / t->fStorageWidth;
        t->fExtentV -= 0.5f / t->fStorageHeight;
    }
    DrainErrors();
    GLint previous = 0;
    // The previous binding is saved and restored afterwards, so creating a texture leaves the
    // caller's binding at that target unchanged.
    glGetIntegerv(BindingOf(t->fTarget), &previous);
    glGenTextures(1, &t->fName);
    t->fOwner = wglGetCurrentContext();
    glBindTexture(t->fTarget, t->fName);
    if (o & kPWTexDynamic) {
        // Dynamic textures get the lowest residency priority.
        const GLclampf priority = 0.0f;
        glPrioritizeTextures(1, &t->fName, &priority);
    }
    // Mip-map generation is switched on before the upload, under the same square-2D rule as
    // ApplyFilterAndWrap, so the levels follow level 0.
    if ((o & kPWTexMipMaps) && t->fTarget == GL_TEXTURE_2D && t->fStorageWidth == t->fStorageHeight)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    ApplyFilterAndWrap(t);
    int result = 0;
    // kPWTexNoStorage makes only the name and its parameters.
    if (!(o & kPWTexNoStorage)) {
        const GLint internal = (o & kPWTexOpaque) ? GL_RGB8 : GL_RGBA8;
        switch (t->fTarget) {
        case GL_TEXTURE_1D:
            if (image)
                result = UploadImage(t, image, true);
            else
                glTexImage1D(GL_TEXTURE_1D, 0, internal, t->fStorageWidth, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            break;
        case GL_TEXTURE_3D:
            // 3D textures are always made empty; the image is not used.
            PWglTexImage3D(GL_TEXTURE_3D, 0, internal, t->fStorageWidth, t->fStorageHeight, t->fStorageDepth, 0,
                           GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE_ARB:
            if (image)
                result = UploadImage(t, image, true);
            else
                glTexImage2D(t->fTarget, 0, internal, t->fStorageWidth, t->fStorageHeight, 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, nullptr);
            break;
        default: result = kPWErrInternal; break;
        }
    }
    if (HadError() && result == 0)
        result = kPWErrOpenGL;
    glBindTexture(t->fTarget, (GLuint)previous);
    // Any failure releases the name. Every failure other than kPWErrInternal is reported as
    // kPWErrOpenGL, including UploadImage's parameter and allocation errors.
    if (result != 0) {
        t->ReleaseDeviceObject();
        result = result == kPWErrInternal ? result : kPWErrOpenGL;
    }
    EndDrawing();
    return result;
}

int PWGLRenderer::UpdateTexture(PWRenderTexture *texture, PWImage *image)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(texture);
    // Only a null texture is an error. A missing image, a texture with no name, a 3D texture or a
    // failed BeginDrawing return 0 without uploading.
    if (!t)
        return kPWErrFileNotFound;
    if (!image || !t->fName || t->fTarget == GL_TEXTURE_3D || !BeginDrawing(0))
        return 0;
    GLint previous = 0;
    glGetIntegerv(BindingOf(t->fTarget), &previous);
    glBindTexture(t->fTarget, t->fName);
    // The upload overwrites from (0, 0) in the existing storage. Its result is not passed on, and
    // the previous binding is put back.
    UploadImage(t, image, false);
    glBindTexture(t->fTarget, (GLuint)previous);
    EndDrawing();
    return 0;
}

void PWGLRenderer::EnableTextureStage(int32_t n)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(fStages[n].texture);
    if (!t || fNesting == 0)
        return;
    // Without multitexture every stage shares unit 0.
    const int32_t unit = n > 0 && (fExtensionBits & kPWGLMultitexture) ? n : 0;
    ActiveUnit(unit);
    glEnable(t->fTarget);
    glBindTexture(t->fTarget, t->fName);
    // Mode 10 selects replace and mode 20 selects modulate. Other modes leave the texture
    // environment as it was.
    if (fStages[n].mode == 10)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    else if (fStages[n].mode == 20)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (unit != 0)
        ActiveUnit(0);
}

void PWGLRenderer::DisableTextureStage(int32_t n)
{
    PWGLTexture *t = static_cast<PWGLTexture *>(fStages[n].texture);
    if (!t || fNesting == 0)
        return;
    const int32_t unit = n > 0 && (fExtensionBits & kPWGLMultitexture) ? n : 0;
    // The unit choice matches EnableTextureStage, so a stage is disabled on the same unit it was
    // enabled on.
    ActiveUnit(unit);
    glBindTexture(t->fTarget, 0);
    glDisable(t->fTarget);
    if (unit != 0)
        ActiveUnit(0);
}

intptr_t PWGLRenderer::PushConstantColor(const PWColor32 *colour)
{
    if (!colour || fNesting == 0)
        return 0;
    // With a texture on stage 0, the colour goes through SetColor and the combiner multiplies the
    // texture by the previous colour. The return of 0 tells PopConstantColor not to unbind
    // anything.
    if (fStages[0].texture) {
        SetColor(*colour);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
        return 0;
    }
    // With no texture, the default texture is bound in mode 10. The combiner then ignores its
    // texels and multiplies the stage's constant colour by the previous colour. The non-zero token
    // makes PopConstantColor unbind stage 0.
    PWRenderTexture *fallback = BindTexture(GetDefaultTexture(), 10);
    SetStageColor(0, *colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    return reinterpret_cast<intptr_t>(fallback);
}

void PWGLRenderer::PopConstantColor(intptr_t token)
{
    if (fNesting == 0)
        return;
    if (token != 0)
        UnbindTexture(0);
    // Both paths end with the colour reset to opaque white. The combine setup is left in place.
    SetColor(PWColor32{255, 255, 255, 255});
}

// ---- palettes ----

bool PWGLRenderer::PreparePalette(PWImage *image)
{
    // This needs fragment programs. Both programs and the palette texture are made on first use.
    if (!(fExtensionBits & kPWGLFragmentProgram))
        return false;
    if (!fPaletteProgramIds[0]) {
        const PWString flat(kPalette2D), rect(kPaletteRect);
        fPaletteProgramIds[0] = CreateProgram(&flat, 0);
        fPaletteProgramIds[1] = CreateProgram(&rect, 0);
    }
    if (!fPaletteTextureId) {
        fPaletteTextureId = CreateEmptyTexture(kPWTexNearest, 256, 1, 1);
        // The stamp restarts with each new palette texture, so the next palette whose stamp
        // differs is uploaded.
        fPaletteStamp = 0;
    }
    PWGLTexture *t = static_cast<PWGLTexture *>(GetTextureResource(fPaletteTextureId));
    const PWPalette *palette = image->GetPalette();
    if (!t || !t->fName || !palette)
        return false;
    // The palette is uploaded only when its stamp changes, so repeated draws with the same palette
    // skip the copy. The 1D binding is saved and restored around the upload.
    if (palette->stamp != fPaletteStamp) {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_1D, &previous);
        glBindTexture(GL_TEXTURE_1D, t->fName);
        glTexSubImage1D(GL_TEXTURE_1D, 0, 0, 256, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, palette->entries);
        glBindTexture(GL_TEXTURE_1D, (GLuint)previous);
        fPaletteStamp = palette->stamp;
    }
    return true;
}

void PWGLRenderer::BeginPaletteLookup(PWRenderTexture *palette)
{
    // The palette goes to stage 1, and the program is chosen by the target of stage 0's texture.
    // The image must therefore be bound to stage 0 before this call.
    if (!palette || !BindTexture(palette->fId, 1))
        return;
    PWGLTexture *image = static_cast<PWGLTexture *>(fStages[0].texture);
    if (image)
        BindProgram(fPaletteProgramIds[image->fTarget == GL_TEXTURE_RECTANGLE_ARB ? 1 : 0]);
}

void PWGLRenderer::EndPaletteLookup()
{
    UnbindProgram();
    UnbindTexture(1);
}

void PWGLRenderer::DrawImage(PWImage *image, uint32_t options, const PWDRect *rect)
{
    if (!image)
        return;
    bool palette = false;
    // When the palette is prepared, the image stays 8 bits and the lookup happens in the program.
    // Otherwise UploadImage expands it to 32 bits.
    if (HasCustomPalette(image->GetPixMap()) && (fExtensionBits & kPWGLFragmentProgram)) {
        palette = PreparePalette(image);
        if (palette)
            options |= kPWTexKeep8Bit;
    }
    // Every drawn image is cached as a dynamic texture.
    options |= kPWTexDynamic;
    const int32_t texture = CacheImageTexture(image, options);
    // The camera is pushed before binding and popped after, so it is restored even when binding
    // fails.
    PushMatrix(kPWStackCamera);
    SetOrthoCamera(1, true);
    CommitMatrices();
    if (BindTexture(texture, 10)) {
        if (palette)
            BeginPaletteLookup(GetTextureResource(fPaletteTextureId));
        const PWDRect unit = {0.0, 0.0, 1.0, 1.0};
        // Without a rectangle the image fills the unit square.
        DrawQuad(rect ? rect : &unit);
        if (palette)
            EndPaletteLookup();
        UnbindTexture(0);
    }
    PopMatrix(kPWStackCamera);
}

// ---- programs ----

int PWGLRenderer::CreateDeviceProgram(PWRenderProgram *program)
{
    PWGLProgram *p = static_cast<PWGLProgram *>(program);
    if (!p || !(fExtensionBits & kPWGLFragmentProgram) || !BeginDrawing(0))
        return kPWErrOpenGL;
    DrainErrors();
    // Enabling the target first shows whether the driver accepts fragment programs before any name
    // is made.
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    int result = HadError() ? kPWErrOpenGL : 0;
    if (result == 0) {
        GLuint name = 0;
        PWglGenProgramsARB(1, &name);
        PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
        PWglProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, p->fText.Length(),
                             p->fText.Text());
        // A zero name or a compile error deletes any name made and reports kPWErrOpenGL.
        if (name == 0 || HadError()) {
            if (name)
                PWglDeleteProgramsARB(1, &name);
            result = kPWErrOpenGL;
        } else {
            p->fName = name;
            p->fOwner = wglGetCurrentContext();
            GLint native = 0;
            PWglGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
            // Errors from the native-limit query are cleared so later HadError checks do not pick
            // them up.
            DrainErrors();
        }
        // The target is unbound and disabled on both outcomes, so creation leaves no program
        // active.
        PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    }
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    EndDrawing();
    return result;
}

void PWGLRenderer::BindDeviceProgram(PWRenderProgram *program)
{
    PWGLProgram *p = static_cast<PWGLProgram *>(program);
    if (!p || fNesting == 0)
        return;
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, p->fName);
}

void PWGLRenderer::UnbindDeviceProgram(PWRenderProgram *)
{
    if (fNesting == 0 || !(fExtensionBits & kPWGLFragmentProgram))
        return;
    PWglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

// ---- render to texture ----

void PWGLRenderer::BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options)
{
    // The area is cut to the frame size, and its origin cannot go below zero. A 1024 by 1024
    // request in an 800 by 600 frame becomes 800 by 600.
    const int32_t fw = fFrame.right - fFrame.left, fh = fFrame.bottom - fFrame.top;
    const int32_t w = size[0] < fw ? size[0] : fw, h = size[1] < fh ? size[1] : fh;
    const int32_t x = fFrame.left > 0 ? fFrame.left : 0, y = fFrame.top > 0 ? fFrame.top : 0;
    BeginRenderTarget(x, y, w, h, textureId, options);
    // The frame buffer is read bottom-up.
    Scale(kPWStackCamera, 1.0f, -1.0f, 1.0f);
}

void PWGLRenderer::EndRenderToTexture()
{
    // Binding to stage 0 both finds the target texture and makes it current for the copy.
    PWGLTexture *t = static_cast<PWGLTexture *>(BindTexture(fRTTextureId, 0));
    if (t && t->fName && fNesting > 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, t->fWidth);
        const int32_t bh = fBounds.bottom - fBounds.top;
        // The copy's y is measured from the bottom. With bounds 600 high, fRTY 0 and a height of
        // 256, it reads from row 344.
        glCopyTexSubImage2D(t->fTarget, 0, 0, 0, fRTX, bh - fRTY - fRTHeight, fRTWidth, fRTHeight);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    UnbindTexture(0);
    PWRenderer::EndRenderToTexture();
}

// ---- read-back ----

int PWGLRenderer::ReadPixels(PWPixMap *dest, const PWRect *source, const PWRect *destRect)
{
    // Only 32-bit maps are read. A failed BeginDrawing also reports kPWErrPixelFormat.
    if (!dest || !dest->pixels || dest->depth != 32 || !BeginDrawing(0))
        return kPWErrPixelFormat;
    // Only what lies inside the pixel map is written.
    PWRect d = *destRect;
    int32_t sx = source->left > 0 ? source->left : 0;
    // GL rows count from the bottom, so the source y is the distance from the source's bottom to
    // the bounds' bottom. With bounds 600 high and a source bottom of 500, sy is 100.
    int32_t sy = fBounds.bottom - fBounds.top - source->bottom;
    // Clipping on the left moves the source right by the same amount. Clipping at the bottom moves
    // the source up, which keeps the pixels aligned.
    if (d.left < 0) {
        sx -= d.left;
        d.left = 0;
    }
    if (d.top < 0)
        d.top = 0;
    if (d.right > dest->width)
        d.right = dest->width;
    if (d.bottom > dest->height) {
        sy += d.bottom - dest->height;
        d.bottom = dest->height;
    }
    if (sy < 0)
        sy = 0;
    int result = 0;
    if (d.right > d.left && d.bottom > d.top) {
        // glFinish waits for pending drawing to complete before the read.
        glFinish();
        DrainErrors();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // The row length in pixels, rowBytes/4, lets the read write into the middle of a wider
        // map.
        glPixelStorei(GL_PACK_ROW_LENGTH, dest->rowBytes / 4);
        glReadPixels(sx, sy, d.right - d.left, d.bottom - d.top, GL_BGRA, GL_UNSIGNED_BYTE,
                     dest->PixelAddress(d.left, d.top));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (HadError())
            result = kPWErrPixelFormat;
        else
            FlipPixMapVertically(dest, &d);
    }
    EndDrawing();
    return result;
}
