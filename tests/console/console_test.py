#!/usr/bin/python3
"""The web console in Debian's headless Chromium, driven by Selenium, against
a running vartoki-gateway with two simulated registers.

    console_test.py --gateway BIN --console DIR --screenshots DIR

Exit status 77 (skipped) when Chromium, ChromeDriver or Selenium is missing.
"""

import argparse
import glob
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

try:
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(77)

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

# Deadlines of the waits below; every wait ends as soon as what it waits for is there.
STEP = 60


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print("ok -", what, flush=True)


class Gateway:
    """vartoki-gateway on a free loopback port with its own state folder."""

    def __init__(self, binary, console, work):
        self.work = work
        self.token = secrets.token_hex(24)
        self.state = os.path.join(work, "state")
        os.makedirs(self.state)
        tokens = os.path.join(work, "tokens")
        with open(os.open(tokens, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(self.token + "\n")
        registers = os.path.join(work, "registers.ini")
        with open(registers, "w", encoding="utf-8") as f:
            # till2 runs at 1200 bits per second, so that a send lasts long enough to stop.
            # till3 runs on simulated time: the every-operation pass compares only results.
            f.write("[till1]\nport = sim\nnumber = 1\ntitle = Kasa 1 – sala <b>sprzedaży</b>\n\n"
                    "[till2]\nport = sim:number=2,baud=1200\nnumber = 2\nbaud = 1200\ntitle = Kasa 2 – zaplecze\n\n"
                    "[till3]\nport = sim:fast,number=3\nnumber = 3\ntitle = Kasa 3 – symulowany czas\n\n"
                    # stuck acknowledges nothing after the first message, as a register without paper.
                    "[stuck]\nport = sim:number=4,no-ack\nnumber = 4\ntitle = Kasa bez papieru\n")
        self.args = [binary, "--registers", registers, "--tokens", tokens, "--state-dir", self.state,
                     "--listen", "127.0.0.1:0", "--console-dir", console]
        self.log = open(os.path.join(work, "gateway.log"), "w+")
        self.process = subprocess.Popen(self.args, stdout=self.log, stderr=subprocess.STDOUT, text=True)
        self.url = self._wait_for_address()

    def restart(self):
        """Stops the gateway and starts it again on the same address and state."""
        self.stop()
        port = self.url.rsplit(":", 1)[1]
        self.log.seek(0, os.SEEK_END)
        self.log.write("--- restart ---\n")
        self.log.flush()
        args = [a if a != "127.0.0.1:0" else "127.0.0.1:" + port for a in self.args]
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + STEP
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen(self.url + "/healthz", timeout=5).read()
                return
            except OSError:
                time.sleep(0.05)
        raise Failure("the gateway did not come back: " + self.output())

    def _wait_for_address(self):
        deadline = time.monotonic() + STEP
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure("the gateway ended at start: " + self.output())
            found = re.search(r"https?://127\.0\.0\.1:(\d+)", self.output()) or \
                re.search(r"127\.0\.0\.1:(\d+)", self.output())
            if found and found.group(1) != "0":
                return "http://127.0.0.1:" + found.group(1)
            time.sleep(0.05)
        raise Failure("the gateway printed no address: " + self.output())

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def api(gateway, method, path, body=None):
    request = urllib.request.Request(gateway.url + path, method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Authorization": "Bearer " + gateway.token,
                                              "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=STEP) as answer:
        return json.loads(answer.read() or b"null")


def browser(work, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="profile-", dir=work),
                "--window-size=1280,800", "--lang=pl"):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def viewport(driver, width, height, mobile):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})


def wait(driver, what, condition, timeout=STEP):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: condition(d))
    except TimeoutException:
        raise Failure("timed out waiting: " + what)


def text(driver, element_id):
    return driver.execute_script("return document.getElementById(arguments[0]).textContent", element_id)


def shown(driver, element_id):
    return driver.execute_script("const e = document.getElementById(arguments[0]); return !!e && !e.closest('[hidden]')",
                                 element_id)


# Records, from the page, when lines arrived and when the result showed: the
# lines of a job must arrive while it runs, not all at the end.
WATCH_RECORDER = """
window.consoleSeen = {lines: [], result: null};
const lines = document.getElementById('watch-lines');
const result = document.getElementById('result');
window.consoleSeen.rewrites = 0;
new MutationObserver((changes) => {
  if (lines.textContent) window.consoleSeen.lines.push(performance.now());
  // A line comes as one node; text of several lines in one node is the log rewritten.
  for (const c of changes) {
    if (c.type === 'characterData') window.consoleSeen.rewrites += 1;
    for (const n of c.addedNodes) if ((n.textContent.match(/\\n/g) || []).length > 1) window.consoleSeen.rewrites += 1;
  }
}).observe(lines, {childList: true, characterData: true, subtree: true});
new MutationObserver(() => { if (!result.hidden && window.consoleSeen.result === null)
  window.consoleSeen.result = performance.now(); }).observe(result, {attributes: true});
"""


def css_text(driver, css):
    """The text of the first element of css, read at once (the tables refresh themselves)."""
    return driver.execute_script("const e = document.querySelector(arguments[0]); return e ? e.innerText : ''", css)


def press(driver, css, keys=None):
    """Clicks (or sends keys to) an element of a table that may be rebuilt between finding and pressing."""
    def attempt(d):
        try:
            element = d.find_element(By.CSS_SELECTOR, css)
            if keys:
                element.send_keys(keys)
            else:
                element.click()
            return True
        except StaleElementReferenceException:
            return False
    wait(driver, "to press " + css, attempt)


def run_job(driver, register, operation, fields, upload=None):
    """Fills the run form and starts the job; returns its id."""
    Select(driver.find_element(By.ID, "run-register")).select_by_value(register)
    # Another operation first, so that the form starts from the operation's defaults.
    Select(driver.find_element(By.ID, "run-op")).select_by_value("mail" if operation != "mail" else "status")
    Select(driver.find_element(By.ID, "run-op")).select_by_value(operation)
    for letter, value in fields.items():
        field = driver.find_element(By.CSS_SELECTOR, "#op-field-list [data-letter='%s']" % letter)
        field.clear()
        field.send_keys(value)
    if upload:
        driver.find_element(By.ID, "run-file").send_keys(upload)
    previous = text(driver, "watch-id")
    driver.execute_script(WATCH_RECORDER)
    driver.find_element(By.ID, "run-start").click()
    wait(driver, "the job to be accepted",
         lambda d: text(d, "watch-id") not in ("", previous) or "Odrzucone" in text(d, "run-status"))
    check("Odrzucone" not in text(driver, "run-status"), "the gateway takes " + operation + ": " +
          text(driver, "run-status"))
    return text(driver, "watch-id")


def wait_result(driver, what):
    wait(driver, what, lambda d: shown(d, "result") and text(d, "result-code").strip() != "")
    return text(driver, "result-code").strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gateway", required=True)
    parser.add_argument("--console", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--icons", help="console_icon_dump: the window's history icons, to compare with")
    args = parser.parse_args()
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print("SKIP: %s is not installed" % tool)
            return 77

    work = tempfile.mkdtemp(prefix="console-test-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    os.makedirs(args.screenshots, exist_ok=True)
    for old in glob.glob(os.path.join(args.screenshots, "console-*.png")):
        os.remove(old)
    gateway = Gateway(args.gateway, args.console, work)
    driver = None
    try:
        driver = browser(work, downloads)
        icons = window_icons(args.icons, work) if args.icons else None
        scenario(driver, gateway, work, downloads, args.screenshots, icons)
        severe = [e for e in driver.get_log("browser") if e["level"] == "SEVERE" and "favicon" not in e["message"]]
        check(not severe, "no errors in the browser's console: %s" % severe)
    except Failure as e:
        print("FAIL -", e)
        if driver:
            for entry in driver.get_log("browser"):
                print("browser:", entry)
            driver.save_screenshot(os.path.join(args.screenshots, "console-failure.png"))
        print("gateway output:\n" + gateway.output())
        return 1
    finally:
        if driver:
            driver.quit()
        gateway.stop()
    # The gateway ends cleanly on SIGTERM; a sanitizer build reports its findings in the output.
    output = gateway.output()
    if gateway.process.returncode != 0 or "Sanitizer" in output or "runtime error" in output:
        print("FAIL - the gateway ended with %s:\n%s" % (gateway.process.returncode, output))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


def window_icons(tool, work):
    """The progress window's 17 icons, each a tuple of 256 (r, g, b) pixels."""
    path = os.path.join(work, "icons.ppm")
    subprocess.run([tool, path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    header = data.split(b"\n", 3)
    width, height = (int(n) for n in header[1].split())
    pixels = header[3]
    icons = []
    for icon in range(width // 16):
        icons.append(tuple(tuple(pixels[((y * width) + icon * 16 + x) * 3:][:3]) for y in range(16) for x in range(16)))
    return icons


# The cursor is a triangle: the browser smooths its edges, the window does not.
def same_icon(cell, icon, cursor):
    if not cursor:
        return cell == icon
    far = sum(1 for a, b in zip(cell, icon) if max(abs(a[i] - b[i]) for i in range(3)) > 128)
    return far <= 16


def canvas_cells(driver, css):
    """The 16 x 16 cells of a canvas, each a tuple of (r, g, b), and the left margin."""
    width, data = driver.execute_script("""
        const c = document.querySelector(arguments[0]);
        return [c.width, Array.from(c.getContext('2d').getImageData(0, 0, c.width, 16).data)];""", css)
    cells = min(65, width // 16)
    left = (width - 16 * cells) // 2
    out = []
    for cell in range(cells):
        x0 = left + cell * 16
        out.append(tuple(tuple(data[(y * width + x0 + x) * 4:][:3]) for y in range(16) for x in range(16)))
    return out


def check_icons(driver, icons):
    """The legend and the bar show the window's pictures."""
    legend = driver.execute_script(
        "return Array.from(document.querySelectorAll('#legend-list canvas')).map(c => c.dataset.icon)")
    wrong = [icon for index, icon in enumerate(legend)
             if not same_icon(canvas_cells(driver, "#legend-list li:nth-child(%d) canvas" % (index + 1))[0],
                              icons[int(icon)], icon == "0")]
    check(len(legend) == 16 and not wrong, "the legend shows the window's icons (wrong: %s)" % wrong)
    white = tuple((255, 255, 255) for _ in range(256))
    counts = {"marks": 0, "cursor": 0, "blank": 0, "unknown": 0}
    for cell in canvas_cells(driver, "#history-bar"):
        if cell == white:
            counts["blank"] += 1
        elif same_icon(cell, icons[0], True):
            counts["cursor"] += 1
        elif any(cell == icon for icon in icons[1:]):
            counts["marks"] += 1
        else:
            counts["unknown"] += 1
    check(counts["cursor"] == 1 and counts["unknown"] == 0 and counts["marks"] >= 16,
          "every cell of the bar is blank, the cursor or one of the window's icons: %s" % counts)


def scenario(driver, gateway, work, downloads, screenshots, icons):
    viewport(driver, 1280, 800, False)

    # A wrong token: the sign-in form with the reason, no data.
    driver.get(gateway.url + "/#token=wrong" + gateway.token)
    wait(driver, "the sign-in form after 401", lambda d: shown(d, "signin") and "401" in text(d, "signin-error"))
    check(not shown(driver, "app"), "a wrong token shows no registers")
    driver.get_log("browser")  # the 401 of that request is expected

    # Kiosk sign-in: the token comes in the fragment, which then leaves the address.
    driver.get("about:blank")
    driver.get(gateway.url + "/#token=" + gateway.token)
    wait(driver, "the registers", lambda d: len(d.find_elements(By.CSS_SELECTOR, "#register-table tbody tr")) == 4)
    check("token" not in driver.current_url, "the token left the address bar: " + driver.current_url)
    check(driver.execute_script("return sessionStorage.getItem('vartoki.token')") == gateway.token,
          "the token is kept in the session storage")
    check("Kasa 1 – sala <b>sprzedaży</b>" in text(driver, "register-table"),
          "a register's title shows as text")
    check(not driver.find_elements(By.CSS_SELECTOR, "#register-table b"), "a register's title makes no markup")
    unlabelled = driver.execute_script("""
        return Array.from(document.querySelectorAll('input, select, button, canvas[role=img]'))
          .filter(e => !e.closest('[hidden]') && !(e.labels && e.labels.length) && !e.getAttribute('aria-label')
                       && !e.textContent.trim()).map(e => e.id || e.outerHTML);""")
    check(not unlabelled, "every control has a name for screen readers: %s" % unlabelled)

    # A send to the register that stops answering, started now: its paper banner comes later.
    stuck = api(gateway, "POST", "/v1/registers/stuck/jobs",
                {"params": "/XD/T31/AADE/Fa.txt", "title": "ceny bez papieru",
                 "files": {"a.txt": {"text": " 5901234000017,     4.59,Chleb żytni     ,\n"}}})["id"]
    check(driver.find_elements(By.CSS_SELECTOR, "link[rel=icon]") and
          urllib.request.urlopen(gateway.url + "/favicon.svg", timeout=STEP).status == 200, "the page has a favicon")
    captions = driver.execute_script("return Array.from(document.querySelectorAll('table')).filter(t => !t.caption).length")
    check(captions == 0, "every table has a caption")

    # A job that another client starts shows in the list by itself.
    row = "#register-table tbody tr:nth-child(1)"
    check("–" in css_text(driver, row), "till1 has no last job yet")
    api(gateway, "POST", "/v1/registers/till1/jobs", {"params": "/XS", "title": "z zaplecza"})
    wait(driver, "the other client's job in the list",
         lambda d: "0000" in css_text(d, row))
    check(True, "the registers list follows a job started elsewhere")

    # An article whose name holds markup, sent from an uploaded file.
    script_file = os.path.join(work, "skrypt.txt")
    with open(script_file, "w", encoding="utf-8", newline="") as f:
        # A new code, so that it comes last in the file and among the last lines of the read.
        f.write(" 5909999999994,     4.20,<script>alert(1),\r\n")
    run_job(driver, "till1", "table-send", {"T": "31", "A": "ADE", "F": "skrypt.txt"}, upload=script_file)
    check(wait_result(driver, "the send of the article with <script>") == "0000", "the upload is sent (0000)")

    # A table read: lines and marks while it runs, then the file to download.
    job = run_job(driver, "till1", "table-read", {"T": "31", "A": "ADE", "F": "art.txt"})
    check(wait_result(driver, "the table read") == "0000", "the table read ends with 0000")
    seen = driver.execute_script("return window.consoleSeen")
    check(seen["lines"] and seen["result"] is not None and seen["lines"][0] < seen["result"],
          "lines arrive before the result")
    lines = text(driver, "watch-lines")
    check("<script>alert(1)" in lines, "the article name with <script> shows as text in the lines:\n" + lines)
    check(driver.execute_script("return document.scripts.length") == 1, "no script was added to the page")
    check(re.match(r"^\d+\.\d$", text(driver, "stat-rate")), "records per second shown: " + text(driver, "stat-rate"))
    check(re.match(r"^\d+:\d\d$", text(driver, "stat-elapsed")), "elapsed time shown: " + text(driver, "stat-elapsed"))
    bar = driver.find_element(By.ID, "history-bar").get_attribute("aria-label")
    counts = [int(n) for n in re.findall(r"(\d+) (?:sent|received)", bar)]
    check(len(counts) == 2 and all(counts), "the history bar holds sent and received marks: " + bar)
    # The bar draws real pictures: its canvas is not blank.
    painted = driver.execute_script("""
        const c = document.getElementById('history-bar'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0; for (let i = 0; i < d.length; i += 4) if (d[i] < 200 || d[i+1] < 200 || d[i+2] < 200) ++n; return n;""")
    check(painted > 200, "the history bar is drawn (%d dark pixels)" % painted)
    if icons:
        check_icons(driver, icons)
    press(driver, "#result-files [data-file='art.txt']")
    target = os.path.join(downloads, "art.txt")
    wait(driver, "the download", lambda d: os.path.exists(target) and not os.path.exists(target + ".crdownload"))
    written = job_file(gateway.state, job, "art.txt")
    with open(target, "rb") as a, open(written, "rb") as b:
        downloaded, original = a.read(), b.read()
    check(downloaded == original and len(original) > 0,
          "the downloaded file is the file the job wrote (%d bytes)" % len(original))
    viewport(driver, 1280, 800, False)
    driver.execute_script("window.scrollTo(0, 0)")
    shoot(driver, os.path.join(screenshots, "console-1280x800-read.png"))

    every_operation(driver, gateway, work)
    check(driver.execute_script("return window.consoleSeen.rewrites") == 0,
          "the log gets each line once: nothing is rewritten while jobs run")
    check(text(driver, "run-title") == "" and driver.find_element(By.ID, "run-title").get_attribute("value") == "",
          "the title field is empty for the next job")

    stuck_register(driver, gateway, stuck, screenshots)
    gateway_away(driver, gateway)

    # A send at 1200 bits per second, one record a message, stopped from the console: FFF1.
    big = os.path.join(work, "duzo.txt")
    with open(big, "wb") as f:
        f.write(original * 40)
    run_job(driver, "till2", "table-send", {"T": "31", "A": "ADE", "r": "1", "F": "duzo.txt"}, upload=big)
    wait(driver, "the send's progress", lambda d: shown(d, "progress-row") and
         float(d.find_element(By.ID, "watch-progress").get_attribute("value") or 0) > 0)
    wait(driver, "the time left", lambda d: re.match(r"^\d+:\d\d$", text(d, "stat-left")))
    driver.execute_script("window.scrollTo(0, 0)")
    shoot(driver, os.path.join(screenshots, "console-1280x800-send.png"))
    # Opened again while it runs, the job replays from its start: every mark seen so far comes back.
    # Marks come in batches, after the progress lines that tell the time left.
    wait(driver, "the send's first marks", lambda d: marks_in_bar(d) > 0)
    seen_marks = marks_in_bar(driver)
    press(driver, "#register-table button[aria-label*='running job of till2']")
    wait(driver, "the replay of the running job", lambda d: marks_in_bar(d) >= seen_marks > 0 and
         "Wysyłanie" in text(d, "watch-title"))
    check(True, "a job opened while it runs shows it from its start (%d marks)" % marks_in_bar(driver))
    stop = driver.find_element(By.ID, "stop")
    stop.send_keys(Keys.ENTER)  # by keyboard
    check(wait_result(driver, "the stopped send") == "FFF1", "the stopped send shows FFF1")
    wait(driver, "the focus on the result", lambda d: d.execute_script("return document.activeElement.id") == "result-h")
    check(True, "after a stop the keyboard goes on from the result")
    check(text(driver, "stat-left") == "–", "a stopped send shows no time left: " + text(driver, "stat-left"))
    check(text(driver, "result-message") == "Transmisja przerwana przez użytkownika", "with its message")

    # A failing send: the message and the refused line.
    bad = os.path.join(work, "zly.txt")
    with open(bad, "w", encoding="utf-8", newline="") as f:
        f.write(" 5901234000017,     4.20,Chleb razowy    ,\r\n 5901234000024,    4.2x,Bułka           ,\r\n")
    run_job(driver, "till1", "table-send", {"T": "31", "A": "ADE", "F": "zly.txt"}, upload=bad)
    check(wait_result(driver, "the failing send") == "1110", "the failing send shows 1110")
    check(text(driver, "result-message") == "Nieprawidłowe dane w pliku wejściowym", "with its Polish message")
    gloss = text(driver, "result-gloss")
    check(gloss.startswith("Popraw wiersz pliku pokazany w wyniku") and "Correct the line" in gloss and
          "Invalid data in the input file" in gloss, "what to do in Polish and English, and the English gloss: " + gloss)
    check("/B" not in gloss and "/E" not in gloss, "the action names nothing the operator cannot change")
    check(shown(driver, "result-refused") and "4.2x" in text(driver, "result-refused"),
          "and the refused line: " + text(driver, "result-refused"))
    driver.execute_script("window.scrollTo(0, 0)")
    shoot(driver, os.path.join(screenshots, "console-1280x800.png"))

    # History of till1, newest first.
    wait(driver, "the history of till1", lambda d: len(d.find_elements(By.CSS_SELECTOR, "#history-table tbody tr")) >= 3)
    first = css_text(driver, "#history-table tbody tr")
    check("1110" in first, "the newest job heads the history: " + first)
    wait(driver, "the health of till1", lambda d: re.search("z kłopotami|zawodzi", css_text(d, "#register-table tbody tr:nth-child(1)")))
    check(True, "a register whose last job failed shows its health, not green")
    link = driver.find_element(By.CSS_SELECTOR, "#history-table tbody tr button")
    check(link.text in link.get_attribute("aria-label"), "a history link's name holds its visible time")
    viewport(driver, 1920, 1080, False)
    driver.execute_script("window.scrollTo(0, 0)")
    shoot(driver, os.path.join(screenshots, "console-1920x1080.png"))
    viewport(driver, 1280, 800, False)

    # Signed out, the operator pastes the token into the form, by keyboard alone.
    driver.find_element(By.ID, "signout").click()
    wait(driver, "the sign-in form", lambda d: shown(d, "signin"))
    check(driver.execute_script("return sessionStorage.getItem('vartoki.token')") is None, "signing out forgets the token")
    driver.switch_to.active_element.send_keys(gateway.token + Keys.ENTER)
    wait(driver, "the registers after signing in", lambda d: shown(d, "app") and
         len(d.find_elements(By.CSS_SELECTOR, "#register-table tbody tr")) == 4)
    check(True, "a pasted token signs in")
    check(not shown(driver, "watch"), "the job of the last session is not shown")

    # A finished job opened from the history: its events and result again.
    press(driver, "#history-table tbody tr button", Keys.ENTER)
    check(wait_result(driver, "the failed job from the history") == "1110", "the history opens a finished job")
    check("4.2x" in text(driver, "result-refused") and "KONIEC" in text(driver, "watch-lines"),
          "with its refused line and its lines")

    # A phone: nothing wider than the screen.
    viewport(driver, 375, 740, True)
    wait(driver, "the phone layout", lambda d: d.execute_script("return document.documentElement.clientWidth") == 375)
    width = driver.execute_script("return document.documentElement.scrollWidth")
    check(width <= 375, "the page fits 375 pixels (%d)" % width)
    driver.execute_script("window.scrollTo(0, 0)")
    shoot(driver, os.path.join(screenshots, "console-375.png"))
    driver.execute_script("document.getElementById('result').scrollIntoView()")
    shoot(driver, os.path.join(screenshots, "console-375-result.png"))


# Every operation of the form with its default fields, the reads first: a
# send takes back the file its read wrote. (operation, fields, file to send
# from the read of, expected code, file the job keeps)
OPERATIONS = [
    ("table-read", {}, None, "0000", "tabela.txt"),
    ("ram-read", {}, None, "0000", "ram.txt"),
    ("mixed-read", {}, None, "0000", "mieszany.txt"),
    ("fiscal-read", {"R": "1-3"}, None, "0000", "fiskalna.txt"),
    ("standard-parameters", {}, None, "0000", "parametry.txt"),
    ("table-send", {}, "table-read", "0000", "tabela.txt"),
    ("ram-send", {}, "ram-read", "0000", "ram.txt"),
    ("mixed-send", {}, "mixed-read", "0000", "mieszany.txt"),
    ("status", {}, None, "0000", None),
    ("report", {}, None, "0000", None),
    ("power-off", {}, None, "0000", None),
    ("mail", {}, None, "1301", None),
]


def stuck_register(driver, gateway, job, screenshots):
    """A register that stops answering: warned on the job and its register, no time left, and a
    queued job behind it listed with its reason and cancelled from the list."""
    press(driver, "#register-table button[aria-label*='running job of stuck']")
    wait(driver, "the watched job of stuck", lambda d: text(d, "watch-id") == job)
    wait(driver, "the watched job's register chosen", lambda d:
         css_text(d, "#register-table tr[aria-current='true'] th").startswith("stuck") and
         "◉" in css_text(d, "#register-table tr[aria-current='true'] th") and d.find_element(By.ID, "run-register").get_attribute("value") == "stuck")
    check(True, "the watched job's register is the one chosen and marked, and the form follows it")
    check(text(driver, "watch-jobtitle") == "ceny bez papieru", "the job shows the title it was given")
    wait(driver, "the warning of the register that stopped answering", lambda d: shown(d, "watch-warning"), 90)
    check("przestała odpowiadać" in text(driver, "watch-warning"), "the job warns that the register stopped answering")
    wait(driver, "the register's warning", lambda d: "nie odpowiada" in css_text(d, "#register-table tr[aria-current='true']"))
    check(True, "the register is marked as not answering")
    wait(driver, "no estimate while nothing moves", lambda d: "bez postępu" in text(d, "stat-state"))
    check(text(driver, "stat-left") == "–", "no time left while the job does not progress")
    queued = api(gateway, "POST", "/v1/registers/stuck/jobs", {"params": "/XS", "title": "czeka"})["id"]
    wait(driver, "the queued job in the list", lambda d: shown(d, "queue") and queued in css_text(d, "#queue-table tbody"))
    row = css_text(driver, "#queue-table tbody tr")
    check("czeka na zadanie " + job in row and row.startswith("1"), "the queued job shows its place and reason: " + row)
    press(driver, "#queue-table button[aria-label*='cancel job %s']" % queued)
    wait(driver, "the cancelled job leaves the list", lambda d: not shown(d, "queue"))
    check(api(gateway, "GET", "/v1/jobs/" + queued)["state"] == "cancelled", "the queued job was cancelled from the list")
    driver.execute_script("window.scrollTo(0, 0)")
    shoot(driver, os.path.join(screenshots, "console-1280x800-stuck.png"))
    press(driver, "#stop")
    check(wait_result(driver, "the stopped job of stuck") == "FFF1", "the job of stuck is stopped")
    check(text(driver, "stat-left") == "–", "and shows no time left")


def gateway_away(driver, gateway):
    """The gateway stopped while the page is open: greyed, marked old, nothing sent; then back."""
    gateway.stop()
    wait(driver, "the banner of the gateway that is away", lambda d: shown(d, "away"))
    check("stale" in driver.find_element(By.ID, "app").get_attribute("class"), "what the page shows is greyed")
    driver.find_element(By.ID, "run-start").click()
    wait(driver, "the submit without a gateway", lambda d: "Nie wysłano" in text(d, "run-status"))
    check("Odrzucone" not in text(driver, "run-status"), "a job that could not be sent says not sent")
    gateway.restart()
    wait(driver, "the gateway back", lambda d: not shown(d, "away"))
    check("stale" not in driver.find_element(By.ID, "app").get_attribute("class"), "and live again when it is back")
    driver.get_log("browser")  # the requests refused while it was away are expected


def every_operation(driver, gateway, work):
    written = {}
    for operation, fields, source, expected, name in OPERATIONS:
        upload = None
        if source:
            upload = os.path.join(work, "upload-" + operation, written[source][1])
            os.makedirs(os.path.dirname(upload))
            with open(written[source][0], "rb") as f:
                lines = f.read().splitlines(keepends=True)
            if operation == "mixed-send":
                # A mixed read's kind lines (D, G, P, K, E) cannot be sent back; its main lines can.
                lines = [line for line in lines if not re.match(rb"^[A-Z],", line)]
            with open(upload, "wb") as f:
                f.write(b"".join(lines))
        job = run_job(driver, "till3", operation, fields, upload=upload)
        code = wait_result(driver, "the job of " + operation)
        params = text(driver, "watch-meta")
        check(code == expected, "%s from the form: %s (%s)" % (operation, code, params))
        if name:
            check(driver.find_elements(By.CSS_SELECTOR, "#result-files [data-file='%s']" % name),
                  "%s offers %s" % (operation, name))
            written[operation] = (job_file(gateway.state, job, name), name)


def shoot(driver, path):
    """A screenshot once the page has painted its last change (two animation frames)."""
    driver.execute_async_script(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
    driver.save_screenshot(path)


def marks_in_bar(driver):
    label = driver.find_element(By.ID, "history-bar").get_attribute("aria-label")
    found = re.search(r"line history bar: (\d+) marks", label)
    return int(found.group(1)) if found else 0


def job_file(state, job, name):
    """The file a job wrote, in the job's folder of the state folder."""
    found = []
    for root, _, files in os.walk(state):
        if name in files and job in re.split(r"[/\\]", root):
            found.append(os.path.join(root, name))
    if len(found) != 1:
        raise Failure("the job's %s in %s: %s" % (name, state, found))
    return found[0]


if __name__ == "__main__":
    sys.exit(main())
