#!/usr/bin/python3
"""calc-link: serves the spreadsheet link protocol (platform/LinkProtocol.md) from LibreOffice
Calc documents through their UNO API, so that the client's Excel Link window and indicative import
reach a real spreadsheet on Linux.

A topic is an open document (its title, with or without its extension, in any case); an item is a
range "RnCn:RnCn", a cell "RnCn" (on the document's first sheet) or a range name defined in the
document. A cell's text is what Calc shows. A range is read in one bulk call; advised items are read
again when their document tells of a change and every --poll-ms, by a thread of their own, so that
no answer waits for them.

  calc-link [--service excel] [--socket PATH] [--pipe NAME] [--start-office] [--profile DIR]
            [--poll-ms N] [FILE ...]

--pipe names the UNO pipe of a running soffice (started with
--accept="pipe,name=NAME;urp;"); --start-office starts a headless one of its own first, on a pipe
of its own unless --pipe is given. The FILEs are opened hidden. Its first line on standard output
is "listening on <socket>", written once every FILE is open.
"""

import argparse
import asyncio
import concurrent.futures
import ctypes
import decimal
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import uno  # noqa: F401  (python3-uno; sets up the com.sun.star imports)
import unohelper  # pylint: disable=import-error
from com.sun.star.beans import PropertyValue  # pylint: disable=import-error
from com.sun.star.connection import NoConnectException  # pylint: disable=import-error
from com.sun.star.util import XModifyListener  # pylint: disable=import-error

MAX_FRAME = 16 * 1024 * 1024
# Texts per kind: open, request, advise, change, data, error, close.
KIND_TEXTS = {1: 2, 2: 1, 3: 1, 4: 2, 5: 2, 6: 1, 7: 0}
OPEN, REQUEST, ADVISE, CHANGE, DATA, ERROR, CLOSE = 1, 2, 3, 4, 5, 6, 7
MAX_ROWS, MAX_COLUMNS, MAX_CELLS = 1048576, 16384, 4 * 1024 * 1024
RANGE = re.compile(r"^R(\d+)C(\d+)(?::R(\d+)C(\d+))?$", re.IGNORECASE)
# The pipe a desktop Calc is asked to accept on when calc-link does not start its own office.
DEFAULT_PIPE = "vantric_calc_link"
# A fresh profile's first start of soffice takes long on a busy machine.
OFFICE_START_TIMEOUT = 180
# soffice.bin asks its launcher for a restart (after a first start) with this exit code.
OFFICE_RESTART_CODE = 81
PR_SET_PDEATHSIG = 1


class LinkError(Exception):
    pass


class Stopped(Exception):
    """SIGTERM or SIGINT arrived: calc-link ends and cleans up."""


def encode_frame(kind, *texts):
    if KIND_TEXTS.get(kind) != len(texts):
        raise LinkError("link frame with wrong texts")
    parts = [bytes([kind])]
    for text in texts:
        data = text if isinstance(text, bytes) else text.encode("cp1252", errors="replace")
        parts.append(struct.pack("<I", len(data)))
        parts.append(data)
    body = b"".join(parts)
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
    """(r1, c1, r2, c2) of an R1C1 item, None for what is not one (a name). Raises LinkError for a
    range that cannot be read: reversed, beyond the sheet or too large."""
    match = RANGE.match(item)
    if not match:
        return None
    r1, c1 = int(match.group(1)), int(match.group(2))
    r2 = int(match.group(3)) if match.group(3) else r1
    c2 = int(match.group(4)) if match.group(4) else c1
    if min(r1, c1, r2, c2) < 1 or max(r1, r2) > MAX_ROWS or max(c1, c2) > MAX_COLUMNS:
        raise LinkError("range %s lies beyond the sheet" % item)
    if r2 < r1 or c2 < c1:
        raise LinkError("range %s is reversed" % item)
    if (r2 - r1 + 1) * (c2 - c1 + 1) > MAX_CELLS:
        raise LinkError("range %s is too large" % item)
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


# ---- What Calc shows -----------------------------------------------------------------------------

# A number format calc-link writes itself: "0", "0.00", "#,##0.0", "0.0%".
SIMPLE_FORMAT = re.compile(r"^(#,##)?0(?:\.(0+))?(%)?$")


def general_text(value):
    """A number as Calc's General format shows it (15 significant digits), or None where Calc
    would write an exponent or the value is too far from ordinary prices to be sure."""
    if value == 0:
        return "0"
    if not 1e-4 <= abs(value) < 1e15:
        return None
    text = "%.15g" % value
    return None if "e" in text else text


def fixed_text(value, decimals, thousands, percent):
    """A number in a fixed format ("#,##0.00", "0.0%"), rounded half away from zero on its shortest
    decimal form as Calc does; None where unsure."""
    if percent:
        value *= 100
    if not abs(value) < 1e15:
        return None
    number = decimal.Decimal(repr(value)).quantize(
        decimal.Decimal(1).scaleb(-decimals), rounding=decimal.ROUND_HALF_UP)
    if number == 0 and value != 0:
        return None
    return format(number, ",f" if thousands else "f") + ("%" if percent else "")


class Renderer:
    """How one number format shows the values getDataArray gives: a function of the value giving
    its text, or None where the cell must be asked for its own text."""

    def __init__(self, general, simple=None, text_as_is=True):
        self.general, self.simple, self.text_as_is = general, simple, text_as_is

    def text(self, value):
        if value is None:  # an error such as #DIV/0!
            return None
        if isinstance(value, str):
            return value if self.text_as_is else None
        if self.general:
            return general_text(value)
        if self.simple is not None:
            return fixed_text(value, *self.simple)
        return None


ASK_CELL = Renderer(False, None, False)


class Document:
    """A Calc document served as a topic: its bulk reads and the change listener that marks its
    advised items for reading again. Reads may run on any thread."""

    def __init__(self, doc, opened_here, path=None):
        self.doc, self.opened_here, self.path = doc, opened_here, path
        self.title = doc.getTitle()
        self.renderers = {}
        self.renderers_lock = threading.Lock()
        self.listener = None
        self.closed = False

    def matches(self, topic):
        wanted, title = topic.lower(), self.title.lower()
        return wanted in (title, os.path.splitext(title)[0])

    def renderer(self, key):
        with self.renderers_lock:
            found = self.renderers.get(key)
        if found is not None:
            return found
        made = ASK_CELL
        try:
            formats = self.doc.getNumberFormats()
            number_format = formats.getByKey(key)
            code = number_format.getPropertyValue("FormatString")
            locale = number_format.getPropertyValue("Locale")
            text_as_is = "@" not in code or code == "@"
            if key == formats.getStandardIndex(locale) or code == "@":
                made = Renderer(True, None, text_as_is)
            else:
                simple = SIMPLE_FORMAT.match(code)
                # The separators of these codes are the English ones.
                if simple and locale.Language in ("", "en"):
                    made = Renderer(False, (len(simple.group(2) or ""), bool(simple.group(1)),
                                            bool(simple.group(3))), text_as_is)
        except Exception:  # pylint: disable=broad-except  (an unknown key: ask the cells)
            made = ASK_CELL
        with self.renderers_lock:
            self.renderers[key] = made
        return made

    def item_text(self, item):
        """The item's text as Calc shows it: its rows, each ended by CR LF, cells separated by TAB.
        Raises LinkError when there is no such item."""
        if self.closed:
            raise LinkError("document %s was closed" % self.title)
        bounds = parse_range(item)
        if bounds:
            sheet = self.doc.getSheets().getByIndex(0)
            r1, c1, r2, c2 = bounds
        else:
            names = self.doc.NamedRanges
            if not item or not names.hasByName(item):
                raise LinkError("no item " + item)
            referred = names.getByName(item).getReferredCells()
            if referred is None:
                raise LinkError("name %s refers to no cells" % item)
            address = referred.getRangeAddress()
            sheet = self.doc.getSheets().getByIndex(address.Sheet)
            r1, c1 = address.StartRow + 1, address.StartColumn + 1
            r2, c2 = address.EndRow + 1, address.EndColumn + 1
        return self.range_text(sheet, r1, c1, r2, c2)

    def range_text(self, sheet, r1, c1, r2, c2):
        cells = sheet.getCellRangeByPosition(c1 - 1, r1 - 1, c2 - 1, r2 - 1)
        values = cells.getDataArray()
        rows, cols = r2 - r1 + 1, c2 - c1 + 1
        # Each cell's number format, by the groups of cells that share their attributes.
        groups = cells.getUniqueCellFormatRanges()
        renderers = None
        count = groups.getCount()
        for index in range(count):
            group = groups.getByIndex(index)
            renderer = self.renderer(group.getPropertyValue("NumberFormat"))
            if count == 1:
                renderers = renderer
                break
            if renderers is None:
                renderers = [[ASK_CELL] * cols for _ in range(rows)]
            for address in group.getRangeAddresses():
                for row in range(max(address.StartRow, r1 - 1), min(address.EndRow, r2 - 1) + 1):
                    line = renderers[row - (r1 - 1)]
                    for col in range(max(address.StartColumn, c1 - 1),
                                     min(address.EndColumn, c2 - 1) + 1):
                        line[col - (c1 - 1)] = renderer
        lines = []
        for row in range(rows):
            texts = []
            for col in range(cols):
                renderer = renderers if not isinstance(renderers, list) else renderers[row][col]
                value = values[row][col]
                text = renderer.text(value) if renderer is not None else None
                if text is None:
                    # A format calc-link does not write itself (a date, a currency): the cell's own
                    # text, one call each.
                    text = sheet.getCellByPosition(c1 - 1 + col, r1 - 1 + row).getString()
                texts.append(text)
            lines.append("\t".join(texts) + "\r\n")
        return "".join(lines)


class ChangeListener(unohelper.Base, XModifyListener):
    """Told by the office, on a thread of the UNO bridge, that a document changed."""

    def __init__(self, watcher, document):
        self.watcher, self.document = watcher, document

    def modified(self, event):  # noqa: N802 (UNO's name)
        self.watcher.changed(self.document)

    def disposing(self, event):  # noqa: N802
        self.document.closed = True
        self.watcher.changed(self.document)


# ---- The office ----------------------------------------------------------------------------------


def profile_url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path)).rstrip("/")


def office_processes():
    """pid -> the profile URL of each running soffice.bin ("" for the user's default profile)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if not args or os.path.basename(args[0].decode(errors="replace")) != "soffice.bin":
            continue
        profile = ""
        for arg in args:
            text = arg.decode(errors="replace")
            if text.startswith("-env:UserInstallation="):
                profile = text[len("-env:UserInstallation="):].rstrip("/")
        found[int(entry)] = profile
    return found


def lock_file(path):
    folder, name = os.path.split(os.path.abspath(path))
    return os.path.join(folder, ".~lock.%s#" % name)


def read_lock(path):
    """(user, host, time, profile URL) of a document's lock file, or None without one."""
    try:
        with open(lock_file(path), encoding="utf-8", errors="replace") as f:
            fields = f.read().strip().rstrip(";").split(",")
    except OSError:
        return None
    fields += [""] * (5 - len(fields))
    return fields[1], fields[2], fields[3], fields[4].rstrip("/")


def default_profile_url():
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config")
    return profile_url(os.path.join(config, "libreoffice", "4"))


def clear_stale_lock(path, own_profile):
    """Removes the document's lock file when its owner is gone: an office of this host that no
    longer runs with the profile the lock names, or this calc-link's own office before it opened
    the file. Raises LinkError for a lock a live office holds."""
    lock = read_lock(path)
    if lock is None:
        return
    user, host, since, owner = lock
    if host != socket.gethostname():
        raise LinkError("%s is open on %s (by %s since %s); its lock file is %s" %
                        (path, host, user, since, lock_file(path)))
    if owner != own_profile:
        profiles = set(office_processes().values())
        alive = owner in profiles or (owner == default_profile_url() and "" in profiles)
        if alive:
            raise LinkError("%s is open in another office (profile %s, since %s); close it "
                            "there or pass that office's --pipe" % (path, owner, since))
    print("calc-link: removing the stale lock file %s (profile %s, since %s)" %
          (lock_file(path), owner, since), file=sys.stderr)
    try:
        os.unlink(lock_file(path))
    except FileNotFoundError:
        pass


def office_binary():
    found = shutil.which("soffice")
    if found is None:
        raise LinkError("soffice is not installed")
    binary = os.path.join(os.path.dirname(os.path.realpath(found)), "soffice.bin")
    return binary if os.access(binary, os.X_OK) else None


def die_with_parent():
    # The office ends with calc-link even when calc-link is killed outright.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def start_office(pipe, profile):
    """A headless soffice on pipe with its own profile. soffice.bin is started directly (not
    through its launcher), so that it is calc-link's child and ends with it."""
    args = ["--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
            "-env:UserInstallation=" + profile_url(profile),
            "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe]
    binary = office_binary()
    env = dict(os.environ, SAL_ENABLE_FILE_LOCKING="1")
    if binary is None:
        return subprocess.Popen(["soffice"] + args, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
    return subprocess.Popen([binary] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env, preexec_fn=die_with_parent)


class Office:
    """The Calc documents of one soffice, reached over its UNO pipe."""

    def __init__(self, pipe, timeout=60, instance=None):
        """Waits up to timeout for the office on pipe; instance, when given, is the calc-link
        whose office is starting (restarted once when it asks to be)."""
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + timeout
        restarted = False
        while True:
            try:
                self.ctx = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                process = instance.process if instance is not None else None
                if process is not None and process.poll() is not None:
                    if process.returncode != OFFICE_RESTART_CODE or restarted:
                        raise LinkError("soffice ended (exit code %d) before it answered on "
                                        "pipe %s" % (process.returncode, pipe))
                    instance.start_office(pipe)
                    restarted = True
                if time.monotonic() > deadline:
                    raise LinkError("no soffice answers on pipe " + pipe)
                time.sleep(0.25)
        self.desktop = self.ctx.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", self.ctx)

    def loaded(self, url):
        components = self.desktop.getComponents().createEnumeration()
        while components.hasMoreElements():
            doc = components.nextElement()
            if hasattr(doc, "getSheets") and doc.getURL() == url:
                return doc
        return None

    def open(self, path, own_profile=None):
        """Opens path hidden (or takes the document the office already has open). Returns its
        Document."""
        if not os.path.isfile(path):
            raise LinkError("no file " + path)
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        doc = self.loaded(url)
        if doc is not None:
            return Document(doc, False, path)
        clear_stale_lock(path, own_profile)
        hidden = PropertyValue()
        hidden.Name, hidden.Value = "Hidden", True
        doc = self.desktop.loadComponentFromURL(url, "_blank", 0, (hidden,))
        if doc is None or not hasattr(doc, "getSheets"):
            if doc is not None:
                doc.close(True)
            raise LinkError("cannot open %s as a spreadsheet" % path)
        return Document(doc, True, path)

    def documents(self):
        found = []
        components = self.desktop.getComponents().createEnumeration()
        while components.hasMoreElements():
            doc = components.nextElement()
            if hasattr(doc, "getSheets"):
                found.append(doc)
        return found


# ---- The link server -----------------------------------------------------------------------------


class Conversation:
    def __init__(self, writer):
        self.writer = writer
        self.document = None
        # Advised item -> [last text sent, the read number it came from].
        self.advised = {}


class Watcher:
    """A thread that reads advised items again when their document changed and every poll, and
    hands the texts to the event loop. Requests are answered by other threads meanwhile."""

    def __init__(self, poll, deliver):
        self.poll, self.deliver = poll, deliver
        self.lock = threading.Lock()
        # Guarded by lock: the advised (document, item) pairs and the documents changed since
        # their last read.
        self.items = {}
        self.dirty = set()
        self.stopping = False
        self.wake = threading.Event()
        self.read_number = 0
        self.thread = threading.Thread(target=self.run, name="calc-link watcher", daemon=True)

    def next_read(self):
        with self.lock:
            self.read_number += 1
            return self.read_number

    def watch(self, document, item):
        with self.lock:
            self.items[(id(document), item)] = (document, item)

    def unwatch_all(self, still_wanted):
        with self.lock:
            for key in [k for k in self.items if k not in still_wanted]:
                del self.items[key]

    def changed(self, document):
        with self.lock:
            self.dirty.add(id(document))
        self.wake.set()

    def stop(self):
        self.stopping = True
        self.wake.set()

    def run(self):
        next_poll = time.monotonic() + self.poll
        while not self.stopping:
            self.wake.wait(max(0.0, next_poll - time.monotonic()))
            self.wake.clear()
            if self.stopping:
                return
            polled = time.monotonic() >= next_poll
            if polled:
                next_poll = time.monotonic() + self.poll
            with self.lock:
                dirty, self.dirty = self.dirty, set()
                items = list(self.items.values())
            for document, item in items:
                if not polled and id(document) not in dirty:
                    continue
                number = self.next_read()
                try:
                    text = document.item_text(item)
                except Exception as e:  # pylint: disable=broad-except
                    # A closed document or a name removed: the item reads empty.
                    print("calc-link: %s: %s" % (item, e), file=sys.stderr)
                    text = ""
                self.deliver(document, item, text, number)


class Server:
    def __init__(self, office, documents, service, poll_ms):
        self.office, self.service = office, service
        self.documents = list(documents)
        self.conversations = []
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=4,
                                                          thread_name_prefix="calc-link read")
        self.loop = None
        self.watcher = Watcher(poll_ms / 1000.0, self.deliver_threadsafe)

    def listen_to(self, document):
        if document.listener is None:
            document.listener = ChangeListener(self.watcher, document)
            document.doc.addModifyListener(document.listener)

    async def serve(self, path, stop):
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        if os.path.exists(path):
            os.unlink(path)
        self.loop = asyncio.get_running_loop()
        for document in self.documents:
            self.listen_to(document)
        server = await asyncio.start_unix_server(self.converse, path=path)
        self.watcher.thread.start()
        print("listening on " + path, flush=True)
        try:
            await stop.wait()
        finally:
            self.watcher.stop()
            server.close()
            for conversation in list(self.conversations):
                conversation.writer.close()
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
            self.pool.shutdown(wait=False)

    def find(self, topic):
        for document in self.documents:
            if not document.closed and document.matches(topic):
                return document
        # A document the user opened in the office since.
        for doc in self.office.documents():
            document = Document(doc, False)
            if document.matches(topic):
                self.documents.append(document)
                self.listen_to(document)
                return document
        return None

    async def converse(self, reader, writer):
        conversation = Conversation(writer)
        self.conversations.append(conversation)
        frames = FrameReader()
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                for kind, texts in frames.feed(data):
                    if kind == CLOSE:
                        return
                    await self.answer(conversation, kind,
                                      [t.decode("cp1252", "replace") for t in texts])
                await writer.drain()
        except (LinkError, ConnectionError) as e:
            print("calc-link: " + str(e), file=sys.stderr)
        finally:
            self.conversations.remove(conversation)
            self.rewatch()
            writer.close()

    def rewatch(self):
        wanted = set()
        for conversation in self.conversations:
            for item in conversation.advised:
                wanted.add((id(conversation.document), item))
        self.watcher.unwatch_all(wanted)

    async def answer(self, conversation, kind, texts):
        writer = conversation.writer
        if kind == OPEN:
            document = None
            if texts[0].lower() == self.service.lower():
                document = await self.loop.run_in_executor(self.pool, self.find, texts[1])
            if document is None:
                writer.write(encode_frame(ERROR, "no document " + texts[1]))
            else:
                conversation.document = document
                writer.write(encode_frame(DATA, "", ""))
            return
        if kind not in (REQUEST, ADVISE):
            return
        item = texts[0]
        document = conversation.document
        if document is None:
            writer.write(encode_frame(ERROR, "no document open"))
            return
        number = self.watcher.next_read()
        try:
            text = await self.loop.run_in_executor(self.pool, document.item_text, item)
            frame = encode_frame(DATA, item, text)
        except LinkError as e:
            writer.write(encode_frame(ERROR, str(e)))
            return
        except Exception as e:  # pylint: disable=broad-except  (the office failed the read)
            writer.write(encode_frame(ERROR, "cannot read %s: %s" % (item, e)))
            return
        if kind == ADVISE:
            conversation.advised[item] = [text, number]
            self.watcher.watch(document, item)
        writer.write(frame)

    def deliver_threadsafe(self, document, item, text, number):
        if self.loop is not None:
            self.loop.call_soon_threadsafe(self.deliver, document, item, text, number)

    def deliver(self, document, item, text, number):
        for conversation in self.conversations:
            if conversation.document is not document:
                continue
            last = conversation.advised.get(item)
            # A read that began before the text last sent may show an older sheet.
            if last is None or number <= last[1]:
                continue
            last[1] = number
            if text == last[0]:
                continue
            last[0] = text
            try:
                conversation.writer.write(encode_frame(CHANGE, item, text))
            except LinkError as e:
                print("calc-link: %s: %s" % (item, e), file=sys.stderr)


# ---- Start and stop ------------------------------------------------------------------------------


class Instance:
    """What one calc-link owns and undoes on its way out: its office, its profile, the documents it
    opened and their lock files."""

    def __init__(self):
        self.process = None
        self.office = None
        self.profile = None
        self.own_profile = None
        self.made_profile = False
        self.documents = []

    def start_office(self, pipe):
        self.process = start_office(pipe, self.profile)

    def close(self):
        for document in self.documents:
            if not document.opened_here or document.closed:
                continue
            try:
                if document.listener is not None:
                    document.doc.removeModifyListener(document.listener)
                document.doc.close(True)
            except Exception:  # pylint: disable=broad-except  (the office went first)
                pass
        if self.process is not None:
            try:
                if self.office is not None:
                    self.office.desktop.terminate()
            except Exception:  # pylint: disable=broad-except
                pass
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # Lock files the office left behind (it was killed, or closing failed) that name this
        # instance's profile.
        for document in self.documents:
            if document.opened_here and document.path is not None:
                lock = read_lock(document.path)
                if lock is not None and lock[3] == self.own_profile:
                    try:
                        os.unlink(lock_file(document.path))
                    except FileNotFoundError:
                        pass
        if self.made_profile:
            shutil.rmtree(self.profile, ignore_errors=True)


def raise_stopped(signum, frame):
    raise Stopped()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--service", default="excel")
    parser.add_argument("--socket")
    parser.add_argument("--pipe")
    parser.add_argument("--start-office", action="store_true")
    parser.add_argument("--profile")
    parser.add_argument("--poll-ms", type=int, default=1000)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if not 1 <= args.poll_ms <= 3600000:
        parser.error("--poll-ms takes 1 to 3600000")
    # Until the event loop takes them over, SIGTERM and SIGINT end calc-link through its clean-up.
    signal.signal(signal.SIGTERM, raise_stopped)
    signal.signal(signal.SIGINT, raise_stopped)
    instance = Instance()
    try:
        # Said at once rather than after the office's start.
        for path in args.files:
            if not os.path.isfile(path):
                raise LinkError("no file " + path)
        pipe = args.pipe or DEFAULT_PIPE
        if args.start_office:
            # A pipe and a profile of its own: a second calc-link starts a second office rather
            # than reaching this one's.
            pipe = args.pipe or "vantric_calc_link_%d" % os.getpid()
            instance.profile = args.profile
            if instance.profile is None:
                instance.profile = tempfile.mkdtemp(prefix="calc-link-profile-")
                instance.made_profile = True
            instance.own_profile = profile_url(instance.profile)
            # A second soffice on a profile in use hands its work to the first one, whose
            # documents this calc-link would then serve and close.
            for pid, profile in office_processes().items():
                if profile == instance.own_profile:
                    raise LinkError("the office profile %s is in use by soffice.bin (process %d); "
                                    "give calc-link a --profile of its own" % (instance.profile,
                                                                              pid))
            instance.start_office(pipe)
            instance.office = Office(pipe, timeout=OFFICE_START_TIMEOUT, instance=instance)
        else:
            instance.office = Office(pipe)
        for path in args.files:
            instance.documents.append(instance.office.open(path, instance.own_profile))
        server = Server(instance.office, instance.documents, args.service, args.poll_ms)

        async def run():
            stop = asyncio.Event()
            loop = asyncio.get_running_loop()
            for sig in (signal.SIGTERM, signal.SIGINT):
                loop.add_signal_handler(sig, stop.set)
            await server.serve(args.socket or link_service_path(args.service), stop)

        asyncio.run(run())
    except LinkError as e:
        print("calc-link: " + str(e), file=sys.stderr)
        return 1
    except Stopped:
        pass
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        instance.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
