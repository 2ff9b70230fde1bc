"""Running orbitarium from the scripts (orbitarium-sweep, orbitarium-ab):
finding the program, one run with its output in a log file and a bounded
wait, Ctrl-C and SIGTERM passed on once, why a run gave nothing, and the
progress line.

Each run has a session of its own, so that a terminal's Ctrl-C reaches it
only as the script passes it on, and a run that outlives its time is
stopped with its whole process group.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

from orbitarium_runs import escaped, new_file


class ProcessError(Exception):
    """A program that cannot be started: one line."""


class Interrupt:
    """SIGINT and SIGTERM while runs go on. With pass_on, the first ends
    the current run at once (passed on to it as SIGINT, which orbitarium
    takes as a close of its window); without, the current run ends as
    planned and only a second signal passes on. Either way requested says
    that no further run should start."""

    def __init__(self, pass_on=True):
        self.requested = False
        self.passed = False
        self.pass_on = pass_on
        self.child = None
        # With pass_on, a signal after the one passed on ends the current
        # run outright (SIGKILL to its process group): the run's own quit
        # may take long, and whoever pressed Ctrl-C twice wants out now.
        self.killed = False

    def install(self):
        signal.signal(signal.SIGINT, self.handle)
        signal.signal(signal.SIGTERM, self.handle)

    def handle(self, number, frame):
        if self.requested and self.passed and self.pass_on:
            self.killed = True
            self.kill_child()
            return
        if self.requested and (self.passed or self.pass_on):
            return
        if not self.requested and not self.pass_on:
            self.requested = True
            return
        self.requested = True
        self.passed = True
        self.pass_to_child()

    def kill_child(self):
        child = self.child
        if child is not None and child.poll() is None:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass

    def pass_to_child(self):
        child = self.child
        if child is not None and child.poll() is None:
            try:
                child.send_signal(signal.SIGINT)
            except OSError:
                pass


def find_orbitarium(given, script_folder):
    """The program named, or the orbitarium beside the script, in
    ../build, then on PATH; a ProcessError naming where it looked."""
    if given:
        candidates = [given]
    else:
        candidates = [os.path.join(script_folder, "orbitarium"),
                      os.path.join(script_folder, os.pardir, "build", "orbitarium"),
                      shutil.which("orbitarium") or ""]
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    if given:
        raise ProcessError(f"'{escaped(given)}' is not an executable file")
    raise ProcessError("no orbitarium found beside this script, in ../build or on PATH")


def run_program(command, log_path, timeout, interrupt, environment=None):
    """Runs command (a list of words, no shell) with standard output and
    error into log_path, a file made new in a folder of the caller's own;
    returns (exit status, or None when it did not end
    within timeout seconds and was stopped, wall seconds). A program that
    cannot be started is a ProcessError."""
    started = time.monotonic()
    # Written as the run goes, so that it can be followed.
    with new_file(log_path) as log:
        try:
            child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                     start_new_session=True, env=environment)
        except OSError as error:
            raise ProcessError(f"cannot run '{escaped(command[0])}': {error.strerror}")
        interrupt.child = child
        if interrupt.killed:
            interrupt.kill_child()
        elif interrupt.passed or (interrupt.requested and interrupt.pass_on):
            interrupt.pass_to_child()
        try:
            status = child.wait(timeout)
        except subprocess.TimeoutExpired:
            status = None
            for stop, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 30)):
                try:
                    os.killpg(child.pid, stop)
                except OSError:
                    pass
                try:
                    child.wait(grace)
                    break
                except subprocess.TimeoutExpired:
                    continue
        finally:
            interrupt.child = None
    return status, time.monotonic() - started


def last_line(log_path):
    """The last line of a run's log that is not a report line: what a
    failed run said last, made safe for a terminal."""
    try:
        with open(log_path, "rb") as file:
            file.seek(0, os.SEEK_END)
            file.seek(max(0, file.tell() - 4096))
            lines = [line.strip() for line in file.read().decode("utf-8", "replace").splitlines()]
    except OSError:
        return ""
    lines = [line for line in lines if line and not re.match(r"^[0-9.]+ frames/sec", line)]
    return escaped(lines[-1], 300) if lines else ""


def status_text(status):
    """How a process ended, as a reason: "exit status 2", "killed by signal
    9 (SIGKILL)" for the negative status of subprocess."""
    if status is not None and status < 0:
        try:
            name = f" ({signal.Signals(-status).name})"
        except ValueError:
            name = ""
        return f"killed by signal {-status}{name}"
    return f"exit status {status}"


def ended_text(status, timeout, log_path):
    """Why a run gave no results: its end and the last thing it said."""
    ended = status_text(status) if status is not None else \
        f"no end within {timeout:g} s (stopped)"
    line = last_line(log_path)
    return f"{ended}: {line}" if line else ended


def duration_text(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds} s"
    return f"{seconds // 60} min {seconds % 60:02d} s"


def progress(program, noun, done, total, label, result, started, now):
    """One line on standard error for each run done: which, what it gave,
    and the time left at the pace so far (total None: not known)."""
    left = "" if total is None else \
        f"; about {duration_text((now - started) / done * (total - done))} left"
    of = f" of {total}" if total is not None else ""
    print(f"{program}: {noun} {done}{of}: {label}: {result}{left}", file=sys.stderr, flush=True)
