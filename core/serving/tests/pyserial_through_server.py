#!/usr/bin/python3
# pyserial at both ends of a served pair side: the RFC 2217 client at the
# server, a plain serial port at the pair's other link.
#   settings URL BAUD BYTESIZE PARITY    opens the client with these settings
#   stream URL LINK UP DOWN              UP random bytes from the client to the link and
#                                        DOWN from the link to the client, at once, checked
import random
import sys
import threading

import serial


def settings(url, baud, bytesize, parity):
    port = serial.serial_for_url(url, baudrate=int(baud), bytesize=int(bytesize), parity=parity, timeout=5)
    port.close()


def stream(url, link, up, down):
    client = serial.serial_for_url(url, baudrate=115200, timeout=10)
    local = serial.Serial(link, timeout=10)
    to_local = random.Random(1).randbytes(int(up))
    to_client = random.Random(2).randbytes(int(down))
    failures = []

    def send(port, data):
        step = 1 << 16
        for at in range(0, len(data), step):
            port.write(data[at:at + step])

    def receive(port, expected, who):
        got = bytearray()
        while len(got) < len(expected):
            chunk = port.read(min(1 << 16, len(expected) - len(got)))
            if not chunk:
                break
            got += chunk
        if bytes(got) != expected:
            first = next((i for i in range(min(len(got), len(expected))) if got[i] != expected[i]), len(got))
            failures.append(f"{who}: {len(got)} of {len(expected)} bytes, first difference at {first}")

    threads = [threading.Thread(target=send, args=(client, to_local)),
               threading.Thread(target=send, args=(local, to_client)),
               threading.Thread(target=receive, args=(local, to_local, "at the link")),
               threading.Thread(target=receive, args=(client, to_client, "at the client"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    client.close()
    local.close()
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    {"settings": settings, "stream": stream}[sys.argv[1]](*sys.argv[2:])
