#!/usr/bin/python3
"""Runs a test command so that what it leaves behind shows: as a child
subreaper, so that every process its tests start and lose (a session bus that
daemonised, a compositor, an X server) becomes this one's child instead of
init's, and with a private TMPDIR and HOME, which every test gets. When the
command ends, any process left is named and ended, any file left in those
folders is named, and either fails the run; the folders go.

    tests/leaves_nothing.py COMMAND [ARGUMENT...]
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36


def children_of(pid):
    """The processes whose parent is `pid`, as /proc tells them."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(name))
    return found


def describe(pid):
    """The command, its user and the HOME it was given, which names the test's folder."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip() or "?"
        with open(f"/proc/{pid}/environ", "rb") as environ:
            home = [entry[5:].decode(errors="replace") for entry in environ.read().split(b"\0")
                    if entry.startswith(b"HOME=")]
        user = os.stat(f"/proc/{pid}").st_uid
    except OSError:
        return "?"
    return f"{command} (uid {user}, HOME {home[0] if home else 'unset'})"


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("leaves_nothing: cannot become a child subreaper: " + os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 2
    # In /tmp whatever TMPDIR says (a run inside another's TMPDIR included):
    # the tests' Unix socket paths must stay within 108 bytes.
    run = tempfile.mkdtemp(prefix="wireglobe-run-", dir="/tmp")
    # Other users' processes of the tests (nobody's, under root) make their
    # own folders in them, as in /tmp.
    folders = {"TMPDIR": os.path.join(run, "tmp"), "HOME": os.path.join(run, "home")}
    for folder in folders.values():
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
    os.chmod(run, 0o755)
    environment = dict(os.environ, **folders)
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # the command's to handle; then it is looked after
    command = subprocess.Popen(sys.argv[1:], env=environment)
    # Every orphan is reaped as it ends, as init would, so that no test
    # takes a dead process for one still running.
    while True:
        pid, raw = os.waitpid(-1, 0)
        if pid == command.pid:
            status = os.waitstatus_to_exitcode(raw)
            status = status if status >= 0 else 128 - status
            break

    reap()
    left = children_of(os.getpid())
    if left:
        print(f"leaves_nothing: the tests left {len(left)} processes running:", file=sys.stderr)
        for pid in left:
            print(f"  {pid}: {describe(pid)}", file=sys.stderr)
    deadline = time.monotonic() + 10
    while children_of(os.getpid()) and time.monotonic() < deadline:
        for pid in children_of(os.getpid()):
            try:
                os.kill(pid, signal.SIGTERM if time.monotonic() < deadline - 5 else signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
        reap()
    files = []
    for name, folder in folders.items():
        for top, dirs, names in os.walk(folder):
            files += [os.path.join(top, entry) for entry in names + dirs]
    if files:
        print(f"leaves_nothing: the tests left {len(files)} files in their TMPDIR and HOME:", file=sys.stderr)
        for path in sorted(files)[:40]:
            print(f"  {path}", file=sys.stderr)
    shutil.rmtree(run, ignore_errors=True)
    if status == 0 and (left or files):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
