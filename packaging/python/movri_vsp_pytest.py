"""pytest fixtures for testing serial programs with Movri VSP.

Installed with the movri-vsp package, pytest loads them by itself:

    def test_echo(vsp_pair):            # two connected ports, gone after the test
        ...open vsp_pair.a and vsp_pair.b...

    def test_device(vsp_twin):          # side B plays a recording or rules
        twin = vsp_twin(recording="device.twin")
        ...talk to twin.a as the device's program would...
        assert twin.wait() == 0         # the recording was played to its end

Each pair is made by `movri-vsp-ctl run` in a process of its own, so no
service is needed; MOVRI_VSP_CTL names another movri-vsp-ctl than the one on
PATH.
"""

import itertools
import os
import signal
import subprocess
import time

import pytest

_names = itertools.count()


def _ctl():
    return os.environ.get("MOVRI_VSP_CTL", "movri-vsp-ctl")


class Pair:
    """A pair of connected serial ports: what is written at a is read at b, and back."""

    def __init__(self, name):
        self.name = name
        self._run = subprocess.Popen([_ctl(), "run", name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        links = {}
        # run prints the links once they are ready, then waits for SIGTERM.
        for _ in range(2):
            line = self._run.stdout.readline()
            if not line:
                self._run.wait(timeout=10)
                raise RuntimeError(f"movri-vsp-ctl run {name} made no pair: {self._run.stderr.read().strip()}")
            variable, _, link = line.rstrip("\n").partition("=")
            links[variable[-1]] = link
        self.a = links["A"]
        self.b = links["B"]

    def close(self):
        if self._run.poll() is None:
            self._run.send_signal(signal.SIGTERM)
        self._run.wait(timeout=10)
        self._run.stdout.close()
        self._run.stderr.close()


class Twin(Pair):
    """A pair whose side B plays a device: a recording, rules or both."""

    def __init__(self, name, recording=None, rules=None, at_once=False):
        super().__init__(name)
        command = [_ctl(), "replay", "--port", self.b]
        if recording is not None:
            command.append(str(recording))
        if rules is not None:
            command += ["--rules", str(rules)]
        if at_once:
            command.append("--at-once")
        self._replay = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.output = None
        self.error = None
        self._waited = False
        self._wait_until_playing()

    def _wait_until_playing(self, within=10):
        # Once replay holds the port open it has read its files and takes
        # SIGTERM as the end of the play, not as its death.
        device = os.path.realpath(self.b)
        deadline = time.monotonic() + within
        while self._replay.poll() is None and time.monotonic() < deadline:
            try:
                opened = [os.readlink(f"/proc/{self._replay.pid}/fd/{fd}")
                          for fd in os.listdir(f"/proc/{self._replay.pid}/fd")]
            except OSError:
                opened = []
            if device in opened:
                return
            time.sleep(0.005)
        if self._replay.poll() is not None:
            self.wait()
            raise RuntimeError(f"movri-vsp-ctl replay could not play at {self.b}: {self.error.strip()}")

    def wait(self, timeout=30):
        """Waits for the recording's end: 0 when it was played to its end, 1 when the
        program sent something else (the difference is in .error)."""
        self.output, self.error = self._replay.communicate(timeout=timeout)
        self._waited = True
        return self._replay.returncode

    def close(self):
        if self._replay.poll() is None:
            self._replay.send_signal(signal.SIGTERM)
        if not self._waited:
            self.output, self.error = self._replay.communicate(timeout=10)
        super().close()


def _name():
    return f"pytest{os.getpid()}-{next(_names)}"


@pytest.fixture
def vsp_pair():
    """Two connected serial ports, .a and .b, gone after the test."""
    pair = Pair(_name())
    yield pair
    pair.close()


@pytest.fixture
def vsp_twin():
    """Makes twins: vsp_twin(recording=None, rules=None, at_once=False) gives a
    pair whose side B plays them; the test's program uses .a. A twin whose
    recording the program left is a failure of the test, with the difference."""
    twins = []

    def make(recording=None, rules=None, at_once=False):
        twin = Twin(_name(), recording, rules, at_once)
        twins.append(twin)
        return twin

    yield make
    differences = []
    for twin in twins:
        waited = twin._waited
        twin.close()
        if not waited and twin._replay.returncode != 0:
            differences.append(twin.error.strip() or f"movri-vsp-ctl replay ended with {twin._replay.returncode}")
    if differences:
        pytest.fail("\n".join(differences), pytrace=False)
