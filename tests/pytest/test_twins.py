"""The pytest fixtures at work: a pair, and a Modbus RTU device played from a
recording and from rules, against pymodbus's client."""

import serial
from pymodbus.client import ModbusSerialClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer

RECORDING = """\
# a unit answering a read of two holding registers at address 0
0.000000 A>B 01 03 00 00 00 02 c4 0b
0.002000 B>A 01 03 04 00 2a 00 2b 9b e4
"""

RULES = """\
# any unit's read of two holding registers at address 0
on /(.)\\x03\\x00\\x00\\x00\\x02../ send $1 03 04 00 07 01 09 crc16
"""


def read_registers(port, unit=1, timeout=2):
    client = ModbusSerialClient(port=port, framer=ModbusRtuFramer, baudrate=115200, timeout=timeout, retries=0)
    assert client.connect()
    try:
        answer = client.read_holding_registers(0, 2, slave=unit)
        return None if answer.isError() else answer.registers
    finally:
        client.close()


def test_a_pair_carries_bytes_both_ways(vsp_pair):
    with serial.Serial(vsp_pair.a, timeout=5) as a, serial.Serial(vsp_pair.b, timeout=5) as b:
        a.write(b"ping\n")
        assert b.readline() == b"ping\n"
        b.write(b"pong\n")
        assert a.readline() == b"pong\n"


def test_a_recorded_device_answers(vsp_twin, tmp_path):
    recording = tmp_path / "unit.twin"
    recording.write_text(RECORDING)
    twin = vsp_twin(recording=recording)
    assert read_registers(twin.a) == [42, 43]
    assert twin.wait() == 0, twin.error


def test_a_changed_request_is_caught(vsp_twin, tmp_path):
    recording = tmp_path / "unit.twin"
    recording.write_text(RECORDING)
    twin = vsp_twin(recording=recording, at_once=True)
    assert read_registers(twin.a, unit=2, timeout=0.5) is None
    assert twin.wait() == 1
    assert "at byte offset 0 (line 2 of the recording)" in twin.error


def test_rules_answer_with_their_crc(vsp_twin, tmp_path):
    rules = tmp_path / "unit.rules"
    rules.write_text(RULES)
    twin = vsp_twin(rules=rules)
    assert read_registers(twin.a, unit=1) == [7, 265]
    assert read_registers(twin.a, unit=9) == [7, 265]


pytest_plugins = ["pytester"]


def test_a_twin_the_program_left_fails_its_test(pytester):
    pytester.makepyfile(
        """
        import serial

        def test_sends_the_wrong_request(vsp_twin, tmp_path):
            recording = tmp_path / "unit.twin"
            recording.write_text("0.000 A>B 01 03 00 00 00 02 c4 0b\\n0.002 B>A 01 03 04 00 2a 00 2b 9b e4\\n")
            twin = vsp_twin(recording=recording)
            with serial.Serial(twin.a) as port:
                port.write(bytes.fromhex("02 03 00 00 00 02 c4 38"))
        """
    )
    result = pytester.runpytest_subprocess("-p", "movri_vsp_pytest", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=1, errors=1)
    result.stdout.fnmatch_lines(["*movri-vsp-ctl:*"])
