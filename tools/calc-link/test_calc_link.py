#!/usr/bin/python3
"""Drives calc-link against a headless soffice on a generated sheet: a range and a defined name
are read as Calc shows them, an advised cell's change arrives, and a bad item is refused. Exits 77
(skipped) where python3-uno or soffice is missing."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

try:
    import uno  # noqa: F401
    from com.sun.star.beans import PropertyValue
    from com.sun.star.table import CellAddress
except ImportError:
    print("python3-uno is missing: skipped")
    sys.exit(77)
if shutil.which("soffice") is None:
    print("soffice is missing: skipped")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import calc_link  # noqa: E402

TIMEOUT = 60


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def receive(sock, reader, want_kind):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        sock.settimeout(max(0.1, deadline - time.monotonic()))
        data = sock.recv(65536)
        if not data:
            fail("calc-link closed the conversation")
        for kind, texts in reader.feed(data):
            if kind == want_kind or kind == calc_link.ERROR:
                return kind, [t.decode("cp1252") for t in texts]
    fail("no answer")


def main():
    work = tempfile.mkdtemp(prefix="calc-link-test-")
    os.environ["XDG_RUNTIME_DIR"] = os.path.join(work, "run")
    pipe = "calc_link_test_%d" % os.getpid()
    office_process = calc_link.start_office(pipe, os.path.join(work, "profile"))
    bridge = None
    try:
        office = calc_link.Office(pipe, timeout=TIMEOUT)
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        doc = office.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
        sheet = doc.getSheets().getByIndex(0)
        rows = [("ACME 5Y", 101.5, 5, 110, 7), ("BETA 5Y", 99, None, 100.25, None)]
        for r, row in enumerate(rows):
            for c, value in enumerate(row):
                cell = sheet.getCellByPosition(c, r)
                if isinstance(value, str):
                    cell.setString(value)
                elif value is not None:
                    cell.setValue(value)
        doc.NamedRanges.addNewByName("Quotes", "$Sheet1.$A$1:$E$2", CellAddress(0, 0, 0), 0)
        path = os.path.join(work, "prices.ods")
        store = PropertyValue()
        store.Name, store.Value = "FilterName", "calc8"
        doc.storeToURL(uno.systemPathToFileUrl(path), (store,))
        doc.close(True)

        bridge = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "calc_link.py"), "--pipe", pipe, "--poll-ms", "50",
             path], stdout=subprocess.PIPE, text=True)
        line = bridge.stdout.readline().strip()
        if not line.startswith("listening on "):
            fail("calc-link did not start: " + line)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(line[len("listening on "):])
        reader = calc_link.FrameReader()

        sock.sendall(calc_link.encode_frame(calc_link.OPEN, "Excel", "Prices"))
        kind, texts = receive(sock, reader, calc_link.DATA)
        if kind != calc_link.DATA:
            fail("open refused: %s" % texts)
        expected = "ACME 5Y\t101.5\t5\t110\t7\r\nBETA 5Y\t99\t\t100.25\t\r\n"
        for item in ("R1C1:R2C5", "quotes"):
            sock.sendall(calc_link.encode_frame(calc_link.REQUEST, item))
            kind, texts = receive(sock, reader, calc_link.DATA)
            if texts != [item, expected]:
                fail("%s read %r" % (item, texts))
        sock.sendall(calc_link.encode_frame(calc_link.REQUEST, "R9C1:R1C1"))
        kind, texts = receive(sock, reader, calc_link.DATA)
        if kind != calc_link.ERROR:
            fail("a reversed range was answered: %r" % texts)

        sock.sendall(calc_link.encode_frame(calc_link.ADVISE, "R1C2"))
        kind, texts = receive(sock, reader, calc_link.DATA)
        if texts != ["R1C2", "101.5\r\n"]:
            fail("advise answered %r" % texts)
        # The user types a new bid into the open document.
        office.find("prices").getSheets().getByIndex(0).getCellByPosition(1, 0).setValue(102)
        kind, texts = receive(sock, reader, calc_link.CHANGE)
        if texts != ["R1C2", "102\r\n"]:
            fail("change told %r" % texts)
        sock.sendall(calc_link.encode_frame(calc_link.CLOSE))
        sock.close()
        print("calc-link: passed")
        return 0
    finally:
        if bridge is not None:
            bridge.send_signal(signal.SIGTERM)
            try:
                bridge.wait(timeout=10)
            except subprocess.TimeoutExpired:
                bridge.kill()
        try:
            calc_link.Office(pipe, timeout=5).desktop.terminate()
        except Exception:  # pylint: disable=broad-except
            pass
        try:
            office_process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            office_process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
