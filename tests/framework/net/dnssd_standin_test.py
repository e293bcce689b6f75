"""Runs the DNS-SD test program against a peer that plays the daemon."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
from dnssd_peer import Peer  # noqa: E402
import pwtest  # noqa: E402


def main():
    program = sys.argv[1]
    peer = Peer()
    env = dict(os.environ, PW_DNSSD_PEER_PORT=str(peer.port))
    command = [os.environ["PW_WINE_RUN"], program] if pwtest.is_windows() else [program]
    try:
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, timeout=pwtest.HANG_GUARD)
    finally:
        peer.stop()
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
