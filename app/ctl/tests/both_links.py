#!/usr/bin/env python3
"""Opens both links of each pair named (as in its MOVRI_VSP_<NAME>_A/_B
variables) with pyserial, sends a line each way through each, and exits with
the status given first when every line arrived intact (1 when not).
Usage: both_links.py STATUS NAME..."""
import os
import sys

import serial

status = int(sys.argv[1])
for name in sys.argv[2:]:
    a = serial.Serial(os.environ[f"MOVRI_VSP_{name}_A"], 115200, timeout=5)
    b = serial.Serial(os.environ[f"MOVRI_VSP_{name}_B"], 115200, timeout=5)
    a.write(f"ping {name} A to B\n".encode())
    got_b = b.readline()
    b.write(f"pong {name} B to A\n".encode())
    got_a = a.readline()
    if got_b != f"ping {name} A to B\n".encode() or got_a != f"pong {name} B to A\n".encode():
        print(f"{name}: got {got_b!r} at B and {got_a!r} at A", file=sys.stderr)
        sys.exit(1)
sys.exit(status)
