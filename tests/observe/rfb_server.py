"""A small scripted RFB server on the loopback interface, for the cases a
real server will not play: it answers one client in the mode asked for
(well-behaved, slow, silent, hostile) and logs what the client sends
(SetPixelFormat, SetEncodings, EnableContinuousUpdates, fence replies).

    server = ScriptedServer("marker", numbers=[5, 6, 7])
    ... orbitarium-observe 127.0.0.1::{server.port} ...
    server.stop(); server.log  # [("encodings", [7, 16, ...]), ...]

Modes:
  marker      a marker with each of `numbers` in turn, one raw update each
              (in the pixel format the client asked for), then copyrect
              updates; `interval` seconds apart
  dribble     one update of 65535 rectangles, a 1 x 1 one every `interval` s
  silent      accepts the connection and never says a word
  refuse      version 3.8, then no security types and `reason` as the refusal
  huge        a 65535 x 65535 desktop with the marker near its top
  continuous  as marker, but only once the client has switched continuous
              updates on; each update is preceded by a fence request; then
              the desktop changes size to 320 x 200
  resizing    as marker, but the desktop changes size before each number
              (200 x 120 and 232 x 136 in turn)
  chat        one marker, then a chat message (TextChat) whose header says
              `chat_length` bytes, and that many bytes (up to 16 MiB)
  tight       as marker, each number's update with three Tight rectangles
              beside the raw marker: a fill and an uncompressed pixel
              (lossless) and a JPEG; `sent_after[number]` is every byte sent
              up to the end of that update
"""

import socket
import struct
import threading
import time

CELL = 6
COLUMNS, ROWS = 15, 7
# An 8 x 8 grey JPEG (ImageMagick's, quality 50, no metadata).
GREY_JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a1816"
    "16183123251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c6567"
    "63ffc0000b080008000801011100ffc40014000100000000000000000000000000000001ffc4001410010000"
    "0000000000000000000000000000ffda0008010100003f001fffd9")


def compact_length(n):
    """Tight's length: 7 bits a byte, low first, the high bit saying more follow."""
    out = bytes([n & 0x7F | (0x80 if n > 0x7F else 0)])
    if n > 0x7F:
        out += bytes([(n >> 7) & 0x7F | (0x80 if n > 0x3FFF else 0)])
    if n > 0x3FFF:
        out += bytes([n >> 14])
    return out


class CountingSocket:
    """A socket that counts the bytes it sends."""

    def __init__(self, sock):
        self.sock, self.sent = sock, 0

    def sendall(self, data):
        self.sock.sendall(data)
        self.sent += len(data)

    def __getattr__(self, name):
        return getattr(self.sock, name)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.sock.close()


def check_code(number):
    crc = 0xFFFF
    for byte in number.to_bytes(4, "big"):
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def marker_cells(number):
    """Rows of 0/1 cells (1 white) as docs/frame-marker.md lays them out."""
    bits = [(number >> (31 - i)) & 1 for i in range(32)]
    check = check_code(number)
    bits += [(check >> (15 - i)) & 1 for i in range(16)]
    cells = []
    for row in range(ROWS):
        line = []
        for column in range(COLUMNS):
            if row in (0, ROWS - 1) or column in (0, COLUMNS - 1):
                line.append(0)
            elif row == 1:
                line.append(1 if (column - 1) % 2 == 0 else 0)
            elif column == 1:
                line.append(1 if (row - 1) % 2 == 0 else 0)
            else:
                line.append(bits[(row - 2) * 12 + (column - 2)])
        cells.append(line)
    return cells


class PixelFormat:
    def __init__(self, data=None):
        # The server's own: 32 bits, depth 24, little-endian, red in the low byte.
        values = (32, 24, 0, 1, 255, 255, 255, 0, 8, 16)
        if data:
            values = struct.unpack(">BBBBHHHBBB", data[:13])
        (self.bpp, self.depth, self.big, self.true, self.rmax, self.gmax, self.bmax,
         self.rshift, self.gshift, self.bshift) = values

    def pack(self):
        return struct.pack(">BBBBHHHBBB3x", self.bpp, self.depth, self.big, self.true, self.rmax,
                           self.gmax, self.bmax, self.rshift, self.gshift, self.bshift)

    def pixel(self, white):
        value = 0
        if white:
            value = (self.rmax << self.rshift) | (self.gmax << self.gshift) | (self.bmax << self.bshift)
        size = self.bpp // 8
        return value.to_bytes(size, "big" if self.big else "little")


class ScriptedServer:
    def __init__(self, mode, numbers=(), interval=0.05, reason="", width=200, height=120,
                 family=socket.AF_INET, chat_length=0):
        self.mode, self.numbers, self.interval, self.reason = mode, list(numbers), interval, reason
        self.chat_length = chat_length
        self.width, self.height = (65535, 65535) if mode == "huge" else (width, height)
        self.format = PixelFormat()
        self.log = []
        self.sent_after = {}
        self.continuous = threading.Event()
        self.stopping = threading.Event()
        self.listener = socket.socket(family, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("::1" if family == socket.AF_INET6 else "127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(30)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.thread.join(10)
        self.listener.close()

    def serve(self):
        try:
            client, _ = self.listener.accept()
        except OSError:
            return
        with CountingSocket(client) as client:
            try:
                self.session(client)
            except OSError:
                pass
            # Held open until the test is done, as a stalled server would.
            self.stopping.wait(30)

    def read_messages(self, client):
        """Logs what the client sends, on a thread of its own."""
        buffer = b""

        def need(n):
            nonlocal buffer
            while len(buffer) < n:
                chunk = client.recv(65536)
                if not chunk:
                    raise OSError("closed")
                buffer += chunk
            taken, buffer = buffer[:n], buffer[n:]
            return taken

        try:
            while True:
                kind = need(1)[0]
                if kind == 0:
                    self.format = PixelFormat(need(19)[3:])
                    self.log.append(("format", self.format.pack()))
                elif kind == 2:
                    count = struct.unpack(">xH", need(3))[0]
                    self.log.append(("encodings", list(struct.unpack(f">{count}i", need(4 * count)))))
                elif kind == 3:
                    need(9)
                elif kind == 4:
                    need(7)
                elif kind == 5:
                    need(5)
                elif kind == 6:
                    length = struct.unpack(">3xI", need(7))[0]
                    need(length)
                elif kind == 150:
                    self.log.append(("enable-continuous", struct.unpack(">BHHHH", need(9))))
                    self.continuous.set()
                elif kind == 248:
                    flags, length = struct.unpack(">3xIB", need(8))
                    self.log.append(("fence", flags, need(length)))
                else:
                    self.log.append(("unknown", kind))
                    return
        except OSError:
            return

    def handshake(self, client, name=b"scripted"):
        client.sendall(b"RFB 003.008\n")
        client.recv(12)
        client.sendall(bytes([1, 1]))  # one security type: none
        client.recv(1)
        client.sendall(b"\0\0\0\0")
        client.recv(1)
        client.sendall(struct.pack(">HH", self.width, self.height) + self.format.pack() +
                       struct.pack(">I", len(name)) + name)
        threading.Thread(target=self.read_messages, args=(client,), daemon=True).start()
        time.sleep(0.2)  # the client's format and encodings arrive first

    def marker_rect(self, number, top=0):
        pixels = {True: self.format.pixel(True), False: self.format.pixel(False)}
        rows = []
        for line in marker_cells(number):
            row = b"".join(pixels[bool(cell)] * CELL for cell in line)
            rows.extend([row] * CELL)
        return struct.pack(">HHHHi", 0, top, COLUMNS * CELL, ROWS * CELL, 0) + b"".join(rows)

    def wait(self, seconds):
        return not self.stopping.wait(seconds)

    def session(self, client):
        mode = self.mode
        if mode == "silent":
            return
        if mode == "refuse":
            client.sendall(b"RFB 003.008\n")
            client.recv(12)
            reason = self.reason.encode("latin-1")
            client.sendall(b"\0" + struct.pack(">I", len(reason)) + reason)
            return
        self.handshake(client)
        if mode == "dribble":
            client.sendall(struct.pack(">BxH", 0, 65535))
            while self.wait(self.interval):
                client.sendall(struct.pack(">HHHHi", 0, 0, 1, 1, 0) + self.format.pixel(False))
            return
        if mode == "burst":
            # A bell and small updates in one write, then silence, as a server
            # that waits for the next request: the client reads them all at once.
            client.sendall(bytes([2]) + b"".join(struct.pack(">BxH", 0, 1) + self.marker_rect(n)
                                                 for n in self.numbers))
            return
        if mode == "chat":
            client.sendall(struct.pack(">BxH", 0, 1) + self.marker_rect(1))
            client.sendall(struct.pack(">B3xI", 11, self.chat_length))
            client.sendall(b"x" * min(self.chat_length, 16 << 20))
            return
        if mode == "continuous":
            # Offered to a client that asked for them: it switches them on.
            if any(entry[0] == "encodings" and -313 in entry[1] for entry in self.log):
                client.sendall(bytes([150]))
            if not self.continuous.wait(5):
                return
        if mode == "tight":
            # Three pixels of 24 bits each (Tight's TPIXEL: red, green, blue).
            fill = struct.pack(">HHHHi", 100, 0, 4, 4, 7) + bytes([0x80]) + b"\x80\x80\x80"
            basic = struct.pack(">HHHHi", 100, 10, 1, 1, 7) + bytes([0x00]) + b"\x10\x20\x30"
            jpeg = (struct.pack(">HHHHi", 100, 20, 8, 8, 7) + bytes([0x90]) +
                    compact_length(len(GREY_JPEG)) + GREY_JPEG)
            for number in self.numbers:
                if not self.wait(self.interval):
                    return
                client.sendall(struct.pack(">BxH", 0, 4) + self.marker_rect(number) + fill +
                               basic + jpeg)
                self.sent_after[number] = client.sent
            self.stopping.wait(30)
            return
        top = 40 if mode == "huge" else 0
        for number in self.numbers:
            if not self.wait(self.interval):
                return
            if mode == "continuous":
                client.sendall(struct.pack(">B3xIB", 248, 0x80000003, 4) + b"ping")
            if mode == "resizing":
                size = (232, 136) if number % 2 else (200, 120)
                client.sendall(struct.pack(">BxHHHHHi", 0, 1, 0, 0, *size, -223))
            client.sendall(struct.pack(">BxH", 0, 1) + self.marker_rect(number, top))
        if mode == "continuous":
            # A new desktop size: continuous updates must cover all of it.
            client.sendall(struct.pack(">BxHHHHHi", 0, 1, 0, 0, 320, 200, -223))
            self.width, self.height = 320, 200
        # The picture stays; copies of the marker onto itself keep updates coming.
        while self.wait(self.interval):
            client.sendall(struct.pack(">BxH", 0, 1) +
                           struct.pack(">HHHHiHH", 0, top, COLUMNS * CELL, ROWS * CELL, 1, 0, top))
