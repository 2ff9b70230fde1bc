"""Runs of orbitarium as orbitarium-plot and orbitarium-compare read them:
results documents (orbitarium --results, orbitarium-observe --results, or
any document with the same "periods" fields) and frame logs (orbitarium
--frame-log, in either of its formats), each checked against what docs/results.schema.json and
docs/observe.schema.json say before any of it is used; the figures of a run;
files written whole; and the argument parser of the scripts.

Everything read comes from outside: a problem is a BadInput with one line
that names the file and the problem, never a traceback.
"""

import argparse
import array
import csv
import errno
import io
import json
import math
import os
import re
import signal
import stat
import sys
from collections import namedtuple

from orbitarium_stats import counted_rates, nearest_rank

# Far above any real run: a results document lists at most 16 384 periods
# (about 7 MB); a frame log line is about 40 bytes, so this is some 13 million
# frames, an hour at 3 600 frames/sec.
DOCUMENT_LIMIT = 64 * 1024 * 1024
FRAME_LOG_LIMIT = 512 * 1024 * 1024
# The largest figure read: far above any run's (a frame rate of a thousand
# billion frames/sec, a run of 30 000 years), and small enough that what the
# scripts compute and draw from it stays finite. A frame log's times, in
# seconds, are held to the same in milliseconds.
LARGEST_FIGURE = 1e12
LONGEST_LOGGED_SECONDS = LARGEST_FIGURE / 1000.0

# The schemas read, with the versions known of each.
KNOWN_SCHEMAS = {"orbitarium-results": (1, 2), "orbitarium-observe-results": (1,)}
RESULTS = "orbitarium-results"

FRAME_LOG_HEADER = ["frame", "start_s", "interval_s", "warmup"]
# The columns of orbitarium --breakdown, after the client size, and the
# parts of a results summary's breakdownMs they are.
BREAKDOWN_COLUMNS = ["cpu_busy_s", "swap_s", "frame_end_s", "gpu_busy_s", "gpu_latency_s"]
PRESENTATION_COLUMNS = ["presented", "presented_s", "present_latency_s", "present_flags"]
BREAKDOWN_PARTS = ["cpuBusy", "swap", "frameEnd", "gpuBusy", "gpuLatency"]
# llvmpipe's rasteriser threads, as the results' thread list names them.
RASTERISER_THREAD = re.compile(r"llvmpipe-[0-9]+")
# MangoHud's log (orbitarium --frame-log-format=mangohud, or MangoHud's own):
# a system header and its line, then these columns among others.
MANGOHUD_SYSTEM_HEADER = ["os", "cpu", "gpu", "ram", "kernel", "driver", "cpuscheduler"]
MANGOHUD_COLUMNS = ("fps", "frametime", "elapsed")


class BadInput(Exception):
    pass


def escaped(text, limit=200):
    """text as it may reach a terminal: control characters as \\xNN, and
    cut to limit characters."""
    text = str(text)
    cut = len(text) > limit
    text = text[:limit]
    shown = "".join(c if c.isprintable() or c == " " else
                    (f"\\x{ord(c):02x}" if ord(c) < 0x100 else f"\\u{ord(c):04x}") for c in text)
    return shown + ("…" if cut else "")


def document_path(name):
    """Where a reader finds docs/name: in the doc folder of the prefix this
    module is installed under (share/orbitarium beside share/doc/orbitarium),
    else in the source tree beside these scripts, else where Debian's
    package puts it."""
    here = os.path.dirname(os.path.realpath(__file__))
    for folder in (os.path.join(here, os.pardir, "doc", "orbitarium", "docs"),
                   os.path.join(here, os.pardir, "docs")):
        path = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(path):
            return path
    return f"/usr/share/doc/orbitarium/docs/{name}"


class ArgumentParser(argparse.ArgumentParser):
    """argparse's parser, with the user's own arguments escaped in its
    errors ("unrecognized arguments: ..."), as everything else that
    reaches a terminal."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(2, f"{self.prog}: error: {escaped(message, 400)}\n")


Period = namedtuple("Period", "start seconds rate warmup")
Period.__doc__ = """A reported period: its start and seconds (None where the
document does not give them), its frames/sec (math.inf for an infinite
rate, which results documents write as null) and whether it is warm-up."""


class FrameLog:
    """The timed frames of a frame log, in compact arrays: start (s),
    interval (ms) and warm-up (0 or 1) of each."""

    def __init__(self, path):
        self.path = path
        self.start = array.array("d")
        self.interval_ms = array.array("d")
        self.warmup = bytearray()
        # --breakdown's columns, ms (NaN where empty); None without them.
        self.parts = None
        # --presentation's swap-to-presentation latency (ms) of each
        # presented frame after the warm-up; None without the columns.
        self.present_latency_ms = None
        # MangoHud's format: its system line (os, cpu, gpu, ...); it has no
        # warm-up column. None for orbitarium's own format.
        self.mangohud_system = None

    def __len__(self):
        return len(self.start)


class Run:
    """One run: what a results document says of it, and its frame log."""

    def __init__(self, path, label):
        self.path = path
        self.label = label
        self.schema = None                 # the document's "schema", None when it names none
        self.periods = []                  # [Period]
        self.short_last_left_out = False
        self.summary = None                # dict of the whole-run figures (orbitarium's documents)
        self.frame_log_named = None        # settings.frameLogFile
        self.frames = None                 # FrameLog
        # What the run ran on and with, where the document says it (None
        # where it does not): compared between runs, shown in plot titles.
        self.setup = {}
        self.arguments = []
        # --breakdown: the mean of each part over the measured frames (ms,
        # None where it has no figure) and the verdict; None without it.
        self.breakdown = None
        self.verdict = None
        self.breakdown_p90 = None          # the same parts' p90
        # Cores of the program thread, the rasteriser threads (llvmpipe-N)
        # and the process's other threads; None without them.
        self.thread_split = None
        self.gpu_not_measured = None       # why GPU busy was not measured, or None
        # Per period, the parts' means (ms; None where absent) beside the
        # period's start and seconds: [(start, seconds, {part: ms})].
        self.period_breakdown = []
        # The reasons orbitarium flagged the run unreliable in its summary
        # ("period-spread", "steal", "other-processes"); [] when it did not.
        self.unreliable = []
        # --presentation: per period (start, seconds, presented/sec,
        # drawn/sec) where the compositor answered; the run's swap-to-
        # presentation latency percentiles (ms); empty and None without it.
        self.presented = []
        self.presentation_latency = None
        # The run's own presentation figures: presented and drawn per
        # second, discarded frames and the display's verdict; None without.
        self.presentation = None


# Each kind: a check of a JSON value against what the schemas say; the
# value as the reader uses it; or a ValueError saying what is wrong.
def _number(value, minimum=None, nullable=False, integer=False):
    if value is None and nullable:
        return math.inf
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError(f"is {_kind_of(value)}, not a number")
    if integer and not isinstance(value, int):
        raise ValueError(f"{value!r} is not a whole number")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError("is a number out of range")
    if not math.isfinite(number):
        raise ValueError("is a number out of range")
    if abs(number) > LARGEST_FIGURE:
        raise ValueError(f"{number:g} is out of range (more than {LARGEST_FIGURE:g})")
    if minimum is not None and number < minimum:
        raise ValueError(f"{value!r} is below {minimum}")
    return int(value) if integer else number


def _origin(value):
    return None if value is None else _number(value)


def _kind_of(value):
    names = {dict: "an object", list: "a list", str: "a string", bool: "true or false",
             type(None): "null"}
    return names.get(type(value), "a number")


def SECONDS(value):
    return _number(value, minimum=0)


def SECONDS_OR_NULL(value):
    return None if value is None else SECONDS(value)


def RATE(value):
    """frames/sec: a number of at least 0, or null for an infinite rate."""
    return _number(value, minimum=0, nullable=True)


def COUNT(value):
    return _number(value, minimum=0, integer=True)


def BOOL(value):
    if not isinstance(value, bool):
        raise ValueError(f"is {_kind_of(value)}, not true or false")
    return value


def TEXT(value):
    if not isinstance(value, str):
        raise ValueError(f"is {_kind_of(value)}, not a string")
    return value


def TEXT_OR_NULL(value):
    return None if value is None else TEXT(value)


def TEXT_LIST(value):
    if any(not isinstance(item, str) for item in LIST(value)):
        raise ValueError("holds a value that is not a string")
    return value


def OBJECT(value):
    if not isinstance(value, dict):
        raise ValueError(f"is {_kind_of(value)}, not an object")
    return value


def OBJECT_OR_NULL(value):
    return None if value is None else OBJECT(value)


def LIST(value):
    if not isinstance(value, list):
        raise ValueError(f"is {_kind_of(value)}, not a list")
    return value


def SIZE(value):
    OBJECT(value)
    sizes = []
    for side in ("width", "height"):
        if side not in value:
            raise ValueError(f"has no \"{side}\"")
        sizes.append(_number(value[side], minimum=0, integer=True))
    return tuple(sizes)


def ENVIRONMENT(value):
    """The driver's variables a run recorded, as sorted (name, value) pairs."""
    OBJECT(value)
    if any(not isinstance(item, str) for item in value.values()):
        raise ValueError("holds a value that is not a string")
    return tuple(sorted(value.items()))


def VIEWER_REQUEST(value):
    """What an orbitarium-observe VNC client asked for, as one text."""
    OBJECT(value)
    for key in ("viewer", "encodings", "quality", "compression", "pixelFormat",
                "continuousUpdates"):
        if key not in value:
            raise ValueError(f"has no \"{key}\"")
    viewer = TEXT(value.get("viewer"))
    encodings = ",".join(TEXT_LIST(value.get("encodings")))
    quality = value.get("quality")
    quality = "no JPEG" if quality is None else f"quality {_number(quality, 0, integer=True)}"
    compression = _number(value.get("compression"), 0, integer=True)
    pixels = TEXT(value.get("pixelFormat"))
    continuous = ", continuous updates" if BOOL(value.get("continuousUpdates")) else ""
    return (f"{viewer}: {encodings}, {quality}, compression {compression}, {pixels}-bit "
            f"pixels{continuous}")


class _Fields:
    """Reads the fields of a document at dotted places ("gl.renderer"),
    each checked by its kind; a missing field is None unless required."""

    def __init__(self, path, document):
        self.path = path
        self.document = document

    def get(self, place, kind, required=False, within=None, prefix=""):
        value = self.document if within is None else within
        for key in place.split("."):
            if not isinstance(value, dict):
                return None       # an absent or null object above: checked where it is read
            if key not in value:
                if required:
                    self.fail(prefix + place, "is missing")
                return None
            value = value[key]
        try:
            return kind(value)
        except ValueError as error:
            self.fail(prefix + place, str(error))

    def fail(self, place, problem):
        raise BadInput(f"{escaped(self.path)}: {escaped(place)} {problem}")


def open_input(path, limit):
    """A binary file object of a regular file of at most limit bytes.
    FIFOs, devices and directories are refused without waiting on them."""
    try:
        # O_NONBLOCK: opening a FIFO for reading does not wait for a writer.
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as error:
        raise BadInput(f"{escaped(path)}: {error.strerror}")
    try:
        status = os.fstat(descriptor)
        if stat.S_ISDIR(status.st_mode):
            raise BadInput(f"{escaped(path)}: is a directory")
        if not stat.S_ISREG(status.st_mode):
            raise BadInput(f"{escaped(path)}: not a regular file (a FIFO, socket or device is "
                           f"not read)")
        if status.st_size > limit:
            raise BadInput(f"{escaped(path)}: {status.st_size} bytes, more than the "
                           f"{limit // (1024 * 1024)} MiB a run's file can have")
        os.set_blocking(descriptor, True)
        return os.fdopen(descriptor, "rb")
    except BaseException:
        os.close(descriptor)
        raise


def read_document(path):
    """The JSON object in path."""
    with open_input(path, DOCUMENT_LIMIT) as file:
        try:
            data = file.read(DOCUMENT_LIMIT + 1)
        except OSError as error:
            raise BadInput(f"{escaped(path)}: {error.strerror}")
    if len(data) > DOCUMENT_LIMIT:
        raise BadInput(f"{escaped(path)}: more than the {DOCUMENT_LIMIT // (1024 * 1024)} MiB "
                       f"a results document can have")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise BadInput(f"{escaped(path)}: not UTF-8 text (byte {error.start})")

    def refuse_constant(name):
        raise ValueError(f"{name} is not JSON")
    try:
        document = json.loads(text, parse_constant=refuse_constant)
    except RecursionError:
        raise BadInput(f"{escaped(path)}: not a results document (nested too deeply)")
    except ValueError as error:
        raise BadInput(f"{escaped(path)}: not a JSON document ({escaped(error)})")
    if not isinstance(document, dict):
        raise BadInput(f"{escaped(path)}: not a results document ({_kind_of(document)} where an "
                       f"object belongs)")
    return document


def check_schema(path, document):
    """The document's schema name, or None for a document that names none
    (read by the fields it shares with ours). A foreign schema or a version
    not known is refused: its fields may mean something else."""
    if "schema" not in document:
        return None
    name = document["schema"]
    if not isinstance(name, str) or name not in KNOWN_SCHEMAS:
        known = " or ".join(f"\"{known}\"" for known in KNOWN_SCHEMAS)
        raise BadInput(f"{escaped(path)}: a document of schema {escaped(json.dumps(name))}, "
                       f"not {known}")
    version = document.get("schemaVersion")
    versions = KNOWN_SCHEMAS[name]
    if isinstance(version, bool) or version not in versions:
        raise BadInput(f"{escaped(path)}: schemaVersion {escaped(json.dumps(version))} of "
                       f"\"{name}\" is not known (known: "
                       f"{', '.join(str(v) for v in versions)})")
    return name


def load_run(path):
    """The run of a results document, every field used checked first."""
    document = read_document(path)
    run = Run(path, os.path.splitext(os.path.basename(path))[0])
    run.schema = check_schema(path, document)
    fields = _Fields(path, document)
    declared = run.schema is not None
    results = run.schema == RESULTS
    rate = RATE if run.schema != "orbitarium-observe-results" else SECONDS

    for index, period in enumerate(fields.get("periods", LIST, required=True)):
        at = f"periods[{index}]."
        if not isinstance(period, dict):
            fields.fail(at[:-1], f"is {_kind_of(period)}, not an object")
        run.periods.append(Period(
            start=fields.get("start", SECONDS, declared, period, at),
            seconds=fields.get("seconds", SECONDS, declared, period, at),
            rate=fields.get("framesPerSecond", rate, True, period, at),
            warmup=bool(fields.get("warmup", BOOL, results, period, at))))
        shown = fields.get("presentation", OBJECT_OR_NULL, False, period, at)
        if shown is not None and run.periods[-1].start is not None:
            presented = fields.get("presentedPerSecond", SECONDS_OR_NULL, True, shown,
                                   at + "presentation.")
            drawn = fields.get("drawnPerSecond", SECONDS_OR_NULL, True, shown, at + "presentation.")
            if presented is not None and drawn is not None:
                run.presented.append((run.periods[-1].start, run.periods[-1].seconds, presented,
                                      drawn))

    fields.get("summary", OBJECT, declared)
    spread = fields.get("summary.periodFramesPerSecond", OBJECT, results)
    if spread is not None:
        run.short_last_left_out = bool(fields.get("summary.periodFramesPerSecond."
                                                  "shortLastPeriodLeftOut", BOOL, results))
    if fields.get("presentation.run", OBJECT_OR_NULL, False) is not None:
        run.presentation = {
            "presentedPerSecond": fields.get("presentation.run.presentedPerSecond",
                                             SECONDS_OR_NULL, True),
            "drawnPerSecond": fields.get("presentation.run.drawnPerSecond", SECONDS_OR_NULL, True),
            "discarded": fields.get("presentation.run.discarded", COUNT, True),
            "verdict": fields.get("presentation.verdict", TEXT_OR_NULL, True)}
    latency = fields.get("presentation.run.latencyMs", OBJECT_OR_NULL, False)
    if latency is not None:
        run.presentation_latency = {key: fields.get(f"presentation.run.latencyMs.{key}", SECONDS,
                                                    True)
                                    for key in ("p50", "p90", "p99", "max")}
    if results:
        run.summary = read_summary(fields)
        fields.get("settings", OBJECT, True)
        run.frame_log_named = fields.get("settings.frameLogFile", TEXT_OR_NULL)
        run.summary["timingOriginSeconds"] = fields.get("timingOriginSeconds", _origin)
        run.arguments = fields.get("arguments", TEXT_LIST, True)
        read_breakdown(run, fields)
        reliability = fields.get("summary.reliability", OBJECT_OR_NULL) or {}
        if fields.get("unreliable", BOOL, False, reliability, "summary.reliability."):
            run.unreliable = fields.get("reasons", TEXT_LIST, False, reliability,
                                        "summary.reliability.") or ["unreliable"]
    read_setup(run, fields, results)
    run.setup["options"] = options_text(run.arguments) if results else None
    return run


# The options whose values are where a run's files went, not what it ran.
OUTPUT_OPTIONS = ("--results", "--frame-log")


def options_text(arguments):
    """A run's options as one text, less the names of its output files."""
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in OUTPUT_OPTIONS:
            skip = True
        elif argument.split("=", 1)[0] not in OUTPUT_OPTIONS:
            kept.append(argument)
    return " ".join(kept)


def read_summary(fields):
    """The whole-run figures of orbitarium's summary: measured frames and
    their frames/sec, p99 and p99.9 frame times (ms), and the lows from
    those percentiles (None where there is no measured frame)."""
    summary = {"frames": fields.get("summary.frames", COUNT, True),
               "framesPerSecond": fields.get("summary.framesPerSecond", RATE, True),
               # The timed frames in the warm-up, the first of the run.
               "warmupFrames": fields.get("summary.warmupFrames", COUNT)}
    times = fields.get("summary.frameTimeMs", OBJECT_OR_NULL, True)
    for name in ("p99", "p99.9"):
        summary[name] = None if times is None else \
            fields.get(name, SECONDS, True, times, "summary.frameTimeMs.")
    for name in ("onePercentLow", "pointOnePercentLow"):
        low = fields.get(f"summary.{name}", OBJECT_OR_NULL, True)
        summary[name] = None if low is None else \
            fields.get("fromPercentile", RATE, True, low, f"summary.{name}.")
    if summary["frames"] == 0:
        summary["framesPerSecond"] = None
    return summary


def take_warmup_from_results(run):
    """A MangoHud-format log has no warm-up column: its first frames are
    marked as warm-up by the count of the results document beside it."""
    log = run.frames
    if log is None or log.mangohud_system is None or run.summary is None:
        return
    count = min(run.summary.get("warmupFrames") or 0, len(log))
    log.warmup[:count] = b"\x01" * count


def read_breakdown(run, fields):
    parts = fields.get("summary.breakdownMs", OBJECT_OR_NULL)
    if parts is None:
        return
    run.breakdown, run.breakdown_p90 = read_parts(fields, parts, "summary.breakdownMs.")
    run.verdict = fields.get("summary.verdict", TEXT_OR_NULL)
    gpu = fields.get("summary.gpu", OBJECT_OR_NULL)
    if gpu is not None and not fields.get("measured", BOOL, True, gpu, "summary.gpu."):
        run.gpu_not_measured = fields.get("notMeasuredReason", TEXT_OR_NULL, True, gpu,
                                          "summary.gpu.") or "not measured"
    cpu = fields.get("summary.cpuUse", OBJECT_OR_NULL)
    if cpu is not None:
        wall = fields.get("wallSeconds", SECONDS, True, cpu, "summary.cpuUse.")
        split = {"programThread": 0.0, "rasteriser": 0.0, "other": 0.0}
        for index, thread in enumerate(fields.get("threads", LIST, True, cpu, "summary.cpuUse.")):
            at = f"summary.cpuUse.threads[{index}]."
            if not isinstance(thread, dict):
                fields.fail(at[:-1], f"is {_kind_of(thread)}, not an object")
            name = fields.get("name", TEXT, True, thread, at)
            seconds = fields.get("cpuSeconds", SECONDS, True, thread, at)
            group = ("programThread" if fields.get("programThread", BOOL, True, thread, at)
                     else "rasteriser" if RASTERISER_THREAD.fullmatch(name) else "other")
            split[group] += seconds / wall if wall > 0 else 0.0
        run.thread_split = split
    for index, period in enumerate(fields.get("periods", LIST, True)):
        at = f"periods[{index}]."
        figures = fields.get("breakdownMs", OBJECT_OR_NULL, False, period, at)
        if figures is not None:
            means, _ = read_parts(fields, figures, at + "breakdownMs.")
            run.period_breakdown.append((run.periods[index].start, run.periods[index].seconds,
                                         means))


def read_parts(fields, parts, at):
    """The mean and the p90 of each part of a breakdownMs object (ms, None
    where the part has no figure)."""
    means, p90s = {}, {}
    for name in BREAKDOWN_PARTS:
        part = fields.get(name, OBJECT_OR_NULL, True, parts, at)
        means[name] = None if part is None else fields.get("mean", SECONDS, True, part,
                                                           f"{at}{name}.")
        p90s[name] = None if part is None else fields.get("p90", SECONDS, True, part,
                                                          f"{at}{name}.")
    return means, p90s


# What a run ran on and with: (key, place in the document, kind, what
# orbitarium-compare calls it when runs differ). Fields that orbitarium's
# schema requires are required in its documents.
SETUP_FIELDS = [
    ("renderer", "gl.renderer", TEXT, "renderer"),
    ("glVersion", "gl.version", TEXT, "GL version"),
    ("clientSize", "settings.clientSize", SIZE, "client size"),
    ("polygons", "settings.polygons", COUNT, "polygons"),
    ("frameEnd", "settings.frameEnd", TEXT, "frame end"),
    ("swapInterval", "swapInterval.requested", COUNT, "swap interval"),
    ("host", "host.name", TEXT, "host"),
    ("environment", "host.environment", ENVIRONMENT, "environment"),
    ("allowedCpus", "machine.allowedCpus", TEXT_OR_NULL, "allowed CPUs"),
    ("windowSystem", "windowSystem.name", TEXT, "window system"),
    # orbitarium-observe's documents: how and as what kind of viewer it watched.
    ("source", "settings.source", TEXT, "observed as"),
    ("viewerRequest", "settings.request", VIEWER_REQUEST, "viewer request"),
    ("viewerRate", "settings.rate", SECONDS, "viewer rate"),
]
SETUP_REQUIRED = {"renderer", "glVersion", "clientSize", "polygons", "swapInterval", "host"}


def read_setup(run, fields, results):
    for key, place, kind, _ in SETUP_FIELDS:
        top = place.split(".")[0]
        if results and key in SETUP_REQUIRED and top not in fields.document:
            fields.fail(top, "is missing")
        fields.get(top, OBJECT, False)
        run.setup[key] = fields.get(place, kind, results and key in SETUP_REQUIRED)


def read_frame_log(path):
    """The timed frames of an orbitarium frame log (frame,start_s,interval_s,
    warmup,...) or of a MangoHud log: every value a finite number of seconds
    of at least 0."""
    log = FrameLog(path)
    with open_input(path, FRAME_LOG_LIMIT) as raw:
        text = io.TextIOWrapper(raw, encoding="utf-8", newline="")
        line = 1
        try:
            reader = csv.reader(text)
            header = next(reader, None)
            if header == MANGOHUD_SYSTEM_HEADER:
                return _read_mangohud_rows(path, reader, log)
            if header is None or header[:4] != FRAME_LOG_HEADER:
                raise BadInput(f"{escaped(path)}: not an orbitarium frame log (its first line is "
                               f"not {','.join(FRAME_LOG_HEADER)},...)")
            if header[6:11] == BREAKDOWN_COLUMNS:
                log.parts = [array.array("d") for _ in BREAKDOWN_COLUMNS]
            presented_at = _presentation_columns(header)
            if presented_at is not None:
                log.present_latency_ms = array.array("d")
            for row in reader:
                line = reader.line_num
                if not row:
                    continue
                if len(row) < 4:
                    raise BadInput(f"{escaped(path)}: line {line}: {len(row)} fields, not at "
                                   f"least 4")
                log.start.append(_log_seconds(path, line, "start_s", row[1]))
                log.interval_ms.append(_log_seconds(path, line, "interval_s", row[2]) * 1000.0)
                if row[3] not in ("0", "1"):
                    raise BadInput(f"{escaped(path)}: line {line}: warmup "
                                   f"'{escaped(row[3], 40)}' is not 0 or 1")
                log.warmup.append(row[3] == "1")
                if log.parts is not None:
                    if len(row) < 11:
                        raise BadInput(f"{escaped(path)}: line {line}: {len(row)} fields, not "
                                       f"the 11 of a frame log with the breakdown")
                    for column, values, text in zip(BREAKDOWN_COLUMNS, log.parts, row[6:11]):
                        values.append(math.nan if text == "" else
                                      _log_seconds(path, line, column, text) * 1000.0)
                if presented_at is not None:
                    _read_presentation(path, line, row, presented_at, log)
        except (UnicodeDecodeError, csv.Error, OSError) as error:
            raise _reading_failure(path, line, error)
    return log


def _reading_failure(path, line, error):
    """The BadInput for a CSV file that failed after its line `line`."""
    if isinstance(error, UnicodeDecodeError):
        return BadInput(f"{escaped(path)}: not UTF-8 text (near line {line + 1}, "
                        f"{escaped(error.reason)})")
    if isinstance(error, csv.Error):
        return BadInput(f"{escaped(path)}: line {line + 1}: not CSV ({escaped(error)})")
    return BadInput(f"{escaped(path)}: {error.strerror}")


def _presentation_columns(header):
    """Where the presentation columns begin in a frame log's header, or None."""
    for at in (6, 11):
        if header[at:at + len(PRESENTATION_COLUMNS)] == PRESENTATION_COLUMNS:
            return at
    return None


def _read_presentation(path, line, row, at, log):
    if len(row) < at + len(PRESENTATION_COLUMNS):
        raise BadInput(f"{escaped(path)}: line {line}: {len(row)} fields, not the "
                       f"{at + len(PRESENTATION_COLUMNS)} of its header")
    presented, latency = row[at], row[at + 2]
    if presented not in ("", "0", "1"):
        raise BadInput(f"{escaped(path)}: line {line}: presented '{escaped(presented, 40)}' is "
                       f"not 0, 1 or empty")
    if presented == "1" and not log.warmup[-1]:
        log.present_latency_ms.append(
            _log_seconds(path, line, "present_latency_s", latency) * 1000.0)


def _read_mangohud_rows(path, reader, log):
    """The frames of a MangoHud log after its first line: frametime in
    microseconds, elapsed (the frame's end) in nanoseconds; no warm-up."""
    system = next(reader, None) or []
    log.mangohud_system = dict(zip(MANGOHUD_SYSTEM_HEADER, system))
    columns = next(reader, None) or []
    if not all(name in columns for name in MANGOHUD_COLUMNS):
        raise BadInput(f"{escaped(path)}: a MangoHud log without the columns "
                       f"{', '.join(MANGOHUD_COLUMNS)}")
    at_frametime, at_elapsed = columns.index("frametime"), columns.index("elapsed")
    for row in reader:
        line = reader.line_num
        if not row:
            continue
        if len(row) != len(columns):
            raise BadInput(f"{escaped(path)}: line {line}: {len(row)} fields, not "
                           f"{len(columns)}")
        interval = _log_seconds(path, line, "frametime", row[at_frametime], 1e6)
        end = _log_seconds(path, line, "elapsed", row[at_elapsed], 1e9)
        log.start.append(max(0.0, end - interval))
        log.interval_ms.append(interval * 1000.0)
        log.warmup.append(False)
    return log


def _log_seconds(path, line, column, text, per_second=1.0):
    """The seconds of a frame log's field, whose unit is 1 / per_second s."""
    try:
        value = float(text) / per_second
    except ValueError:
        value = math.nan
    if not math.isfinite(value) or value < 0:
        raise BadInput(f"{escaped(path)}: line {line}: {column} '{escaped(text, 40)}' is not a "
                       f"finite number of seconds of at least 0")
    if value > LONGEST_LOGGED_SECONDS:
        raise BadInput(f"{escaped(path)}: line {line}: {column} '{escaped(text, 40)}' is out of "
                       f"range (more than {LONGEST_LOGGED_SECONDS:g} s)")
    return value


Figures = namedtuple("Figures", "frames fps low1 low01 p99 source")
Figures.__doc__ = """A run's whole-run figures over its measured frames:
their number, mean frames/sec, 1 % and 0.1 % lows (frames/sec of the p99 and
p99.9 frame times) and p99 (ms); None where they cannot be told; and where
they come from ("results" or "frame log")."""


def run_figures(run):
    """The figures of a run: the program's own (its results summary) where
    the document has them, else computed from its frame log with the same
    definitions (docs/results.md), else only the mean of the periods."""
    if run.summary is not None:
        s = run.summary
        return Figures(s["frames"], s["framesPerSecond"], s["onePercentLow"],
                       s["pointOnePercentLow"], s["p99"], "results")
    if run.frames is not None and len(run.frames):
        measured = sorted(t for t, w in zip(run.frames.interval_ms, run.frames.warmup) if not w)
        if measured:
            total = sum(measured)
            p99, p999 = nearest_rank(measured, 0.99), nearest_rank(measured, 0.999)
            return Figures(len(measured), _rate(len(measured), total), _rate(1, p99),
                           _rate(1, p999), p99, "frame log")
    rates = counted_rates([(p.rate, p.warmup) for p in run.periods], False)
    return Figures(None, sum(rates) / len(rates) if rates else None, None, None, None, "periods")


def _rate(frames, milliseconds):
    return math.inf if milliseconds == 0 else frames * 1000.0 / milliseconds


# How many links a path to an output may pass through, as the kernel's
# own limit for a path (MAXSYMLINKS).
MOST_LINKS = 40


def _link_trusted(path, link):
    """Whether the symbolic link at path (its lstat) may be followed: in a
    folder that everyone may write to and that keeps others' files (/tmp),
    only a link of this user or of the folder's owner, as the kernel's
    protected_symlinks does for opens."""
    try:
        folder = os.stat(os.path.dirname(path) or ".")
    except OSError:
        return False
    shared = folder.st_mode & stat.S_ISVTX and folder.st_mode & stat.S_IWOTH
    return not shared or link.st_uid in (os.geteuid(), folder.st_uid)


def output_target(path):
    """Where a file written to path goes, and the status of what is there
    (None when nothing is): every link on the way followed, each one
    checked as _link_trusted says; a chain that ends in a missing name
    makes that name. A BadInput with the reason otherwise."""
    def refuse(reason):
        return BadInput(f"cannot write '{escaped(path)}': {reason}")
    target = path
    for _ in range(MOST_LINKS):
        try:
            status = os.lstat(target)
        except FileNotFoundError:
            # The link's folder must exist: the file is made in it.
            return os.path.join(os.path.realpath(os.path.dirname(target) or "."),
                                os.path.basename(target)), None
        except OSError as error:
            raise refuse(error.strerror)
        if not stat.S_ISLNK(status.st_mode):
            folder, name = os.path.split(target)
            return os.path.join(os.path.realpath(folder or "."), name), status
        if not _link_trusted(target, status):
            raise refuse("a symbolic link of another user in a shared folder")
        try:
            pointed = os.readlink(target)
        except OSError as error:
            raise refuse(error.strerror)
        target = os.path.join(os.path.dirname(target), pointed)
    raise refuse(os.strerror(errno.ELOOP))


class Output:
    """A file written whole: a uniquely named temporary file beside the
    target (O_CREAT | O_EXCL | O_NOFOLLOW, so only a file of this process's
    own is ever opened), renamed over the target once complete and flushed,
    so that a failure leaves the old file as it was. Links to the target
    are followed as output_target says, and the file they end at is
    replaced or made. Directories, FIFOs, devices, files that may not be
    written and this process's own standard output and error are refused."""

    def __init__(self, path):
        self.path = path
        self.target, status = output_target(path)
        self.temporary = None
        mode = 0o666
        if status is not None:
            self._check_existing(status)
            mode = stat.S_IMODE(status.st_mode)
        self.file = os.fdopen(self._create_temporary(mode, status is not None), "wb")

    def _refuse(self, reason):
        return BadInput(f"cannot write '{escaped(self.path)}': {reason}")

    def _check_existing(self, status):
        if stat.S_ISDIR(status.st_mode):
            raise self._refuse("Is a directory")
        for stream in (1, 2):
            try:
                if os.path.samestat(status, os.fstat(stream)):
                    raise self._refuse(f"it is this program's standard "
                                       f"{'output' if stream == 1 else 'error'}")
            except OSError:
                pass
        if not stat.S_ISREG(status.st_mode):
            raise self._refuse("not a regular file")
        if not os.access(self.target, os.W_OK):
            raise self._refuse(os.strerror(errno.EACCES))

    def _create_temporary(self, mode, replaces):
        """A new file NAME.XXXXXXXX.partial beside the target; the target's
        permissions when it replaces one, else the usual ones of a new file."""
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
        alphabet = "abcdefghijklmnopqrstuvwxyz0123456789"
        error = errno.EEXIST
        for _ in range(100):
            suffix = "".join(alphabet[byte % len(alphabet)] for byte in os.urandom(8))
            temporary = f"{self.target}.{suffix}.partial"
            try:
                descriptor = os.open(temporary, flags, mode)
            except OSError as failure:
                error = failure.errno
                if error == errno.EEXIST:
                    continue
                raise self._refuse(failure.strerror)
            self.temporary = temporary
            if replaces:
                os.fchmod(descriptor, mode)
            return descriptor
        raise self._refuse(os.strerror(error))

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        """Put in place when the block ends normally, else discarded."""
        if kind is None:
            self.commit()
        else:
            self.discard()

    def commit(self):
        """Puts the file in place; an OSError if it could not be written."""
        try:
            self.file.flush()
            os.fsync(self.file.fileno())
            self.file.close()
            os.replace(self.temporary, self.target)
        except BaseException:
            self.discard()
            raise
        self.temporary = None

    def discard(self):
        try:
            self.file.close()
        except OSError:
            pass
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None


def new_file(path):
    """A binary file made new at path, for a log that is read while it is
    written: whatever was there is removed first (a link too, never followed)
    and the file is made with O_CREAT | O_EXCL | O_NOFOLLOW. For files in a
    folder of this process's own making; an OSError if it cannot be made."""
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
    return os.fdopen(os.open(path, flags, 0o666), "wb")


def write_whole(path, write):
    """Writes path whole through an Output: write(file) gives the content
    (a binary file). A BadInput when path cannot take a file, an OSError
    when the writing fails; the old file stays as it was in either case."""
    with Output(path) as output:
        write(output.file)


def run_program(program, main):
    """main()'s exit status, with the ends from outside taken as a user
    expects: Ctrl-C, SIGTERM or SIGHUP unwind main (so a file being written
    is discarded, the old one left as it was) and end with one line and
    128 + the signal's number, never a traceback."""
    def unwind(number, frame):
        raise KeyboardInterrupt(number)
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, unwind)
    try:
        return main()
    except KeyboardInterrupt as interrupt:
        number = interrupt.args[0] if interrupt.args else signal.SIGINT
        print(f"{program}: ended by {signal.Signals(number).name}", file=sys.stderr)
        return 128 + number


# The observer's frame log (orbitarium-observe --frame-log) joined with the
# run's own: the same frames by their marker numbers, on the one monotonic
# clock that both programs read.
OBSERVER_LOG_HEADER = ["frame", "time_s"]
LARGEST_MARKER = 2 ** 32 - 1


def named_frame_log(run):
    """Where the frame log that a results file names is: as named (from
    the current folder), beside the results file as named, or beside it
    under its own name (the two moved together). A regular file first;
    else whatever is there under one of those names (a device, a folder),
    which reading then refuses with its reason."""
    named = run.frame_log_named
    folder = os.path.dirname(run.path)
    candidates = (named, os.path.join(folder, named),
                  os.path.join(folder, os.path.basename(named)))
    for there in (os.path.isfile, os.path.exists):
        found = next((candidate for candidate in candidates if there(candidate)), None)
        if found is not None:
            return found
    return None


def read_observer_log(path):
    """The delivered frames of an observer's frame log: (marker number,
    monotonic seconds) in the order delivered."""
    frames = []
    with open_input(path, FRAME_LOG_LIMIT) as raw:
        text = io.TextIOWrapper(raw, encoding="utf-8", newline="")
        line = 1
        try:
            reader = csv.reader(text)
            header = next(reader, None)
            if header is None or header[:2] != OBSERVER_LOG_HEADER:
                raise BadInput(f"{escaped(path)}: not an orbitarium-observe frame log (its first "
                               f"line is not {','.join(OBSERVER_LOG_HEADER)},...)")
            for row in reader:
                line = reader.line_num
                if not row:
                    continue
                if len(row) < 2 or not row[0].isdigit() or int(row[0]) > LARGEST_MARKER:
                    raise BadInput(f"{escaped(path)}: line {line}: no frame number from 0 to "
                                   f"{LARGEST_MARKER} first")
                frames.append((int(row[0]), _log_seconds(path, line, "time_s", row[1])))
        except (UnicodeDecodeError, csv.Error, OSError) as error:
            raise _reading_failure(path, line, error)
    return frames


def _spread(values):
    """mean, p50, p90, p99 and max (nearest rank) of values; None when empty."""
    if not values:
        return None
    ordered = sorted(values)
    figures = {"mean": sum(ordered) / len(ordered)}
    for name, share in (("p50", 0.5), ("p90", 0.9), ("p99", 0.99)):
        figures[name] = nearest_rank(ordered, share)
    figures["max"] = ordered[-1]
    return figures


def join_delivery(run, delivered):
    """Draw-to-delivery figures of a run (its results and frame log read)
    and the frames an observer delivered: per joined frame (marker number,
    swap end, delivered, latency ms), the latency's and the pacing's
    spread (ms), and the frames that could not be joined. A frame's swap
    end is that of the frame log's breakdown columns (cpu_busy_s + swap_s
    after start_s), else the end of its interval; frame log line k is the
    frame that carries marker number k. The server may take the picture
    while the swap still runs, so a latency can be below 0 by as much as
    the swap took; a frame delivered before its swap began (before its
    interval began, without the breakdown) cannot be on one clock, and is
    counted as "early"."""
    origin = run.summary.get("timingOriginSeconds") if run.summary else None
    if origin is None:
        raise BadInput(f"{escaped(run.path)}: no timingOriginSeconds (a run of an older "
                       f"orbitarium, or one without timed frames): its frames have no place "
                       f"on the observer's clock")
    log = run.frames
    from_swap = log.parts is not None
    joined, unmatched, early = [], 0, 0
    for number, time in delivered:
        index = number - 1
        if not 0 <= index < len(log):
            unmatched += 1
            continue
        started = origin + log.start[index]
        drawn_ms, before_swap_ms = log.interval_ms[index], 0.0
        if from_swap and not math.isnan(log.parts[0][index]) and not math.isnan(log.parts[1][index]):
            drawn_ms = log.parts[0][index] + log.parts[1][index]
            before_swap_ms = log.parts[0][index]
        swap_end = started + drawn_ms / 1000.0
        early += time < started + before_swap_ms / 1000.0
        joined.append((number, swap_end, time, (time - swap_end) * 1000.0))
    latencies = [frame[3] for frame in joined]
    times = [frame[2] for frame in joined]
    pacing = [(b - a) * 1000.0 for a, b in zip(times, times[1:])]
    seconds = times[-1] - times[0] if len(times) > 1 else 0.0
    return {
        "frames": joined,
        "delivered": len(delivered),
        "joined": len(joined),
        "unmatched": unmatched,
        "drawn": len(log),
        "measuredFrom": "swap end" if from_swap else "interval end",
        "early": early,
        "latencyMs": _spread(latencies),
        "pacingMs": _spread(pacing),
        "deliveredPerSecond": (len(times) - 1) / seconds if seconds > 0 else None,
    }
