/*
 * Takes each project source through reading, comment stripping, preprocessing and compiling, and
 * records its progress in the source's state so that a failed or interrupted stage can be taken up
 * again by a later call. CompileUnit wraps Advance so that running out of memory pops the message
 * sources the stage pushed and leaves the source resumable. LinkAll then feeds every module's
 * symbols, in the order the sources were added, to one linker, and Run executes the linked code on
 * a new VM. The project is also the include loader for its sources and refuses every name.
 * fSources owns the sources; fOrder holds the same pointers in the order they were added.
 */
#include "script/PWScriptProject.h"

#include <new>

#include "framework/files/PWFileStream.h"
#include "script/PWScriptVM.h"

PWScriptSource::PWScriptSource(const PWFileSpec &file) : spec(file), state(kPWSourceLoaded)
{
    spec.GetName(&fileName, false);
    // The stage numbers tell PWScriptCompile where a record starts; with the preprocessed record
    // at 3, Advance asks it only to compile.
    raw.stage = 1;
    stripped.stage = 2;
    preprocessed.stage = 3;
}

PWScriptProject::PWScriptProject() = default;

PWScriptProject::~PWScriptProject() = default;

PWErrorCode PWScriptProject::Load(const char *, int, PWString *, int32_t *) { return kPWErrFileNotFound; }

int32_t PWScriptProject::AddFile(const PWFileSpec &file)
{
    const int32_t kind = file.GetKind();
    // A missing item (0) or a folder (2) is returned as its kind, so callers can tell it apart
    // from success (1) and from the negative error codes.
    if (kind != kPWItemFile)
        return kind;
    PWScriptSource *source = new (std::nothrow) PWScriptSource(file);
    if (!source)
        return kPWErrAllocationFailed;
    if (!fSources.Add(source)) {
        delete source;
        return kPWErrAllocationFailed;
    }
    fOrder.Add(source);
    return 1;
}

PWErrorCode PWScriptProject::CompileUnit(int32_t index, PWScriptMessageList *messages)
{
    // A stage that runs out of memory leaves the source in the state before
    // it, to be taken up again later.
    const int32_t depth = messages->SourceDepth();
    try {
        return Advance(index, messages);
    } catch (const std::bad_alloc &) {
        messages->PopSourcesTo(depth);
        // Emptying the module may itself need memory; the next compile of
        // the source empties it first in any case.
        if (PWScriptSource *source = Source(index); source && source->state == kPWSourcePreprocessed) {
            try {
                source->module.Clear();
            } catch (const std::bad_alloc &) {
            }
        }
        return kPWErrAllocationFailed;
    }
}

PWErrorCode PWScriptProject::Advance(int32_t index, PWScriptMessageList *messages)
{
    PWScriptSource *source = Source(index);
    if (!source)
        return kPWErrIndexOutOfBounds;
    // Errors of other units in the same list do not stop this one.
    const int32_t errorsBefore = messages->ErrorCount();
    // The stages fall through one into the next, so a single call runs every stage still left; a
    // stage that ends with errors returns 0 and leaves the state as it was, so a later call runs
    // that stage again.
    if (source->state == kPWSourceLoaded) {
        // Messages name the file by its portable path, or by its native one
        // where it has no portable form.
        PWString path;
        if (source->spec.ToPortableText(&path) != 0)
            path = source->spec.PathText();
        PWString text;
        // A read error is returned as is, and the state stays kPWSourceLoaded.
        const PWErrorCode err = ReadWholeFile(source->spec, &text, kPWScriptSourceCap);
        if (err)
            return err;
        source->raw.text = text;
        source->raw.name = path;
        source->stripped.name = path;
        source->preprocessed.name = path;
        source->state = kPWSourceRead;
    }
    if (source->state == kPWSourceRead) {
        messages->PushSource(&source->raw);
        PWString text;
        const bool stripped = PWScriptStripComments(source->raw.text, &text, messages);
        messages->PopSource();
        // Any new error, even one that does not make the call fail, drops the stage's output.
        if (!stripped || messages->ErrorCount() != errorsBefore)
            return 0;
        source->stripped.text = text;
        source->state = kPWSourceStripped;
    }
    if (source->state == kPWSourceStripped) {
        messages->PushSource(&source->stripped);
        PWScriptPreprocessor preprocessor;
        PWString text;
        // The project is the loader here, so every #include gets kPWErrFileNotFound from Load.
        const bool processed = preprocessor.Process(source->stripped.text, &text, messages, this);
        messages->PopSource();
        if (!processed || messages->ErrorCount() != errorsBefore)
            return 0;
        source->preprocessed.text = text;
        source->preprocessed.stage = 3;
        source->state = kPWSourcePreprocessed;
    }
    if (source->state == kPWSourcePreprocessed) {
        // Emptying the module first removes symbols left by an earlier attempt, such as one where
        // the out-of-memory handler could not clear it.
        source->module.Clear();
        if (!PWScriptCompile(&source->preprocessed, nullptr, this, messages, &source->module) ||
            messages->ErrorCount() != errorsBefore) {
            source->module.Clear();
            // After a failed compile the module is emptied and the record's stage set back to 3,
            // so the next call compiles the same preprocessed text afresh.
            source->preprocessed.stage = 3;
            return 0;
        }
        source->state = kPWSourceCompiled;
    }
    return 0;
}

int32_t PWScriptProject::LinkAll(PWScriptMessageList *messages)
{
    const int32_t errorsBefore = messages->ErrorCount();
    try {
        Link(messages);
    } catch (const std::bad_alloc &) {
        messages->AddAllocationFailure();
    }
    // Any error discards the linked code, so Code() is either empty or a complete link.
    if (messages->ErrorCount() != errorsBefore)
        fCode.Clear();
    return messages->ErrorCount() - errorsBefore;
}

void PWScriptProject::Link(PWScriptMessageList *messages)
{
    PWScriptLinker linker;
    PWPtrArray codes;
    for (int32_t i = 1; i <= fOrder.Count(); ++i) {
        const PWScriptSource *source = static_cast<const PWScriptSource *>(fOrder.Get(i));
        // One array is reused for every source. A symbol the linker refuses is reported with its
        // mangled name, and the loop goes on, so a single link reports every refused symbol.
        codes.RemoveAll();
        source->module.GetSymbols(&codes);
        for (int32_t k = 1; k <= codes.Count(); ++k) {
            PWScriptCode *code = static_cast<PWScriptCode *>(codes.Get(k));
            const int32_t result = linker.AddSymbol(code, false);
            if (result)
                messages->Add(result, -1, 0, code->mangledName.Text());
        }
    }
    linker.Link(&fCode, messages);
}

void PWScriptProject::ClearAll()
{
    for (int32_t i = 1; i <= fOrder.Count(); ++i) {
        PWScriptSource *source = static_cast<PWScriptSource *>(fOrder.Get(i));
        source->module.Clear();
        // Each source goes back to kPWSourceLoaded, so its next compile reads the file again. The
        // linked code in fCode is left untouched.
        source->state = kPWSourceLoaded;
    }
}

int32_t PWScriptProject::Run()
{
    // The machine lives only for this run; a failed allocation returns kPWVMOutOfMemory without
    // running anything.
    PWScriptVM *machine = new (std::nothrow) PWScriptVM();
    if (!machine)
        return kPWVMOutOfMemory;
    machine->Load(fCode);
    const int32_t status = machine->Run();
    delete machine;
    return status;
}
