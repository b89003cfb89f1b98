#!/usr/bin/python3
"""The companion's web page in a real browser, for the workstation's own
companion tabs check: Debian's chromium, headless through selenium, opens the
page the running workstation serves on the port given and checks what the
browser itself makes of the page's install files: the manifest the page links
(full screen, landscape) and the service worker it registers (it runs).

Prints one line a check, the label, ": " and "ok" or "WRONG" (with what was
seen after a WRONG). Exit code 0 when both are ok, 1 when not, 77 when no
browser, driver or selenium can be had here (the line says why).

    page-in-browser.py --port <port>
"""

import argparse
import sys

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()

    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("page in a browser: skipped (python3-selenium is not installed)", flush=True)
        return SKIP

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=844,390"):
        options.add_argument(a)
    try:
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except Exception as e:  # no chromium or chromium-driver here
        print("page in a browser: skipped (chromium could not be started: %s)" % str(e).splitlines()[0], flush=True)
        return SKIP

    passed = True

    def check(label, ok, seen):
        nonlocal passed
        print("%s: %s%s" % (label, "ok" if ok else "WRONG", "" if ok else " (" + str(seen) + ")"), flush=True)
        passed = passed and ok

    try:
        driver.set_script_timeout(30)
        driver.get("http://127.0.0.1:%d/" % args.port)
        # The manifest as the page links it, fetched by the page itself.
        manifest = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const link = document.querySelector('link[rel="manifest"]');
            if (!link) { done(null); return; }
            fetch(link.href).then(r => r.json()).then(m => done(m)).catch(e => done(String(e)));
        """)
        ok = isinstance(manifest, dict) and manifest.get("display") == "fullscreen" and manifest.get("orientation") == "landscape"
        check("...the browser installs the page's app full screen and landscape", ok, manifest)

        # The worker the page registers, once it runs.
        worker = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            if (!('serviceWorker' in navigator) || !window.isSecureContext) { done('no service workers here'); return; }
            setTimeout(() => done('no worker running after 15 s'), 15000);
            navigator.serviceWorker.ready.then(r => done(r.active ? r.active.scriptURL : 'not active'))
                                         .catch(e => done(String(e)));
        """)
        check("...and runs its service worker", isinstance(worker, str) and worker.endswith("/sw.js"), worker)
    except Exception as e:
        check("...the page in a browser", False, str(e).splitlines()[0] if str(e) else type(e).__name__)
    finally:
        driver.quit()
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
