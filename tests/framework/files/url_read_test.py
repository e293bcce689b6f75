#!/usr/bin/python3
"""ReadURL under Wine against a Python HTTP server on loopback and file://
URLs: ranges, whole reads, a URL without a scheme, a refused connection, a
resource shorter than the range, a range at the start of a resource of 64 MB,
and a server that trickles until the cancel flag ends the read. HTTP answers
other than a plain 200: error statuses (their error pages never delivered),
a 206, a redirect to a 200, and a body cut off by the server closing the
connection. Then the
same server through PWPath and the file system: whole reads and ranges, the
information of a URL (pending while it loads, then its size), a URL image
prefetched and decoded (pixels against Pillow's), and a native folder listed
recursively against os.scandir."""
import gzip
import http.server
import io
import os
import shutil
import socket
import sys
import struct
import tempfile
import threading
import time
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

ILLEGAL_SEEK, TOO_BIG, UNEXPECTED_EOF, FAILED, USER_ABORTED = -55046, -55071, -55072, -55013, -55022
FILE_NOT_FOUND, ACCESS_DENIED = -55027, -55049
BIG = 64 << 20
PENDING = -55018
IMAGE_SIZE = (3, 2)
TOO_BIG_WHOLE = 50000000  # the largest resource the file system reads whole
MAX_REDIRECTS = 20


def picture():
    image = Image.new("RGB", IMAGE_SIZE)
    for y in range(IMAGE_SIZE[1]):
        for x in range(IMAGE_SIZE[0]):
            image.putpixel((x, y), (40 * x + 5, 100 * y + 7, 200 - x - y))
    out = io.BytesIO()
    image.save(out, "BMP")
    return image, out.getvalue()


PICTURE, PICTURE_BMP = picture()


PATTERN = bytes((i * 7 + 3) % 256 for i in range(256))


def body(n):
    return (PATTERN * (n // 256 + 1))[:n]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/data/") or self.path.startswith("/slow/"):
            if self.path.startswith("/slow/"):
                time.sleep(0.5)  # so that the first question finds the load under way
            data = body(int(self.path[6:]))
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif self.path.startswith("/status/"):
            # An error page that a careless reader would take for the file.
            page = b"<html>error %s</html>" % self.path[8:].encode()
            self.send_response(int(self.path[8:]))
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
        elif self.path.startswith("/partial/"):
            data = body(int(self.path[9:]))
            self.send_response(206)
            self.send_header("Content-Range", "bytes 0-%d/%d" % (len(data) - 1, 2 * len(data)))
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif self.path.startswith("/moved/"):
            self.send_response(301)
            self.send_header("Location", "/data/" + self.path[7:])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/cut/"):
            # Announces 1000 bytes, sends the first ones and hangs up.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(body(int(self.path[5:])))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif self.path.startswith("/tofile/"):
            # A redirect that the binding does not follow.
            self.send_response(302)
            self.send_header("Location", self.server.file_url)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path.startswith("/chunked/"):
            # Three chunks of 1000 bytes, then the last chunk ("whole"), the
            # end of the connection ("nolast"), or a chunk of 1000 of which
            # 40 bytes come before the end ("mid").
            mode, data = self.path[9:], body(3040)
            self.protocol_version = "HTTP/1.1"
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for at in range(0, 3000, 1000):
                self.wfile.write(b"3e8\r\n" + data[at:at + 1000] + b"\r\n")
            self.wfile.write({"whole": b"0\r\n\r\n", "nolast": b"", "mid": b"3e8\r\n" + data[3000:]}[mode])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif self.path.startswith("/loop/"):
            # /loop/rounds/pause: redirects to itself, at most rounds times
            # (then the data), each after a pause in milliseconds.
            with self.server.lock:
                self.server.loops[self.path] = count = self.server.loops.get(self.path, 0) + 1
            rounds, pause = self.path.split("/")[2:4]
            time.sleep(int(pause) / 1000)
            if count <= int(rounds):
                self.send_response(302)
                self.send_header("Location", self.path)
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_response(200)
                self.send_header("Content-Length", "10")
                self.end_headers()
                self.wfile.write(body(10))
        elif self.path == "/bomb":
            # 64 kB that inflate to 64 MiB of zeros.
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(self.server.bomb)))
            self.end_headers()
            self.wfile.write(self.server.bomb)
        elif self.path.startswith("/gzip/"):
            packed = gzip.compress(body(int(self.path[6:])))
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(packed)))
            self.end_headers()
            self.wfile.write(packed)
        elif self.path == "/stall":
            # Answers nothing until the client goes, or for 20 s at most.
            self.connection.settimeout(20)
            try:
                self.connection.recv(1)
            except OSError:
                pass
            self.close_connection = True
        elif self.path == "/picture.bmp":
            self.send_response(200)
            self.send_header("Content-Length", str(len(PICTURE_BMP)))
            self.end_headers()
            self.wfile.write(PICTURE_BMP)
        elif self.path in ("/big", "/trickle"):
            self.send_response(200)
            self.send_header("Content-Length", str(BIG))
            self.end_headers()
            block = body(65536) if self.path == "/big" else b"x"
            count, deadline = 0, time.monotonic() + pwtest.HANG_GUARD  # a trickle ends with the client
            try:
                while count < BIG and time.monotonic() < deadline:
                    self.wfile.write(block)
                    self.wfile.flush()
                    count += len(block)
                    if self.path == "/trickle":
                        time.sleep(0.02)
            except OSError:
                pass
        else:
            self.send_error(404)


def bomb(size):
    """A gzip stream of size zero bytes (a multiple of a MiB): one deflate
    block of a MiB, flushed so that every copy of it is the same bytes."""
    block = bytes(1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(block) + packer.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(size >> 20):
        crc = zlib.crc32(block, crc)
    return (b"\x1f\x8b\x08\0\0\0\0\0\0\xff" + packed * (size >> 20) + packer.flush() +
            struct.pack("<II", crc, size & 0xFFFFFFFF))


def make_tree(root):
    """A folder tree for the listing; returns what os.scandir finds in it,
    recursively, as (files, folders) relative to root with "/"."""
    for folder in ("a", "a/b", "a/b/c", "empty", "with space", "dots.d"):
        os.makedirs(os.path.join(root, folder))
    for n, name in enumerate(("top.txt", "a/one", "a/b/two.bin", "a/b/c/three", "with space/x y.txt",
                              "dots.d/.hidden", "dots.d/f.tar.gz")):
        with open(os.path.join(root, name), "wb") as f:
            f.write(body(n * 10))
    files, folders = [], []

    def walk(folder, prefix):
        with os.scandir(folder) as entries:
            for entry in entries:
                if entry.is_dir(follow_symlinks=False):
                    folders.append(prefix + entry.name)
                    walk(entry.path, prefix + entry.name + "/")
                else:
                    files.append(prefix + entry.name)

    walk(root, "")
    return sorted(files), sorted(folders)


def main():
    exe = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.lock, server.loops, server.bomb = threading.Lock(), {}, bomb(64 << 20)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    tmp = tempfile.mkdtemp(prefix="pwurl-")
    local = os.path.join(tmp, "local.bin")
    with open(local, "wb") as f:
        f.write(body(5000))
    file_url = "file:///" + pwtest.native_path(local).replace("\\", "/")
    server.file_url = file_url

    def data(code, start, end):
        return f"{code} {end - start} {body(end)[start:].hex()}"

    untouched = "%d 16 -"

    def cut_chunked(arrived):
        """A chunked body cut short has failed. Wine's HTTP layer hides the
        cut: it ends such a body as if it were whole, and the binding reports
        success with the bytes that came; that is all it lets us see."""
        wine = data(0, 0, arrived)
        return lambda answer: (answer in (untouched % FAILED, wine), f"{untouched % FAILED} (Wine: {wine[:40]}...)")
    cases = [
        (f"{base}/data/1000 50 100 -1", data(0, 50, 150)),
        (f"{base}/data/1000 0 -1 -1", data(0, 0, 1000)),
        (f"{base}/data/120 50 100 -1", data(UNEXPECTED_EOF, 50, 120)),
        (f"{base}/data/0 0 -1 -1", "0 0 "),
        (f"{base[7:]}/data/300 0 -1 -1", data(0, 0, 300)),
        ("http://127.0.0.1:1/refused 0 -1 -1", untouched % FAILED),
        (f"{base}/data/1000 2000 10 -1", untouched % ILLEGAL_SEEK),
        (f"{base}/data/1000 -1 10 -1", untouched % ILLEGAL_SEEK),
        (f"{base}/data/1000 2147483000 1000 -1", untouched % TOO_BIG),
        (f"{file_url} 4000 100 -1", data(0, 4000, 4100)),
        (f"{file_url} 0 -1 -1", data(0, 0, 5000)),
        (f"{file_url} 4990 100 -1", data(UNEXPECTED_EOF, 4990, 5000)),
        (f"{file_url}.missing 0 -1 -1", untouched % FAILED),
        (f"{base}/trickle 0 -1 500", untouched % USER_ABORTED),
        (f"{base}/big 50 100 -1", data(0, 50, 150)),
        (f"{base}/status/404 0 -1 -1", untouched % FILE_NOT_FOUND),
        (f"{base}/status/410 0 10 -1", untouched % FILE_NOT_FOUND),
        (f"{base}/status/401 0 -1 -1", untouched % ACCESS_DENIED),
        (f"{base}/status/403 0 -1 -1", untouched % ACCESS_DENIED),
        (f"{base}/status/400 0 -1 -1", untouched % FAILED),
        (f"{base}/status/500 0 -1 -1", untouched % FAILED),
        (f"{base}/status/503 5 5 -1", untouched % FAILED),
        (f"{base}/partial/400 0 -1 -1", data(0, 0, 400)),
        (f"{base}/moved/1000 50 100 -1", data(0, 50, 150)),
        (f"{base}/moved/300 0 -1 -1", data(0, 0, 300)),
        (f"{base}/cut/300 0 -1 -1", untouched % FAILED),
        (f"{base}/cut/300 400 10 -1", untouched % FAILED),
        (f"{base}/cut/300 10 20 -1", data(0, 10, 30)),
        (f"{base}/cut/300 200 100 -1", data(0, 200, 300)),
        # A read ends on a 2xx status or has failed.
        (f"{base}/tofile/ 0 -1 -1", untouched % FAILED),
        (f"{base}/status/300 0 -1 -1", untouched % FAILED),
        (f"{base}/status/304 0 -1 -1", untouched % FAILED),
        # A chunked body must end on its last chunk.
        (f"{base}/chunked/whole 0 -1 -1", data(0, 0, 3000)),
        (f"{base}/chunked/nolast 0 -1 -1", cut_chunked(3000)),
        (f"{base}/chunked/mid 0 -1 -1", cut_chunked(3040)),
        (f"{base}/chunked/mid 10 20 -1", data(0, 10, 30)),
        # Redirect loops end after a bounded number of rounds, or at once when
        # cancelled (slow rounds, so the cancel comes first).
        (f"{base}/loop/200/0 0 -1 -1", untouched % FAILED),
        (f"{base}/loop/5/0 0 -1 -1", data(0, 0, 10)),
        (f"{base}/loop/30/100 0 -1 300", untouched % USER_ABORTED),
        # A whole read is bounded, counting decoded bytes; a compressed body
        # below the bound is decoded.
        (f"{base}/bomb 0 -1 -1", untouched % TOO_BIG),
        (f"{base}/bomb 0 100 -1", "0 100 " + "00" * 100),
        (f"{base}/gzip/5000 0 -1 -1", data(0, 0, 5000)),
        (f"{base}/data/{TOO_BIG_WHOLE + 1} 0 -1 -1", untouched % TOO_BIG),
        # Run returns once the binding let go of the request: a read that
        # stopped early, a cancelled one, a whole one, a failed one.
        (f"held {base}/big 100 -1", "0 1"),
        (f"held {base}/trickle -1 300", f"{USER_ABORTED} 1"),
        (f"held {base}/data/1000 -1 -1", "0 1"),
        (f"held {base}/status/404 -1 -1", f"{FILE_NOT_FOUND} 1"),
        # Through PWPath and the file system.
        (f"path {base}/data/1000 50 100", data(0, 50, 150)),
        (f"path {base}/data/1000 0 -1", data(0, 0, 1000)),
        (f"path {base}/data/0 0 -1", "0 0 "),
        (f"path {base}/big 65530 20", data(0, 65530, 65550)),
        (f"path {base}/status/404 0 -1", f"{FILE_NOT_FOUND} 0 "),
        (f"info {base}/slow/777", f"{PENDING} 0 777 2"),
        (f"image {base}/picture.bmp", f"{PENDING} 0 {IMAGE_SIZE[0]} {IMAGE_SIZE[1]} " + "".join(
            bytes(reversed(PICTURE.getpixel((x, y)))).hex()
            for y in range(IMAGE_SIZE[1]) for x in range(IMAGE_SIZE[0]))),
    ]
    tree = os.path.join(tmp, "tree")
    files, folders = make_tree(tree)

    def listing(names):
        return "".join("|" + n for n in names)

    # Wine shows names starting with a dot as hidden: a plain listing leaves
    # them out.
    def shown(names):
        return [n for n in names if not any(part.startswith(".") for part in n.split("/"))]

    cases += [
        (f"listall {pwtest.native_path(tree)}", f"0 files{listing(files)}|folders{listing(folders)}"),
        (f"list {pwtest.native_path(tree)}", f"0 files{listing(shown(files))}|folders{listing(shown(folders))}"),
    ]
    queries = [q for q, _ in cases]
    answers = pwtest.ask(exe, queries)
    # No loop went on after its read ended.
    loops = dict(server.loops)
    pwtest.check(loops.get("/loop/200/0", 0) <= MAX_REDIRECTS + 1, f"loop: {loops}")
    pwtest.check(loops.get("/loop/30/100", 0) < MAX_REDIRECTS, f"cancelled loop: {loops}")
    server.shutdown()
    shutil.rmtree(tmp, ignore_errors=True)
    # Wine's binding keeps every download in the prefix's cache whatever the
    # bind flags say; a run's hundreds of megabytes would pile up run on run.
    prefix = os.environ.get("WINEPREFIX")
    if prefix and os.name != "nt":
        users = os.path.join(prefix, "drive_c", "users")
        for user in os.listdir(users) if os.path.isdir(users) else []:
            shutil.rmtree(os.path.join(users, user, "AppData", "Local", "Microsoft", "Windows", "INetCache"),
                          ignore_errors=True)
    pwtest.check_answers(queries, answers, [a for _, a in cases])
    pwtest.finish()


if __name__ == "__main__":
    main()
