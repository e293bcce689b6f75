// Compile messages: every stage of the compiler reports a numbered message
// with its severity, its text ($1 and $2 filled in) and the place in the
// source with a one-line excerpt. The list keeps a stack of the sources
// being compiled so that each message knows its source.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"

class PWTextSink;

constexpr int32_t kPWScriptError = 1;
constexpr int32_t kPWScriptWarning = 2;
constexpr int32_t kPWScriptLastMessageCode = 66;

// The code's text with its $1/$2 markers ("" for a code without text).
const char *PWScriptMessageText(int32_t code);
// 1 error, 2 warning.
int32_t PWScriptSeverity(int32_t code);

// A source being compiled: its stage (1 raw, 2 comment-free, 3
// preprocessed), its text and its name for messages.
struct PWScriptSourceRecord {
    int32_t stage = 1;
    PWString text;
    PWString name;
};

class PWScriptMessage : public PWObject {
public:
    PWScriptMessage() = default;
    PWScriptMessage(const PWScriptMessage &other) = default;
    PWScriptMessage &operator=(const PWScriptMessage &other) = default;

    int32_t code = 0;
    int32_t severity = kPWScriptError;
    PWString text;
    PWString excerpt;  // source name, ": " and the line; empty without a source
    int32_t sourceId = 0;
    int32_t position = -1;
    int32_t length = 0;
    int32_t caretColumn = -1;  // the message's byte within the excerpt
};

class PWScriptMessageList {
public:
    PWScriptMessageList();
    PWScriptMessageList(const PWScriptMessageList &) = delete;
    PWScriptMessageList &operator=(const PWScriptMessageList &) = delete;
    virtual ~PWScriptMessageList();
    virtual void PushSource(const PWScriptSourceRecord *source);
    virtual void PopSource();
    // Sources pushed (the bottom null entry counts); a compile that ends
    // early pops back to the depth it began with.
    int32_t SourceDepth() const { return fSources.Count(); }
    void PopSourcesTo(int32_t depth)
    {
        while (SourceDepth() > depth && SourceDepth() > 1)
            PopSource();
    }

    int32_t Add(int32_t code, int32_t position, int32_t length, const char *first = nullptr,
                const char *second = nullptr);
    int32_t AddFrameworkError(PWErrorCode error, int32_t position, int32_t length);
    // Message code 1 for kPWErrAllocationFailed, made from a message kept in
    // reserve when no memory is left for a new one. Adding any message never
    // throws: when even the reserve is used up the error is still counted.
    int32_t AddAllocationFailure(int32_t position = -1);
    // 7: all messages; 1: the errors; else those whose severity has a bit in mask.
    int32_t Count(int32_t mask) const;
    int32_t ErrorCount() const { return fErrorCount; }
    bool HasErrors() const { return fErrorCount > 0; }
    void Print(PWTextSink *sink, bool withExcerpt, int32_t severityMask, const char *indent) const;
    // Copies the other's messages, or (copy clear) moves them and empties it.
    void Append(PWScriptMessageList *other, bool copy);
    void Clear();
    // Deletes the messages after the first count and sets the errors
    // counted back to errors: what a stage added and then took back.
    void DropAfter(int32_t count, int32_t errors);

    int32_t MessageCount() const { return fMessages.Count(); }
    // 1-based, null outside.
    const PWScriptMessage *Message(int32_t position) const
    {
        return static_cast<const PWScriptMessage *>(fMessages.Get(position));
    }
    const PWScriptSourceRecord *CurrentSource() const
    {
        return static_cast<const PWScriptSourceRecord *>(fSources.Get(fSources.Count()));
    }

private:
    // A new message of the code, or the reserve turned into an allocation
    // failure, or null.
    PWScriptMessage *MakeMessage(int32_t code);
    int32_t AddMessage(PWScriptMessage *message);
    void Replenish();

    int32_t fErrorCount;
    PWOwningPtrArray fMessages;
    PWPtrArray fSources;
    PWScriptMessage *fReserve;  // owned; null once used until memory allows another
};
