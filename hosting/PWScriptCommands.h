// Statements of the engine's script language for its settings and commands,
// written into a caller's buffer for PWVisualAPI::RunScript, and the slider
// curves that turn a 0-100 slider position into the value a statement
// carries. Every formatter writes one NUL-terminated text of at most size - 1
// bytes and returns the buffer; a statement that does not fit, or a name that
// would break out of its quotes, leaves the text empty. The multi-statement
// texts (flow-field selection and steps, track-text settings) take about
// 400 bytes; the others fit in 300.
#pragma once

#include <stdint.h>

// ---- slider curves (s: position 0-100, clamped) ----
// Response and preamp scale: 0 .. 1 linearly up to s = 50, then up to 12.
double PWSliderToScale(int32_t s);
int32_t PWScaleToSlider(double v);
// Desired frame rate, 5 .. 61.
double PWSliderToFrameRate(int32_t s);
int32_t PWFrameRateToSlider(double fps);
// Particle and sprite interval and duration.
double PWSliderToParticleInterval(int32_t s);
int32_t PWParticleIntervalToSlider(double v);
double PWSliderToParticleDuration(int32_t s);
int32_t PWParticleDurationToSlider(double v);
// Slide-show intervals.
double PWSliderToSlideInterval(int32_t s);
int32_t PWSlideIntervalToSlider(double v);
// A linear position, trunc(5 v + 50) in 0-100, and back.
int32_t PWValueToLinearSlider(double v);
double PWLinearSliderToValue(int32_t s);
// 10^(0.02 s - 1), 0.1 .. 10, and back.
double PWSliderToDecade(int32_t s);
int32_t PWDecadeToSlider(double v);

// ---- generic preferences ----
char *FormatSetPrefFloat(int32_t id, double value, char *buffer, int size);
char *FormatSetPrefInt(int32_t id, int32_t value, char *buffer, int size);
char *FormatSetPrefText(int32_t id, const char *value, char *buffer, int size);  // value as an expression
char *FormatGetPrefFloat(int32_t id, char *buffer, int size);
char *FormatGetPrefText(const char *pref, char *buffer, int size);               // pref: a preference's name

// ---- commands ----
char *FormatTakeScreenshot(char *buffer, int size);
char *FormatShowTrackText(char *buffer, int size);
char *FormatToggleFullscreen(char *buffer, int size);
char *FormatSetItemEnabled(int32_t config, const char *name, bool enabled, char *buffer, int size);
char *FormatSetAllEnabled(int32_t config, bool enabled, char *buffer, int size);
char *FormatRunScript(const char *name, char *buffer, int size);
char *FormatKillRunningScripts(char *buffer, int size);
char *FormatRescanFolders(char *buffer, int size);

// ---- frame rate and scales ----
char *FormatGetFrameRate(char *buffer, int size);
char *FormatSetFrameRateSlider(int32_t s, char *buffer, int size);
char *FormatGetResponseScale(char *buffer, int size);
char *FormatSetResponseScale(double scale, char *buffer, int size);
char *FormatSetResponseScaleSlider(int32_t s, char *buffer, int size);
char *FormatGetPreampScale(char *buffer, int size);
char *FormatSetPreampScale(double gain, char *buffer, int size);
char *FormatSetPreampScaleSlider(int32_t s, char *buffer, int size);
char *FormatGetCurrentFPS(char *buffer, int size);

// ---- updates ----
char *FormatIsUpdateAvailable(char *buffer, int size);
char *FormatGetUpdateState(char *buffer, int size);
char *FormatSetCheckForUpdates(bool on, char *buffer, int size);
char *FormatGetCheckForUpdates(char *buffer, int size);

// ---- wave shapes ----
char *FormatSetWaveShapeSlideShow(bool on, char *buffer, int size);
char *FormatSetWaveShape(const char *name, char *buffer, int size);
char *FormatNextWaveShape(int32_t step, char *buffer, int size);
char *FormatGetCurrentWaveShape(char *buffer, int size);
char *FormatGetWaveShapeSlideShow(char *buffer, int size);
char *FormatGetWaveShapeList(char *buffer, int size);
char *FormatSetWaveShapeIntervalSlider(int32_t s, char *buffer, int size);

// ---- colour maps ----
char *FormatSetColorMapSlideShow(bool on, char *buffer, int size);
char *FormatSetColorMap(const char *name, char *buffer, int size);
char *FormatNextColorMap(int32_t step, char *buffer, int size);
char *FormatGetCurrentColorMap(char *buffer, int size);
char *FormatGetColorMapSlideShow(char *buffer, int size);
char *FormatGetColorMapList(char *buffer, int size);
char *FormatSetColorMapIntervalSlider(int32_t s, char *buffer, int size);

// ---- flow fields ----
char *FormatSetFlowFieldSlideShow(bool on, char *buffer, int size);
char *FormatPrecalcFlowField(const char *name, char *buffer, int size);
char *FormatSetFlowField(const char *name, char *buffer, int size);
char *FormatNextFlowField(int32_t step, char *buffer, int size);
char *FormatGetCurrentFlowField(char *buffer, int size);
char *FormatGetFlowFieldSlideShow(char *buffer, int size);
char *FormatGetFlowFieldList(char *buffer, int size);
char *FormatSetFlowFieldIntervalSlider(int32_t s, char *buffer, int size);
char *FormatSetFlowFieldSmoothSwitch(bool on, char *buffer, int size);
char *FormatGetFlowFieldSmoothSwitch(char *buffer, int size);
char *FormatSetFlowFieldTransDisable(bool disabled, char *buffer, int size);
char *FormatGetFlowFieldTransEnabled(char *buffer, int size);

// ---- particles ----
char *FormatStartRandomParticle(char *buffer, int size);
char *FormatGetParticleList(char *buffer, int size);
char *FormatGetParticleSlideShow(char *buffer, int size);
char *FormatSetParticleSlideShow(bool on, char *buffer, int size);
char *FormatSetParticleIntervalSlider(int32_t s, char *buffer, int size);
char *FormatSetParticleDurationSlider(int32_t s, char *buffer, int size);
char *FormatKillRunningParticles(char *buffer, int size);
char *FormatStartParticle(const char *name, char *buffer, int size);
char *FormatKillParticles(const char *name, char *buffer, int size);

// ---- sprites ----
char *FormatStartRandomSprite(char *buffer, int size);
char *FormatGetSpriteList(char *buffer, int size);
char *FormatGetSpriteSlideShow(char *buffer, int size);
char *FormatSetSpriteSlideShow(bool on, char *buffer, int size);
char *FormatSetSpriteIntervalSlider(int32_t s, char *buffer, int size);
char *FormatSetSpriteDurationSlider(int32_t s, char *buffer, int size);
char *FormatKillRunningSprites(char *buffer, int size);
char *FormatStartSprite(const char *name, int32_t value, char *buffer, int size);
char *FormatKillSprites(const char *name, char *buffer, int size);
char *FormatRescanSprites(char *buffer, int size);
char *FormatRegisterExternalSprites(const char *text, bool flag, char *buffer, int size);

// ---- track text ----
char *FormatGetTrackInfo(char *buffer, int size);
char *FormatGetTrackTextDuration(char *buffer, int size);
char *FormatGetTrackTextAppearance(char *buffer, int size);
char *FormatSetTrackTextAuto(bool on, char *buffer, int size);
char *FormatGetTrackTextAuto(char *buffer, int size);
char *FormatSetTrackTextDuration(int32_t seconds, char *buffer, int size);
char *FormatSetTrackTextAppearance(int32_t appearance, char *buffer, int size);

// ---- fonts and lines ----
char *FormatGetFontList(char *buffer, int size);
char *FormatGetFont(char *buffer, int size);
char *FormatSetFont(const char *name, char *buffer, int size);
char *FormatGetTextSize(char *buffer, int size);
char *FormatSetTextSize(int32_t points, char *buffer, int size);
char *FormatGetLineWidthOffset(char *buffer, int size);
char *FormatSetLineWidthOffset(double offset, char *buffer, int size);
char *FormatGetLineWidthScale(char *buffer, int size);
char *FormatSetLineWidthScale(double scale, char *buffer, int size);
char *FormatGetAutoLineScale(char *buffer, int size);
char *FormatSetAutoLineScale(bool on, char *buffer, int size);

// ---- display ----
char *FormatGetFullscreenMode(char *buffer, int size);
char *FormatSetFullscreenMode(const char *mode, char *buffer, int size);
char *FormatGetDisplayModeList(int32_t value, char *buffer, int size);
char *FormatGetMaxSizeX(char *buffer, int size);
char *FormatGetMaxSizeY(char *buffer, int size);
char *FormatSetMaxSize(int32_t x, int32_t y, char *buffer, int size);
char *FormatGetPixelDoubling(char *buffer, int size);
char *FormatSetPixelDoubling(bool on, char *buffer, int size);

// ---- audio ----
char *FormatGetAudioSourceList(char *buffer, int size);
char *FormatGetAudioSource(char *buffer, int size);
char *FormatSetAudioSource(int32_t index, char *buffer, int size);

// ---- interface and network ----
char *FormatGetAutoOpenToolbar(char *buffer, int size);
char *FormatSetAutoOpenToolbar(bool on, char *buffer, int size);
char *FormatSetNetworkMode(bool normal, char *buffer, int size);
char *FormatGetNetworkMode(char *buffer, int size);
char *FormatGetUnionSlideShow(char *buffer, int size);
char *FormatSetUnionSlideShow(bool on, char *buffer, int size);
