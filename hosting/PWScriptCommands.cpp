/*
 * Builds the texts of script statements that the engine runs for its settings and commands, and
 * converts between 0-100 slider positions and the values those statements carry. Every formatter
 * writes through Put, either directly with a format and arguments or through Copy for fixed texts,
 * or through Empty when its input is refused. Put blanks the buffer rather than leave a truncated
 * statement. Names that end up inside double quotes are first checked by Quotable. The slider
 * curves come in pairs, one mapping a position to a value and its partner mapping back, with
 * Position clamping incoming positions and ToSlider clamping and rounding outgoing ones.
 */
#include "hosting/PWScriptCommands.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include "framework/core/PWString.h"

namespace {

// Separates the statements of the multi-statement texts.
#define TABS "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
// sizeof counts the terminating NUL, so 25 means exactly 24 tabs; changing the macro without
// changing this check fails the build.
static_assert(sizeof(TABS) == 25, "24 tabs");

char *Put(char *buffer, int size, const char *format, ...) PW_PRINTF_FORMAT(3, 4);

// Writes at most size bytes including the NUL and returns buffer itself, so every formatter can
// return its result directly; a null buffer or a size of zero or less leaves everything untouched.
char *Put(char *buffer, int size, const char *format, ...)
{
    if (!buffer || size <= 0)
        return buffer;
    va_list args;
    va_start(args, format);
    // vsnprintf reports the length the full text would need, not what it wrote, and size is
    // positive here, so the cast is exact; e.g. with size 16 a 20-character statement returns 20,
    // which triggers the blanking below.
    const int n = vsnprintf(buffer, (size_t)size, format, args);
    va_end(args);
    // Never a cut statement: the engine would run its first half.
    if (n < 0 || n >= size)
        buffer[0] = 0;
    return buffer;
}

// Passing the text as the argument of %s copies any percent signs in it literally, such as the
// script's own %f and %d, so fixed texts need no doubling, unlike formats handed to Put directly.
char *Copy(char *buffer, int size, const char *text) { return Put(buffer, size, "%s", text); }

// A name goes between double quotes: one that could close them, escape or
// break the line would change the statement, so it is refused.
bool Quotable(const char *text)
{
    // A null name is refused like a bad one; an empty name passes, and so do bytes from 0x80 up,
    // so UTF-8 names are accepted.
    if (!text)
        return false;
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
        if (*p == '"' || *p == '\\' || *p < 0x20)
            return false;
    return true;
}

// Gives refused input the same empty result as an overlong statement, with the same null and size
// guards as Put.
char *Empty(char *buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
    return buffer;
}

// Spells a bool as the script literal true or false, for statements that take a word rather than 1
// or 0.
const char *Word(bool on) { return on ? "true" : "false"; }

// Clamps a position into 0..100 and scales it to 0..1; e.g. 150 gives 1.0 and -3 gives 0.0.
double Position(int32_t s) { return (s < 0 ? 0 : s > 100 ? 100 : s) / 100.0; }

int32_t ToSlider(double position)
{
    // The negated test also catches NaN, so a non-number maps to 0 instead of reaching the integer
    // cast.
    if (!(position > 0.0))
        return 0;
    // Rounds half up inside the range; e.g. 74.6 gives 75 and 250 gives 100.
    return position >= 100.0 ? 100 : (int32_t)floor(position + 0.5);
}

}  // namespace

// ---- slider curves ----

// The scale curve is computed in single precision, which puts 12 exactly on 100.
double PWSliderToScale(int32_t s)
{
    // s = 50 gives x = 1, where the two pieces meet: below it the value is x itself (s = 25 gives
    // 0.5); above it x is raised to the power, so s = 75 gives about 4.28 and s = 100 gives 2
    // raised to it, 12.
    const float x = (float)Position(s) * 2.0f;
    return x >= 1.0f ? powf(x, 3.5849626f) : x;
}

int32_t PWScaleToSlider(double value)
{
    const float v = (float)value;
    // Zero, negative values and NaN all take the bottom position.
    if (!(v > 0.0f))
        return 0;
    // Below 1 this inverts the linear piece with truncation (0.5 gives 25); above 1 the exponent
    // is the reciprocal of the one in PWSliderToScale, so 12 maps back to 2 and then to 50 + 50 =
    // 100. Values of 1e30 and beyond, infinity included, map straight to 100 without the power.
    const int32_t s = v <= 1.0f ? (int32_t)(50.0f * v)
                                : v >= 1.0e30f ? 100 : 50 + (int32_t)(50.0f * (powf(v, 0.27894294f) - 1.0f));
    // The upper piece exceeds 100 for values above 12, so it is capped here.
    return s > 100 ? 100 : s;
}

double PWSliderToFrameRate(int32_t s)
{
    // c runs from -1 at s = 0 to 1 at s = 100, and cubing it flattens the middle: s = 0, 50, 75
    // and 100 give 5, 33, 36.5 and 61 frames per second.
    const double c = (Position(s) - 0.5) * 2.0;
    return (c * c * c * 0.5 + 0.5) * 56.0 + 5.0;
}

int32_t PWFrameRateToSlider(double fps)
{
    // cbrt undoes the cube and also accepts the negative side below 33; e.g. 36.5 gives c = 0.5
    // and position 75. Rates outside 5..61 give positions outside 0..100, which ToSlider clamps.
    const double c = cbrt(((fps - 5.0) / 56.0 - 0.5) / 0.5);
    return ToSlider((c / 2.0 + 0.5) * 100.0);
}

// Falls as the slider rises: s = 0 gives 502, and s = 100 gives 2, the floor.
double PWSliderToParticleInterval(int32_t s) { return pow(1.0 - Position(s), 2.3) * 500.0 + 2.0; }

int32_t PWParticleIntervalToSlider(double v)
{
    // Values at or below the floor of 2 map to 100 before any power is taken; values above 502
    // give a negative position, which ToSlider turns into 0.
    return v <= 2.0 ? 100 : ToSlider((1.0 - pow((v - 2.0) / 500.0, 1.0 / 2.3)) * 100.0);
}

// Rises with the slider because the base runs from 0.35 to 1.35: about 3.26 at s = 0 and about
// 222.9 at s = 100.
double PWSliderToParticleDuration(int32_t s) { return pow(Position(s) + 0.35, 3.4) * 80.0 + 1.0; }

int32_t PWParticleDurationToSlider(double v)
{
    // Values at or below 1 map to 0 directly; values between 1 and about 3.26 give a negative
    // position, which ToSlider also turns into 0.
    return v <= 1.0 ? 0 : ToSlider((pow((v - 1.0) / 80.0, 1.0 / 3.4) - 0.35) * 100.0);
}

double PWSliderToSlideInterval(int32_t s)
{
    // The fourth power of a value falling from 2 to 0: s = 0, 50 and 100 give 16.05, 1.05 and
    // 0.05.
    const double x = (1.0 - Position(s)) * 2.0;
    return x * x * x * x + 0.05;
}

int32_t PWSlideIntervalToSlider(double v)
{
    // At or below the 0.05 floor the slider is full; otherwise the fourth root inverts the curve,
    // e.g. 1.05 gives root 1 and position 50.
    return v <= 0.05 ? 100 : ToSlider((1.0 - pow(v - 0.05, 0.25) / 2.0) * 100.0);
}

int32_t PWValueToLinearSlider(double v)
{
    // v = 0 sits mid-slider at 50 and each unit moves the position by 5, so -10..10 spans the
    // slider; 3.3 gives 66.5, truncated to 66, and NaN gives 0 below.
    const double p = 5.0 * v + 50.0;
    if (!(p > 0.0))
        return 0;
    return p >= 100.0 ? 100 : (int32_t)p;
}

// Inverts PWValueToLinearSlider on whole positions: 66 gives 3.2, 0 gives -10 and 100 gives 10.
double PWLinearSliderToValue(int32_t s) { return (Position(s) * 100.0 - 50.0) / 5.0; }

// Fifty positions per factor of ten: s = 0, 50 and 100 give 0.1, 1 and 10.
double PWSliderToDecade(int32_t s) { return pow(10.0, 0.02 * (Position(s) * 100.0) - 1.0); }

int32_t PWDecadeToSlider(double v)
{
    // Values of 0.1 and below, and NaN, take the bottom position; above that, log10 is inverted
    // and truncated, so 1 gives 50 and 10 or more gives 100.
    if (!(v > 0.1))
        return 0;
    const double p = (log10(v) + 1.0) / 0.02;
    return p >= 100.0 ? 100 : (int32_t)p;
}

// ---- generic preferences ----

char *FormatSetPrefFloat(int32_t id, double value, char *b, int n) { return Put(b, n, "SetPref (%d, %f);", id, value); }
char *FormatSetPrefInt(int32_t id, int32_t value, char *b, int n) { return Put(b, n, "SetPref (%d, %d);", id, value); }
char *FormatSetPrefText(int32_t id, const char *value, char *b, int n)
{
    // The value goes in unquoted, so the script reads it as an expression rather than a string; a
    // null value gives an empty text.
    return value ? Put(b, n, "SetPref (%d, %s);", id, value) : Empty(b, n);
}
// The doubled percent comes out of Put as a single one, so the script receives %f as its own
// printf format.
char *FormatGetPrefFloat(int32_t id, char *b, int n) { return Put(b, n, "printf( \"%%f\", GetPref( %d ) );", id); }
char *FormatGetPrefText(const char *pref, char *b, int n)
{
    // pref is also inserted as-is and names the preference inside the script instead of passing a
    // number; null gives an empty text.
    return pref ? Put(b, n, "printf( \"%%s\", GetPref( %s ) );", pref) : Empty(b, n);
}

// ---- commands ----

char *FormatTakeScreenshot(char *b, int n) { return Copy(b, n, "Execute( _TAKE_SCREENSHOT );"); }
char *FormatShowTrackText(char *b, int n) { return Copy(b, n, "Execute( _KILL_TRACK_TEXT _START_TRACK_TEXT);"); }
char *FormatToggleFullscreen(char *b, int n) { return Copy(b, n, "SetFullscreen(!IsFullscreen());"); }
char *FormatSetItemEnabled(int32_t config, const char *name, bool enabled, char *b, int n)
{
    // The check comes before any formatting, so a rejected name never yields a partial statement.
    if (!Quotable(name))
        return Empty(b, n);
    return Put(b, n, "SetItemEnabled (%d, \"%s\", %s);", config, name, Word(enabled));
}
char *FormatSetAllEnabled(int32_t config, bool enabled, char *b, int n)
{
    return Put(b, n, "SetAllEnabled (%d, %s);", config, Word(enabled));
}
char *FormatRunScript(const char *name, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "Run(\"%s\");", name) : Empty(b, n);
}
char *FormatKillRunningScripts(char *b, int n) { return Copy(b, n, "KillRunningScripts();"); }
char *FormatRescanFolders(char *b, int n) { return Copy(b, n, "RescanFolders();"); }

// ---- frame rate and scales ----

char *FormatGetFrameRate(char *b, int n) { return Copy(b, n, "printf( \"%f\", GetPref( PREF_DESIRED_FRAME_RATE ) );"); }
char *FormatSetFrameRateSlider(int32_t s, char *b, int n)
{
    // The curve is evaluated here and only its number travels in the statement; e.g. s = 50 writes
    // 33.000000.
    return Put(b, n, "SetPref( PREF_DESIRED_FRAME_RATE,%lf);", PWSliderToFrameRate(s));
}
char *FormatGetResponseScale(char *b, int n) { return Copy(b, n, "printf( \"%f\", GetPref( PREF_RESPONSE_SCALE ));"); }
char *FormatSetResponseScale(double scale, char *b, int n)
{
    return Put(b, n, "SetPref( PREF_RESPONSE_SCALE ,%f);", scale);
}
char *FormatSetResponseScaleSlider(int32_t s, char *b, int n)
{
    // Composes the shared scale curve with the plain setter; the preamp pair below differs only in
    // the preference it writes.
    return FormatSetResponseScale(PWSliderToScale(s), b, n);
}
char *FormatGetPreampScale(char *b, int n) { return Copy(b, n, "printf( \"%f\", GetPref( PREF_PREAMP_SCALE ));"); }
char *FormatSetPreampScale(double gain, char *b, int n) { return Put(b, n, "SetPref( PREF_PREAMP_SCALE ,%f);", gain); }
char *FormatSetPreampScaleSlider(int32_t s, char *b, int n) { return FormatSetPreampScale(PWSliderToScale(s), b, n); }
char *FormatGetCurrentFPS(char *b, int n) { return Copy(b, n, "printf( \"%f\\0\", GetCurrentFPS() );"); }

// ---- updates ----

char *FormatIsUpdateAvailable(char *b, int n)
{
    // Prints 1 only when update checks are on and the available version number exceeds _VERSION_;
    // the comparison runs in the script, not here.
    return Copy(b, n,
                "printf( \"%d\", (GetPref( PREF_CHECK_FOR_UPDATES ) > 0) && (GetPref( PREF_VERS_AVAIL_NUM) > "
                "_VERSION_));");
}
char *FormatGetUpdateState(char *b, int n)
{
    return Copy(b, n,
                "printf( \"check=%d, vers/num=%d, _VERSION_=%d, desc=%s\", GetPref( PREF_CHECK_FOR_UPDATES ), "
                "GetPref( PREF_VERS_AVAIL_NUM ), _VERSION_, GetPrefStr( PREF_VERS_AVAIL_DESC ));");
}
char *FormatSetCheckForUpdates(bool on, char *b, int n)
{
    // Writes 1 or 0 rather than a word, followed by a trailing true that the toolbar and
    // network-mode setters also pass.
    return Put(b, n, "SetPref( PREF_CHECK_FOR_UPDATES, %d, true );", on ? 1 : 0);
}
char *FormatGetCheckForUpdates(char *b, int n)
{
    return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_CHECK_FOR_UPDATES ) );");
}

// ---- wave shapes ----

char *FormatSetWaveShapeSlideShow(bool on, char *b, int n)
{
    // Turning the show on shuffles first and then enables, in one text; turning it off only
    // disables.
    return Copy(b, n, on ? "ShuffleSlideShow(CONFIG_WAVESHAPE); SetSlideShow(CONFIG_WAVESHAPE,true);"
                         : "SetSlideShow(CONFIG_WAVESHAPE,false);");
}
char *FormatSetWaveShape(const char *name, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "SetWaveShape (\"%s\", WAVESHAPE_QUICK_MORPH, true);", name) : Empty(b, n);
}
char *FormatNextWaveShape(int32_t step, char *b, int n)
{
    // The engine evaluates the last argument when the statement runs, so it is true when
    // GetSlideShow returns 0 at that moment.
    return Put(b, n, "NextWaveShape (%d, WAVESHAPE_QUICK_MORPH, true, ! GetSlideShow( CONFIG_WAVESHAPE ) );", step);
}
char *FormatGetCurrentWaveShape(char *b, int n) { return Copy(b, n, "printf( \"%s\", GetCurrentWaveShape());"); }
char *FormatGetWaveShapeSlideShow(char *b, int n) { return Copy(b, n, "printf( \"%d\", GetSlideShow(CONFIG_WAVESHAPE));"); }
char *FormatGetWaveShapeList(char *b, int n) { return Copy(b, n, "print( GetConfigList(CONFIG_WAVESHAPE));"); }
char *FormatSetWaveShapeIntervalSlider(int32_t s, char *b, int n)
{
    // The preference is stored as an expression text that the engine evaluates, with the curve
    // value as its multiplier; e.g. s = 50 writes 1 + ( 20 + rnd( 10 ) ) * 1.050000.
    return Put(b, n, "SetPref (PREF_WAVESHAPE_INTERVAL, \"1 + ( 20 + rnd( 10 ) ) * %f\");",
               PWSliderToSlideInterval(s));
}

// ---- colour maps ----

char *FormatSetColorMapSlideShow(bool on, char *b, int n)
{
    return Copy(b, n, on ? "ShuffleSlideShow(CONFIG_COLORMAP); SetSlideShow(CONFIG_COLORMAP,true);"
                         : "SetSlideShow(CONFIG_COLORMAP,false);");
}
char *FormatSetColorMap(const char *name, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "SetColorMap( \"%s\", COLORMAP_QUICK_MORPH, true);", name) : Empty(b, n);
}
char *FormatNextColorMap(int32_t step, char *b, int n)
{
    return Put(b, n, "NextColorMap( %d, COLORMAP_QUICK_MORPH, true, ! GetSlideShow( CONFIG_COLORMAP ) );", step);
}
char *FormatGetCurrentColorMap(char *b, int n) { return Copy(b, n, "printf( \"%s\", GetCurrentColorMap());"); }
char *FormatGetColorMapSlideShow(char *b, int n) { return Copy(b, n, "printf( \"%d\", GetSlideShow(CONFIG_COLORMAP));"); }
char *FormatGetColorMapList(char *b, int n) { return Copy(b, n, "print( GetConfigList(CONFIG_COLORMAP));"); }
char *FormatSetColorMapIntervalSlider(int32_t s, char *b, int n)
{
    // Same scheme as the wave-shape interval, with a base of 25 instead of 20.
    return Put(b, n, "SetPref( PREF_COLORMAP_INTERVAL, \"1 + ( 25 + rnd( 10 ) ) * %f\");",
               PWSliderToSlideInterval(s));
}

// ---- flow fields ----

char *FormatSetFlowFieldSlideShow(bool on, char *b, int n)
{
    return Copy(b, n, on ? "ShuffleSlideShow(CONFIG_FLOWFIELD); SetSlideShow(CONFIG_FLOWFIELD,true);"
                         : "SetSlideShow(CONFIG_FLOWFIELD,false);");
}
char *FormatPrecalcFlowField(const char *name, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "PrecalcField (\"%s\", 0);", name) : Empty(b, n);
}
char *FormatSetFlowField(const char *name, char *b, int n)
{
    if (!Quotable(name))
        return Empty(b, n);
    // Chooses at run time: with smooth switching on, the field is queued with a quick morph;
    // otherwise it is set at once. The name is written twice, so a long name counts double toward
    // the buffer limit.
    return Put(b, n,
               TABS "if ( GetPref( PREF_FLOWFIELD_SMOOTH_SWITCH ) ) {" TABS
                    "SetNextFlowField ( \"%s\", \"\", 0, false, FLOWFIELD_QUICK_MORPH );" TABS "}" TABS
                    "else {" TABS "SetFlowField ( \"%s\" );" TABS "}" TABS,
               name, name);
}
char *FormatNextFlowField(int32_t step, char *b, int n)
{
    // Both branches step by the same amount; the smooth one passes the morph and false, the other
    // 0 and true.
    return Put(b, n,
               TABS "if ( GetPref( PREF_FLOWFIELD_SMOOTH_SWITCH ) ) {" TABS
                    "NextFlowField ( %d, FLOWFIELD_QUICK_MORPH, false, ! GetSlideShow( CONFIG_FLOWFIELD ) );" TABS
                    "}" TABS "else {" TABS
                    "NextFlowField ( %d, 0, true, ! GetSlideShow( CONFIG_FLOWFIELD ) );" TABS "}" TABS,
               step, step);
}
char *FormatGetCurrentFlowField(char *b, int n) { return Copy(b, n, "printf( \"%s\", GetCurrentFlowField());"); }
char *FormatGetFlowFieldSlideShow(char *b, int n) { return Copy(b, n, "printf( \"%d\", GetSlideShow(CONFIG_FLOWFIELD));"); }
char *FormatGetFlowFieldList(char *b, int n) { return Copy(b, n, "print( GetConfigList(CONFIG_FLOWFIELD));"); }
char *FormatSetFlowFieldIntervalSlider(int32_t s, char *b, int n)
{
    // Base 25 and spread 15 here, against 20 and 10 for wave shapes.
    return Put(b, n, "SetPref (PREF_FLOWFIELD_INTERVAL, \"1 + ( 25 + rnd( 15 ) ) * %f\");",
               PWSliderToSlideInterval(s));
}
char *FormatSetFlowFieldSmoothSwitch(bool on, char *b, int n)
{
    // Each switch also sets lines per frame in the same text: 3 with smooth switching and 1
    // without.
    return Put(b, n, "SetPref( PREF_FLOWFIELD_SMOOTH_SWITCH, %d );  SetPref( PREF_FLOWFIELD_LINES_PER_FRAME, %d );",
               on ? 1 : 0, on ? 3 : 1);
}
char *FormatGetFlowFieldSmoothSwitch(char *b, int n)
{
    return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_FLOWFIELD_SMOOTH_SWITCH ) );");
}
char *FormatSetFlowFieldTransDisable(bool disabled, char *b, int n)
{
    return Put(b, n, "SetPref( PREF_FLOWFIELD_TRANS_DISABLE, %d); ", disabled ? 1 : 0);
}
char *FormatGetFlowFieldTransEnabled(char *b, int n)
{
    // The script negates the stored disable flag, so the caller reads 1 for enabled.
    return Copy(b, n, "printf( \"%d\\0\", ! GetPref( PREF_FLOWFIELD_TRANS_DISABLE));");
}

// ---- particles ----

char *FormatStartRandomParticle(char *b, int n) { return Copy(b, n, "StartRandomParticle();"); }
char *FormatGetParticleList(char *b, int n) { return Copy(b, n, "print( GetConfigList( CONFIG_PARTICLE ) );"); }
char *FormatGetParticleSlideShow(char *b, int n) { return Copy(b, n, "printf( \"%d\", GetSlideShow(CONFIG_PARTICLE));"); }
char *FormatSetParticleSlideShow(bool on, char *b, int n)
{
    // The flag goes in as a word here, whereas FormatSetUnionSlideShow writes 1 or 0.
    return Put(b, n, "SetSlideShow( CONFIG_PARTICLE, %s);", Word(on));
}
char *FormatSetParticleIntervalSlider(int32_t s, char *b, int n)
{
    // ( .8 + rnd( .4 ) ) scales the curve value in the stored expression; e.g. s = 100 writes the
    // floor, * 2.000000.
    return Put(b, n, "SetPref( PREF_PARTICLE_INTERVAL, \"( .8 + rnd( .4 ) ) * %f\");",
               PWSliderToParticleInterval(s));
}
char *FormatSetParticleDurationSlider(int32_t s, char *b, int n)
{
    return Put(b, n, "SetPref( PREF_PARTICLE_DURATION, \"( .8 + rnd( .4 ) ) * %f\");",
               PWSliderToParticleDuration(s));
}
char *FormatKillRunningParticles(char *b, int n) { return Copy(b, n, "KillRunningParticles( PARTICLE_KILL_DURATION );"); }
char *FormatStartParticle(const char *name, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "StartParticle(\"%s\", 0 );", name) : Empty(b, n);
}
char *FormatKillParticles(const char *name, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "KillParticles(\"%s\", false, PARTICLE_KILL_DURATION );", name) : Empty(b, n);
}

// ---- sprites ----

char *FormatStartRandomSprite(char *b, int n) { return Copy(b, n, "StartRandomSprite();"); }
char *FormatGetSpriteList(char *b, int n) { return Copy(b, n, "print( GetConfigList(CONFIG_SPRITE));"); }
char *FormatGetSpriteSlideShow(char *b, int n) { return Copy(b, n, "printf( \"%d\", GetSlideShow(CONFIG_SPRITE)); "); }
char *FormatSetSpriteSlideShow(bool on, char *b, int n) { return Put(b, n, "SetSlideShow( CONFIG_SPRITE, %s );", Word(on)); }
char *FormatSetSpriteIntervalSlider(int32_t s, char *b, int n)
{
    // Sprites reuse the particle interval curve, and the duration curve below, so a slider
    // position maps to the same value for both.
    return Put(b, n, "SetPref( PREF_SPRITE_INTERVAL, \"( .8 + rnd( .4 ) ) * %f\");",
               PWSliderToParticleInterval(s));
}
char *FormatSetSpriteDurationSlider(int32_t s, char *b, int n)
{
    return Put(b, n, "SetPref( PREF_SPRITE_DURATION, \"( .8 + rnd( .4 ) ) * %f\");",
               PWSliderToParticleDuration(s));
}
char *FormatKillRunningSprites(char *b, int n) { return Copy(b, n, "KillRunningSprites( PARTICLE_KILL_DURATION );"); }
char *FormatStartSprite(const char *name, int32_t value, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "StartSprite(\"%s\", 0, %d );", name, value) : Empty(b, n);
}
char *FormatKillSprites(const char *name, char *b, int n)
{
    return Quotable(name) ? Put(b, n, "KillSprites( \"%s\", false, PARTICLE_KILL_DURATION );", name) : Empty(b, n);
}
char *FormatRescanSprites(char *b, int n) { return Copy(b, n, "RescanFolders( CONFIG_SPRITE );"); }
char *FormatRegisterExternalSprites(const char *text, bool flag, char *b, int n)
{
    // text is quoted like a name, so the same characters are refused; flag becomes 1 or 0.
    return Quotable(text) ? Put(b, n, "RegisterExternalSprites(\"%s\",%d);", text, flag ? 1 : 0) : Empty(b, n);
}

// ---- track text ----

char *FormatGetTrackInfo(char *b, int n) { return Copy(b, n, "print( GetTrackInfo() );"); }
char *FormatGetTrackTextDuration(char *b, int n)
{
    return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_TRACK_TEXT_DURATION ) );");
}
char *FormatGetTrackTextAppearance(char *b, int n)
{
    return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_TRACK_TEXT_APPEARANCE ));");
}
char *FormatSetTrackTextAuto(bool on, char *b, int n) { return Put(b, n, "SetPref( PREF_TRACK_TEXT_AUTO, %d); ", on ? 1 : 0); }
char *FormatGetTrackTextAuto(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_TRACK_TEXT_AUTO) );"); }
// A changed setting restarts the text of a song still being introduced.
char *FormatSetTrackTextDuration(int32_t seconds, char *b, int n)
{
    // Nothing happens when the value is unchanged. Otherwise the setting is stored and the text
    // killed, then restarted only if the song began fewer than the new number of seconds ago; e.g.
    // 10 restarts it 4 seconds into a song but not 12 seconds in.
    return Put(b, n,
               TABS "if ( GetPref( PREF_TRACK_TEXT_DURATION ) != %d ) {" TABS
                    "SetPref( PREF_TRACK_TEXT_DURATION, %d );" TABS "Execute( _KILL_TRACK_TEXT );" TABS
                    "if ( GetSecsSinceLastSongStart() < %d ) {" TABS "Execute( _START_TRACK_TEXT );" TABS "}" TABS
                    "}" TABS,
               seconds, seconds, seconds);
}
char *FormatSetTrackTextAppearance(int32_t appearance, char *b, int n)
{
    // Same pattern, but the restart test reads the stored duration preference, because the
    // appearance value carries no time of its own.
    return Put(b, n,
               TABS "if ( GetPref( PREF_TRACK_TEXT_APPEARANCE ) != %d ) {" TABS
                    "SetPref( PREF_TRACK_TEXT_APPEARANCE, %d );" TABS "Execute( _KILL_TRACK_TEXT );" TABS
                    "if ( GetSecsSinceLastSongStart() < GetPref( PREF_TRACK_TEXT_DURATION ) ) {" TABS
                    "Execute( _START_TRACK_TEXT );" TABS "}" TABS "}" TABS,
               appearance, appearance);
}

// ---- fonts and lines ----

char *FormatGetFontList(char *b, int n) { return Copy(b, n, "print(BuildSystemFontList());"); }
char *FormatGetFont(char *b, int n) { return Copy(b, n, "printf( \"%s\\0\", GetPrefStr( PREF_TEXT_FONT ));"); }
char *FormatSetFont(const char *name, char *b, int n)
{
    if (!Quotable(name))
        return Empty(b, n);
    // The name is stored first because SetDefaultFont reads font and size back from the
    // preferences; swapping the two statements would apply the old font.
    return Put(b, n,
               "SetPref( PREF_TEXT_FONT, \"%s\"); SetDefaultFont( GetPrefStr( PREF_TEXT_FONT ), GetPref( "
               "PREF_TEXT_SIZE ), PW_UTF8_CHARSET | PW_BOLD );",
               name);
}
char *FormatGetTextSize(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_TEXT_SIZE ));"); }
char *FormatSetTextSize(int32_t points, char *b, int n)
{
    // Likewise, the size is stored before the font is rebuilt from both preferences.
    return Put(b, n,
               "SetPref( PREF_TEXT_SIZE, %d); SetDefaultFont( GetPrefStr( PREF_TEXT_FONT ), GetPref( PREF_TEXT_SIZE "
               "), PW_UTF8_CHARSET | PW_BOLD );",
               points);
}
char *FormatGetLineWidthOffset(char *b, int n) { return Copy(b, n, "printf( \"%f\\0\", GetPref( PREF_LINE_WIDTH_OFFSET ) );"); }
char *FormatSetLineWidthOffset(double offset, char *b, int n) { return Put(b, n, "SetPref( PREF_LINE_WIDTH_OFFSET, %f); ", offset); }
char *FormatGetLineWidthScale(char *b, int n) { return Copy(b, n, "printf( \"%f\\0\", GetPref( PREF_LINE_WIDTH_SCALE ) );"); }
char *FormatSetLineWidthScale(double scale, char *b, int n) { return Put(b, n, "SetPref( PREF_LINE_WIDTH_SCALE, %f); ", scale); }
char *FormatGetAutoLineScale(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_AUTO_LINE_SCALE ) );"); }
char *FormatSetAutoLineScale(bool on, char *b, int n)
{
    // Turning auto scaling on also adjusts the line scale to the frame at once; turning it off
    // only clears the flag.
    return Copy(b, n, on ? "SetPref( PREF_AUTO_LINE_SCALE,true );  Execute( ADJUST_LINE_SCALE_TO_FRAME );"
                         : "SetPref( PREF_AUTO_LINE_SCALE, false );");
}

// ---- display ----

char *FormatGetFullscreenMode(char *b, int n) { return Copy(b, n, "print( GetFullscreenMode() );"); }
char *FormatSetFullscreenMode(const char *mode, char *b, int n)
{
    return Quotable(mode) ? Put(b, n, "SetFullscreenMode(\"%s\");", mode) : Empty(b, n);
}
char *FormatGetDisplayModeList(int32_t value, char *b, int n) { return Put(b, n, "print( BuildDisplayModeList( %d ) );", value); }
char *FormatGetMaxSizeX(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_MAX_SIZE_X ) );"); }
char *FormatGetMaxSizeY(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_MAX_SIZE_Y ) );"); }
char *FormatSetMaxSize(int32_t x, int32_t y, char *b, int n)
{
    // Both dimensions are stored before ResetOccupiedRect runs, all in one text.
    return Put(b, n, "SetPref( PREF_MAX_SIZE_X, %d ); SetPref( PREF_MAX_SIZE_Y, %d); ResetOccupiedRect();", x, y);
}
char *FormatGetPixelDoubling(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_PIXEL_DOUBLING ) );"); }
char *FormatSetPixelDoubling(bool on, char *b, int n) { return Put(b, n, "SetPref( PREF_PIXEL_DOUBLING, %d); ", on ? 1 : 0); }

// ---- audio ----

char *FormatGetAudioSourceList(char *b, int n) { return Copy(b, n, "print( BuildAudioSourceList() );"); }
char *FormatGetAudioSource(char *b, int n)
{
    return Copy(b, n, "printf( \"%s\\0\", GetAudioSourceDesc( GetPref( PREF_AUDIO_INPUT_SOURCE ) ) );");
}
char *FormatSetAudioSource(int32_t index, char *b, int n)
{
    // The same index is both stored as the preference and applied directly.
    return Put(b, n, "SetPref( PREF_AUDIO_INPUT_SOURCE, %d );  SetAudioSource( %d );", index, index);
}

// ---- interface and network ----

char *FormatGetAutoOpenToolbar(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_AUTO_OPEN_TOOLBAR ) );"); }
char *FormatSetAutoOpenToolbar(bool on, char *b, int n) { return Put(b, n, "SetPref( PREF_AUTO_OPEN_TOOLBAR, %d, true); ", on ? 1 : 0); }
char *FormatSetNetworkMode(bool normal, char *b, int n)
{
    return Copy(b, n, normal ? "SetPref( PREF_NETWORK_MODE, PW_NETWORK_MODE_NORMAL, true );"
                             : "SetPref( PREF_NETWORK_MODE,PW_NETWORK_MODE_LOCAL_ONLY, true );");
}
char *FormatGetNetworkMode(char *b, int n)
{
    // Prints 1 for normal mode and 0 for any other mode value.
    return Copy(b, n, "printf( \"%d\\0\", GetPref( PREF_NETWORK_MODE) == PW_NETWORK_MODE_NORMAL );");
}
char *FormatGetUnionSlideShow(char *b, int n) { return Copy(b, n, "printf( \"%d\\0\", GetSlideShow( CONFIG_UNION ) );"); }
char *FormatSetUnionSlideShow(bool on, char *b, int n) { return Put(b, n, "SetSlideShow( CONFIG_UNION, %d ); ", on ? 1 : 0); }
