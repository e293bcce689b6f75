// Projects: several script files compiled each into its own module, then
// linked together into one program.
#pragma once

#include <stdint.h>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"

// Runs a source's stages from its own stage on (1 strip comments, 2
// preprocess, 3 compile statement by statement into the module), stopping at
// the first stage after which the message list holds errors. True when it
// added no error. The compiler provides it. map, when given, learns where
// the preprocessed text came from (the record is its first file).
bool PWScriptCompile(PWScriptSourceRecord *source, const PWDictionary *configuration, PWScriptIncludeLoader *loader,
                     PWScriptMessageList *messages, PWScriptModule *module, PWScriptSourceMap *map = nullptr);

// Source states.
constexpr int32_t kPWSourceLoaded = 1;
constexpr int32_t kPWSourceRead = 2;
constexpr int32_t kPWSourceStripped = 3;
constexpr int32_t kPWSourcePreprocessed = 4;
constexpr int32_t kPWSourceCompiled = 5;

// Files are read up to this size; a larger one is refused as truncated.
constexpr int32_t kPWScriptSourceCap = 500000;

class PWScriptSource : public PWObject {
public:
    explicit PWScriptSource(const PWFileSpec &file);

    PWScriptModule module;
    PWFileSpec spec;
    PWString fileName;  // without extension
    PWScriptSourceRecord raw;
    PWScriptSourceRecord stripped;
    PWScriptSourceRecord preprocessed;
    int32_t state;
};

class PWScriptProject : public PWScriptIncludeLoader {
public:
    PWScriptProject();
    ~PWScriptProject() override;

    // Project sources include nothing: every name is kPWErrFileNotFound.
    PWErrorCode Load(const char *name, int length, PWString *text, int32_t *kind) override;

    // 1 when the file was added; otherwise its kind (0 absent, 2 a folder).
    int32_t AddFile(const PWFileSpec &file);
    // Advances source index (1-based) as far as it gets: 0, or the read
    // error (the state then stays 1); compile errors go to the messages.
    PWErrorCode CompileUnit(int32_t index, PWScriptMessageList *messages);
    // Links every source's symbols into the project's code; the number of
    // errors added.
    int32_t LinkAll(PWScriptMessageList *messages);
    void ClearAll();
    // Loads the code into a fresh machine and runs it; the final status.
    int32_t Run();

    int32_t SourceCount() const { return fSources.Count(); }
    PWScriptSource *Source(int32_t index) const { return static_cast<PWScriptSource *>(fSources.Get(index)); }
    const PWString &Code() const { return fCode; }

private:
    PWErrorCode Advance(int32_t index, PWScriptMessageList *messages);
    void Link(PWScriptMessageList *messages);

    PWOwningPtrArray fSources;
    PWPtrArray fOrder;  // the sources in the order added
    PWString fCode;
    PWDictionary fDictionary;
};
