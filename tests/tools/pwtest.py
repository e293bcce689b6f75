"""Helpers for tests driven from Linux: run a program of the build (natively or
under Wine, as the flavour says) and hand it paths it understands."""
import os
import subprocess
import sys

FLAVOUR = os.environ.get("PW_FLAVOUR", "native")
WINE_RUN = os.environ.get("PW_WINE_RUN", "")
SOURCE_DIR = os.environ.get("PW_SOURCE_DIR", "")
BINARY_DIR = os.environ.get("PW_BINARY_DIR", "")


def is_windows():
    return FLAVOUR != "native"


def native_path(path):
    """A Linux path as the program under test sees it (Wine maps / to Z:)."""
    path = os.path.abspath(path)
    if not is_windows():
        return path
    return "Z:" + path.replace("/", "\\")


def run(exe, *args, timeout=60, check=False, env=None):
    """Runs a program of the build; returns the CompletedProcess (bytes)."""
    cmd = [exe, *map(str, args)]
    if is_windows():
        cmd = [WINE_RUN, *cmd]
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                          check=check, env=full_env)


def fail(message):
    print("FAIL:", message)
    sys.exit(1)
