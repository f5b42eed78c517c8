#!/usr/bin/python3
"""The web page in headless Chromium: logging in as each role, the month-end
of the examples through the pages (import, dry run, settle, close, reopen), a
refused action showing the command's message, a viewer refused a write, a
POST without the CSRF token refused. Screenshots of the main pages are saved
into the artefacts folder.

Exits 77 (skipped) only when Chromium or its driver is not installed."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
SKIPPED = 77


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--examples", required=True)
    p.add_argument("--artefacts", required=True)
    return p.parse_args()


class Check:
    failures = 0

    @classmethod
    def that(cls, ok, what):
        if not ok:
            cls.failures += 1
            print(f"FAIL: {what}", flush=True)


def pgdta(program, *args, stdin=None):
    return subprocess.run([program, *args], input=stdin, capture_output=True, text=True, timeout=60)


def main():
    args = parse_args()
    for needed in (CHROMIUM, DRIVER):
        if not os.path.exists(needed):
            print(f"browser test skipped: {needed} is not installed (apt-get install chromium chromium-driver)")
            return SKIPPED
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.support.ui import Select, WebDriverWait
    except ImportError:
        print("FAIL: python3-selenium is not installed (apt-get install python3-selenium)")
        return 1

    os.makedirs(args.artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pgdta-browser-")
    server = None
    driver = None
    try:
        db = os.path.join(work, "pay.db")
        assert pgdta(args.program, "init", "--db", db).returncode == 0
        users = {"vera": "viewer", "carl": "clerk", "ada": "admin"}
        for name, role in users.items():
            added = pgdta(args.program, "user", "add", name, "--role", role, "--db", db, "--password-stdin",
                          stdin=f"{name}-password\n")
            assert added.returncode == 0, added.stderr
        server = subprocess.Popen([args.program, "serve", "--db", db, "--listen", "127.0.0.1:0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = server.stdout.readline()
        found = re.search(r"at (http://127\.0\.0\.1:\d+/)", line)
        assert found, f"serve said: {line!r}"
        base = found.group(1)

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,900", f"--user-data-dir={os.path.join(work, 'profile')}"):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
        driver.set_page_load_timeout(30)

        def shot(name):
            driver.save_screenshot(os.path.join(args.artefacts, f"{name}.png"))

        def mark_page():
            driver.execute_script("window.pgdtaOldPage = true")

        def wait_for_new_page():
            # Chrome answers with passing errors while it swaps documents; a new,
            # fully loaded document is the one without the mark.
            def arrived(d):
                try:
                    return d.execute_script(
                        "return window.pgdtaOldPage === undefined && document.readyState === 'complete'")
                except WebDriverException:
                    return False
            WebDriverWait(driver, 20).until(arrived)

        def submit(element):
            """Clicks, and waits for the page the click sends on to."""
            mark_page()
            element.click()
            wait_for_new_page()

        def text_of(css):
            found = driver.find_elements(By.CSS_SELECTOR, css)
            return found[0].text if found else ""

        def log_in(name):
            driver.delete_all_cookies()
            driver.get(base + "login")
            driver.find_element(By.NAME, "user").send_keys(name)
            driver.find_element(By.NAME, "password").send_keys(f"{name}-password")
            submit(driver.find_element(By.CSS_SELECTOR, "form.login button"))
            Check.that(f"{name} ({users[name]})" in text_of("header .who"), f"{name} is shown logged in")
            Check.that(driver.current_url == base + "periods", f"{name} lands on the periods: {driver.current_url}")

        def press(period, action):
            driver.get(base + "periods")
            row = driver.find_element(By.ID, f"period-{period}")
            submit(row.find_element(By.CSS_SELECTOR, f"button[value='{action}']"))

        def post_by_hand(path, fields, csrf=True):
            """A form the page does not offer, posted as a browser would."""
            mark_page()
            driver.execute_script(
                """
                const [path, fields, csrf] = arguments;
                const form = document.createElement('form');
                form.method = 'post';
                form.action = path;
                const add = (name, value) => {
                  const input = document.createElement('input');
                  input.type = 'hidden'; input.name = name; input.value = value; form.appendChild(input);
                };
                for (const [name, value] of Object.entries(fields)) add(name, value);
                if (csrf) add('csrf', document.querySelector('input[name=csrf]').value);
                document.body.appendChild(form);
                form.submit();
                """, path, fields, csrf)
            wait_for_new_page()

        # The login page, and a wrong password.
        driver.get(base + "periods")
        Check.that(driver.current_url == base + "login", "the periods send one who is not logged in to the login")
        shot("login")
        driver.find_element(By.NAME, "user").send_keys("carl")
        driver.find_element(By.NAME, "password").send_keys("not-the-password")
        submit(driver.find_element(By.CSS_SELECTOR, "form.login button"))
        Check.that("the user name or the password is wrong" in text_of("pre.refusal"), "a wrong password is refused")

        # The clerk imports the examples, one table after the other.
        log_in("carl")
        Check.that("Users" not in text_of("header nav"), "a clerk has no users page")
        for table in ("TNM", "CPR", "CMP", "MNDC", "SETTING", "MSP"):
            driver.get(base + "import")
            Select(driver.find_element(By.NAME, "table")).select_by_value(table)
            driver.find_element(By.NAME, "file").send_keys(os.path.join(args.examples, f"{table}.csv"))
            submit(driver.find_element(By.CSS_SELECTOR, "main form button"))
            Check.that(f"row(s) into {table}" in text_of("pre.notice"), f"{table} imported: {text_of('main')}")
        shot("import")
        # A file with a problem: told, and nothing written.
        bad = os.path.join(work, "MSP-bad.csv")
        with open(bad, "w") as f:
            f.write("N_PRESTAMO,EMPLEADO,CMP_ID,MONTO,F_INICIO\nP-999,E009,NOSUCH,100,2024-13-01\n")
        driver.get(base + "import")
        Select(driver.find_element(By.NAME, "table")).select_by_value("MSP")
        driver.find_element(By.NAME, "file").send_keys(bad)
        submit(driver.find_element(By.CSS_SELECTOR, "main form button"))
        refusal = text_of("pre.refusal")
        Check.that("nothing was imported" in refusal and "MSP-bad.csv line 2" in refusal,
                   f"the bad file's problems are shown: {refusal}")
        shot("import-refused")

        # The dry run first, then the settle on confirmation.
        driver.get(base + "periods")
        shot("periods")
        submit(driver.find_element(By.CSS_SELECTOR, "#period-M2401 a[href^='/settle']"))
        Check.that("nothing was written" in text_of("main p"), "the dry run says it wrote nothing")
        Check.that("P-301" in text_of("pre.report"), "the dry run's report shows the loans")
        shot("settle-dry-run")
        runs = pgdta(args.program, "periods", "--db", db, "--format", "json").stdout
        Check.that('"run": 1' not in runs, "the dry run left no run")
        submit(driver.find_element(By.CSS_SELECTOR, "button[name='confirm']"))
        Check.that("settled run 1 of period M2401" in text_of("pre.notice"), f"settled: {text_of('main')}")
        driver.get(base + "periods")
        Check.that(text_of("#period-M2401 .state") == "settled", "M2401 is settled")
        Check.that("by carl" in text_of("#period-M2401"), "the run names who settled it")

        # A refused action shows the command's own message.
        press("M2401", "skip")
        shown = text_of("pre.refusal")
        command = pgdta(args.program, "skip", "--db", db, "--period", "M2401").stderr.strip()
        Check.that(shown and command == "pgdta: " + shown, f"the refusal is the command's: {shown!r} / {command!r}")
        shot("refused")

        press("M2401", "close")
        Check.that("closed run 1 of period M2401" in text_of("pre.notice"), f"closed: {text_of('main')}")
        Check.that(text_of("#period-M2401 .state") == "closed", "M2401 is closed")
        Check.that(not driver.find_elements(By.CSS_SELECTOR, "#period-M2401 button[value='reopen']"),
                   "a clerk is offered no reopen")
        # A POST without the CSRF token is refused.
        post_by_hand("/discard", {"period": "M2401"}, csrf=False)
        Check.that("no valid CSRF token" in text_of("pre.refusal"), f"no CSRF token, refused: {text_of('main')}")

        # The viewer reads, is offered no action, and is refused a write.
        log_in("vera")
        Check.that(not driver.find_elements(By.CSS_SELECTOR, "table.periods button"), "a viewer is offered no action")
        post_by_hand("/reopen", {"period": "M2401"})
        Check.that("vera (viewer) may not reopen a period" in text_of("pre.refusal"),
                   f"the viewer is refused: {text_of('main')}")

        # The admin reopens, and has the users page.
        log_in("ada")
        Check.that("Users" in text_of("header nav"), "an admin has the users page")
        press("M2401", "reopen")
        Check.that("reopened run 1 of period M2401" in text_of("pre.notice"), f"reopened: {text_of('main')}")
        Check.that(text_of("#period-M2401 .state") == "settled", "M2401 is settled again")
        driver.get(base + "users")
        Check.that("carl" in text_of("table.users") and "clerk" in text_of("table.users"), "the users are listed")
        shot("users")
        submit(driver.find_element(By.CSS_SELECTOR, "form.logout button"))
        Check.that(driver.current_url == base + "login", "logged out")
    finally:
        if driver is not None:
            driver.quit()
        if server is not None:
            server.terminate()
            try:
                status = server.wait(timeout=20)
                Check.that(status == 0, f"serve ended with status {status}: {server.stderr.read()}")
            except subprocess.TimeoutExpired:
                server.kill()
                Check.that(False, "serve did not end on SIGTERM")
        shutil.rmtree(work, ignore_errors=True)
    print(f"browser test: {Check.failures} failure(s); screenshots in {args.artefacts}")
    return 1 if Check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
