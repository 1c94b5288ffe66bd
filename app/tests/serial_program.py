#!/usr/bin/env python3
"""A serial program for the tests: opens ports with pyserial as any program
would and does what each line of its input says, answering "ok" (or the
error) on a line of its own. It ends at end of input, closing its ports.

  open PATH BAUD STOP_BITS RTS_CTS XON_XOFF   opens PATH, or sets it anew
  write PATH COUNT                            writes COUNT bytes, waits until they are taken
  read PATH COUNT                             reads COUNT bytes (5 s at most); "ok" when they
                                              are the bytes a write of COUNT sends
"""

import time

import sys

import serial

ports = {}


def settings(baud, stop_bits, rts_cts, xon_xoff):
    return {
        "baudrate": int(baud),
        "stopbits": int(stop_bits),
        "rtscts": rts_cts == "1",
        "xonxoff": xon_xoff == "1",
    }


for line in sys.stdin:
    words = line.split()
    try:
        if words[0] == "open":
            wanted = settings(*words[2:])
            if words[1] in ports:
                ports[words[1]].apply_settings(wanted)
            else:
                ports[words[1]] = serial.Serial(words[1], timeout=0, **wanted)
        elif words[0] == "write":
            port = ports[words[1]]
            port.write(bytes(i % 251 for i in range(int(words[2]))))
            port.flush()
        elif words[0] == "read":
            port = ports[words[1]]
            wanted = bytes(i % 251 for i in range(int(words[2])))
            got = b""
            deadline = time.monotonic() + 5
            while len(got) < len(wanted) and time.monotonic() < deadline:
                got += port.read(len(wanted) - len(got))
                if len(got) < len(wanted):
                    time.sleep(0.001)
            if got != wanted:
                raise ValueError("read %d of %d bytes, %s" % (len(got), len(wanted), "in order" if wanted.startswith(got) else "not the bytes written"))
        else:
            raise ValueError("unknown request " + words[0])
        print("ok", flush=True)
    except Exception as error:  # the test shows what went wrong
        print("error", error, flush=True)

for port in ports.values():
    port.close()
