#!/usr/bin/python3
# A Modbus RTU client that tries each read again when it fails, for the
# fault tests:
#   modbus_tries.py server PORT   holding registers 0.. hold 42, 43, 44...; runs until killed
#   modbus_tries.py PORT READS TRIES TIMEOUT
# reads READS times 2 holding registers (at 0, 1, 2, ... round 8), each up to
# TRIES times with TIMEOUT seconds for an answer (this pymodbus waits
# whole seconds only), and prints a line per read:
# "ADDRESS: v1 v2 after N tries" or "ADDRESS: failed after N tries".
import sys

from pymodbus.client import ModbusSerialClient
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartSerialServer


def server(port):
    block = ModbusSequentialDataBlock(0, [42 + i for i in range(32)])
    context = ModbusServerContext(slaves=ModbusSlaveContext(hr=block, zero_mode=True), single=True)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=port, baudrate=115200)


def main(port, reads, tries, timeout):
    modbus = ModbusSerialClient(port=port, framer=ModbusRtuFramer, baudrate=115200, timeout=timeout, retries=0)
    if not modbus.connect():
        print("cannot connect", flush=True)
        return 2
    for read in range(reads):
        address = read % 8
        for attempt in range(1, tries + 1):
            answer = modbus.read_holding_registers(address, 2, slave=1)
            if not answer.isError():
                print(f"{address}: " + " ".join(str(v) for v in answer.registers) + f" after {attempt} tries", flush=True)
                break
        else:
            print(f"{address}: failed after {tries} tries", flush=True)
    modbus.close()
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "server":
        sys.exit(server(sys.argv[2]))
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])))
