#!/usr/bin/env python3
"""Opens both links of a pair named in the environment with pyserial, sends a
line each way, and exits with the status given as its argument when both
arrived intact (1 when not)."""
import os
import sys

import serial

name = sys.argv[1]
status = int(sys.argv[2])
a = serial.Serial(os.environ[f"MOVRI_VSP_{name}_A"], 115200, timeout=5)
b = serial.Serial(os.environ[f"MOVRI_VSP_{name}_B"], 115200, timeout=5)
a.write(b"ping A to B\n")
got_b = b.readline()
b.write(b"pong B to A\n")
got_a = a.readline()
if got_b != b"ping A to B\n" or got_a != b"pong B to A\n":
    print(f"got {got_b!r} at B and {got_a!r} at A", file=sys.stderr)
    sys.exit(1)
sys.exit(status)
