#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

Each seed is built in the input layout its target documents; run this again
after changing a layout. Files found by fuzzing can be added to a corpus
folder beside these.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent.parent
DATA = HERE.parent / "data"
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
EC, EL, AYT = 247, 248, 246
ECHO, SGA, NAWS, NEW_ENVIRON, TTYPE = 1, 3, 31, 39, 24


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


def telnet(head, *pieces, size=64):
    """Head byte, then each piece cut into chunks of at most SIZE bytes."""
    out = bytearray([head])
    for piece in pieces:
        piece = bytes(piece)
        for at in range(0, len(piece), size):
            chunk = piece[at:at + size]
            out.append(len(chunk) - 1)
            out += chunk
    return out


def put_chunks(out, chunks, limit):
    """Appends each chunk (bytes, wait_runs_out), shorter than limit, to out
    as a control byte (its length, 0x80 when it waits the time out) and the
    bytes."""
    for data, timeout in chunks:
        data = bytes(data)
        assert len(data) < limit
        out.append(len(data) | (0x80 if timeout else 0))
        out += data
    return out


def keys(*chunks):
    """Each chunk (bytes, wait_runs_out) as a control byte and the bytes."""
    return put_chunks(bytearray(), chunks, 32)


def forms(pick, number, *chunks):
    return put_chunks(bytearray([pick, number]), chunks, 64)


def main():
    # telnet: head byte = max length - 1 (+0x80 hidden), then chunks.
    write("telnet", "login", telnet(79, b"SYSOP\r\n", b"secret\r\0"))
    write("telnet", "negotiation", telnet(79, [IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, NAWS,
                                               IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE], b"v r l\r\n"))
    write("telnet", "hidden", telnet(0x80 | 31, b"pass\x08word\x7f\r\n", [IAC, EC], b"x\n"))
    write("telnet", "erase", telnet(15, b"abc", [IAC, EL], b"de\tf\x15gh\r", b"\n", [IAC, AYT]))
    write("telnet", "environ", telnet(79, [IAC, WILL, NEW_ENVIRON, IAC, SB, NEW_ENVIRON, 0, 0]
                                      + list(b"USER") + [1] + list(b"-f root") + [IAC, SE],
                                      [IAC, WILL, TTYPE, IAC, SB, TTYPE, 0] + list(b"xterm") + [IAC, SE]))
    write("telnet", "split", telnet(7, b"a" * 20 + b"\r" + b"\0" + b"\xff\xff" + b"b\r\n", size=3))
    write("telnet", "naws_bad", telnet(79, [IAC, SB, NAWS, 0, 80, IAC, IAC, 0, IAC, SE,
                                            IAC, SB, NAWS, 1, 2, 3, IAC, SE, IAC, DONT, ECHO]))

    # form_keys: chunks of up to 31 bytes, top bit = the escape wait runs out.
    write("form_keys", "arrows", keys((b"\x1b[A\x1b[B\x1b[C\x1b[D", False), (b"\x1bOA\x1bOH\x1bOF", False)))
    write("form_keys", "edit", keys((b"ab\x08\x7f\x1b[3~\x1b[2~\x15\x0c", False), (b"\t\x1b[Z\r\n\r\0", False)))
    write("form_keys", "lone_esc", keys((b"\x1b", True), (b"x\x1b", False), (b"[", True), (b"\x1b\x1b[A", False)))
    write("form_keys", "split", keys((b"\x1b[", False), (b"1;5", False), (b"F\x1b[8", False), (b"^\x1b[5~\x1b[6~", False),
                                     (b"\x1b[1;5H\x1b[7^\x1bOM\x04\x14\x01\x05", False)))
    write("form_keys", "long", keys((b"\x1b[" + b"1" * 20 + b"~", False), (b"\r", False), (b"\n", True)))

    # messages: description, =====, message file, =====, argument bytes.
    mdf = (DATA / "VELKO.MDF").read_bytes()
    mcv = (DATA / "velko.mcv").read_bytes()
    sep = b"\n=====\n"
    write("messages", "shipped_mcv", mcv)
    write("messages", "shipped_both", mdf + sep + mcv + sep + b"\x80\x00\x7f\xff\x051.03\x05  152")
    small_mdf = b'title = "T"\nmessage_file = "fuzz.mcv"\n[options]\n3 = "yesno"\n4 = "number"\n' \
                b'[messages]\n10 = ["text"]\n22 = ["number", "number"]\n[screens]\nnumbers = [28]\n'
    small_mcv = b'option 3 yesno = no\noption 4 number -5..5 = 0\n' \
                b'message 10 = "[%-10.3s]\\n" "more"\n  "and more %%"\n' \
                b'message 22 = "%000000000005d|%+ -7i|%- 0d"\nmessage 30 = "\\e[1m\\t\\r\\n\\\\\\""\n' \
                b'screen 28 <<END\nRate _____  Day __\n\nDone ____\nEND\n'
    write("messages", "small", small_mdf + sep + small_mcv + sep + b"\xc3\x84\xc3\x96\x00\x09\x80\x00\x01\x00")
    write("messages", "bad_conversion", small_mdf + sep + b'message 10 = "%5.0f %ld %*d %1$s"\n')
    write("messages", "crlf", b'# comment\r\noption 3 yesno = yes\r\nmessage 8 = "a"\r\n "b"  # c\r\n')

    # config: bbshost.toml texts.
    write("config", "demo", b'[modules]\nnames = ["VELKO"]\n[[listener]]\naddress = "127.0.0.1"\nport = 2323\n'
                            b'group = 1\nchannels = 4\n[[listener]]\naddress = "::1"\nport = 2324\ngroup = 2\n'
                            b'channels = 4\nfirst_channel = 4\n[limits]\nlogin_timeout = 120\nidle_timeout = 0\n'
                            b'max_line_length = 255\nmax_input_buffer = 4096\nmax_subnegotiation = 512\n'
                            b'max_output_queue = 262144\nmax_connections_per_address = 4\nlogin_attempts = 3\n'
                            b'[clock]\nstart = "2024-05-06 08:00:00"\nspeed = 60\n')
    write("config", "channels", b'[[channels]]\nfirst = 0\ncount = 4\ngroup = 1\n[[channels]]\nfirst = 32760\n'
                                b'count = 8\ngroup = 32767\n[[listener]]\nport = 65535\ngroup = 1\nchannels = 2\n')
    write("config", "wrong", b'[modules]\nnames = "VELKO"\ndirectory = 5\n[[listener]]\nport = 70000\n'
                             b'group = -1\nchannels = 0\n[oops]\nx = 1\n')
    write("config", "empty", b"")

    # command_words: operations (see the target).
    def words(*ops):
        out = bytearray()
        for op in ops:
            if isinstance(op, tuple):
                channel, text = op
                out.append(channel << 3)
                out.append(len(text))
                out += text
            else:
                out.append(op)
        return out
    write("command_words", "menu", words((0, b"r e 4"), 1, 1, 2, 3, 5, 1, 3))
    write("command_words", "numbers", words((0, b"+12 -0 99999 -40000 1x - + 007"), 2, 2, 2, 2, 2, 1, 2, 2, 2, 5))
    write("command_words", "channels", words((0, b"a b"), (1, b" \t c\td "), 9, 1, 10, 5, 13, 4, 5, 14, 1, 7, 3))
    write("command_words", "bytes", words((2, b"\xe4bc \xff"), 17, 17, 19, 20, 21))

    # forms: pick, number, chunks of up to 63 bytes (top bit: the wait runs out).
    write("forms", "rate_add", forms(0, 0, (b"5\t08:00\t\t\t18:30", False), (b"\x04", False), (b" \r", False)))
    write("forms", "rate_edit", forms(1, 5, (b"\x1b[B\x1b[C12:00\x1b[A\x1b[D", False), (b"\x1b", True),
                                      (b"  \r", False)))
    write("forms", "group", forms(2, 1, (b"USER\tVIP\tGUEST\t\x1b[Z\x15", False), (b"\x04\r", False),
                                  (b"C 2", False)))
    write("forms", "classes", forms(3, 0, (b"USER\t10\t1-3\t\x0c\x01\x05\x1b[2~x", False), (b"\x14\x04 \r", False),
                                    (b"R L S", False)))
    write("forms", "quit_and_more", forms(0, 0, (b"\x04  \r", False), (b"R A", False), (b"99999\t25:00\t", False),
                                          (b"\x04\r", False)))
    write("forms", "tick", bytes(forms(0, 0, (b"7\t", False))) + bytes([0x40]) + bytes(forms(0, 0, (b"\x04 \r", False))[2:]))

    # Whole forms filled in, so that fuzzing starts deep in each form.
    def typed(pick, number, text, ending):
        chunks = [(text[at:at + 60], False) for at in range(0, len(text), 60)]
        return forms(pick, number, *chunks, *ending)
    week = b"".join(b"%02d:%02d\t" % (6 + day, 15 * (day % 4)) for day in range(7))
    write("forms", "rate_full", typed(0, 0, b"12\t" + week * 16, [(b"\x04\r", False), (b"R L S", False)]))
    pairs = b"".join(b"%s\t%s\t" % (a, b) for a, b in [(b"USER", b"VIP"), (b"GUEST", b"USER"),
                                                          (b"VIP", b"POSTPAID")] * 7)
    write("forms", "group_full", typed(2, 3, pairs, [(b"\x04\r", False), (b"C 3", False), (b"\x04  \r", False)]))
    rows = b"".join(b"%s\t%d\t%s\t" % (name, surcharge, groups) for name, surcharge, groups in
                    [(b"USER", 10, b"1-3"), (b"VIP", -5, b"16"), (b"GUEST", 32767, b"1,5,7")] * 5)
    write("forms", "class_full", typed(3, 0, rows, [(b"\x04\r", False), (b"R R", False), (b"\x1b", True)]))

    # http_request: byte 0 the body bound, then chunks of up to 60 bytes.
    def http(bound, data):
        return bytes([bound]) + b"".join(bytes([len(data[at:at + 60]) - 1]) + data[at:at + 60]
                                         for at in range(0, len(data), 60))
    write("http_request", "get", http(0, b"GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n"))
    write("http_request", "post", http(16, b"POST /login HTTP/1.1\r\nHost: h\r\nContent-Length: 9\r\n"
                                           b"Cookie: a=1; sid=\"x\"\r\n\r\nuser=anna"))
    write("http_request", "upgrade", http(0, b"GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\n"
                                             b"Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n"))
    write("http_request", "pipelined", http(0, b"GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b?q=1 HTTP/1.0\r\n\r\n"))
    write("http_request", "bare_lf", http(0, b"GET / HTTP/1.1\nHost: h\n\n"))
    write("http_request", "chunked", http(0, b"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
                                             b"\r\n0\r\n\r\n"))

    # websocket: byte 0 the message bound / 16, then steps: client chunks of
    # up to 64 bytes (length - 1), or a host step (top bit).
    def frame(opcode, payload, fin=True, masked=True):
        mask = bytes([0x37, 0xfa, 0x21, 0x3d])
        head = bytes([(0x80 if fin else 0) | opcode])
        size = len(payload)
        bit = 0x80 if masked else 0
        head += bytes([bit | size]) if size < 126 else bytes([bit | 126, size >> 8, size & 255])
        if not masked:
            return head + payload
        return head + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(payload))
    def ws(data, host_steps=b""):
        return bytes([4]) + b"".join(bytes([len(data[at:at + 60]) - 1]) + data[at:at + 60]
                                     for at in range(0, len(data), 60)) + host_steps
    write("websocket", "typed", ws(frame(1, b"SYSOP\r") + frame(2, b"\x01\x00\x50\x00\x18"), b"\x85\xff"))
    write("websocket", "fragments", ws(frame(1, b"Hel", fin=False) + frame(9, b"ping") + frame(0, b"lo")))
    write("websocket", "close", ws(frame(8, b"\x03\xe8")))
    write("websocket", "unmasked", ws(frame(1, b"hi", masked=False)))
    write("websocket", "long", ws(frame(1, b"x" * 300)))


if __name__ == "__main__":
    main()
