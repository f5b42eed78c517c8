#!/usr/bin/python3
"""The read pages in a real browser: headless Chromium, driven through
chromedriver, against `pgdta serve` on a throwaway database of the examples'
office with January and the first half of February settled and closed.

    pages_browser_test.py --program PGDTA --out FOLDER

A viewer logs in through the login form; the loans page's search form finds
loans without any script; a loan's page holds its chart, with a bar for each
deduction its statement and its schedule list; a run's page and the postings
page show their tables. Each page is saved as a screenshot into FOLDER. Exits
77 (skipped) when there is no Chromium or chromedriver, 1 on a failure.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
CHROMEDRIVER = "/usr/bin/chromedriver"
USER, PASSWORD = "viewer1", "viewer-password-1"
HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions
        from selenium.webdriver.support.ui import WebDriverWait
        from selenium.common.exceptions import WebDriverException
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP
    if not os.path.exists(CHROMEDRIVER) or not shutil.which("chromium"):
        print("skipped: chromium or chromedriver is not installed")
        return SKIP

    pgdta = args.program
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pgdta-browser-")
    db = os.path.join(work, "payroll.db")

    def cli(*command, stdin=None):
        return subprocess.run([pgdta, *command], input=stdin, check=True, capture_output=True, text=True).stdout

    cli("init", "--db", db)
    for table in ("TNM", "CPR", "CMP", "MNDC", "SETTING", "MSP"):
        cli("import", "--db", db, "--table", table, os.path.join(EXAMPLES, table + ".csv"))
    for period in ("Q2401B", "M2401", "Q2402A"):
        cli("settle", "--db", db, "--period", period, "--no-progress")
        cli("close", "--db", db, "--period", period)
    cli("user", "add", USER, "--role", "viewer", "--password-stdin", "--db", db, stdin=PASSWORD + "\n")

    port = free_port()
    base = f"http://127.0.0.1:{port}"
    server = subprocess.Popen([pgdta, "serve", "--db", db, "--listen", f"127.0.0.1:{port}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    driver = None
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(base + "/login", timeout=1).read()
                break
            except OSError:
                time.sleep(0.1)
        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600"):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)

        def submit(form, url_part):
            """Sends the form and waits for the page it leads to."""
            driver.find_element(By.CSS_SELECTOR, form + " button[type=submit]").click()
            WebDriverWait(driver, 30).until(expected_conditions.url_contains(url_part))
            # Chrome answers with passing errors while it swaps documents.
            WebDriverWait(driver, 30, ignored_exceptions=[WebDriverException]).until(
                lambda d: d.execute_script("return document.readyState") == "complete")

        def shot(name):
            path = os.path.join(args.out, name + ".png")
            driver.save_screenshot(path)
            return path

        driver.get(base + "/login")
        driver.find_element(By.NAME, "user").send_keys(USER)
        driver.find_element(By.NAME, "password").send_keys(PASSWORD)
        submit("form.login", "/periods")
        check("/login" not in driver.current_url, f"the viewer is logged in (at {driver.current_url})")

        # The search form, as a clerk fills it in.
        driver.get(base + "/loans")
        rows = driver.find_elements(By.CSS_SELECTOR, "table.loans tbody tr")
        check(len(rows) == 5, f"the loans page lists the 5 loans ({len(rows)})")
        box = driver.find_element(By.NAME, "q")
        box.send_keys("p-10")
        submit("form.search", "q=p-10")
        found = [r.find_elements(By.TAG_NAME, "td")[1].text
                 for r in driver.find_elements(By.CSS_SELECTOR, "table.loans tbody tr")]
        check(found == ["P-101", "P-102"], f"searching p-10 finds P-101 and P-102 ({found})")
        shot("loans")

        # A loan's chart: a bar for each deduction, booked and projected.
        for loan in ("P-101", "P-102", "P-301"):
            statement = json.loads(cli("statement", "--db", db, "--loan", loan, "--format", "json"))
            schedule = json.loads(cli("schedule", "--db", db, "--loan", loan, "--format", "json"))
            booked = sum(1 for l in statement["lines"]
                         if l["event"] is None and l["closed"] and l["deduction"] != 0)
            projected = sum(1 for r in schedule if r["installment"] != 0)
            driver.get(f"{base}/loan?loan={loan}")
            charts = driver.find_elements(By.CSS_SELECTOR, "#chart svg")
            check(len(charts) == 1, f"{loan}: the page holds its chart")
            capital = driver.find_elements(By.CSS_SELECTOR, "#chart svg rect.capital")
            interest = driver.find_elements(By.CSS_SELECTOR, "#chart svg rect.interest")
            check(len(capital) == booked + projected and len(interest) == booked + projected,
                  f"{loan}: {booked} + {projected} deductions, {len(capital)} capital and {len(interest)} "
                  "interest bars")
            if charts:
                size = charts[0].size
                check(size["width"] > 500 and size["height"] > 300, f"{loan}: the chart is drawn ({size})")
            lines = driver.find_elements(By.CSS_SELECTOR, "table.statement tbody tr")
            check(len(lines) == len(statement["lines"]), f"{loan}: the statement's {len(lines)} lines")
            shot(f"loan-{loan}")

        # The payoff quote, through its form.
        driver.get(f"{base}/loan?loan=P-101")
        day = driver.find_element(By.NAME, "payoff")
        driver.execute_script("arguments[0].value = '2024-03-10'", day)
        submit("form.payoff", "payoff=2024-03-10")
        quote = json.loads(cli("schedule", "--db", db, "--loan", "P-101", "--payoff", "2024-03-10", "--format",
                               "json"))
        cells = [c.text for c in driver.find_elements(By.CSS_SELECTOR, "table.payoff tbody td")]
        check(len(cells) > 3 and cells[3] == f"{quote['total']:.2f}", f"the payoff quote is {quote['total']} ({cells})")
        shot("payoff")

        driver.get(base + "/run?run=1")
        rows = driver.find_elements(By.CSS_SELECTOR, "table.run tbody tr")
        check(len(rows) == 3, f"run 1's page lists its 3 loans ({len(rows)})")
        shot("run")
        driver.get(base + "/postings?period=Q2401B")
        rows = driver.find_elements(By.CSS_SELECTOR, "table.postings tbody tr")
        check(len(rows) > 0, f"the postings of Q2401B by code ({len(rows)} codes)")
        shot("postings")
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait(timeout=60)
        shutil.rmtree(work, ignore_errors=True)
    print(f"screenshots in {args.out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
