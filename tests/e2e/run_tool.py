#!/usr/bin/env python3
"""The program as a Linux tool: its man page and --help agree and render
without warnings, the bash and zsh completions answer, `cmake --install`
puts the right files in place, and the Debian package holds them, declares
its dependencies, runs, and passes lintian.

    run_tool.py --binary build/orbitarium --build build --source . \
                [unittest arguments, e.g. ManPage or Package]
"""

import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # keep the source tree clean

BINARY = SOURCE = BUILD = CMAKE = None   # set by main()

SIZES = {"640x480", "800x600", "1024x768", "1280x720", "1280x1024", "1366x768", "1600x900",
         "1920x1080", "1920x1200", "2560x1440", "3840x2160"}


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(args, text=True, timeout=kwargs.pop("timeout", 120), **kwargs)


def offscreen_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def help_options():
    """The option names --help lists: the usage text's single-dash options
    and one long option per line after "Long options:"."""
    done = run([BINARY, "--help"])
    assert done.returncode == 0, done
    names = set()
    for line in done.stdout.splitlines():
        single = re.match(r"^(-[a-z]+) ", line)
        long = re.match(r"^  (--[a-z-]+)", line)
        if single:
            names.add(single.group(1))
        elif long:
            names.add(long.group(1))
    return names


# -h and -? end the run before the usage text's list of options, so that
# list (kept as it has always been) does not name them.
NOT_IN_USAGE_TEXT = {"-h", "-?"}


def man_page(program="orbitarium"):
    with open(os.path.join(BUILD, f"{program}.1")) as page:
        return page.read()


def option_tags(page):
    """The options that the .TP tags of a man page's OPTIONS section name."""
    options = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    names = set()
    for tag in re.findall(r"^\.TP\n(.*)$", options, re.M):
        names.update(re.findall(r"--?[a-z?][a-z0-9-]*", tag.replace("\\-", "-")))
    return names


def observer():
    return os.path.join(os.path.dirname(BINARY), "orbitarium-observe")


def companions():
    """The other programs installed beside orbitarium, where they exist:
    name and command."""
    found = []
    if os.path.exists(observer()):
        found.append(("orbitarium-observe", [observer()]))
    for script in ("orbitarium-plot", "orbitarium-compare", "orbitarium-sweep", "orbitarium-ab"):
        path = os.path.join(SOURCE, "scripts", script)
        if os.path.exists(path):
            found.append((script, [sys.executable, path]))
    # Installed with the observer it runs.
    remote_bench = os.path.join(SOURCE, "scripts", "remote-bench.sh")
    if os.path.exists(observer()) and os.path.exists(remote_bench):
        found.append(("orbitarium-remote-bench", ["bash", remote_bench]))
    return found


# The companions that come with the observer, in its package.
WITH_THE_OBSERVER = {"orbitarium-observe", "orbitarium-remote-bench"}


def installed_command(path):
    """How to run an installed program: a Python script with this
    interpreter (which may not be the one its first line names)."""
    with open(path, "rb") as file:
        first = file.readline()
    return [sys.executable, path] if first.startswith(b"#!") and b"python" in first else [path]


def help_option_names(command):
    """The options a --help lists, one or more on each line that starts
    with "  -" (argparse's and the observer's layout)."""
    done = run(command + ["--help"])
    assert done.returncode == 0, done
    names = set()
    for line in done.stdout.splitlines():
        if line.startswith("  -"):
            left = re.split(r"\s{2,}", line.strip())[0]
            names.update(re.findall(r"(?<![A-Za-z])--?[a-z][a-z0-9-]*", left))
    return names


class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        names = ["orbitarium"] + [name for name, _ in companions()]
        for name in names:
            with self.subTest(page=name):
                page = os.path.join(BUILD, f"{name}.1")
                groff = run(["groff", "-man", "-ww", "-z", page])
                self.assertEqual((groff.returncode, groff.stderr), (0, ""))
                if shutil.which("mandoc") is None:
                    self.skipTest("mandoc is not installed (scripts/setup.sh package)")
                mandoc = run(["mandoc", "-T", "lint", "-W", "warning", page])
                self.assertEqual((mandoc.returncode, mandoc.stdout + mandoc.stderr), (0, ""))

    def test_companion_pages_name_the_options_of_their_help(self):
        for name, command in companions():
            with self.subTest(page=name):
                self.assertEqual(option_tags(man_page(name)), help_option_names(command))

    def test_options_agree_with_help_and_readme(self):
        """Every option tag of the man page's OPTIONS section is an option of
        --help and of the tables of the README's Options section, and the
        other way round."""
        in_man = option_tags(man_page())
        self.assertEqual(in_man, help_options() | NOT_IN_USAGE_TEXT)

        with open(os.path.join(SOURCE, "README.md")) as readme:
            text = readme.read().split("\n## Options\n", 1)[1].split("\n## ", 1)[0]
        rows = re.findall(r"^\| ((?:`-[^`]+`(?:, )?)+) \|", text, re.M)
        in_readme = set()
        for row in rows:
            in_readme.update(re.findall(r"`(--?[a-z?][a-z-]*)", row))
        self.assertEqual(in_readme, in_man)

    def test_see_also_names_the_companions(self):
        names = ["orbitarium"] + [name for name, _ in companions()]
        for name in names:
            with self.subTest(page=name):
                see_also = man_page(name).split("\n.SH SEE ALSO\n", 1)[1].split("\n.SH ", 1)[0]
                named = set(re.findall(r"^\.BR ([a-z\\-]+) \(1\)", see_also, re.M))
                named = {n.replace("\\-", "-") for n in named}
                self.assertLessEqual(set(names) - {name}, named)

    def test_version_is_the_programs(self):
        version = run([BINARY, "--version"]).stdout.split()[-1]
        self.assertIn(f'"orbitarium {version}"', man_page().splitlines()[0])


class Completion(unittest.TestCase):
    def setUp(self):
        self.files = tempfile.mkdtemp(prefix="orbitarium-completion-")
        self.addCleanup(shutil.rmtree, self.files)
        for name in ("abc.json", "abd.csv", "other.txt"):
            open(os.path.join(self.files, name), "w").close()

    def bash_replies(self, *words):
        """COMPREPLY of the bash completion for a command line whose last
        word is being completed, asked in a non-interactive bash."""
        script = (f'source "{SOURCE}/completions/orbitarium.bash"\n'
                  'COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
                  'COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}\n'
                  '_orbitarium orbitarium "${COMP_WORDS[COMP_CWORD]}" '
                  '"${COMP_WORDS[COMP_CWORD - 1]}"\n'
                  'printf "%s\\n" "${COMPREPLY[@]}"\n')
        done = run(["bash", "--norc", "--noprofile", "-c", script, "bash", "orbitarium"]
                   + list(words), cwd=self.files)
        self.assertEqual(done.returncode, 0, done.stderr)
        return set(line for line in done.stdout.splitlines() if line)

    def test_bash_options_sizes_values_and_files(self):
        f = self.files
        cases = [
            (["--fr"], {"--frame-log=", "--frame-log-format=", "--frame-end=", "--frame-marker"}),
            (["--frame-end=f"], {"--frame-end=finish"}),
            # COMP_WORDBREAKS splits "--name=value" into three words.
            (["--frame-end", "=", ""], {"swap", "finish", "readpixels"}),
            (["--window-system", "=", "o"], {"offscreen"}),
            (["--swap-interval="], {"--swap-interval=0", "--swap-interval=1",
                                    "--swap-interval=2"}),
            (["--info="], {"--info=brief"}),
            (["--li"], {"--list-devices"}),
            (["-w", "19"], {"1920x1080", "1920x1200"}),
            (["-W", ""], SIZES),
            (["-f", ""], set()),
            (["-bt", ""], set()),
            ([f"--results={f}/ab"], {f"--results={f}/abc.json", f"--results={f}/abd.csv"}),
            (["--frame-log", "=", f"{f}/abc"], {f"{f}/abc.json"}),
            (["-f", "5", "-s"], {"-s"}),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.bash_replies(*words), expected)

    def test_bash_and_zsh_offer_the_options_of_help(self):
        expected = help_options() | {"-h"}   # -? is a glob character to a shell
        offered = {reply.rstrip("=") for reply in self.bash_replies("")}
        self.assertEqual(offered, expected)
        with open(os.path.join(SOURCE, "completions", "_orbitarium")) as zsh:
            zsh_options = re.findall(r"^\s+['\"](?:\([^)]*\))?(--?[a-z-]+)(?:=-?)?\[", zsh.read(),
                               re.M)
        self.assertEqual(set(zsh_options), expected)
        registered = run(["bash", "--norc", "--noprofile", "-c",
                          f'source "{SOURCE}/completions/orbitarium.bash"; complete -p orbitarium'])
        self.assertIn("-F _orbitarium", registered.stdout)

    def test_sweep_completion_offers_the_options_of_its_help(self):
        """orbitarium-sweep's bash and zsh completions offer what its --help
        lists, and bash hands the words after -- to orbitarium's completion."""
        sweep = [c for name, c in companions() if name == "orbitarium-sweep"]
        if not sweep:
            self.skipTest("no orbitarium-sweep in the tree")
        expected = help_option_names(sweep[0])
        script = (f'source "{SOURCE}/completions/orbitarium.bash"\n'
                  f'source "{SOURCE}/completions/orbitarium-sweep.bash"\n'
                  'COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
                  '_orbitarium_sweep orbitarium-sweep "${COMP_WORDS[COMP_CWORD]}" '
                  '"${COMP_WORDS[COMP_CWORD - 1]}"\n'
                  'printf "%s\\n" "${COMPREPLY[@]}"\n')

        def replies(*words):
            done = run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                        "orbitarium-sweep"] + list(words), cwd=self.files)
            self.assertEqual(done.returncode, 0, done.stderr)
            return set(line for line in done.stdout.splitlines() if line)

        self.assertEqual({r.rstrip("=") for r in replies("")} - {"--"}, expected)
        self.assertEqual(replies("--po"), {"--polygons=", "--point-duration="})
        self.assertEqual(replies("--", "--frame-end="), {"--frame-end=swap", "--frame-end=finish",
                                                         "--frame-end=readpixels"})
        self.assertEqual(replies("--compare", "ab"), {"abc.json"})
        with open(os.path.join(SOURCE, "completions", "_orbitarium-sweep")) as zsh:
            zsh_options = re.findall(r"^\s+'(?:\([^)]*\))?(--?[a-z-]+)=?\[", zsh.read(), re.M)
        self.assertEqual(set(zsh_options), expected)

    def test_companion_scripts_offer_their_help_options_and_files(self):
        """orbitarium-plot and orbitarium-compare: the options of their
        --help in bash and zsh, and the files each takes."""
        f = self.files
        files = {"orbitarium-plot": ({"abc.json", "abd.csv"}, ["-o"], set()),
                 "orbitarium-compare": ({"abc.json"}, None, None),
                 # Its arguments are command lines: nothing to complete; -o a folder.
                 "orbitarium-ab": (set(), ["-o"], set())}
        for name, command in companions():
            if name not in files:
                continue
            with self.subTest(script=name):
                function = "_" + name.replace("-", "_")
                source = os.path.join(SOURCE, "completions", f"{name}.bash")

                def replies(*words):
                    script = (f'source "{source}"\n'
                              'COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
                              f'{function}\n'
                              'printf "%s\\n" "${COMPREPLY[@]}"\n')
                    done = run(["bash", "--norc", "--noprofile", "-c", script, "bash", name]
                               + list(words), cwd=f)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    return set(line for line in done.stdout.splitlines() if line)
                expected = help_option_names(command)
                self.assertEqual({r.rstrip("=") for r in replies("-")}, expected)
                with open(os.path.join(SOURCE, "completions", f"_{name}")) as zsh:
                    zsh_options = re.findall(r"^\s+['\"](?:\([^)]*\))?(--?[a-z-]+)=?\[", zsh.read(),
                                       re.M)
                self.assertEqual(set(zsh_options), expected)
                inputs, option, pictures = files[name]
                self.assertEqual(replies("ab"), inputs)
                if option:
                    self.assertEqual(replies(*option, "ab"), pictures)
                registered = run(["bash", "--norc", "--noprofile", "-c",
                                  f'source "{source}"; complete -p {name}'])
                self.assertIn(f"-F {function}", registered.stdout)

    def zsh_tabs(self, function, cases, path=None, extra=()):
        """zsh's completion system, in a zsh on a pseudo-terminal, with the
        completion function given: each line followed by two tabs must show
        its token."""
        if shutil.which("zsh") is None:
            self.skipTest("zsh is not installed (scripts/setup.sh package)")
        functions = os.path.join(self.files, "functions")
        os.makedirs(functions, exist_ok=True)
        for name in [function] + list(extra):
            shutil.copy(os.path.join(SOURCE, "completions", name), functions)
        main, child = pty.openpty()
        env = dict(os.environ, HOME=self.files, TERM="dumb", COLUMNS="200", LINES="50")
        if path:
            env["PATH"] = path + os.pathsep + env.get("PATH", "")
        shell = subprocess.Popen(["zsh", "-f", "-i"], stdin=child, stdout=child, stderr=child,
                                 env=env, cwd=self.files, start_new_session=True)
        os.close(child)
        self.addCleanup(shell.kill)
        self.addCleanup(os.close, main)
        seen = [b""]

        def wait_for(token, timeout=30):
            deadline = time.monotonic() + timeout
            while token.encode() not in seen[0]:
                left = deadline - time.monotonic()
                self.assertGreater(left, 0, f"no {token!r} in {seen[0][-600:]!r}")
                ready, _, _ = select.select([main], [], [], left)
                if ready:
                    seen[0] += os.read(main, 65536)

        def send(text):
            os.write(main, text.encode())

        send(f"fpath=({functions} $fpath); autoload -Uz compinit; compinit -u -D; "
             "echo READY-$((6 * 7))\n")
        wait_for("READY-42")
        for line, token in cases:
            with self.subTest(line=line):
                seen[0] = b""
                send(line + "\t\t")
                wait_for(token)
                send("\x15")   # clear the line
        send("exit\n")

    def test_zsh_completes_in_an_interactive_shell(self):
        cases = [("orbitarium --frame-end=", "readpixels"),
                 ("orbitarium -w 1920x", "1920x1200"),
                 ("orbitarium --window-sys", "--window-system="),
                 ("orbitarium --info=", "brief")]
        extra = []
        if os.path.exists(os.path.join(SOURCE, "completions", "_orbitarium-sweep")):
            extra.append("_orbitarium-sweep")
            cases += [("orbitarium-sweep --point-d", "--point-duration="),
                      ("orbitarium-sweep -- --frame-end=", "readpixels")]
        self.zsh_tabs("_orbitarium", cases, extra=extra)

    def test_observer_completion_follows_its_help(self):
        """orbitarium-observe's completions read the options from its
        --help: bash offers exactly those, file names for a FILE, the X
        displays for --x11; zsh offers them after a tab."""
        if not os.path.exists(observer()):
            self.skipTest("orbitarium-observe is not built")
        f = self.files
        source = os.path.join(SOURCE, "completions", "orbitarium-observe.bash")

        def replies(*words):
            script = (f'source "{source}"\n'
                      'COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
                      '_orbitarium_observe\n'
                      'printf "%s\\n" "${COMPREPLY[@]}"\n')
            done = run(["bash", "--norc", "--noprofile", "-c", script, "bash", observer()]
                       + list(words), cwd=f)
            self.assertEqual(done.returncode, 0, done.stderr)
            return set(line for line in done.stdout.splitlines() if line)

        expected = help_option_names([observer()])
        self.assertEqual({r.rstrip("=") for r in replies("--")}, expected)
        self.assertEqual(replies(f"--results={f}/ab"),
                         {f"--results={f}/abc.json", f"--results={f}/abd.csv"})
        self.assertEqual(replies("--passwd", "=", f"{f}/abc"), {f"{f}/abc.json"})
        self.assertEqual(replies("--rate="), set())
        def displays():
            return {f"--x11=:{name[1:]}" for name in os.listdir("/tmp/.X11-unix")
                    if name.startswith("X")} if os.path.isdir("/tmp/.X11-unix") else set()

        # Other tests start and stop X servers meanwhile: what was there both
        # before and after must be offered, and nothing that was there neither time.
        before = displays()
        offered = replies("--x11=")
        after = displays()
        self.assertLessEqual(before & after, offered)
        self.assertLessEqual(offered, before | after)
        registered = run(["bash", "--norc", "--noprofile", "-c",
                          f'source "{source}"; complete -p orbitarium-observe'])
        self.assertIn("-F _orbitarium_observe", registered.stdout)
        # A value whose description lists its names.
        viewers = {"libvncclient", "tigervnc-auto", "zrle", "lossless"}
        self.assertEqual(replies("--viewer="), {f"--viewer={name}" for name in viewers})
        self.assertEqual(replies("--viewer", "=", "t"), {"tigervnc-auto"})
        self.assertEqual(replies("--quality="), set())
        # Each option with the whole of its description, not its first line.
        cases = [("orbitarium-observe --pass", "--passwd="),
                 ("orbitarium-observe --results=ab", "abc.json"),
                 ("orbitarium-observe --id", "--idle="),
                 ("orbitarium-observe --viewer=tig", "--viewer=tigervnc-auto"),
                 ("orbitarium-observe --r", "read per second from a VNC server (default: every "
                                            "update as it comes)")]
        choices = [name for name in help_option_names([observer()]) if name.endswith("updates")]
        if choices:   # an option with a yes|no value, where the observer has one
            self.assertEqual(replies(f"{choices[0]}="),
                             {f"{choices[0]}=yes", f"{choices[0]}=no"})
            cases.append((f"orbitarium-observe {choices[0]}=", "yes"))
        self.zsh_tabs("_orbitarium-observe", cases, path=os.path.dirname(observer()))


def installed_files(prefix):
    found = set()
    for directory, _, names in os.walk(prefix):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), prefix))
    return found


# Installed only once the parts that bring them are in the tree.
OPTIONAL = re.compile(r"^(bin/orbitarium-(plot|compare|observe|sweep|remote-bench|ab)|"
                      r"share/man/man1/orbitarium-(plot|compare|observe|sweep|remote-bench|ab)"
                      r"\.1(\.gz)?|"
                      r"share/orbitarium/orbitarium_(runs|stats|process)\.py|"
                      r"share/bash-completion/completions/orbitarium-"
                      r"(plot|compare|observe|sweep|ab)|"
                      r"share/zsh/(site-functions|vendor-completions)/_orbitarium-"
                      r"(plot|compare|observe|sweep|ab)|"
                      r"share/doc/orbitarium/docs/[^/]+\.(md|json|png)|"
                      r"share/doc/orbitarium-observe/observe\.schema\.json)$")


def rendered_man_page(path):
    """A man page (gzip-compressed or not) as a reader sees it, in plain text."""
    reader = 'gzip -dc "$1"' if path.endswith(".gz") else 'cat "$1"'
    done = run(["sh", "-c", reader + ' | groff -man -Tutf8 -P-cbou -rLL=200n', "sh", path])
    assert done.returncode == 0, done.stderr
    text = re.sub(r".\x08", "", done.stdout)
    return text.replace("\u2010", "-").replace("\u2212", "-")


def texts_a_reader_meets(prefix):
    """(where, text) of what an installed tree shows its reader: every man
    page, every program's --help and the verdict of --summary."""
    texts = []
    man = os.path.join(prefix, "share", "man", "man1")
    for page in sorted(os.listdir(man)):
        texts.append((page, rendered_man_page(os.path.join(man, page))))
    bin_dir = os.path.join(prefix, "bin")
    for program in sorted(os.listdir(bin_dir)):
        done = run(installed_command(os.path.join(bin_dir, program)) + ["--help"],
                   env=offscreen_env())
        assert done.returncode == 0, (program, done.stderr)
        texts.append((f"{program} --help", done.stdout))
    done = run([os.path.join(bin_dir, "orbitarium"), "-w", "120x100", "-p", "61",
                "--duration=0.3", "-bt", "0.1", "--breakdown", "--summary"],
               env=offscreen_env())
    assert done.returncode == 0, done.stderr
    verdict = [line for line in done.stderr.splitlines() if "verdict:" in line]
    assert verdict, done.stderr
    texts.append(("the --summary verdict", "\n".join(verdict)))
    return texts


# An absolute path into a doc folder, as the texts name them.
DOC_PATH = re.compile(r"/(?:[\w.+-]+/)*share/doc/[\w.+/-]*\w")
# A relative link of a Markdown document: [text](target), without its #place.
MARKDOWN_LINK = re.compile(r"\]\((?!#|[a-z]+:)([^)#\s]+)(?:#[^)\s]*)?\)")


def assert_documents_named_are_there(test, prefix, configured):
    """Every doc path that the man pages, --help texts and the verdict name
    (under the configured prefix, or under prefix itself for the scripts,
    which find their documents beside them) is a file under prefix; every
    relative link of the installed Markdown documents and every docs/ path
    the README names is one too."""
    for where, text in texts_a_reader_meets(prefix):
        named = DOC_PATH.findall(text)
        if where.endswith(".gz") or where.endswith(".1") or "verdict" in where:
            test.assertTrue(named, f"{where} names no document")
        for path in named:
            with test.subTest(where=where, path=path):
                if path.startswith(prefix + "/"):
                    there = path
                else:
                    test.assertTrue(path.startswith(configured + "/"),
                                    f"{where} names {path}, outside its prefix")
                    there = prefix + path[len(configured):]
                test.assertTrue(os.path.exists(there), f"{where} names {path}")
    doc = os.path.join(prefix, "share", "doc", "orbitarium")
    markdown = [os.path.join(folder, name) for folder, _, names in os.walk(doc)
                for name in names if re.search(r"\.md(\.gz)?$", name)]
    test.assertIn(os.path.join(doc, "README.md"), markdown, "the README stays as it is")
    for document in markdown:
        with open(document, encoding="utf-8") as file:
            text = file.read()
        links = MARKDOWN_LINK.findall(text)
        if document.endswith("README.md"):
            links += re.findall(r"`(docs/[\w./-]+\w)`", text)
            test.assertTrue(links)
        for link in links:
            with test.subTest(document=os.path.relpath(document, doc), link=link):
                test.assertTrue(os.path.exists(os.path.join(os.path.dirname(document), link)),
                                f"{os.path.relpath(document, doc)} links {link}")


def configured_prefix():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        return re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", cache.read(), re.M).group(1)


class Install(unittest.TestCase):
    def test_cmake_install_puts_the_tool_and_its_documents_in_place(self):
        prefix = tempfile.mkdtemp(prefix="orbitarium-install-")
        self.addCleanup(shutil.rmtree, prefix)
        done = run([CMAKE, "--install", BUILD, "--prefix", prefix])
        self.assertEqual(done.returncode, 0, done.stderr)
        files = installed_files(prefix)
        required = {"bin/orbitarium", "share/man/man1/orbitarium.1",
                    "share/bash-completion/completions/orbitarium",
                    "share/zsh/site-functions/_orbitarium", "share/doc/orbitarium/README.md",
                    "share/doc/orbitarium/LICENSE"}
        self.assertLessEqual(required, files)
        self.assertEqual({f for f in files - required if not OPTIONAL.match(f)}, set(),
                         "only the tool and its documents are installed")
        if os.path.exists(os.path.join(SOURCE, "docs", "results.schema.json")):
            self.assertIn("share/doc/orbitarium/docs/results.schema.json", files)
        for name, _ in companions():
            self.assertLessEqual({f"bin/{name}", f"share/man/man1/{name}.1"}, files)
            # The scripts find the module they share under the prefix.
            done = run(installed_command(os.path.join(prefix, "bin", name)) + ["--help"])
            self.assertEqual(done.returncode, 0, done.stderr)
        version = run([os.path.join(prefix, "bin", "orbitarium"), "--version"])
        self.assertEqual(version.stdout, run([BINARY, "--version"]).stdout)

    def test_every_document_a_reader_is_pointed_at_is_installed(self):
        prefix = tempfile.mkdtemp(prefix="orbitarium-install-")
        self.addCleanup(shutil.rmtree, prefix)
        done = run([CMAKE, "--install", BUILD, "--prefix", prefix])
        self.assertEqual(done.returncode, 0, done.stderr)
        assert_documents_named_are_there(self, prefix, configured_prefix())


def dpkg_field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.strip()


def dependency_names(deb, field="Depends"):
    return {alternative.strip().split(" ")[0]
            for dependency in dpkg_field(deb, field).split(",") if dependency.strip()
            for alternative in dependency.split("|")}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Two compilers at a time, as ctest is told (PROCESSORS), so that the
        # build does not starve the suite's other cases.
        env = dict(os.environ, BUILD_DIR=os.path.join(BUILD, "tests", "e2e", "package-build"),
                   BUILD_JOBS="2")
        done = run([os.path.join(SOURCE, "scripts", "package.sh")], env=env, timeout=900)
        if done.returncode != 0:
            raise AssertionError(f"scripts/package.sh failed:\n{done.stderr[-3000:]}")
        cls.debs = {os.path.basename(deb).split("_")[0]: deb
                    for deb in done.stdout.strip().splitlines()}
        cls.deb = cls.debs["orbitarium"]
        cls.unpacked = {}
        for name, deb in cls.debs.items():
            cls.unpacked[name] = tempfile.mkdtemp(prefix=f"{name}-deb-")
            run(["dpkg-deb", "-x", deb, cls.unpacked[name]], check=True)

    @classmethod
    def tearDownClass(cls):
        for directory in cls.unpacked.values():
            shutil.rmtree(directory)

    def expected_packages(self):
        return {"orbitarium"} | ({"orbitarium-observe"} if os.path.exists(observer()) else set())

    def test_name_version_and_fields(self):
        self.assertEqual(set(self.debs), self.expected_packages())
        version = run([BINARY, "--version"]).stdout.split()[-1]
        architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        for name, deb in self.debs.items():
            with self.subTest(package=name):
                self.assertEqual(os.path.basename(deb), f"{name}_{version}_{architecture}.deb")
                self.assertEqual(dpkg_field(deb, "Package"), name)
                self.assertEqual(dpkg_field(deb, "Version"), version)
                self.assertEqual(dpkg_field(deb, "Architecture"), architecture)
                self.assertEqual(dpkg_field(deb, "Source"), "orbitarium")
        depends = dependency_names(self.deb)
        # What the program links: found by dpkg-shlibdeps, not written by hand.
        for library in ("libc6", "libx11-6", "libegl1", "libopengl0", "libglu1-mesa"):
            self.assertIn(library, depends)
        self.assertIn("libgl1-mesa-dri", dpkg_field(self.deb, "Recommends"))
        if any(name in ("orbitarium-plot", "orbitarium-compare") for name, _ in companions()):
            self.assertIn("python3", depends)   # the scripts' interpreter
        # Only the observer needs libvncclient.
        self.assertFalse({d for d in depends if d.startswith("libvncclient")})
        if "orbitarium-observe" in self.debs:
            observe = self.debs["orbitarium-observe"]
            self.assertTrue({d for d in dependency_names(observe) if d.startswith("libvncclient")})
            self.assertIn("orbitarium-observe", dependency_names(self.deb, "Suggests"))

    def test_file_lists(self):
        files = installed_files(self.unpacked["orbitarium"])
        required = {"usr/bin/orbitarium", "usr/share/man/man1/orbitarium.1.gz",
                    "usr/share/bash-completion/completions/orbitarium",
                    "usr/share/zsh/vendor-completions/_orbitarium",
                    "usr/share/doc/orbitarium/README.md", "usr/share/doc/orbitarium/LICENSE",
                    "usr/share/doc/orbitarium/copyright", "usr/share/doc/orbitarium/changelog.gz"}
        self.assertLessEqual(required, files)
        extra = {f for f in files - required if not OPTIONAL.match(f[len("usr/"):])}
        self.assertEqual(extra, set())
        for name, _ in companions():
            if name not in WITH_THE_OBSERVER:
                self.assertLessEqual({f"usr/bin/{name}", f"usr/share/man/man1/{name}.1.gz"},
                                     files)
        self.assertFalse({f for f in files if re.search(r"observe\b|remote-bench", f)
                          and not f.endswith("/observe.schema.json")},
                         "the observer's own package")
        if "orbitarium-observe" in self.debs:
            files = installed_files(self.unpacked["orbitarium-observe"])
            doc = "usr/share/doc/orbitarium-observe/"
            programs = {f"usr/{f}" for name in WITH_THE_OBSERVER
                        for f in (f"bin/{name}", f"share/man/man1/{name}.1.gz")}
            self.assertLessEqual(programs | {doc + "copyright", doc + "changelog.gz"}, files)
            self.assertEqual({f for f in files - programs if not f.startswith(doc)
                              and "observe" not in f}, set())

    def test_documents_as_linked_and_licensed(self):
        """Debian's policy: the changelog compressed and the copyright file
        holding the licence of LICENSE, which stays as a link to it for the
        README's link; the README and the documents it links as they are,
        so that the links hold."""
        with open(os.path.join(SOURCE, "LICENSE")) as licence:
            terms = licence.read().split("Permission is hereby granted", 1)[1].split()
        for name, unpacked in self.unpacked.items():
            doc = os.path.join(unpacked, "usr", "share", "doc", name)
            with self.subTest(package=name):
                compressed = {os.path.relpath(os.path.join(folder, file), doc)
                              for folder, _, files in os.walk(doc) for file in files
                              if file.endswith(".gz")}
                self.assertEqual(compressed, {"changelog.gz"})
                if name == "orbitarium":
                    self.assertEqual(os.readlink(os.path.join(doc, "LICENSE")), "copyright")
                with open(os.path.join(doc, "copyright")) as copyright_file:
                    copyright_text = copyright_file.read()
                self.assertIn("License: Expat", copyright_text)
                self.assertEqual(copyright_text.split("Permission is hereby granted", 1)[1]
                                 .replace("\n .\n", "\n").split(), terms)
                changelog = run(["sh", "-c", f'gzip -dc "{doc}/changelog.gz"']).stdout
                self.assertTrue(changelog.startswith(f"orbitarium ({self.version()}) "),
                                changelog[:80])
                self.assertIn("--duration", changelog)

    def version(self):
        return run([BINARY, "--version"]).stdout.split()[-1]

    def test_unpacked_binary_runs_off_screen(self):
        binary = os.path.join(self.unpacked["orbitarium"], "usr", "bin", "orbitarium")
        done = run([binary, "-w", "120x100", "-p", "61", "-f", "3", "-bt", "1000"],
                   env=offscreen_env())
        self.assertEqual(done.returncode, 255, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[:2], ["Window dimensions: 120 x 100",
                                     "Number of frames to render: 3"])
        self.assertEqual(len(lines), 3)
        self.assertRegex(lines[2], r"^[0-9]+\.[0-9]{6} frames/sec - [0-9]+\.[0-9]{6} Mpixels/sec$")

    def test_install_use_and_purge(self):
        """The packages install into a private dpkg database that starts as a
        copy of this machine's (so their dependencies are checked against
        what is installed here), run from there, and purge without a trace."""
        work = tempfile.mkdtemp(prefix="orbitarium-dpkg-")
        self.addCleanup(shutil.rmtree, work)
        admin, root = os.path.join(work, "admin"), os.path.join(work, "root")
        os.makedirs(os.path.join(admin, "updates"))
        os.makedirs(root)
        shutil.copy("/var/lib/dpkg/status", admin)
        open(os.path.join(admin, "available"), "w").close()
        # The file lists of what is installed, for dpkg's conflict check.
        shutil.copytree("/var/lib/dpkg/info", os.path.join(admin, "info"),
                        ignore=lambda _, names: [n for n in names if not n.endswith(".list")])
        dpkg = ["dpkg", f"--admindir={admin}", f"--instdir={root}", "--force-not-root"]
        done = run(dpkg + ["--install"] + sorted(self.debs.values()))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for name in self.debs:
            status = run(["dpkg-query", f"--admindir={admin}", "-W", "-f=${Status}", name])
            self.assertEqual(status.stdout, "install ok installed")

        usr = os.path.join(root, "usr")
        bin_dir = os.path.join(usr, "bin")
        results = os.path.join(work, "run.json")
        done = run([os.path.join(bin_dir, "orbitarium"), "-w", "120x100", "-p", "61",
                    "--duration=0.5", "-bt", "0.1", f"--results={results}"], env=offscreen_env())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout.splitlines()[-1], r" frames/sec - .* Mpixels/sec$")
        if os.path.exists(os.path.join(bin_dir, "orbitarium-compare")):
            compare = run([sys.executable, os.path.join(bin_dir, "orbitarium-compare"), results])
            self.assertEqual(compare.returncode, 0, compare.stderr)
            self.assertIn("run.json", compare.stdout)
        if "orbitarium-observe" in self.debs:
            version = run([os.path.join(bin_dir, "orbitarium-observe"), "--version"])
            self.assertEqual((version.returncode, version.stdout),
                             (0, f"orbitarium-observe {self.version()}\n"))
        # Every document a man page, a --help text, the verdict or a link of
        # the README names is there.
        assert_documents_named_are_there(self, usr, "/usr")

        done = run(dpkg + ["--purge"] + sorted(self.debs))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(installed_files(root), set(), "every file removed")
        for name in self.debs:
            status = run(["dpkg-query", f"--admindir={admin}", "-W", "-f=${Status}", name])
            self.assertNotIn("installed", status.stdout.replace("not-installed", ""))

    def test_run_script_output_is_the_benchmarks(self):
        """scripts/run.sh on the package's build folder (up to date, so
        nothing is compiled): standard output holds only what the program
        prints; a build that fails prints its log on standard error and
        passes on its status."""
        script = os.path.join(SOURCE, "scripts", "run.sh")
        env = dict(os.environ, BUILD_DIR=os.path.join(BUILD, "tests", "e2e", "package-build"))
        done = run([script, "--version"], env=env, timeout=600)
        self.assertEqual((done.returncode, done.stdout), (0, f"orbitarium {self.version()}\n"),
                         done.stderr)

        broken = tempfile.mkdtemp(prefix="orbitarium-run-")
        self.addCleanup(shutil.rmtree, broken)
        # A build folder made for another source tree: CMake refuses it.
        with open(os.path.join(broken, "CMakeCache.txt"), "w") as cache:
            cache.write(f"CMAKE_HOME_DIRECTORY:INTERNAL={broken}/elsewhere\n")
        done = run([script, "--version"], env=dict(env, BUILD_DIR=broken), timeout=600)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "")
        self.assertIn("CMake Error", done.stderr)
        self.assertIn("run.sh: ", done.stderr.splitlines()[-1])

    def test_lintian_finds_no_errors(self):
        done = run(["lintian", "--info", "--display-level", ">=pedantic"]
                   + sorted(self.debs.values()), timeout=300)
        tags = [line for line in done.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        # No warning is kept on purpose; any that a newer lintian raises is
        # listed here for a person to read.
        print("\nlintian:", *(tags or ["(nothing)"]), sep="\n  ", file=sys.stderr)
        errors = [tag for tag in tags if tag.startswith("E: ")]
        self.assertEqual(errors, [], done.stdout + done.stderr)
        self.assertIn(done.returncode, (0, 1))   # 1 only for the tags above, never a crash
        if not tags:
            self.assertEqual(done.returncode, 0, done.stderr)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    for option in ("--binary", "--build", "--source", "--cmake"):
        parser.add_argument(option, required=True)
    options, rest = parser.parse_known_args()
    global BINARY, BUILD, SOURCE, CMAKE
    BINARY = os.path.abspath(options.binary)
    BUILD = os.path.abspath(options.build)
    SOURCE = os.path.abspath(options.source)
    CMAKE = options.cmake
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
