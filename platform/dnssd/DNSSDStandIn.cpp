// The daemon side is a peer process reached over loopback TCP. Requests and
// replies are tab-separated lines:
//   REGISTER name type domain port    ->  REG error name type domain
//   BROWSE type domain                ->  BROWSE flags error name domain
//   RESOLVE name type domain          ->  RESOLVE error host port
// and each request is answered first by "OK" or "ERR code". Ports travel in
// host order as decimal text.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "framework/net/PWDNSSDLibrary.h"

namespace {

// Local failures map to two codes. kBadParam is for a bad argument; kServiceNotRunning is for no
// peer port, a failed connection or allocation, or an unusable first reply.
constexpr DNSServiceErrorType kBadParam = -65540;
constexpr DNSServiceErrorType kServiceNotRunning = -65563;
constexpr int kLineLimit = 1024;

enum Kind { kRegister, kBrowse, kResolve };

}  // namespace

struct _DNSServiceRef_t {
    SOCKET fSocket;
    Kind fKind;
    void *fCallback;
    void *fContext;
    volatile LONG fUses;  // the owner's one, plus one per call in progress
    // This is set once by DNSServiceRefDeallocate; ReadLine checks it before and after each recv,
    // so a reader that was blocked stops.
    volatile LONG fDead;
    // These are bytes received but not yet returned as lines, counted by fUsed; a partial line
    // stays here across calls.
    char fBuffer[kLineLimit];
    int fUsed;
};

namespace {

void Release(DNSServiceRef ref)
{
    // The last holder closes the socket and frees the ref, whether that is the owner in
    // DNSServiceRefDeallocate or a DNSServiceProcessResult still running.
    if (InterlockedDecrement(&ref->fUses) == 0) {
        closesocket(ref->fSocket);
        free(ref);
    }
}

// A field fit for one line of the protocol.
bool Plain(const char *text)
{
    if (!text)
        return true;
    for (; *text; ++text) {
        if (*text == '\t' || *text == '\n' || *text == '\r')
            return false;
    }
    return strlen(text) < 256;
}

bool SendAll(SOCKET s, const char *data, int length)
{
    while (length > 0) {
        const int sent = send(s, data, length, 0);
        if (sent <= 0)
            return false;
        data += sent;
        length -= sent;
    }
    return true;
}

// One line without its end into line; false on a closed or broken
// connection or a line longer than the bound.
bool ReadLine(DNSServiceRef ref, char *line)
{
    for (;;) {
        // A complete line is copied out and the rest shifted to the buffer's front, so the
        // caller's line needs kLineLimit + 1 bytes, as both callers provide. Example: "OK\n"
        // followed by 5 more bytes (fUsed 8) yields "OK" and leaves fUsed at 5.
        char *end = static_cast<char *>(memchr(ref->fBuffer, '\n', ref->fUsed));
        if (end) {
            const int length = (int)(end - ref->fBuffer);
            memcpy(line, ref->fBuffer, length);
            line[length] = 0;
            ref->fUsed -= length + 1;
            memmove(ref->fBuffer, end + 1, ref->fUsed);
            return true;
        }
        // A full buffer with no newline means the line is longer than the bound.
        if (ref->fUsed >= kLineLimit || ref->fDead)
            return false;
        const int got = recv(ref->fSocket, ref->fBuffer + ref->fUsed, kLineLimit - ref->fUsed, 0);
        if (got <= 0 || ref->fDead)
            return false;
        ref->fUsed += got;
    }
}

// Splits a line at tabs in place; returns the number of fields.
int Split(char *line, char **fields, int most)
{
    // Fields are cut at each tab until `most` have been kept; the last kept field is cut at its
    // own tab and any text after it is dropped. Example: "RESOLVE\thost\t80" gives three fields.
    int count = 0;
    char *field = line;
    while (count < most) {
        fields[count++] = field;
        char *tab = strchr(field, '\t');
        if (!tab)
            break;
        *tab = 0;
        field = tab + 1;
    }
    return count;
}

DNSServiceErrorType Open(DNSServiceRef *out, Kind kind, void *callback, void *context, const char *request)
{
    if (!out || !callback)
        return kBadParam;
    *out = nullptr;
    // The peer's port comes from the environment; missing, zero or out-of-range text means no
    // service. Example: "7000x" reads as 7000 through atoi.
    const char *portText = getenv("PW_DNSSD_PEER_PORT");
    const int port = portText ? atoi(portText) : 0;
    if (port <= 0 || port > 65535)
        return kServiceNotRunning;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return kServiceNotRunning;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kServiceNotRunning;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        closesocket(s);
        return kServiceNotRunning;
    }
    // calloc leaves fDead, fUsed and the buffer zero; fUses starts at 1 for the owner.
    DNSServiceRef ref = static_cast<DNSServiceRef>(calloc(1, sizeof(*ref)));
    if (!ref) {
        closesocket(s);
        return kServiceNotRunning;
    }
    ref->fSocket = s;
    ref->fKind = kind;
    ref->fCallback = callback;
    ref->fContext = context;
    ref->fUses = 1;
    char line[kLineLimit + 1];
    DNSServiceErrorType result = kServiceNotRunning;
    // The first line must be "OK" or "ERR\tcode"; any other line, or a positive code, leaves
    // kServiceNotRunning.
    if (SendAll(s, request, (int)strlen(request)) && ReadLine(ref, line)) {
        if (strcmp(line, "OK") == 0)
            result = 0;
        else if (strncmp(line, "ERR\t", 4) == 0)
            result = atoi(line + 4);
        if (result > 0)
            result = kServiceNotRunning;
    }
    // On failure the single use is dropped, which closes the socket and frees the ref; *out stays
    // null.
    if (result != 0) {
        Release(ref);
        return result;
    }
    *out = ref;
    return 0;
}

}  // namespace

extern "C" {

DNSServiceErrorType PW_DNSSD_API DNSServiceRegister(DNSServiceRef *ref, DNSServiceFlags, uint32_t, const char *name,
                                                    const char *type, const char *domain, const char *,
                                                    uint16_t port, uint16_t, const void *,
                                                    DNSServiceRegisterReply callback, void *context)
{
    // Fields holding tabs or line ends are refused before formatting, so each request stays one
    // tab-separated line.
    if (!Plain(name) || !Plain(type) || !Plain(domain) || !type)
        return kBadParam;
    char request[kLineLimit];
    // The port arrives in network order and travels as host-order decimal: port 8080 is sent as
    // the text 8080.
    snprintf(request, sizeof(request), "REGISTER\t%s\t%s\t%s\t%u\n", name ? name : "", type, domain ? domain : "",
             (unsigned)ntohs(port));
    return Open(ref, kRegister, reinterpret_cast<void *>(callback), context, request);
}

DNSServiceErrorType PW_DNSSD_API DNSServiceBrowse(DNSServiceRef *ref, DNSServiceFlags, uint32_t, const char *type,
                                                  const char *domain, DNSServiceBrowseReply callback, void *context)
{
    if (!Plain(type) || !Plain(domain) || !type)
        return kBadParam;
    char request[kLineLimit];
    snprintf(request, sizeof(request), "BROWSE\t%s\t%s\n", type, domain ? domain : "");
    return Open(ref, kBrowse, reinterpret_cast<void *>(callback), context, request);
}

DNSServiceErrorType PW_DNSSD_API DNSServiceResolve(DNSServiceRef *ref, DNSServiceFlags, uint32_t, const char *name,
                                                   const char *type, const char *domain,
                                                   DNSServiceResolveReply callback, void *context)
{
    if (!Plain(name) || !Plain(type) || !Plain(domain) || !name || !type)
        return kBadParam;
    char request[kLineLimit];
    snprintf(request, sizeof(request), "RESOLVE\t%s\t%s\t%s\n", name, type, domain ? domain : "");
    return Open(ref, kResolve, reinterpret_cast<void *>(callback), context, request);
}

// Blocks until one reply has been handed to the callback.
DNSServiceErrorType PW_DNSSD_API DNSServiceProcessResult(DNSServiceRef ref)
{
    if (!ref)
        return kBadParam;
    // The extra use keeps the ref alive if another thread deallocates it during the blocking read.
    InterlockedIncrement(&ref->fUses);
    char line[kLineLimit + 1];
    char *fields[6];
    DNSServiceErrorType result = kDNSServiceErr_Unknown;
    // fDead is checked again so that a reply read after deallocation is not delivered.
    if (ReadLine(ref, line) && !ref->fDead) {
        const int count = Split(line, fields, 6);
        void *context = ref->fContext;
        // A reply is delivered only when its tag and field count match the operation's kind;
        // anything else returns kDNSServiceErr_Unknown without a callback. The strings handed over
        // point into the local line and last only for the call.
        if (ref->fKind == kRegister && count == 5 && strcmp(fields[0], "REG") == 0) {
            reinterpret_cast<DNSServiceRegisterReply>(ref->fCallback)(ref, 0, atoi(fields[1]), fields[2], fields[3],
                                                                      fields[4], context);
            result = 0;
        } else if (ref->fKind == kBrowse && count == 5 && strcmp(fields[0], "BROWSE") == 0) {
            // Browse fields are flags, error, name and domain; the interface index is 0 and the
            // service type is passed empty.
            reinterpret_cast<DNSServiceBrowseReply>(ref->fCallback)(ref, (DNSServiceFlags)atoi(fields[1]), 0,
                                                                    atoi(fields[2]), fields[3], "", fields[4],
                                                                    context);
            result = 0;
        } else if (ref->fKind == kResolve && count == 4 && strcmp(fields[0], "RESOLVE") == 0) {
            // The resolve reply carries an error, a host and a decimal port. htons puts the port
            // back into network order, and no TXT record is passed.
            reinterpret_cast<DNSServiceResolveReply>(ref->fCallback)(
                ref, 0, 0, atoi(fields[1]), "", fields[2], htons((u_short)atoi(fields[3])), 0, nullptr, context);
            result = 0;
        }
    }
    Release(ref);
    return result;
}

// Ends the operation; a call blocked on it in another thread returns an error.
void PW_DNSSD_API DNSServiceRefDeallocate(DNSServiceRef ref)
{
    if (!ref)
        return;
    // fDead is set first, then shutdown wakes any recv blocked in DNSServiceProcessResult. Release
    // drops the owner's use, and whichever holder is last closes the socket.
    InterlockedExchange(&ref->fDead, 1);
    shutdown(ref->fSocket, SD_BOTH);
    Release(ref);
}

}  // extern "C"
