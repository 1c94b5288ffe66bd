#!/usr/bin/python3
# A Modbus RTU peer for the twin tests, on a serial port:
#   modbus_peer.py server PORT          holding registers 0.. hold 42, 43, 44...; runs until killed
#   modbus_peer.py client PORT ADDRESS COUNT [ADDRESS COUNT]...
#                                       reads each, one after the other, and prints
#                                       "ADDRESS: v1 v2..." a line, or "ADDRESS: failed"
import sys

from pymodbus.client import ModbusSerialClient
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartSerialServer


def server(port):
    block = ModbusSequentialDataBlock(0, [42 + i for i in range(32)])
    context = ModbusServerContext(slaves=ModbusSlaveContext(hr=block, zero_mode=True), single=True)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=port, baudrate=115200)


def client(port, reads):
    # The peer waits a short while for an answer that will not come, and never retries.
    modbus = ModbusSerialClient(port=port, framer=ModbusRtuFramer, baudrate=115200, timeout=1, retries=0)
    if not modbus.connect():
        print("cannot connect", flush=True)
        return 1
    status = 0
    for address, count in reads:
        answer = modbus.read_holding_registers(address, count, slave=1)
        if answer.isError():
            print(f"{address}: failed", flush=True)
            status = 1
        else:
            print(f"{address}: " + " ".join(str(v) for v in answer.registers), flush=True)
    modbus.close()
    return status


if __name__ == "__main__":
    if sys.argv[1] == "server":
        server(sys.argv[2])
    else:
        numbers = [int(v) for v in sys.argv[3:]]
        sys.exit(client(sys.argv[2], list(zip(numbers[0::2], numbers[1::2]))))
