#!/usr/bin/python3
"""Drives calc-link against headless offices of its own: ranges and a defined name read as Calc
shows them (a block of a thousand rows in one request), an advised cell's change told within a
second, two instances side by side serving their own documents, a killed instance's lock file no
obstacle to the next one, and a stop (SIGTERM or SIGINT) that leaves no office and no lock file.
Exits 77 (skipped) where python3-uno or soffice is missing."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

try:
    import uno  # noqa: F401
except ImportError:
    print("skipped: python3-uno is missing (Debian's python3-uno gives /usr/bin/python3 the uno "
          "module); scripts/setup installs it")
    sys.exit(77)
if shutil.which("soffice") is None:
    print("skipped: soffice is missing (Debian's libreoffice-calc-nogui); scripts/setup installs "
          "it")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
# Nothing is written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import calc_link  # noqa: E402

# A fresh office profile's first start takes minutes on a loaded machine.
START_TIMEOUT = 400
ROWS = 1000
FIRST_BLOCK_ROW = 11


def fail(text):
    print("FAILED: " + text, flush=True)
    sys.exit(1)


def cell(value=None, style=None, formula=None):
    attributes = ' table:style-name="%s"' % style if style else ""
    if formula:
        attributes += ' table:formula="of:%s"' % formula
    if value is None:
        return "<table:table-cell%s/>" % attributes
    if isinstance(value, str):
        return ('<table:table-cell%s office:value-type="string"><text:p>%s</text:p>'
                "</table:table-cell>" % (attributes, value))
    return '<table:table-cell%s office:value-type="float" office:value="%r"/>' % (attributes, value)


def block_row(r):
    """Row r of the thousand-row block and the text Calc shows for it, worked by hand: eighths
    and quarters print exactly."""
    bid, ask = 100 + (r % 8) * 0.125, 110 + (r % 4) * 0.25
    shown = "SEC %d\t%s\t5\t%s\t10" % (r, ("%.3f" % bid).rstrip("0").rstrip("."),
                                        ("%.2f" % ask).rstrip("0").rstrip("."))
    return [cell("SEC %d" % r), cell(bid), cell(5.0), cell(ask), cell(10.0)], shown


def write_fods(path, rows):
    styles = """
  <number:number-style style:name="N2"><number:number number:decimal-places="2"
    number:min-integer-digits="1"/></number:number-style>
  <number:number-style style:name="N4"><number:number number:decimal-places="2"
    number:min-integer-digits="1" number:grouping="true"/></number:number-style>
  <number:percentage-style style:name="N10"><number:number number:decimal-places="1"
    number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
  <number:date-style style:name="N37"><number:year number:style="long"/><number:text>-</number:text>
    <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>
  </number:date-style>
  <style:style style:name="fixed" style:family="table-cell" style:data-style-name="N2"/>
  <style:style style:name="grouped" style:family="table-cell" style:data-style-name="N4"/>
  <style:style style:name="percent" style:family="table-cell" style:data-style-name="N10"/>
  <style:style style:name="date" style:family="table-cell" style:data-style-name="N37"/>"""
    body = "".join("<table:table-row>%s</table:table-row>" % "".join(r) for r in rows)
    text = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>%s</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Sheet1">%s</table:table>
<table:named-expressions><table:named-range table:name="Quotes"
 table:base-cell-address="$Sheet1.$A$1" table:cell-range-address="$Sheet1.$A$1:.$E$2"/>
</table:named-expressions></office:spreadsheet></office:body></office:document>
""" % (styles, body)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Bridge:
    """One calc-link process with an office of its own."""

    def __init__(self, work, name, files, profile=None):
        self.pipe = "calc_link_test_%s_%d" % (name, os.getpid())
        self.profile = profile or os.path.join(work, "profile-" + name)
        self.socket = os.path.join(work, "run", name)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "calc_link.py"), "--start-office", "--pipe",
             self.pipe, "--profile", self.profile, "--socket", self.socket,
             "--poll-ms", "600000"] + files,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.line = None

    def wait_listening(self):
        found = []
        reader = threading.Thread(target=lambda: found.append(self.process.stdout.readline()))
        reader.start()
        reader.join(START_TIMEOUT)
        if not found or not found[0].startswith("listening on "):
            self.process.kill()
            fail("calc-link %s did not start: %r %s" % (self.pipe, found,
                                                         self.process.stderr.read()))

    def office_pids(self):
        url = calc_link.profile_url(self.profile)
        return [pid for pid, profile in calc_link.office_processes().items() if profile == url]

    def stop(self, sig):
        self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("calc-link did not end on signal %d" % sig)
        return code


class Client:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.reader = calc_link.FrameReader()
        self.frames = []

    def receive(self, want_kind, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for i, (kind, texts) in enumerate(self.frames):
                if kind == want_kind or kind == calc_link.ERROR:
                    del self.frames[i]
                    return kind, [t.decode("cp1252") for t in texts]
            left = deadline - time.monotonic()
            if left <= 0:
                return None, []
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(1 << 20)
            except socket.timeout:
                return None, []
            if not data:
                fail("calc-link closed the conversation")
            self.frames += self.reader.feed(data)

    def ask(self, kind, *texts):
        self.sock.sendall(calc_link.encode_frame(kind, *texts))
        return self.receive(calc_link.DATA)


def expect(what, got, wanted):
    if got != wanted:
        fail("%s: got %r, wanted %r" % (what, got, wanted))


def check_formats_as_calc_shows(bridge, client):
    """The bulk read shows every format as the cells' own texts do."""
    office = calc_link.Office(bridge.pipe)
    sheet = office.documents()[0].getSheets().getByIndex(0)
    kind, texts = client.ask(calc_link.REQUEST, "R3C1:R10C5")
    expect("formats answered", kind, calc_link.DATA)
    wanted = ""
    for r in range(2, 10):
        wanted += "\t".join(sheet.getCellByPosition(c, r).getString() for c in range(5)) + "\r\n"
    expect("formats", texts[1], wanted)
    # Worked by hand for the cells whose format calc-link writes itself.
    expect("fixed and percent", texts[1].split("\r\n")[0],
           "2.68\t1,234.50\t12.5%\t0.333333333333333\t-2.5")
    return office, sheet


def main():
    work = tempfile.mkdtemp(prefix="calc-link-test-")
    bridges = []
    try:
        rows = [[cell("ACME 5Y"), cell(101.5), cell(5.0), cell(110.0), cell(7.0)],
                [cell("BETA 5Y"), cell(99.0), cell(), cell(100.25), cell()],
                [cell(2.675, "fixed"), cell(1234.5, "grouped"), cell(0.125, "percent"),
                 cell(1 / 3), cell(-2.5)],
                [cell(45000.0, "date"), cell(1e20), cell(1e-7), cell(formula="1/0"),
                 cell("text")],
                [cell(0.0), cell(123456789012.5), cell(0.1 + 0.2), cell(-0.001, "fixed"),
                 cell(7.0, "date")]]
        rows += [[] for _ in range(len(rows), FIRST_BLOCK_ROW - 1)]
        block = ""
        for r in range(ROWS):
            cells, shown = block_row(r)
            rows.append(cells)
            block += shown + "\r\n"
        write_fods(os.path.join(work, "a.fods"), rows)
        write_fods(os.path.join(work, "b.fods"), [[cell("B only"), cell(1.0)]])

        # Two instances side by side, each with its own office and document.
        first = Bridge(work, "first", [os.path.join(work, "a.fods")])
        second = Bridge(work, "second", [os.path.join(work, "b.fods")])
        bridges += [first, second]
        first.wait_listening()
        second.wait_listening()
        if not first.office_pids() or not second.office_pids():
            fail("each instance has an office of its own")
        a, b = Client(first.socket), Client(second.socket)
        expect("open a", a.ask(calc_link.OPEN, "Excel", "A"), (calc_link.DATA, ["", ""]))
        expect("open b", b.ask(calc_link.OPEN, "excel", "b"), (calc_link.DATA, ["", ""]))
        expect("b on the first", Client(first.socket).ask(calc_link.OPEN, "excel", "b"),
               (calc_link.ERROR, ["no document b"]))
        expect("a on the second", Client(second.socket).ask(calc_link.OPEN, "excel", "a"),
               (calc_link.ERROR, ["no document a"]))
        expect("b's cell", b.ask(calc_link.REQUEST, "R1C1:R1C2"),
               (calc_link.DATA, ["R1C1:R1C2", "B only\t1\r\n"]))

        expected = "ACME 5Y\t101.5\t5\t110\t7\r\nBETA 5Y\t99\t\t100.25\t\r\n"
        for item in ("R1C1:R2C5", "quotes"):
            expect(item, a.ask(calc_link.REQUEST, item), (calc_link.DATA, [item, expected]))
        item = "R%dC1:R%dC5" % (FIRST_BLOCK_ROW, FIRST_BLOCK_ROW + ROWS - 1)
        started = time.monotonic()
        expect("the block", a.ask(calc_link.REQUEST, item), (calc_link.DATA, [item, block]))
        print("%dx5 answered in %.1f ms" % (ROWS, (time.monotonic() - started) * 1000))
        for bad, reason in (("R9C1:R1C1", "range R9C1:R1C1 is reversed"),
                            ("R0C1:R2C2", "range R0C1:R2C2 lies beyond the sheet"),
                            ("Nothing", "no item Nothing")):
            expect(bad, a.ask(calc_link.REQUEST, bad), (calc_link.ERROR, [reason]))
        office, sheet = check_formats_as_calc_shows(first, a)

        # The listener, not the poll (ten minutes), tells the change.
        expect("advise", a.ask(calc_link.ADVISE, "R1C2"), (calc_link.DATA, ["R1C2", "101.5\r\n"]))
        sheet.getCellByPosition(1, 0).setValue(102)
        expect("change", a.receive(calc_link.CHANGE, timeout=1), (calc_link.CHANGE,
                                                                 ["R1C2", "102\r\n"]))

        # A killed instance leaves its lock file; its office goes with it.
        lock = calc_link.lock_file(os.path.join(work, "a.fods"))
        if not os.path.exists(lock):
            fail("the open document has no lock file")
        pids = first.office_pids()
        first.process.kill()
        first.process.wait()
        deadline = time.monotonic() + 30
        while first.office_pids() and time.monotonic() < deadline:
            time.sleep(0.1)
        if first.office_pids():
            fail("the killed instance's office %s lives on" % pids)
        if not os.path.exists(lock):
            fail("a killed office left no lock file to test with")
        # A profile of its own, started from the first one's to spare a first start.
        profile = os.path.join(work, "profile-third")
        shutil.copytree(first.profile, profile, ignore=shutil.ignore_patterns(".lock"))
        third = Bridge(work, "third", [os.path.join(work, "a.fods")], profile=profile)
        bridges.append(third)
        third.wait_listening()
        c = Client(third.socket)
        expect("after a stale lock", c.ask(calc_link.OPEN, "excel", "a"), (calc_link.DATA,
                                                                          ["", ""]))
        expect("read after a stale lock", c.ask(calc_link.REQUEST, "R2C1"),
               (calc_link.DATA, ["R2C1", "BETA 5Y\r\n"]))

        # SIGTERM and SIGINT end an instance with its office and its lock files.
        for bridge, sig, doc in ((third, signal.SIGTERM, "a.fods"),
                                 (second, signal.SIGINT, "b.fods")):
            expect("exit code", bridge.stop(sig), 0)
            if bridge.office_pids():
                fail("soffice.bin left behind after signal %d" % sig)
            if os.path.exists(calc_link.lock_file(os.path.join(work, doc))):
                fail("lock file of %s left behind after signal %d" % (doc, sig))
            if os.path.exists(bridge.socket):
                fail("socket left behind")
        print("calc-link: passed")
        return 0
    finally:
        for bridge in bridges:
            if bridge.process.poll() is None:
                bridge.process.kill()
                bridge.process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
