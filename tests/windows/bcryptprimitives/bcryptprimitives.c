/* A stand-in for Windows' bcryptprimitives.dll, which Wine 8.0 does not have: the Codex CLI for
   Windows imports its ProcessPrng (the system's random source) and would not start without it.
   Used only to run that CLI under Wine in the tests; RtlGenRandom gives the same kind of bytes. */
#include <windows.h>
#include <ntsecapi.h>

__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T length) {
    while (length > 0) {
        const ULONG part = length > 0x10000000 ? 0x10000000 : (ULONG)length;
        if (!RtlGenRandom(data, part))
            return FALSE;
        data += part;
        length -= part;
    }
    return TRUE;
}
