"""Plays the DNS-SD daemon for the stand-in "DNSSD.DLL" on 127.0.0.1: each
connection is one reference (a registration, a browse or a resolve); "CTL"
connections let the program under test inject errors and delays, add and
remove services of other machines, and read what the peer saw."""
import socket
import threading
import time

NAME_CONFLICT = -65548
NO_SUCH_NAME = -65538
LINE_LIMIT = 4096


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()
        self.buffer = b""

    def send(self, *fields):
        line = "\t".join(str(f) for f in fields) + "\n"
        with self.lock:
            try:
                self.sock.sendall(line.encode())
            except OSError:
                pass

    def read_line(self):
        while b"\n" not in self.buffer:
            if len(self.buffer) > LINE_LIMIT:
                return None
            try:
                data = self.sock.recv(1024)
            except OSError:
                return None
            if not data:
                return None
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace")


class Peer:
    def __init__(self):
        self.lock = threading.Lock()
        # lower-case name -> (name, type, port, conn or None)
        self.services = {"taken": ("Taken", "_pwtest._tcp", 1, None)}
        self.browsers = []   # (type, conn)
        self.request_errors = {}   # op -> error
        self.reply_errors = {}     # op -> error
        self.delays = {}           # op -> seconds
        self.counts = {}           # op -> requests seen
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(64)
        self.port = self.server.getsockname()[1]
        self.stopping = False
        threading.Thread(target=self.accept, daemon=True).start()

    def stop(self):
        self.stopping = True
        self.server.close()

    def accept(self):
        while not self.stopping:
            try:
                sock, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(Conn(sock),), daemon=True).start()

    def notify(self, type_, flags, name):
        for t, conn in list(self.browsers):
            if t == type_:
                conn.send("BROWSE", flags, 0, name, "local.")

    def serve(self, conn):
        line = conn.read_line()
        if line is None:
            return
        fields = line.split("\t")
        op = fields[0]
        if op == "CTL":
            self.control(conn, fields[1:])
            return
        with self.lock:
            self.counts[op] = self.counts.get(op, 0) + 1
            error = self.request_errors.pop(op, None)
        if error is not None:
            conn.send("ERR", error)
            conn.sock.close()
            return
        conn.send("OK")
        time.sleep(self.delays.get(op, 0))
        registered = None
        if op == "REGISTER" and len(fields) == 5:
            name, type_, domain, port = fields[1], fields[2], fields[3], int(fields[4])
            with self.lock:
                error = self.reply_errors.pop(op, 0)
                if not error and name.lower() in self.services:
                    error = NAME_CONFLICT
                if not error:
                    self.services[name.lower()] = (name, type_, port, conn)
                    registered = name
            conn.send("REG", error, name, type_, domain or "local.")
            if registered:
                self.notify(type_, 2, name)
        elif op == "BROWSE" and len(fields) == 3:
            type_ = fields[1]
            with self.lock:
                found = [s[0] for s in self.services.values() if s[1] == type_]
                self.browsers.append((type_, conn))
            for i, name in enumerate(found):
                conn.send("BROWSE", 2 | (1 if i < len(found) - 1 else 0), 0, name, "local.")
        elif op == "RESOLVE" and len(fields) == 4:
            name = fields[1]
            with self.lock:
                error = self.reply_errors.pop(op, 0)
                service = self.services.get(name.lower())
            if error:
                conn.send("RESOLVE", error, "", 0)
            elif service is None:
                conn.send("RESOLVE", NO_SUCH_NAME, "", 0)
            else:
                conn.send("RESOLVE", 0, "peer-host.local.", service[2])
        # The reference lives until the client closes it.
        while conn.read_line() is not None:
            pass
        with self.lock:
            self.browsers = [b for b in self.browsers if b[1] is not conn]
            if registered and self.services.get(registered.lower(), (None,) * 4)[3] is conn:
                del self.services[registered.lower()]
            else:
                registered = None
        if registered:
            self.notify(fields[2], 0, registered)
        conn.sock.close()

    def control(self, conn, args):
        reply = "OK"
        with self.lock:
            if args[:2] == ["INJECT", "REQUEST"]:
                self.request_errors[args[2]] = int(args[3])
            elif args[:2] == ["INJECT", "REPLY"]:
                self.reply_errors[args[2]] = int(args[3])
            elif args[0] == "DELAY":
                self.delays[args[1]] = int(args[2]) / 1000.0
            elif args[0] == "COUNT":
                reply = str(self.counts.get(args[1], 0))
            elif args[0] == "LIST":
                reply = "\t".join(sorted(s[0] for s in self.services.values() if s[1] == args[1]))
            elif args[0] == "ADD":
                self.services[args[2].lower()] = (args[2], args[1], int(args[3]), None)
            elif args[0] == "REMOVE":
                self.services.pop(args[2].lower(), None)
            else:
                reply = "ERR"
        if args[0] in ("ADD", "REMOVE"):
            self.notify(args[1], 2 if args[0] == "ADD" else 0, args[2])
        conn.send(reply)
        conn.sock.close()
