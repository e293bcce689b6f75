#!/usr/bin/python3
"""Fails when a Windows binary imports a DLL that is not part of Windows.

usage: check_imports.py OBJDUMP BINARY...
"""
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "winmm.dll", "msvcrt.dll", "ws2_32.dll",
    "d3d9.dll", "d3dx9_43.dll", "ddraw.dll", "opengl32.dll", "urlmon.dll", "shlwapi.dll",
    "version.dll", "uuid.dll", "msimg32.dll", "imm32.dll", "rpcrt4.dll", "dinput8.dll",
}


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return [m.group(1) for m in re.finditer(r"DLL Name:\s*(\S+)", out)]


def main():
    objdump, binaries = sys.argv[1], sys.argv[2:]
    bad = False
    for b in binaries:
        names = imports(objdump, b)
        if not names:
            print(f"{b}: no imports found (not a PE file?)")
            bad = True
        for n in names:
            if n.lower() not in SYSTEM_DLLS and not n.lower().startswith("api-ms-win-"):
                print(f"{b}: imports non-system DLL {n}")
                bad = True
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
