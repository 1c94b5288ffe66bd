"""A serial program at one side of a pair, to see a hang-up as the kernel gives it.

Usage: hangup_reader.py LINK

It makes the side its controlling terminal (a session of its own, opened
without O_NOCTTY) and holds it through pyserial too, says "ready", and waits
for the line to go. Then it prints what each saw:
"hung up: sighup=1 eof=1 eio=1 pyserial_read=no-data pyserial_write=EIO".
Once the link leads to a terminal again it opens it with pyserial, writes
"back", reads five bytes and prints "talked: <what it read>".
"""

import os
import select
import signal
import sys
import time

import serial

link = sys.argv[1]
hangups = []
signal.signal(signal.SIGHUP, lambda number, frame: hangups.append(number))

os.setsid()
terminal = os.open(link, os.O_RDWR)  # the controlling terminal of this new session
port = serial.Serial(link, timeout=5)
before = os.readlink(link)
print("ready", flush=True)

poller = select.poll()
poller.register(terminal, select.POLLIN)
while not any(events & select.POLLHUP for _, events in poller.poll(10000)):
    pass
eof = os.read(terminal, 1) == b""
try:
    os.write(terminal, b"?")
    eio = False
except OSError as error:
    eio = error.errno == 5


def failure(call):
    """What pyserial raised, in a word: no-data (its read's end of file), EIO, or its own text."""
    try:
        call()
        return "none"
    except serial.SerialException as error:
        if "returned no data" in str(error):
            return "no-data"
        return "EIO" if getattr(error, "errno", None) == 5 or "Input/output error" in str(error) else str(error)


pyserial_read = failure(lambda: port.read(1))
pyserial_write = failure(lambda: port.write(b"?"))
deadline = time.monotonic() + 5
while not hangups and time.monotonic() < deadline:
    time.sleep(0.01)
print(f"hung up: sighup={len(hangups)} eof={int(eof)} eio={int(eio)} "
      f"pyserial_read={pyserial_read} pyserial_write={pyserial_write}", flush=True)
port.close()
os.close(terminal)

deadline = time.monotonic() + 10
while os.readlink(link) == before and time.monotonic() < deadline:
    time.sleep(0.01)
again = serial.Serial(link, timeout=5)
again.write(b"back")
print("talked: " + again.read(5).decode(errors="replace"), flush=True)
