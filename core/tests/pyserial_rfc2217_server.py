"""A serial device served over RFC 2217 by pyserial's PortManager, for the tests.

Like pyserial's example server, but on 127.0.0.1, and with a device whose
modem lines are fixed: a pseudo-terminal has none, and asking for them fails.

    pyserial_rfc2217_server.py DEVICE PORT [HIGHEST_RATE]

With HIGHEST_RATE the device refuses faster rates, as a real UART does past
its clock: the server then keeps the rate it had and answers that.
"""
import socket
import sys
import threading

import serial
import serial.rfc2217


class PseudoTerminal(serial.Serial):
    """A pseudo-terminal as pyserial's port: the modem lines read as a
    connected line (CTS, DSR, CD on, RI off) and setting DTR or RTS does nothing."""

    cts = property(lambda self: True)
    dsr = property(lambda self: True)
    cd = property(lambda self: True)
    ri = property(lambda self: False)

    highest_rate = None

    def _reconfigure_port(self, *args, **kwargs):
        if self.highest_rate and self._baudrate > self.highest_rate:
            raise ValueError("no rate above {} here".format(self.highest_rate))
        super()._reconfigure_port(*args, **kwargs)

    def _update_dtr_state(self):
        pass

    def _update_rts_state(self):
        pass


class Connection:
    """What PortManager writes its answers to."""

    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            self.sock.sendall(data)


def serve(device, sock):
    connection = Connection(sock)
    done = threading.Event()
    reader = None
    try:
        # Its greeting goes out at once: a client gone already (a probe) ends it here.
        manager = serial.rfc2217.PortManager(device, connection)

        def device_to_network():
            while not done.is_set():
                data = device.read(device.in_waiting or 1)
                if data:
                    try:
                        connection.write(b"".join(manager.escape(data)))
                    except OSError:
                        return

        reader = threading.Thread(target=device_to_network, daemon=True)
        reader.start()
        while True:
            data = sock.recv(4096)
            if not data:
                break
            device.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    done.set()
    if reader:
        reader.join()


def main():
    if len(sys.argv) > 3:
        PseudoTerminal.highest_rate = int(sys.argv[3])
    device = PseudoTerminal(sys.argv[1], timeout=0.05)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(sys.argv[2])))
    listener.listen(1)
    while True:
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        serve(device, sock)
        sock.close()


if __name__ == "__main__":
    main()
