"""Runs the iTunes harness on a plug-in with a script, for the tests of the
harness itself and of the plug-in."""

import os

import pwtest


def _lines(path):
    return open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []


def run_harness(harness, plugin, tmp, name, script, log_variable, env=None, timeout=pwtest.HANG_GUARD):
    """Runs the harness on the plug-in with the script (None: the harness's own
    sequence); the plug-in's side writes its log where log_variable names.
    Returns (exit code, report lines, log lines)."""
    report = os.path.join(tmp, name + "-report.txt")
    log = os.path.join(tmp, name + "-log.txt")
    args = [pwtest.native_path(plugin), pwtest.native_path(report)]
    if script is not None:
        path = os.path.join(tmp, name + "-script.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        args.append(pwtest.native_path(path))
    full_env = {log_variable: pwtest.native_path(log)}
    full_env.update(env or {})
    r = pwtest.run(harness, *args, timeout=timeout, env=full_env)
    return r.returncode, _lines(report), _lines(log)
