"""The stand-in journal's process: journal_server.py SOCKET RECORDS binds a datagram socket at
SOCKET, takes the journal's native protocol on it and appends what each datagram held to RECORDS,
one JSON object a line: the real time it came ("t"), the sender's process id ("pid") and its fields
("fields"), or what was wrong with it ("malformed"). Python's standard library only: it runs with
no PYTHONPATH."""
import array
import json
import os
import socket
import struct
import sys
import time


def parse_native(data):
    """The fields of one datagram of the native protocol, as (name, value bytes) pairs: each
    field is NAME=value and a newline, or, for a value that may hold a newline, NAME and a
    newline, the value's length as 64 bits little-endian, the value and a newline."""
    fields = []
    at = 0
    while at < len(data):
        line_end = data.find(b"\n", at)
        equals = data.find(b"=", at)
        if equals != -1 and (line_end == -1 or equals < line_end):
            end = len(data) if line_end == -1 else line_end
            fields.append((data[at:equals].decode("ascii"), data[equals + 1:end]))
            at = end + 1
            continue
        if line_end == -1:
            raise ValueError(f"a field name with no value at byte {at}")
        name = data[at:line_end].decode("ascii")
        size_at = line_end + 1
        if size_at + 8 > len(data):
            raise ValueError(f"field {name}: the length is cut short")
        (size,) = struct.unpack("<Q", data[size_at:size_at + 8])
        value_at = size_at + 8
        if value_at + size > len(data):
            raise ValueError(f"field {name}: {size} bytes announced, {len(data) - value_at} sent")
        if data[value_at + size:value_at + size + 1] not in (b"\n", b""):
            raise ValueError(f"field {name}: no newline after its {size} bytes")
        fields.append((name, data[value_at:value_at + size]))
        at = value_at + size + 1
    for name, _ in fields:
        if not name or not all(c.isupper() or c.isdigit() or c == "_" for c in name):
            raise ValueError(f"a field name the journal does not take: {name!r}")
    return fields


def _received(connection):
    """One datagram's bytes and its sender's process id. A datagram too large for the socket
    comes as an empty one carrying a sealed memory file that holds it."""
    fd_size = array.array("i").itemsize
    data, ancillary, _flags, _address = connection.recvmsg(
        1 << 20, socket.CMSG_SPACE(4 * fd_size) + socket.CMSG_SPACE(struct.calcsize("3i")))
    pid = None
    for level, kind, payload in ancillary:
        if level != socket.SOL_SOCKET:
            continue
        if kind == socket.SCM_CREDENTIALS:
            pid = struct.unpack("3i", payload[:struct.calcsize("3i")])[0]
        elif kind == socket.SCM_RIGHTS:
            descriptors = array.array("i")
            descriptors.frombytes(payload[:len(payload) - len(payload) % fd_size])
            for descriptor in descriptors:
                with os.fdopen(descriptor, "rb") as memory:
                    memory.seek(0)
                    data = memory.read()
    return data, pid


def serve(socket_path, records_path):
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
    connection.bind(socket_path)
    with open(records_path, "a") as out:
        while True:
            data, pid = _received(connection)
            entry = {"t": time.time(), "pid": pid}
            try:
                fields = {}
                for name, value in parse_native(data):
                    fields[name] = value.decode("utf-8", "surrogateescape")
                entry["fields"] = fields
            except (ValueError, UnicodeDecodeError) as error:
                entry["malformed"] = f"{error}: {data!r}"
            out.write(json.dumps(entry) + "\n")
            out.flush()

if __name__ == "__main__":
    serve(*sys.argv[1:])
