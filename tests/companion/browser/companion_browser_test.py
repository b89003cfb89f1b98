#!/usr/bin/python3
"""The companion web app in a real browser against the running workstation.

Starts the built workstation in a folder of its own (home, settings with the
companion switched on at a free port), opening a project with a synth, a
MIDI-control channel, a VCA and a numbered film (each frame carries its number
as ten black or white cells across its top quarter). Debian's chromium, driven
headless through selenium, opens the page at a phone's or a tablet's size and:
shows every tab with the project; moves a fader, a pan knob, a VCA fader and a
MIDI control and presses solo (by touch on the phone, by mouse on the tablet)
and reads the change back from the workstation's own state (/state, built from
the Session); plays notes on the keys and the pads and hears them on the
master's meter; reads the burnt-in frame number off the smooth picture while
stopped (exact) and while playing (within a frame of the workstation's clock);
finds its way back after the workstation's server goes away and returns (a
new start has a new pass: the page asks for the code to be scanned again, and
the new address steers again); and shows that a page served from another
local origin, firing images, no-cors fetches and form posts at every command
route, changes nothing and plays nothing, and that a name rebound to this
machine is refused.

Exit code 0 pass, 1 fail, 77 skipped (no browser, driver or display here).
"""

import argparse
import functools
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
VIEWPORTS = {"phone": (390, 844), "tablet": (1024, 1366)}
FPS = 25
FILM_SECONDS = 24


def skip(why):
    print("SKIP: " + why, flush=True)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.by import By
except ImportError:
    skip("python3-selenium is not installed")

failures = []


def check(what, ok, detail=""):
    print(("  ok    " if ok else "  FAIL  ") + what + (("  (" + detail + ")") if detail and not ok else ""), flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait_for(test, seconds, step=0.1):
    end = time.time() + seconds
    while True:
        value = test()
        if value or time.time() > end:
            return value
        time.sleep(step)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Workstation:
    """The program under test, in a folder of its own, with the companion on."""

    def __init__(self, program, root, project, port):
        self.program, self.root, self.project, self.port = program, root, project, port
        self.process = None
        home = os.path.join(root, "home")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
            "TMPDIR": os.path.join(root, "tmp"),
            "TOLVA_NO_WELCOME": "1",
            # The pass of each start, as the settings page shows it in its address.
            "TOLVA_COMPANION_KEY_FILE": os.path.join(root, "companion-key"),
        })
        self.key_file = self.env["TOLVA_COMPANION_KEY_FILE"]
        self.key = ""
        for d in ("home/.config/TolvaDAW", "home/.local/share", "home/.cache", "runtime", "tmp"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        os.chmod(os.path.join(root, "runtime"), 0o700)
        with open(os.path.join(home, ".config/TolvaDAW/Settings.xml"), "w") as f:
            f.write('<?xml version="1.0"?><PROPERTIES><VALUE name="companion.enabled" val="1"/>'
                    '<VALUE name="companion.port" val="%d"/></PROPERTIES>' % port)
        self.log = open(os.path.join(root, "workstation.log"), "ab")

    def start(self):
        if os.path.exists(self.key_file):
            os.remove(self.key_file)
        self.key = ""
        self.process = subprocess.Popen([self.program, self.project], env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        if not wait_for(lambda: os.path.exists(self.key_file) and open(self.key_file).read().strip(), 90, 0.5):
            return False
        self.key = open(self.key_file).read().strip()
        return wait_for(lambda: self.state_or_none() is not None and self.state_or_none().get("project") == "companion-test", 90, 0.5)

    def address(self):
        """What the phone opens: the address the QR code carries."""
        return "http://127.0.0.1:%d/?key=%s" % (self.port, self.key)

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        self.process = None

    def get(self, path, timeout=3):
        keyed = path + ("&" if "?" in path else "?") + "key=" + self.key
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, keyed), timeout=timeout) as r:
            return r.status, r.read()

    def state_or_none(self):
        try:
            status, body = self.get("/state")
            return json.loads(body) if status == 200 else None
        except Exception:
            return None

    def state(self):
        return wait_for(self.state_or_none, 10) or {}

    def command(self, query):
        self.get("/cmd?" + query)


def make_film(path):
    bit = "mod(floor(N/pow(2,floor(X*10/W))),2)"
    cells = ":".join("%s='if(lt(Y,H/4),255*%s,%s(X,Y))'" % (c, bit, c) for c in "rgb")
    source = "testsrc2=s=320x180:r=%d:d=%d,format=rgb24,geq=%s" % (FPS, FILM_SECONDS, cells)
    subprocess.run(["ffmpeg", "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", source,
                    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-pix_fmt", "yuv420p", "-g", "12", path],
                   check=True)


# Reads the frame number off what the page shows: the showing player (or the
# JPEG picture) drawn into a canvas of the page, its ten cells read as bits.
READ_FRAME = """
const which = arguments[0];
const src = which === 'jpeg' ? document.getElementById('jpeg') : window.tolvaPage.player();
const w = which === 'jpeg' ? src.naturalWidth : src.videoWidth, h = which === 'jpeg' ? src.naturalHeight : src.videoHeight;
if (!w || !h) return -1;
const c = document.createElement('canvas'); c.width = w; c.height = h;
const g = c.getContext('2d', { willReadFrequently: true }); g.drawImage(src, 0, 0, w, h);
const y = Math.floor(h / 8); let n = 0;
for (let bit = 0; bit < 10; bit++) {
  const d = g.getImageData(Math.floor((bit + 0.5) * w / 10), y, 1, 1).data, level = (d[0] + d[1] + d[2]) / 3;
  if (level > 80 && level < 175) return -1;
  if (level >= 175) n |= 1 << bit;
}
return n;
"""

# The frame shown and, at the same moment, the frame of the workstation's
# clock: its last state's audible position carried on by the time since it
# arrived.
READ_SYNC = READ_FRAME.replace("return n;\n", "") + """
const s = window.tolvaPage.state();
const heard = typeof s.apos === 'number' ? s.apos : s.pos;
const clock = heard + (s.playing ? (performance.now() - window.tolvaPage.stateAt()) / 1000 : 0);
return [n, Math.floor(clock * %d + 0.000001), s.playing];
""" % FPS


class Page:
    def __init__(self, driver, touch):
        self.d, self.touch = driver, touch

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def el(self, css):
        return self.d.find_element(By.CSS_SELECTOR, css)

    def centre(self, element):
        r = self.js("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2, r.width, r.height];", element)
        return r

    def pointer(self):
        kind = interaction.POINTER_TOUCH if self.touch else interaction.POINTER_MOUSE
        builder = ActionBuilder(self.d, mouse=PointerInput(kind, "finger" if self.touch else "mouse"), duration=0)
        return builder

    def drag(self, element, dx, dy, steps=8, start=None):
        x, y, w, h = self.centre(element)
        if start is not None:
            x, y = start
        b = self.pointer()
        p = b.pointer_action
        p.move_to_location(int(x), int(y))
        p.pointer_down()
        for i in range(1, steps + 1):
            p.pause(0.03)
            p.move_to_location(int(x + dx * i / steps), int(y + dy * i / steps))
        p.pause(0.05)
        p.pointer_up()
        b.perform()

    def tap(self, element):
        x, y, _, _ = self.centre(element)
        b = self.pointer()
        b.pointer_action.move_to_location(int(x), int(y)).pointer_down().pause(0.05).pointer_up()
        b.perform()

    def press(self, x, y, seconds, watch):
        """Holds the pointer down at (x, y) for the time given (one gesture, so
        that a touch is lifted by the finger that made it) while `watch` is
        called over and over on a thread of its own; returns the largest value
        it gave."""
        seen, done = [], threading.Event()

        def poll():
            while not done.is_set():
                seen.append(watch())
                time.sleep(0.05)

        poller = threading.Thread(target=poll)
        poller.start()
        try:
            b = self.pointer()
            b.pointer_action.move_to_location(int(x), int(y)).pointer_down().pause(seconds).pointer_up()
            b.perform()
        finally:
            done.set()
            poller.join()
        return max(seen) if seen else None

    def tab(self, name):
        self.tap(self.el('#tabs button[data-page="%s"]' % name))
        return wait_for(lambda: self.js("return window.tolvaPage.page()") == name, 5)


def raw_status(port, request):
    """The status of one raw request on a fresh connection (0: no answer)."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request.encode())
        data = b""
        while b"\r\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    line = data.split(b"\r\n", 1)[0].decode(errors="replace")
    return int(line.split(" ")[1]) if line.startswith("HTTP/1.1 ") else 0


def what_a_user_sees(state):
    """The parts of the state a command could change (not the meters)."""
    return {
        "pos": state.get("pos"), "playing": state.get("playing"), "recording": state.get("recording"),
        "sel": state.get("sel"), "scale": state.get("scale"),
        "mixer": [(m["db"], m["pan"], m["on"], m["solo"]) for m in state.get("mixer", [])],
        "vcas": [(v["db"], v["on"]) for v in state.get("vcas", [])],
        "controls": [c["v"] for c in state.get("controls", [])],
    }


# A page of another origin on this machine that tries every command route
# with what a page may send anywhere without asking: an image, a no-cors
# fetch (with the browser's cookies) and a form posted into a hidden frame.
ATTACK_PAGE = """<!doctype html><html><body><script>
const bases = %(bases)s;
const routes = %(routes)s;
let pending = 0, tried = 0;
const done = () => { pending--; };
bases.forEach((base, b) => routes.forEach((r, i) => {
  const n = b * routes.length + i;
  pending += 2; tried++;
  const im = new Image(); im.onload = done; im.onerror = done; im.src = base + r + '&n=' + n;
  fetch(base + r, { mode: 'no-cors', credentials: 'include', cache: 'no-store' }).then(done, done);
  const frame = document.createElement('iframe'); frame.name = 'f' + n; document.body.appendChild(frame);
  const form = document.createElement('form'); form.method = 'POST'; form.action = base + r; form.target = frame.name;
  const field = document.createElement('input'); field.name = 'x'; field.value = '1'; form.appendChild(field);
  document.body.appendChild(form); form.submit();
}));
window.attack = () => ({ tried, pending });
</script></body></html>"""


def serve_attack_page(folder, bases, routes):
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(ATTACK_PAGE % {"bases": json.dumps(bases), "routes": json.dumps(routes)})
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    handler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def network_addresses():
    """This machine's IPv4 addresses other than loopback and link-local: to a
    page, a plain-http address on the local network is not a trustworthy
    origin, so the browser sends no Sec-Fetch-Site there (nor an Origin with
    an image or a no-cors fetch), and only the pass stands in the way."""
    found = []
    try:
        out = subprocess.run(["ip", "-4", "-o", "addr", "show"], capture_output=True, text=True, timeout=5).stdout
        for line in out.splitlines():
            parts = line.split()
            if "inet" in parts:
                found.append(parts[parts.index("inet") + 1].split("/")[0])
    except Exception:
        # Without iproute2: the address the default route leaves by (a UDP
        # socket sends nothing when it is only connected).
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                u.connect(("192.0.2.1", 9))
                found.append(u.getsockname()[0])
        except OSError:
            pass
    return [a for i, a in enumerate(found)
            if not a.startswith("127.") and not a.startswith("169.254.") and a != "0.0.0.0" and a not in found[:i]]


def faderless(db):
    return db == -100


def master_db(ws):
    level = (ws.state().get("mixer") or [{}])[0].get("level") or [-100]
    return max(level)


def run(args):
    for tool in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(tool, os.X_OK):
            skip(tool + " is not installed (Debian's chromium and chromium-driver)")
    if not os.environ.get("DISPLAY"):
        skip("no display (run under tools/with-xvfb.sh)")
    if shutil.which("ffmpeg") is None:
        skip("ffmpeg is not installed")

    width, height = VIEWPORTS[args.viewport]
    touch = args.viewport == "phone"
    os.makedirs(args.shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tolva-companion-browser-")
    keep = os.environ.get("TOLVA_KEEP_SELFTEST") == "1"
    port = free_port()
    film = os.path.join(root, "film.mp4")
    project = os.path.join(root, "companion-test.tlv")
    make_film(film)
    made = subprocess.run([args.maker, project, film, str(FILM_SECONDS)], capture_output=True, text=True)
    if made.returncode != 0:
        check("the test project is made", False, made.stdout + made.stderr)
        return 1

    ws = Workstation(args.program, root, project, port)
    driver = None
    try:
        if not check("the workstation starts with the companion on and the project open", ws.start()):
            return 1

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--autoplay-policy=no-user-gesture-required", "--window-size=%d,%d" % (width, height),
                  # A name an attacker points at this machine (DNS rebinding).
                  "--host-resolver-rules=MAP rebind.example 127.0.0.1"):
            options.add_argument(a)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.set_script_timeout(20)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch})
        if touch:
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        page = Page(driver, touch)
        driver.get(ws.address())
        shot = lambda name: driver.save_screenshot(os.path.join(args.shots, "%s-%s.png" % (args.viewport, name)))

        check("the page starts and connects", wait_for(lambda: page.js("return window.tolvaStarted && window.tolvaPage.connected()"), 20))
        size = page.js("return [innerWidth, innerHeight]")
        check("the page has the %s's viewport" % args.viewport, size == [width, height], str(size))

        # --- the page's own rules, in the page -------------------------------------------------
        rules = page.js("""
            const sent = [], send0 = midiSend;
            midiSend = (t) => sent.push(t);
            const out = {};
            out.half = faderPos(-12, 6); out.bottom = faderPos(-60, 6); out.top = faderDb(0, 6);
            out.group = faderDb(1, 12); out.back = faderDb(faderPos(-20, 6), 6);
            bend(0); noteOn(60, 100); noteOff(60); noteOn(200, 100); cc(64, 300);
            out.sent = sent.join('.');
            midiSend = send0;
            keys.type = 1; keys.root = 0; out.blackInMajor = inScale(61); out.dInMajor = inScale(62); keys.type = 0;
            const oct = keys.oct, octs = keys.octs;
            keys.oct = 7; keys.octs = 2; document.getElementById('octUp').click(); out.octUp = keys.oct;
            document.getElementById('octsUp').click(); document.getElementById('octsUp').click(); out.octAfter = keys.oct;
            keys.oct = oct; keys.octs = octs; keysToolbar();
            out.noteName = noteName(60);
            return out;""")
        for what, ok in (("-12 dB sits at half travel", abs(rules["half"] - 0.5) < 1e-9),
                         ("-60 dB is the bottom and the bottom is -100 dB", rules["bottom"] == 0 and faderless(rules["top"])),
                         ("a group fader reaches +12 dB", abs(rules["group"] - 12) < 1e-9),
                         ("the fader law and its inverse agree", abs(rules["back"] + 20) < 1e-6),
                         ("MIDI tokens: bend centre, note on and off, nothing outside 0..127, values clamped",
                          rules["sent"] == "e00040.903c64.803c00.b0407f"),
                         ("with C major the black key between C and D plays nothing", not rules["blackInMajor"] and rules["dInMajor"]),
                         ("octave 7 with 2 octaves stays at 7, and 4 octaves lower it to 5", rules["octUp"] == 7 and rules["octAfter"] == 5),
                         ("note 60 is C4", rules["noteName"] == "C4")):
            check("page rule: " + what, ok, json.dumps(rules))

        # A control's values go out one at a time: while one is on its way the
        # newest waits, and it goes once the one before has come back.
        order = driver.execute_async_script("""
            const finish = arguments[arguments.length - 1], fetch0 = window.fetch, calls = [];
            // Held: this control's commands; the page's other requests go out as ever.
            window.fetch = (url, init) => !String(url).includes('do=vol&i=1&db=') ? fetch0(url, init)
                : new Promise((resolve) => calls.push({ url: String(url), resolve }));
            const dbOf = (c) => new URL(c.url, location.href).searchParams.get('db');
            const out = {};
            for (const db of ['-1.00', '-2.00', '-3.00']) sendSoon('orderTest', 'vol', { i: 1, db });
            setTimeout(() => {
                out.whileFirstOnItsWay = calls.map(dbOf);
                calls[0].resolve(new Response('{"ok":true}'));
                setTimeout(() => {
                    out.afterItCameBack = calls.map(dbOf);
                    calls.forEach((c) => c.resolve(new Response('{"ok":true}')));
                    window.fetch = fetch0;
                    finish(out);
                }, 200);
            }, 200);""")
        check("page rule: a control's next value waits until the one before it has come back, and the newest goes",
              order["whileFirstOnItsWay"] == ["-1.00"] and order["afterItCameBack"] == ["-1.00", "-3.00"], json.dumps(order))

        # --- every tab shows the project ---------------------------------------------------
        state = ws.state()
        for name, probe in (("picture", "return document.getElementById('tc').textContent === window.tolvaPage.state().tc"),
                            ("mixer", "return document.querySelectorAll('.strip').length"),
                            ("keys", "return document.getElementById('kb').clientWidth > 100 && document.getElementById('keysChan').textContent.length > 0"),
                            ("pads", "return document.querySelectorAll('.pad').length === 16"),
                            ("control", "return document.getElementById('ctlBody').textContent.includes('Dynamics')")):
            shown = page.tab(name) and wait_for(lambda: page.js(probe), 5)
            proj = page.js("return document.getElementById('proj').textContent")
            check("the %s tab shows the project" % name, bool(shown) and proj == "companion-test", "%r %r" % (shown, proj))
            if name != "mixer":               # the mixer's strips scroll sideways on purpose
                wide = page.js("const p = document.getElementById('pg-' + arguments[0]); return [p.scrollWidth, p.clientWidth, document.querySelector('header').scrollWidth, innerWidth]", name)
                check("the %s tab and the header fit the width" % name, wide[0] <= wide[1] + 1 and wide[2] <= wide[3] + 1, str(wide))
            time.sleep(0.3)
            shot(name)
        strips = len(state.get("mixer", [])) + len(state.get("vcas", []))
        page.tab("mixer")
        check("the mixer has a strip per insert and VCA", page.js("return document.querySelectorAll('.strip').length") == strips)

        # --- mixer moves change the Session --------------------------------------------------
        insert = len(state["mixer"]) - 1
        strip = page.js("return document.querySelectorAll('.strip')[arguments[0]]", insert)
        page.js("arguments[0].scrollIntoView()", strip)
        before = state["mixer"][insert]["db"]
        fader = strip.find_element(By.CSS_SELECTOR, ".fader")
        page.drag(fader, 0, 0.3 * page.centre(fader)[3])
        moved = wait_for(lambda: ws.state()["mixer"][insert]["db"] < before - 3, 5)
        check("a fader move in the page moves the insert's fader", bool(moved), "%s -> %s" % (before, ws.state()["mixer"][insert]["db"]))
        page.drag(strip.find_element(By.CSS_SELECTOR, ".knob"), 0, -40)
        check("a pan move in the page pans the insert", bool(wait_for(lambda: ws.state()["mixer"][insert]["pan"] > 0.2, 5)),
              str(ws.state()["mixer"][insert]["pan"]))
        page.tap(strip.find_element(By.CSS_SELECTOR, ".solo"))
        check("solo in the page solos the insert", bool(wait_for(lambda: ws.state()["mixer"][insert]["solo"], 5)))
        page.tap(strip.find_element(By.CSS_SELECTOR, ".solo"))
        wait_for(lambda: not ws.state()["mixer"][insert]["solo"], 5)
        vca = page.js("return document.querySelectorAll('.strip')[arguments[0]]", len(state["mixer"]))
        page.js("arguments[0].scrollIntoView()", vca)
        vbefore = ws.state()["vcas"][0]["db"]
        vfader = vca.find_element(By.CSS_SELECTOR, ".fader")
        page.drag(vfader, 0, 0.3 * page.centre(vfader)[3])
        check("a VCA move in the page moves the VCA", bool(wait_for(lambda: ws.state()["vcas"][0]["db"] < vbefore - 3, 5)),
              "%s -> %s" % (vbefore, ws.state()["vcas"][0]["db"]))
        time.sleep(0.5)
        shot("mixer-moved")

        # --- a press right after the page's load is a single press ---------------------------------
        # The page's clock starts at 0 as it loads, and a second press within
        # 320 ms is a double tap: the first press on a control, however soon it
        # comes, has none before it. The page is loaded afresh and its clock set
        # to read as 50 ms after the load just before each press (a machine
        # fast enough to press that soon is not something a test can count on).
        page.js("arguments[0].scrollIntoView()", strip)
        ws.command("do=vol&i=%d&db=-20" % insert)
        wait_for(lambda: abs(ws.state()["mixer"][insert]["db"] + 20) < 0.01, 5)
        driver.get(ws.address())
        loaded = wait_for(lambda: page.js("return window.tolvaStarted && window.tolvaPage.connected() && window.tolvaPage.state() != null"), 20)
        check("the page loads again", bool(loaded))
        page.tab("mixer")
        wait_for(lambda: page.js("return document.querySelectorAll('.strip').length") == strips, 10)
        page.js("""
            const real = performance.now.bind(performance);
            window.tolvaTestJustLoaded = () => { const from = real(); performance.now = () => real() - from + 50; };
            window.tolvaTestClockBack = () => { performance.now = real; };""")
        strip = page.js("return document.querySelectorAll('.strip')[arguments[0]]", insert)
        page.js("arguments[0].scrollIntoView()", strip)
        fader = strip.find_element(By.CSS_SELECTOR, ".fader")
        page.js("window.tolvaTestJustLoaded()")
        page.drag(fader, 0, 0.3 * page.centre(fader)[3])
        check("a fader pressed and moved just after the page's load moves down from where it was (not reset to 0 dB)",
              bool(wait_for(lambda: ws.state()["mixer"][insert]["db"] < -23, 5)), str(ws.state()["mixer"][insert]["db"]))
        page.tab("picture")
        card = page.el("#picCard")
        x, y, w, h = page.centre(card)
        page.js("window.tolvaTestJustLoaded()")
        b = page.pointer()
        b.pointer_action.move_to_location(int(x), int(y - h / 4)).pointer_down().pause(0.05).pointer_up()
        b.perform()
        time.sleep(0.5)
        check("a tap on the picture just after the page's load leaves it as it was (not full screen)",
              page.js("return !picFull && !document.fullscreenElement && !document.getElementById('picCard').classList.contains('full')"))
        # The page's clock has gone back and forth: it is loaded afresh, as
        # the picture keeps the smallest offset it saw between its clock and
        # the workstation's.
        page.js("window.tolvaTestClockBack()")
        driver.get(ws.address())
        check("the page loads again with its own clock",
              bool(wait_for(lambda: page.js("return window.tolvaStarted && window.tolvaPage.connected()"), 20)))

        # --- a MIDI control -----------------------------------------------------------------
        page.tab("control")
        control = ws.state()["controls"][0]
        cfader = wait_for(lambda: page.js("return document.querySelector('#ctlFaders canvas')"), 5)
        v0 = control["v"][0]
        page.drag(cfader, 0, (0.3 if v0 > 64 else -0.3) * page.centre(cfader)[3])
        changed = wait_for(lambda: abs(ws.state()["controls"][0]["v"][0] - v0) >= 10, 5)
        check("a MIDI-control move in the page moves the control", bool(changed), "%s -> %s" % (v0, ws.state()["controls"][0]["v"][0]))
        shot("control-moved")

        # --- keys and pads are heard ----------------------------------------------------------
        # Back to unity and unsoloed so that the synth reaches the master.
        for q in ("vol&i=%d&db=0" % insert, "vca&g=0&db=0"):
            ws.command("do=" + q)
        for name, target in (("keys", "#kb"), ("pads", ".pad")):
            check("the %s tab opens" % name, bool(page.tab(name)))
            check("the workstation holds the page's MIDI input once %s opens" % name, bool(wait_for(lambda: ws.state().get("midiIn"), 15)))
            quiet = wait_for(lambda: master_db(ws) < -60, 10)
            element = page.js("return document.querySelectorAll(arguments[0])[arguments[1]]", target, 12 if name == "pads" else 0)
            x, y, w, h = page.centre(element)
            if name == "keys":
                # A white key in the keyboard's lower half (below the black keys).
                x, y = x - w / 2 + w * 0.03, y + h * 0.3
            loud = -100
            for attempt in range(3):          # the first notes may go before the input is attached
                loud = page.press(x, y, 2.5, lambda: master_db(ws))
                if loud > -40:
                    break
                time.sleep(0.5)
            check("a note from the page's %s is heard on the master" % name, bool(quiet) and loud > -40, "quiet %s loudest %s" % (quiet, loud))
            check("the note of the page's %s ends when it is let go" % name, bool(wait_for(lambda: master_db(ws) < -60, 10)),
                  str(master_db(ws)))
            shot(name + "-played")

        # --- another site's page and a rebound name steer nothing ---------------------------------
        phone_tab = driver.current_window_handle
        control_channel = ws.state()["controls"][0]["c"]
        routes = ["/cmd?do=vol&i=%d&db=-33" % i for i in range(len(state["mixer"]))]
        routes += ["/cmd?do=pan&i=1&v=1", "/cmd?do=on&i=1&v=0", "/cmd?do=solo&i=1", "/cmd?do=vca&g=0&db=-40",
                   "/cmd?do=vcamute&g=0&v=1", "/cmd?do=seek&t=17", "/cmd?do=play", "/cmd?do=record", "/cmd?do=stop",
                   "/cmd?do=select&c=0", "/cmd?do=scale&root=5&type=3", "/cmd?do=ctl&c=%d&k=0&v=3" % control_channel,
                   "/cmd?do=touch&c=%d&k=0&v=1" % control_channel, "/cmd?do=frame&n=50",
                   "/cmd?do=log&msg=attack", "/midi?e=903c7f.90407f.90437f", "/state?x=1", "/events?x=1"]
        before = what_a_user_sees(ws.state())
        attack_root = os.path.join(root, "attack")
        os.makedirs(attack_root, exist_ok=True)
        lan = network_addresses()[:1]
        if not lan:
            print("  (this machine has no network address: the page of another origin tries the loopback address only)", flush=True)
        bases = ["http://%s:%d" % (a, port) for a in ["127.0.0.1"] + lan]
        attacker = serve_attack_page(attack_root, bases, routes)
        try:
            driver.switch_to.new_window("tab")
            driver.get("http://127.0.0.1:%d/index.html" % attacker.server_address[1])
            loudest = -100
            end = time.time() + 4
            while time.time() < end:
                loudest = max(loudest, master_db(ws))
                time.sleep(0.1)
            attack = wait_for(lambda: page.js("return window.attack && window.attack()"), 10)
            settled = wait_for(lambda: page.js("return window.attack().pending") == 0, 20)
            check("the other origin's page fired an image, a fetch and a form at every route",
                  bool(attack) and attack["tried"] == len(routes) * len(bases) and bool(settled), json.dumps(attack))
            time.sleep(0.5)
            after = what_a_user_sees(ws.state())
            check("a page from another local origin changes nothing", after == before,
                  json.dumps({"before": before, "after": after}))
            check("a page from another local origin plays no note", loudest < -60, str(loudest))

            # The same browser opening this machine under a rebound name, the
            # pass and all: the name is not the server's, so nothing is served.
            driver.get("http://rebind.example:%d/?key=%s" % (port, ws.key))
            body = page.js("return document.body ? document.body.innerText : ''")
            check("a rebound name gets no page", "Not this server's name" in body, body[:200])
            driver.get("http://rebind.example:%d/state?key=%s" % (port, ws.key))
            body = page.js("return document.body ? document.body.innerText : ''")
            check("a rebound name reads no state", "companion-test" not in body and "Not this server's name" in body, body[:200])
            driver.close()
        finally:
            attacker.shutdown()
            driver.switch_to.window(phone_tab)
        for headers, want in (("Host: rebind.example:%d\r\nSec-Fetch-Site: same-origin\r\n" % port, 421),
                              ("Host: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n" % (port, attacker.server_address[1]), 403)):
            status = raw_status(port, "GET /cmd?do=vol&i=1&db=-33&key=%s HTTP/1.1\r\n%s\r\n" % (ws.key, headers))
            check("a raw %s request is refused with %d" % (headers.split("\r\n")[0], want), status == want, str(status))
        check("the refused requests changed nothing", what_a_user_sees(ws.state()) == before)
        check("the phone's page is still connected", bool(wait_for(lambda: page.js("return window.tolvaPage.connected()"), 10)))

        # --- the smooth picture ------------------------------------------------------------------
        check("the picture tab opens again", bool(page.tab("picture")))
        ws.command("do=seek&t=5.3")
        frame = 5.3 * FPS
        wait_for(lambda: ws.state().get("frame") == int(frame), 5)
        jpeg = wait_for(lambda: page.js(READ_FRAME, "jpeg") == int(frame) or page.js("return window.tolvaPage.smooth().active"), 20)
        check("the JPEG picture shows the workstation's frame", bool(jpeg))
        active = wait_for(lambda: page.js("return window.tolvaPage.smooth().active"), 180, 0.5)
        if not check("the smooth picture plays the workstation's copy of the film", bool(active), json.dumps(page.js("return window.tolvaPage.smooth()"))):
            return 1
        for t in (5.3, 11.72, 3.0):
            ws.command("do=seek&t=%.2f" % t)
            want = int(t * FPS + 0.000001)
            wait_for(lambda: ws.state().get("frame") == want, 5)
            got = wait_for(lambda: page.js(READ_FRAME, "video") == want, 8)
            check("stopped at frame %d, the smooth picture shows frame %d" % (want, want), bool(got), str(page.js(READ_FRAME, "video")))
        shot("picture-stopped")

        ws.command("do=play")
        wait_for(lambda: ws.state().get("playing"), 5)
        time.sleep(2.0)                       # the player finds its step
        diffs = []
        # Read while the film still runs: on a loaded machine the readings come
        # slower, and past the film's last frame the picture rightly stops.
        last_reading = (FILM_SECONDS - 3) * FPS
        for _ in range(60):
            n, clock, playing = page.js(READ_SYNC, "video")
            if clock >= last_reading:
                break
            if n >= 0 and playing:
                diffs.append(n - clock)
            time.sleep(0.07)
        shot("picture-playing")
        within = sum(1 for d in diffs if abs(d) <= 1)
        print("  playing: %d readings, frame differences from %s to %s, %d within one frame"
              % (len(diffs), min(diffs) if diffs else "-", max(diffs) if diffs else "-", within), flush=True)
        check("playing, the smooth picture keeps within a frame of the workstation's clock",
              len(diffs) >= 40 and within >= 0.9 * len(diffs) and all(abs(d) <= 3 for d in diffs), "differences %s" % diffs)
        ws.command("do=play")                 # pauses where it is
        wait_for(lambda: not ws.state().get("playing"), 5)
        time.sleep(0.3)
        want = ws.state().get("frame")
        got = wait_for(lambda: page.js(READ_FRAME, "video") == want, 8)
        check("paused, the smooth picture shows the exact frame", bool(got), "%s vs %s" % (page.js(READ_FRAME, "video"), want))

        # --- the page finds the workstation again --------------------------------------------------
        ws.stop()
        lost = wait_for(lambda: page.js("return document.getElementById('lost').classList.contains('on')"), 10)
        check("the page says it is looking for the workstation when its server goes", bool(lost))
        shot("lost")
        old_key = ws.key
        if check("the workstation starts again", ws.start()):
            check("the new start has a new pass", ws.key != old_key and len(ws.key) == 26, ws.key)
            # The page still holds the last start's pass: it says to scan again.
            again = wait_for(lambda: page.js("return document.getElementById('lost').classList.contains('expired') && "
                                             "document.getElementById('lostTitle').textContent === 'Scan the code again'"), 20)
            check("the page asks for the code to be scanned again when the server is back", bool(again))
            shot("scan-again")
            driver.get(ws.address())        # scanned again
            back = wait_for(lambda: page.js("return window.tolvaStarted && window.tolvaPage.connected() && !document.getElementById('lost').classList.contains('on')"), 20)
            check("the page reconnects with the new address", bool(back))
            page.tab("mixer")
            strip = page.js("return document.querySelectorAll('.strip')[arguments[0]]", insert)
            page.js("arguments[0].scrollIntoView()", strip)
            before = ws.state()["mixer"][insert]["db"]
            fader = strip.find_element(By.CSS_SELECTOR, ".fader")
            page.drag(fader, 0, 0.3 * page.centre(fader)[3])
            # Just started, under a machine's load, it may take a while to follow.
            check("after the restart the page steers the project again",
                  bool(wait_for(lambda: ws.state()["mixer"][insert]["db"] < before - 3, 30)),
                  "%s -> %s" % (before, ws.state()["mixer"][insert]["db"]))
    finally:
        if driver is not None:
            try:
                driver.quit()
            except Exception:
                pass
        ws.stop()
        ws.log.close()
        if failures or keep:
            print("kept " + root + " (workstation.log)")
        else:
            shutil.rmtree(root, ignore_errors=True)

    print("COMPANION BROWSER %s %s" % (args.viewport.upper(), "FAIL" if failures else "PASS"), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--maker", required=True)
    parser.add_argument("--viewport", choices=sorted(VIEWPORTS), required=True)
    parser.add_argument("--shots", required=True)
    sys.exit(run(parser.parse_args()))
