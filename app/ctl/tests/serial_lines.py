"""Serial programs at both sides of the pair demo, as unmodified pyserial
uses them, run under movri-vsp-ctl run. The case is the first argument;
exit status 0 when the lines behaved as a null-modem cable's, else 1 with
what differed on stderr."""
import fcntl, os, select, struct, sys, termios
import serial

TIOCM_RNG = 0x080


def sides():
    a = serial.Serial(os.environ["MOVRI_VSP_DEMO_A"], timeout=5)
    b = serial.Serial(os.environ["MOVRI_VSP_DEMO_B"], timeout=5)
    return a, b


def expect(what, got, wanted):
    if got != wanted:
        sys.exit(f"{what}: got {got!r}, wanted {wanted!r}")


def modem(sender, receiver):
    for dtr, rts in [(True, False), (False, True), (True, True), (False, False)]:
        sender.dtr, sender.rts = dtr, rts
        expect(f"dsr after dtr={dtr}", receiver.dsr, dtr)
        expect(f"cd after dtr={dtr}", receiver.cd, dtr)
        expect(f"cts after rts={rts}", receiver.cts, rts)
        expect("ri", receiver.ri, False)


def break_with(iflag_on, wanted):
    a, b = sides()
    attributes = termios.tcgetattr(b.fd)
    attributes[0] |= iflag_on
    termios.tcsetattr(b.fd, termios.TCSANOW, attributes)
    a.send_break(0.01)
    a.write(b"z")  # a marker after the break: what came before it is what the break gave
    expect("bytes at B for a break", b.read(len(wanted) + 1), wanted + b"z")


def icount(port):
    counts = fcntl.ioctl(port.fd, 0x545D, bytes(80))  # TIOCGICOUNT
    return struct.unpack("11i", counts[:44])


IOCTL_NUMBER = {"x86_64": 16, "aarch64": 29}[os.uname().machine]


def until_blocked_in_ioctl(pid):
    """Until the program sleeps in ioctl: a change or a signal before it got there would be missed."""
    while True:
        with open(f"/proc/{pid}/syscall") as call:
            if call.read().split()[0] == str(IOCTL_NUMBER):
                return
        select.select([], [], [], 0.001)


def static_program(probe, case):
    import subprocess
    a, b = sides()
    if case == "get":
        a.dtr, a.rts = False, False  # pyserial raises both when it opens a port
        b.dtr, b.rts = True, True
        got = subprocess.run([probe, "get", os.environ["MOVRI_VSP_DEMO_A"]], capture_output=True, text=True)
        expect("TIOCMGET in a static program", got.stdout.strip(), "%x" % (0x020 | 0x100 | 0x040))  # CTS, DSR, CD
        return
    b.rts = False
    program = subprocess.Popen([probe, "wait", os.environ["MOVRI_VSP_DEMO_A"]], stdout=subprocess.PIPE, text=True)
    expect("before the first wait", program.stdout.readline(), "waiting\n")
    until_blocked_in_ioctl(program.pid)
    b.rts = True  # A's CTS
    expect("after CTS changed", program.stdout.readline(), "woke\n")
    expect("before the second wait", program.stdout.readline(), "waiting\n")
    until_blocked_in_ioctl(program.pid)
    program.send_signal(10)  # SIGUSR1
    expect("after a signal", program.stdout.readline(), "interrupted\n")
    expect("the program's status", program.wait(), 0)


def main():
    case = sys.argv[1]
    if case == "modem_a_to_b":
        a, b = sides()
        modem(a, b)
    elif case == "modem_b_to_a":
        a, b = sides()
        modem(b, a)
    elif case == "modem_from_a_thread":
        # A program's reader or worker thread makes the calls, not its first thread.
        import threading
        a, b = sides()
        failed = []
        def exchange():
            try:
                modem(a, b)
            except BaseException as failure:  # an OSError as much as a wrong line
                failed.append(repr(failure))
        worker = threading.Thread(target=exchange)
        worker.start()
        worker.join()
        if failed:
            sys.exit("from a second thread: " + failed[0])
    elif case == "break_nul":
        break_with(0, b"\0")
    elif case == "break_parmrk":
        break_with(termios.PARMRK, b"\377\0\0")
    elif case == "break_ignbrk":
        break_with(termios.IGNBRK, b"")
    elif case == "break_count":
        a, b = sides()
        before = icount(b)[9]
        a.send_break(0.01)
        expect("B's brk count", icount(b)[9], before + 1)
    elif case == "frame_7e1":
        a, b = sides()
        a.bytesize, a.parity, a.stopbits = 7, serial.PARITY_EVEN, 1
        cflag = termios.tcgetattr(a.fd)[2]
        expect("data bits read back", cflag & termios.CSIZE, termios.CS7)
        expect("parity read back", cflag & (termios.PARENB | termios.PARODD), termios.PARENB)
        expect("B keeps 8N1", termios.tcgetattr(b.fd)[2] & (termios.CSIZE | termios.PARENB), termios.CS8)
        # Seven data bits cross; the eighth, which A's line does not carry, does not.
        a.write(bytes([0xC1, 0x41]))
        expect("bytes at B from a 7-bit sender", b.read(2), bytes([0x41, 0x41]))
        b.write(bytes([0xC1]))
        expect("bytes at A from an 8-bit sender", a.read(1), bytes([0xC1]))
    elif case == "other_terminal":
        # A terminal that is none of ours gets the kernel's own answers.
        master, slave = os.openpty()
        try:
            fcntl.ioctl(slave, termios.TIOCMGET, struct.pack("i", 0))
            sys.exit("TIOCMGET on another pseudo-terminal was answered")
        except OSError as error:
            expect("TIOCMGET on another pseudo-terminal", error.errno, 25)  # ENOTTY
        a, b = sides()
        a.dtr = True
        expect("dsr at B", b.dsr, True)
    elif case == "ri_from_user":
        # The user rings B from the command line (argv[3] is movri-vsp-ctl):
        # the service's lines reach this program through its supervisor.
        import subprocess
        a, b = sides()
        expect("ri before", b.ri, False)
        subprocess.run([sys.argv[3], "lines", "demo", "--side", "b", "--ri", "on"], check=True, capture_output=True)
        while not b.ri:
            select.select([], [], [], 0.01)
        expect("ri at A", a.ri, False)
    elif case == "wait_for_user":
        # A's TIOCMIWAIT wakes when the user, in the service, raises B's RTS.
        import subprocess
        program = subprocess.Popen([sys.argv[2], "wait", os.environ["MOVRI_VSP_DEMO_A"]], stdout=subprocess.PIPE,
                                   text=True)
        expect("before the first wait", program.stdout.readline(), "waiting\n")
        until_blocked_in_ioctl(program.pid)
        subprocess.run([sys.argv[3], "lines", "demo", "--side", "b", "--rts", "on"], check=True, capture_output=True)
        expect("after the user raised B's RTS", program.stdout.readline(), "woke\n")
        expect("before the second wait", program.stdout.readline(), "waiting\n")
        until_blocked_in_ioctl(program.pid)
        program.send_signal(10)  # SIGUSR1
        expect("after a signal", program.stdout.readline(), "interrupted\n")
        expect("the program's status", program.wait(), 0)
    elif case in ("static_get", "static_wait"):
        static_program(sys.argv[2], case.removeprefix("static_"))
    else:
        sys.exit("unknown case " + case)


main()
