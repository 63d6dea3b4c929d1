#!/usr/bin/python3
"""calc-link: serves the spreadsheet link protocol (platform/LinkProtocol.md) from LibreOffice
Calc documents through their UNO API, so that the client's Excel Link window and indicative import
reach a real spreadsheet on Linux.

A topic is an open document (its title, with or without its extension, in any case); an item is a
range "RnCn:RnCn", a cell "RnCn" (on the document's first sheet) or a range name defined in the
document. A cell's text is what Calc shows. Advised items are read again every --poll-ms and their
new text is sent when it changed.

  calc-link [--service excel] [--socket PATH] [--pipe NAME] [--start-office] [--profile DIR]
            [--poll-ms N] [FILE ...]

--pipe names the UNO pipe of a running soffice (started with
--accept="pipe,name=NAME;urp;"); --start-office starts a headless one on that pipe first. The
FILEs are opened hidden. Its first line on standard output is "listening on <socket>".
"""

import argparse
import asyncio
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

import uno  # noqa: F401  (python3-uno; sets up the com.sun.star imports)
from com.sun.star.beans import PropertyValue  # pylint: disable=import-error
from com.sun.star.connection import NoConnectException  # pylint: disable=import-error

MAX_FRAME = 16 * 1024 * 1024
# Texts per kind: open, request, advise, change, data, error, close.
KIND_TEXTS = {1: 2, 2: 1, 3: 1, 4: 2, 5: 2, 6: 1, 7: 0}
OPEN, REQUEST, ADVISE, CHANGE, DATA, ERROR, CLOSE = 1, 2, 3, 4, 5, 6, 7
MAX_ROWS, MAX_COLUMNS, MAX_CELLS = 1048576, 16384, 4 * 1024 * 1024
RANGE = re.compile(r"^R(\d+)C(\d+)(?::R(\d+)C(\d+))?$", re.IGNORECASE)


class LinkError(Exception):
    pass


def encode_frame(kind, *texts):
    if KIND_TEXTS.get(kind) != len(texts):
        raise LinkError("link frame with wrong texts")
    body = bytes([kind])
    for text in texts:
        data = text if isinstance(text, bytes) else text.encode("cp1252", errors="replace")
        body += struct.pack("<I", len(data)) + data
    if len(body) > MAX_FRAME:
        raise LinkError("link frame too long")
    return struct.pack("<I", len(body)) + body


class FrameReader:
    """Collects a stream's bytes and hands out whole frames as (kind, [bytes...])."""

    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        frames = []
        while len(self.buffer) >= 4:
            (length,) = struct.unpack_from("<I", self.buffer)
            if length > MAX_FRAME:
                raise LinkError("link frame too long")
            if len(self.buffer) - 4 < length:
                break
            body = self.buffer[4:4 + length]
            self.buffer = self.buffer[4 + length:]
            if not body or body[0] not in KIND_TEXTS:
                raise LinkError("unknown link frame kind")
            texts, pos = [], 1
            for _ in range(KIND_TEXTS[body[0]]):
                if len(body) - pos < 4:
                    raise LinkError("link frame too short")
                (size,) = struct.unpack_from("<I", body, pos)
                pos += 4
                if size > len(body) - pos:
                    raise LinkError("link frame text too long")
                texts.append(body[pos:pos + size])
                pos += size
            if pos != len(body):
                raise LinkError("bytes after the link frame's texts")
            frames.append((body[0], texts))
        return frames


def parse_range(item):
    match = RANGE.match(item)
    if not match:
        return None
    r1, c1 = int(match.group(1)), int(match.group(2))
    r2 = int(match.group(3)) if match.group(3) else r1
    c2 = int(match.group(4)) if match.group(4) else c1
    if min(r1, c1) < 1 or r2 > MAX_ROWS or c2 > MAX_COLUMNS or r2 < r1 or c2 < c1:
        return None
    if (r2 - r1 + 1) * (c2 - c1 + 1) > MAX_CELLS:
        return None
    return r1, c1, r2, c2


def link_service_path(service):
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        folder = os.path.join(runtime, "vantric-links")
    else:
        folder = os.path.join(tempfile.gettempdir(), "vantric-links-%d" % os.getuid())
    name = service.lower().replace("/", "_").replace("\0", "_")
    if name in ("", ".", ".."):
        name = "_" + name
    return os.path.join(folder, name)


class Office:
    """The Calc documents of one soffice, reached over its UNO pipe."""

    def __init__(self, pipe, timeout=60):
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.ctx = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                if time.monotonic() > deadline:
                    raise LinkError("no soffice answers on pipe " + pipe)
                time.sleep(0.25)
        self.desktop = self.ctx.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", self.ctx)

    def open(self, path):
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        doc = self.desktop.loadComponentFromURL(url, "_blank", 0, (hidden,))
        if doc is None:
            raise LinkError("cannot open " + path)
        return doc

    def documents(self):
        found = []
        components = self.desktop.getComponents().createEnumeration()
        while components.hasMoreElements():
            doc = components.nextElement()
            if hasattr(doc, "getSheets"):
                found.append(doc)
        return found

    def find(self, topic):
        wanted = topic.lower()
        for doc in self.documents():
            title = doc.getTitle().lower()
            if wanted in (title, os.path.splitext(title)[0]):
                return doc
        return None

    @staticmethod
    def item_text(doc, item):
        bounds = parse_range(item)
        if bounds:
            r1, c1, r2, c2 = bounds
            cells = doc.getSheets().getByIndex(0)
        else:
            names = doc.NamedRanges
            if not names.hasByName(item):
                return None
            cells = names.getByName(item).getReferredCells()
            if cells is None:
                return None
            address = cells.getRangeAddress()
            cells = doc.getSheets().getByIndex(address.Sheet)
            r1, c1 = address.StartRow + 1, address.StartColumn + 1
            r2, c2 = address.EndRow + 1, address.EndColumn + 1
        lines = []
        for row in range(r1 - 1, r2):
            lines.append("\t".join(cells.getCellByPosition(col, row).getString()
                                   for col in range(c1 - 1, c2)))
        return "".join(line + "\r\n" for line in lines)


class Server:
    def __init__(self, office, service, poll_ms):
        self.office, self.service, self.poll = office, service, poll_ms / 1000.0
        # The open conversations, whose advised items the watcher reads again.
        self.watched = []

    async def serve(self, path):
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        if os.path.exists(path):
            os.unlink(path)
        server = await asyncio.start_unix_server(self.converse, path=path)
        print("listening on " + path, flush=True)
        watcher = asyncio.ensure_future(self.watch())
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, stop.set)
        await stop.wait()
        watcher.cancel()
        server.close()
        os.unlink(path)

    async def converse(self, reader, writer):
        conversation = {"writer": writer, "doc": None, "advised": {}}
        self.watched.append(conversation)
        frames = FrameReader()
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                for kind, texts in frames.feed(data):
                    if kind == CLOSE:
                        return
                    self.answer(conversation, kind, [t.decode("cp1252", "replace") for t in texts])
                await writer.drain()
        except (LinkError, ConnectionError) as e:
            print("calc-link: " + str(e), file=sys.stderr)
        finally:
            self.watched.remove(conversation)
            writer.close()

    def answer(self, conversation, kind, texts):
        writer = conversation["writer"]
        if kind == OPEN:
            doc = self.office.find(texts[1]) if texts[0].lower() == self.service.lower() else None
            if doc is None:
                writer.write(encode_frame(ERROR, "no document " + texts[1]))
            else:
                conversation["doc"] = doc
                writer.write(encode_frame(DATA, "", ""))
        elif kind in (REQUEST, ADVISE):
            item = texts[0]
            doc = conversation["doc"]
            text = Office.item_text(doc, item) if doc is not None else None
            if text is None:
                writer.write(encode_frame(ERROR, "no item " + item))
                return
            if kind == ADVISE:
                conversation["advised"][item] = text
            writer.write(encode_frame(DATA, item, text))

    async def watch(self):
        while True:
            await asyncio.sleep(self.poll)
            for conversation in list(self.watched):
                for item, last in conversation["advised"].items():
                    try:
                        text = Office.item_text(conversation["doc"], item) or ""
                    except Exception as e:  # a closed document: the item reads empty
                        print("calc-link: " + str(e), file=sys.stderr)
                        text = ""
                    if text != last:
                        conversation["advised"][item] = text
                        conversation["writer"].write(encode_frame(CHANGE, item, text))


def start_office(pipe, profile):
    profile_url = uno.systemPathToFileUrl(os.path.abspath(profile))
    return subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
         "-env:UserInstallation=" + profile_url,
         "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--service", default="excel")
    parser.add_argument("--socket")
    parser.add_argument("--pipe", default="vantric_calc_link")
    parser.add_argument("--start-office", action="store_true")
    parser.add_argument("--profile")
    parser.add_argument("--poll-ms", type=int, default=200)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if not 1 <= args.poll_ms <= 3600000:
        parser.error("--poll-ms takes 1 to 3600000")
    office_process = None
    office = None
    profile = args.profile or tempfile.mkdtemp(prefix="calc-link-profile-")
    if args.start_office:
        office_process = start_office(args.pipe, profile)
    try:
        office = Office(args.pipe)
        for path in args.files:
            office.open(path)
        asyncio.run(Server(office, args.service, args.poll_ms).serve(
            args.socket or link_service_path(args.service)))
    except LinkError as e:
        print("calc-link: " + str(e), file=sys.stderr)
        return 1
    finally:
        if office_process is not None:
            try:
                if office is not None:
                    office.desktop.terminate()
            except Exception:  # pylint: disable=broad-except
                pass
            try:
                office_process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                office_process.kill()
    return 0


if __name__ == "__main__":
    sys.exit(main())
