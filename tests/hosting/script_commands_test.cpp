// The script statements, byte for byte, and the slider curves.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>

#include "hosting/PWScriptCommands.h"

namespace {

// Returns a run of n tab characters for Joined; n of 0 gives an empty string.
std::string Tabs(int n) { return std::string(n, '\t'); }

// Texts joined by runs of 24 tabs, with a run before and after.
std::string Joined(std::initializer_list<const char *> statements)
{
    // Starting with a run means even the first statement is preceded by one: Joined({"a", "b"})
    // gives 24 tabs, "a", 24 tabs, "b", 24 tabs, which is 74 bytes in all.
    std::string text = Tabs(24);
    // Each statement brings its own following run, so the run after the last statement is the
    // trailing one and no separate step adds it.
    for (const char *s : statements)
        text += std::string(s) + Tabs(24);
    return text;
}

// Runs one formatter against a fresh 512-byte stack buffer and returns the text up to its first
// zero byte, so the table compares only what the formatter terminated.
std::string Formatted(const std::function<char *(char *, int)> &format)
{
    char buffer[512];
    // Stack memory may already hold zeros, so filling with 'x' ensures the text ends only where
    // the formatter wrote its terminator and not at some leftover zero.
    memset(buffer, 'x', sizeof(buffer));
    // The size passed is the whole buffer, 512, so every table row is formatted with the same
    // room.
    char *result = format(buffer, sizeof(buffer));
    // The formatters hand back the buffer they were given when they succeed, and this check holds
    // every row to that.
    EXPECT_EQ(result, buffer);
    // Converting the char pointer to std::string copies bytes up to the first zero, so anything
    // the formatter left after its terminator is ignored.
    return buffer;
}

// Stringizes the call so a failing row names it, and wraps the call in a capture-less lambda whose
// parameters are b and n, so the call may only use literals besides those two.
#define CASE(call, text) {#call, [](char *b, int n) { return call; }, text}

// Every formatter is checked against the exact bytes it must produce, spacing and trailing blanks
// included, since the comparison is plain string equality.
TEST(ScriptCommands, TextsByteForByte)
{
    // The slider rows print the values the curves below give: FormatSetFrameRateSlider(50) writes
    // 33.000000 like PWSliderToFrameRate(50), FormatSetSpriteIntervalSlider(0) writes 502 like
    // PWSliderToParticleInterval(0), and FormatSetSpriteDurationSlider(100) writes 222.934490,
    // which is 1.35^3.4·80+1.
    const struct {
        // The stringized call from CASE, streamed after a failed comparison to name the row.
        const char *name;
        // Receives the buffer and its size, and returns the pointer the formatter returned.
        std::function<char *(char *, int)> format;
        // Expected bytes; the multi-statement rows build theirs with Joined, so their statements
        // sit between runs of 24 tabs.
        std::string text;
    } cases[] = {
        CASE(FormatSetPreampScale(0.5, b, n), "SetPref( PREF_PREAMP_SCALE ,0.500000);"),
        CASE(FormatSetPreampScaleSlider(50, b, n), "SetPref( PREF_PREAMP_SCALE ,1.000000);"),
        CASE(FormatGetPreampScale(b, n), "printf( \"%f\", GetPref( PREF_PREAMP_SCALE ));"),
        CASE(FormatSetPrefFloat(12, 2.25, b, n), "SetPref (12, 2.250000);"),
        CASE(FormatSetPrefInt(12, -3, b, n), "SetPref (12, -3);"),
        CASE(FormatSetPrefText(7, "PREF_X + 1", b, n), "SetPref (7, PREF_X + 1);"),
        CASE(FormatGetPrefFloat(31, b, n), "printf( \"%f\", GetPref( 31 ) );"),
        CASE(FormatGetPrefText("PREF_TEXT_FONT", b, n), "printf( \"%s\", GetPref( PREF_TEXT_FONT ) );"),
        CASE(FormatTakeScreenshot(b, n), "Execute( _TAKE_SCREENSHOT );"),
        CASE(FormatShowTrackText(b, n), "Execute( _KILL_TRACK_TEXT _START_TRACK_TEXT);"),
        CASE(FormatToggleFullscreen(b, n), "SetFullscreen(!IsFullscreen());"),
        CASE(FormatSetItemEnabled(3, "Waves", true, b, n), "SetItemEnabled (3, \"Waves\", true);"),
        CASE(FormatSetAllEnabled(4, false, b, n), "SetAllEnabled (4, false);"),
        CASE(FormatRunScript("Intro", b, n), "Run(\"Intro\");"),
        CASE(FormatKillRunningScripts(b, n), "KillRunningScripts();"),
        CASE(FormatRescanFolders(b, n), "RescanFolders();"),
        CASE(FormatGetFrameRate(b, n), "printf( \"%f\", GetPref( PREF_DESIRED_FRAME_RATE ) );"),
        CASE(FormatSetFrameRateSlider(50, b, n), "SetPref( PREF_DESIRED_FRAME_RATE,33.000000);"),
        CASE(FormatGetResponseScale(b, n), "printf( \"%f\", GetPref( PREF_RESPONSE_SCALE ));"),
        CASE(FormatSetResponseScale(1.5, b, n), "SetPref( PREF_RESPONSE_SCALE ,1.500000);"),
        CASE(FormatSetResponseScaleSlider(25, b, n), "SetPref( PREF_RESPONSE_SCALE ,0.500000);"),
        CASE(FormatGetCurrentFPS(b, n), "printf( \"%f\\0\", GetCurrentFPS() );"),
        CASE(FormatIsUpdateAvailable(b, n),
             "printf( \"%d\", (GetPref( PREF_CHECK_FOR_UPDATES ) > 0) && (GetPref( PREF_VERS_AVAIL_NUM) > "
             "_VERSION_));"),
        CASE(FormatGetUpdateState(b, n),
             "printf( \"check=%d, vers/num=%d, _VERSION_=%d, desc=%s\", GetPref( PREF_CHECK_FOR_UPDATES ), "
             "GetPref( PREF_VERS_AVAIL_NUM ), _VERSION_, GetPrefStr( PREF_VERS_AVAIL_DESC ));"),
        CASE(FormatSetCheckForUpdates(true, b, n), "SetPref( PREF_CHECK_FOR_UPDATES, 1, true );"),
        CASE(FormatGetCheckForUpdates(b, n), "printf( \"%d\\0\", GetPref( PREF_CHECK_FOR_UPDATES ) );"),
        CASE(FormatSetWaveShapeSlideShow(true, b, n),
             "ShuffleSlideShow(CONFIG_WAVESHAPE); SetSlideShow(CONFIG_WAVESHAPE,true);"),
        CASE(FormatSetWaveShapeSlideShow(false, b, n), "SetSlideShow(CONFIG_WAVESHAPE,false);"),
        CASE(FormatSetWaveShape("Ring", b, n), "SetWaveShape (\"Ring\", WAVESHAPE_QUICK_MORPH, true);"),
        CASE(FormatNextWaveShape(-1, b, n),
             "NextWaveShape (-1, WAVESHAPE_QUICK_MORPH, true, ! GetSlideShow( CONFIG_WAVESHAPE ) );"),
        CASE(FormatGetCurrentWaveShape(b, n), "printf( \"%s\", GetCurrentWaveShape());"),
        CASE(FormatGetWaveShapeSlideShow(b, n), "printf( \"%d\", GetSlideShow(CONFIG_WAVESHAPE));"),
        CASE(FormatGetWaveShapeList(b, n), "print( GetConfigList(CONFIG_WAVESHAPE));"),
        CASE(FormatSetWaveShapeIntervalSlider(50, b, n),
             "SetPref (PREF_WAVESHAPE_INTERVAL, \"1 + ( 20 + rnd( 10 ) ) * 1.050000\");"),
        CASE(FormatSetColorMapSlideShow(true, b, n),
             "ShuffleSlideShow(CONFIG_COLORMAP); SetSlideShow(CONFIG_COLORMAP,true);"),
        CASE(FormatSetColorMapSlideShow(false, b, n), "SetSlideShow(CONFIG_COLORMAP,false);"),
        CASE(FormatSetColorMap("Fire", b, n), "SetColorMap( \"Fire\", COLORMAP_QUICK_MORPH, true);"),
        CASE(FormatNextColorMap(1, b, n),
             "NextColorMap( 1, COLORMAP_QUICK_MORPH, true, ! GetSlideShow( CONFIG_COLORMAP ) );"),
        CASE(FormatGetCurrentColorMap(b, n), "printf( \"%s\", GetCurrentColorMap());"),
        CASE(FormatGetColorMapSlideShow(b, n), "printf( \"%d\", GetSlideShow(CONFIG_COLORMAP));"),
        CASE(FormatGetColorMapList(b, n), "print( GetConfigList(CONFIG_COLORMAP));"),
        CASE(FormatSetColorMapIntervalSlider(100, b, n),
             "SetPref( PREF_COLORMAP_INTERVAL, \"1 + ( 25 + rnd( 10 ) ) * 0.050000\");"),
        CASE(FormatSetFlowFieldSlideShow(true, b, n),
             "ShuffleSlideShow(CONFIG_FLOWFIELD); SetSlideShow(CONFIG_FLOWFIELD,true);"),
        CASE(FormatSetFlowFieldSlideShow(false, b, n), "SetSlideShow(CONFIG_FLOWFIELD,false);"),
        CASE(FormatPrecalcFlowField("Swirl", b, n), "PrecalcField (\"Swirl\", 0);"),
        CASE(FormatGetCurrentFlowField(b, n), "printf( \"%s\", GetCurrentFlowField());"),
        CASE(FormatGetFlowFieldSlideShow(b, n), "printf( \"%d\", GetSlideShow(CONFIG_FLOWFIELD));"),
        CASE(FormatGetFlowFieldList(b, n), "print( GetConfigList(CONFIG_FLOWFIELD));"),
        CASE(FormatSetFlowFieldIntervalSlider(0, b, n),
             "SetPref (PREF_FLOWFIELD_INTERVAL, \"1 + ( 25 + rnd( 15 ) ) * 16.050000\");"),
        CASE(FormatSetFlowFieldSmoothSwitch(true, b, n),
             "SetPref( PREF_FLOWFIELD_SMOOTH_SWITCH, 1 );  SetPref( PREF_FLOWFIELD_LINES_PER_FRAME, 3 );"),
        CASE(FormatSetFlowFieldSmoothSwitch(false, b, n),
             "SetPref( PREF_FLOWFIELD_SMOOTH_SWITCH, 0 );  SetPref( PREF_FLOWFIELD_LINES_PER_FRAME, 1 );"),
        CASE(FormatGetFlowFieldSmoothSwitch(b, n), "printf( \"%d\\0\", GetPref( PREF_FLOWFIELD_SMOOTH_SWITCH ) );"),
        CASE(FormatSetFlowFieldTransDisable(true, b, n), "SetPref( PREF_FLOWFIELD_TRANS_DISABLE, 1); "),
        CASE(FormatGetFlowFieldTransEnabled(b, n), "printf( \"%d\\0\", ! GetPref( PREF_FLOWFIELD_TRANS_DISABLE));"),
        CASE(FormatStartRandomParticle(b, n), "StartRandomParticle();"),
        CASE(FormatGetParticleList(b, n), "print( GetConfigList( CONFIG_PARTICLE ) );"),
        CASE(FormatGetParticleSlideShow(b, n), "printf( \"%d\", GetSlideShow(CONFIG_PARTICLE));"),
        CASE(FormatSetParticleSlideShow(true, b, n), "SetSlideShow( CONFIG_PARTICLE, true);"),
        CASE(FormatSetParticleIntervalSlider(100, b, n),
             "SetPref( PREF_PARTICLE_INTERVAL, \"( .8 + rnd( .4 ) ) * 2.000000\");"),
        CASE(FormatSetParticleDurationSlider(0, b, n),
             "SetPref( PREF_PARTICLE_DURATION, \"( .8 + rnd( .4 ) ) * 3.253831\");"),
        CASE(FormatKillRunningParticles(b, n), "KillRunningParticles( PARTICLE_KILL_DURATION );"),
        CASE(FormatStartParticle("Spark", b, n), "StartParticle(\"Spark\", 0 );"),
        CASE(FormatKillParticles("Spark", b, n), "KillParticles(\"Spark\", false, PARTICLE_KILL_DURATION );"),
        CASE(FormatStartRandomSprite(b, n), "StartRandomSprite();"),
        CASE(FormatGetSpriteList(b, n), "print( GetConfigList(CONFIG_SPRITE));"),
        CASE(FormatGetSpriteSlideShow(b, n), "printf( \"%d\", GetSlideShow(CONFIG_SPRITE)); "),
        CASE(FormatSetSpriteSlideShow(false, b, n), "SetSlideShow( CONFIG_SPRITE, false );"),
        CASE(FormatSetSpriteIntervalSlider(0, b, n),
             "SetPref( PREF_SPRITE_INTERVAL, \"( .8 + rnd( .4 ) ) * 502.000000\");"),
        CASE(FormatSetSpriteDurationSlider(100, b, n),
             "SetPref( PREF_SPRITE_DURATION, \"( .8 + rnd( .4 ) ) * 222.934490\");"),
        CASE(FormatKillRunningSprites(b, n), "KillRunningSprites( PARTICLE_KILL_DURATION );"),
        CASE(FormatStartSprite("Logo", 2, b, n), "StartSprite(\"Logo\", 0, 2 );"),
        CASE(FormatKillSprites("Logo", b, n), "KillSprites( \"Logo\", false, PARTICLE_KILL_DURATION );"),
        CASE(FormatRescanSprites(b, n), "RescanFolders( CONFIG_SPRITE );"),
        CASE(FormatRegisterExternalSprites("C:/Art", true, b, n), "RegisterExternalSprites(\"C:/Art\",1);"),
        CASE(FormatGetTrackInfo(b, n), "print( GetTrackInfo() );"),
        CASE(FormatGetTrackTextDuration(b, n), "printf( \"%d\\0\", GetPref( PREF_TRACK_TEXT_DURATION ) );"),
        CASE(FormatGetTrackTextAppearance(b, n), "printf( \"%d\\0\", GetPref( PREF_TRACK_TEXT_APPEARANCE ));"),
        CASE(FormatSetTrackTextAuto(true, b, n), "SetPref( PREF_TRACK_TEXT_AUTO, 1); "),
        CASE(FormatGetTrackTextAuto(b, n), "printf( \"%d\\0\", GetPref( PREF_TRACK_TEXT_AUTO) );"),
        CASE(FormatGetFontList(b, n), "print(BuildSystemFontList());"),
        CASE(FormatGetFont(b, n), "printf( \"%s\\0\", GetPrefStr( PREF_TEXT_FONT ));"),
        CASE(FormatSetFont("Arial", b, n),
             "SetPref( PREF_TEXT_FONT, \"Arial\"); SetDefaultFont( GetPrefStr( PREF_TEXT_FONT ), GetPref( "
             "PREF_TEXT_SIZE ), PW_UTF8_CHARSET | PW_BOLD );"),
        CASE(FormatGetTextSize(b, n), "printf( \"%d\\0\", GetPref( PREF_TEXT_SIZE ));"),
        CASE(FormatSetTextSize(14, b, n),
             "SetPref( PREF_TEXT_SIZE, 14); SetDefaultFont( GetPrefStr( PREF_TEXT_FONT ), GetPref( PREF_TEXT_SIZE "
             "), PW_UTF8_CHARSET | PW_BOLD );"),
        CASE(FormatGetLineWidthOffset(b, n), "printf( \"%f\\0\", GetPref( PREF_LINE_WIDTH_OFFSET ) );"),
        CASE(FormatSetLineWidthOffset(-0.5, b, n), "SetPref( PREF_LINE_WIDTH_OFFSET, -0.500000); "),
        CASE(FormatGetLineWidthScale(b, n), "printf( \"%f\\0\", GetPref( PREF_LINE_WIDTH_SCALE ) );"),
        CASE(FormatSetLineWidthScale(2, b, n), "SetPref( PREF_LINE_WIDTH_SCALE, 2.000000); "),
        CASE(FormatGetAutoLineScale(b, n), "printf( \"%d\\0\", GetPref( PREF_AUTO_LINE_SCALE ) );"),
        CASE(FormatSetAutoLineScale(true, b, n),
             "SetPref( PREF_AUTO_LINE_SCALE,true );  Execute( ADJUST_LINE_SCALE_TO_FRAME );"),
        CASE(FormatSetAutoLineScale(false, b, n), "SetPref( PREF_AUTO_LINE_SCALE, false );"),
        CASE(FormatGetFullscreenMode(b, n), "print( GetFullscreenMode() );"),
        CASE(FormatSetFullscreenMode("800x600x32", b, n), "SetFullscreenMode(\"800x600x32\");"),
        CASE(FormatGetDisplayModeList(1, b, n), "print( BuildDisplayModeList( 1 ) );"),
        CASE(FormatGetMaxSizeX(b, n), "printf( \"%d\\0\", GetPref( PREF_MAX_SIZE_X ) );"),
        CASE(FormatGetMaxSizeY(b, n), "printf( \"%d\\0\", GetPref( PREF_MAX_SIZE_Y ) );"),
        CASE(FormatSetMaxSize(640, 480, b, n),
             "SetPref( PREF_MAX_SIZE_X, 640 ); SetPref( PREF_MAX_SIZE_Y, 480); ResetOccupiedRect();"),
        CASE(FormatGetPixelDoubling(b, n), "printf( \"%d\\0\", GetPref( PREF_PIXEL_DOUBLING ) );"),
        CASE(FormatSetPixelDoubling(false, b, n), "SetPref( PREF_PIXEL_DOUBLING, 0); "),
        CASE(FormatGetAudioSourceList(b, n), "print( BuildAudioSourceList() );"),
        CASE(FormatGetAudioSource(b, n),
             "printf( \"%s\\0\", GetAudioSourceDesc( GetPref( PREF_AUDIO_INPUT_SOURCE ) ) );"),
        CASE(FormatSetAudioSource(4, b, n), "SetPref( PREF_AUDIO_INPUT_SOURCE, 4 );  SetAudioSource( 4 );"),
        CASE(FormatGetAutoOpenToolbar(b, n), "printf( \"%d\\0\", GetPref( PREF_AUTO_OPEN_TOOLBAR ) );"),
        CASE(FormatSetAutoOpenToolbar(true, b, n), "SetPref( PREF_AUTO_OPEN_TOOLBAR, 1, true); "),
        CASE(FormatSetNetworkMode(true, b, n), "SetPref( PREF_NETWORK_MODE, PW_NETWORK_MODE_NORMAL, true );"),
        CASE(FormatSetNetworkMode(false, b, n), "SetPref( PREF_NETWORK_MODE,PW_NETWORK_MODE_LOCAL_ONLY, true );"),
        CASE(FormatGetNetworkMode(b, n),
             "printf( \"%d\\0\", GetPref( PREF_NETWORK_MODE) == PW_NETWORK_MODE_NORMAL );"),
        CASE(FormatGetUnionSlideShow(b, n), "printf( \"%d\\0\", GetSlideShow( CONFIG_UNION ) );"),
        CASE(FormatSetUnionSlideShow(true, b, n), "SetSlideShow( CONFIG_UNION, 1 ); "),
        CASE(FormatNextFlowField(2, b, n),
             Joined({"if ( GetPref( PREF_FLOWFIELD_SMOOTH_SWITCH ) ) {",
                     "NextFlowField ( 2, FLOWFIELD_QUICK_MORPH, false, ! GetSlideShow( CONFIG_FLOWFIELD ) );", "}",
                     "else {", "NextFlowField ( 2, 0, true, ! GetSlideShow( CONFIG_FLOWFIELD ) );", "}"})),
        CASE(FormatSetFlowField("Eddy", b, n),
             Joined({"if ( GetPref( PREF_FLOWFIELD_SMOOTH_SWITCH ) ) {",
                     "SetNextFlowField ( \"Eddy\", \"\", 0, false, FLOWFIELD_QUICK_MORPH );", "}", "else {",
                     "SetFlowField ( \"Eddy\" );", "}"})),
        CASE(FormatSetTrackTextDuration(8, b, n),
             Joined({"if ( GetPref( PREF_TRACK_TEXT_DURATION ) != 8 ) {", "SetPref( PREF_TRACK_TEXT_DURATION, 8 );",
                     "Execute( _KILL_TRACK_TEXT );", "if ( GetSecsSinceLastSongStart() < 8 ) {",
                     "Execute( _START_TRACK_TEXT );", "}", "}"})),
        CASE(FormatSetTrackTextAppearance(2, b, n),
             Joined({"if ( GetPref( PREF_TRACK_TEXT_APPEARANCE ) != 2 ) {",
                     "SetPref( PREF_TRACK_TEXT_APPEARANCE, 2 );", "Execute( _KILL_TRACK_TEXT );",
                     "if ( GetSecsSinceLastSongStart() < GetPref( PREF_TRACK_TEXT_DURATION ) ) {",
                     "Execute( _START_TRACK_TEXT );", "}", "}"})),
    };
    // The rows run in table order, and each gets its own fresh 'x'-filled buffer through
    // Formatted, so no row can see another's output.
    for (const auto &c : cases)
        EXPECT_EQ(Formatted(c.format), c.text) << c.name;
}

// The size is the caller's: a statement that does not fit leaves an empty
// text, never a cut one.
TEST(ScriptCommands, ATextThatDoesNotFitIsLeftEmpty)
{
    // This is 38 bytes long, so it needs a size of 39 to fit together with its terminator.
    const std::string whole = "SetPref( PREF_PREAMP_SCALE ,0.500000);";
    // 64 bytes leaves room to inspect buffer[size] even for the largest size tried, 39.
    char buffer[64];
    // The sizes tried are 39, 38, 10 and 1: only 39 fits, while 38 holds every character but not
    // the terminator, so it must still give an empty text.
    for (int size : {(int)whole.size() + 1, (int)whole.size(), 10, 1}) {
        // The refill on each pass makes the byte checks see only this call's writes.
        memset(buffer, 'x', sizeof(buffer));
        FormatSetPreampScale(0.5, buffer, size);
        // Only size 39 passes the "size > 38" choice and expects the whole statement; sizes 38, 10
        // and 1 expect the empty string, so the formatter must still write a terminator at index
        // 0.
        EXPECT_EQ(std::string(buffer), size > (int)whole.size() ? whole : "") << size;
        // At size 39 the terminator lands at index 38 and index 39 must stay 'x'; at size 1 only
        // index 0 may change.
        EXPECT_EQ(buffer[size], 'x') << size;  // nothing past the size
    }
    // A size of 0 leaves no room even for a terminator.
    memset(buffer, 'x', sizeof(buffer));
    // The buffer is still returned at size 0 while its first byte is left unwritten.
    EXPECT_EQ(FormatTakeScreenshot(buffer, 0), buffer);
    EXPECT_EQ(buffer[0], 'x');
    // With no buffer the formatter returns nullptr whatever size it is given.
    EXPECT_EQ(FormatTakeScreenshot(nullptr, 100), nullptr);
    // The multi-statement texts are longer than the bar's 300 bytes.
    char bar[300];
    // Seeding "stale" means a refused statement must actively clear the buffer rather than leave
    // old text in place.
    strcpy(bar, "stale");
    // The table's expected text for this call holds 192 separator tabs (8 runs of 24) on top of
    // its statements, so it cannot fit in 300 bytes.
    FormatSetTrackTextDuration(8, bar, sizeof(bar));
    EXPECT_STREQ(bar, "");
    // Six statements mean 7 runs, or 168 tabs, plus two NextFlowField statements, which again
    // exceeds 300 bytes.
    FormatNextFlowField(1, bar, sizeof(bar));
    EXPECT_STREQ(bar, "");
}

// Names that would leave their quotes are refused; a missing one too.
TEST(ScriptCommands, NamesThatWouldEscapeTheirQuotesAreRefused)
{
    // The buffer has the same 300 bytes as the bar above, so these refusals are not caused by lack
    // of room.
    char buffer[300];
    // The names cover an embedded double quote with trailing statement text, a backslash, a line
    // break and a null pointer, and each must give an empty text from both formatters.
    for (const char *name : {"a\"); KillRunningScripts(); (\"", "back\\slash", "line\nbreak", (const char *)nullptr}) {
        // The buffer is reset before every call so each refusal is seen to clear it by itself.
        strcpy(buffer, "stale");
        FormatSetColorMap(name, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, "");
        strcpy(buffer, "stale");
        FormatSetFlowField(name, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, "");
    }
    // Non-ASCII bytes, commas, parentheses and single quotes are copied into the quotes unchanged.
    FormatSetColorMap("Ünïcode, (with) 'quotes'", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "SetColorMap( \"Ünïcode, (with) 'quotes'\", COLORMAP_QUICK_MORPH, true);");
}

// Checks the slider curves at chosen points, then checks each inverse against its curve for every
// slider position from 0 to 100.
TEST(SliderCurves, ValuesAndInverses)
{
    // Scale: 1 at 50, 12 at 100, linear below.
    EXPECT_FLOAT_EQ(PWSliderToScale(0), 0.0f);
    // On the linear part below 50, halfway to 50 gives half of 1.
    EXPECT_FLOAT_EQ(PWSliderToScale(25), 0.5f);
    EXPECT_FLOAT_EQ(PWSliderToScale(50), 1.0f);
    // The checked points fit (s/50)^log2(12) above 50: 75 gives 1.5^log2(12), and 100 gives
    // 2^log2(12), which is 12.
    EXPECT_NEAR(PWSliderToScale(75), pow(1.5, log2(12.0)), 1e-5);
    EXPECT_NEAR(PWSliderToScale(100), 12.0f, 1e-5);
    // The inverse lands exactly on 50 and 100 for 1 and 12, the values the curve gives there.
    EXPECT_EQ(PWScaleToSlider(1.0f), 50);
    EXPECT_EQ(PWScaleToSlider(12.0f), 100);
    EXPECT_EQ(PWScaleToSlider(0.5f), 25);
    EXPECT_EQ(PWScaleToSlider(0.0f), 0);
    // Values below the range, above it, or NaN give 0, 100 and 0, so the slider position never
    // leaves 0..100.
    EXPECT_EQ(PWScaleToSlider(-3.0f), 0);
    EXPECT_EQ(PWScaleToSlider(1000.0f), 100);
    EXPECT_EQ(PWScaleToSlider(NAN), 0);

    // Frame rate 5 .. 61.
    EXPECT_FLOAT_EQ(PWSliderToFrameRate(0), 5.0f);
    // The checked points fit 5 + 56·(0.5 + 0.5·((s−50)/50)³): 50 gives the midpoint, 33.
    EXPECT_FLOAT_EQ(PWSliderToFrameRate(50), 33.0f);
    EXPECT_FLOAT_EQ(PWSliderToFrameRate(100), 61.0f);
    // At 75, (s−50)/50 is 0.5 and its cube is 0.125, so the rate is 0.5625·56 + 5 = 36.5, well
    // below a straight line's 47.
    EXPECT_NEAR(PWSliderToFrameRate(75), (0.125 * 0.5 + 0.5) * 56 + 5, 1e-4);

    // Particle timing and slide shows at the ends.
    EXPECT_FLOAT_EQ(PWSliderToParticleInterval(0), 502.0f);
    // The interval falls as the slider rises, from 502 at 0 down to 2 at 100.
    EXPECT_FLOAT_EQ(PWSliderToParticleInterval(100), 2.0f);
    // The ends are 0.35^3.4·80+1 ≈ 3.2538 and 1.35^3.4·80+1 ≈ 222.93, which the table prints as
    // 3.253831 and 222.934490.
    EXPECT_NEAR(PWSliderToParticleDuration(0), pow(0.35, 3.4) * 80 + 1, 1e-4);
    // The looser tolerance allows for the larger magnitude at this end.
    EXPECT_NEAR(PWSliderToParticleDuration(100), pow(1.35, 3.4) * 80 + 1, 1e-3);
    // 16.05, 1.05 and 0.05 are the factors the interval-slider rows print for 0, 50 and 100.
    EXPECT_FLOAT_EQ(PWSliderToSlideInterval(0), 16.05f);
    EXPECT_FLOAT_EQ(PWSliderToSlideInterval(50), 1.05f);
    EXPECT_FLOAT_EQ(PWSliderToSlideInterval(100), 0.05f);

    // The fifth pair.
    EXPECT_EQ(PWValueToLinearSlider(0.0f), 50);
    // −20 and 30 give 0 and 100, so values past either end stay inside the slider.
    EXPECT_EQ(PWValueToLinearSlider(-20.0f), 0);
    EXPECT_EQ(PWValueToLinearSlider(30.0f), 100);
    EXPECT_EQ(PWValueToLinearSlider(1.9f), 59);
    // The checked points fit 10^((s−50)/50), one decade per 50 steps from 0.1 up to 10.
    EXPECT_FLOAT_EQ(PWSliderToDecade(0), 0.1f);
    EXPECT_FLOAT_EQ(PWSliderToDecade(50), 1.0f);
    EXPECT_NEAR(PWSliderToDecade(100), 10.0f, 1e-5);
    // 0.1 maps back to 0, and 0.05, below the range, gives 0 as well.
    EXPECT_EQ(PWDecadeToSlider(0.1f), 0);
    EXPECT_EQ(PWDecadeToSlider(0.05f), 0);
    // 100, above 10, gives the top position.
    EXPECT_EQ(PWDecadeToSlider(100.0f), 100);

    // Every curve and its inverse agree across the slider.
    for (int s = 0; s <= 100; ++s) {
        // These four inverses must return exactly the slider value they started from.
        EXPECT_EQ(PWFrameRateToSlider(PWSliderToFrameRate(s)), s);
        EXPECT_EQ(PWParticleIntervalToSlider(PWSliderToParticleInterval(s)), s);
        EXPECT_EQ(PWParticleDurationToSlider(PWSliderToParticleDuration(s)), s);
        EXPECT_EQ(PWSlideIntervalToSlider(PWSliderToSlideInterval(s)), s);
        EXPECT_NEAR(PWValueToLinearSlider(PWLinearSliderToValue(s)), s, 1) << s;  // truncating inverse
        EXPECT_NEAR(PWScaleToSlider(PWSliderToScale(s)), s, 1) << s;   // truncating inverse
        // The decade inverse may also land one step off.
        EXPECT_NEAR(PWDecadeToSlider(PWSliderToDecade(s)), s, 1) << s;
    }
}

}  // namespace
