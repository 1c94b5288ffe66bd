"""At the pair demo's side B, a pyserial program with the frame given as the
first argument (8E1 or 8N1) and INPCK|PARMRK, as one that wants to see its
parity errors sets itself up; side A sends N bytes (every value in turn).
Prints the offsets of the bytes B read marked (\\377 \\0 byte), space
separated; exit status 1 if B's bytes, marks taken off, were not A's."""
import os, sys, termios
import serial

frame, count = sys.argv[1], int(sys.argv[2])
a = serial.Serial(os.environ["MOVRI_VSP_DEMO_A"], timeout=5)
b = serial.Serial(os.environ["MOVRI_VSP_DEMO_B"], timeout=5,
                  parity=serial.PARITY_EVEN if frame == "8E1" else serial.PARITY_NONE)
attributes = termios.tcgetattr(b.fd)
attributes[0] |= termios.INPCK | termios.PARMRK
termios.tcsetattr(b.fd, termios.TCSANOW, attributes)

sent = bytes(value % 256 for value in range(count))
a.write(sent)
got, marked, pending = bytearray(), [], b""
while len(got) < count:
    chunk = b.read(1)
    if not chunk:
        sys.exit(f"B read {len(got)} of {count} bytes")
    pending += chunk
    if pending[0] != 0xFF:
        got += pending
        pending = b""
    elif pending == b"\xff\xff":
        got += b"\xff"
        pending = b""
    elif len(pending) == 3 and pending[1] == 0:
        marked.append(len(got))
        got += pending[2:]
        pending = b""
    elif len(pending) >= 2 and pending[1] not in (0, 0xFF):
        sys.exit(f"a lone \\377 before byte {len(got)}")
if bytes(got) != sent:
    sys.exit("B's bytes, marks taken off, are not A's")
print(" ".join(str(offset) for offset in marked))
