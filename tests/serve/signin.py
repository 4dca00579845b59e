#!/usr/bin/python3
"""Uses a `liqcnv serve --auth database` over https as its readers would, in a real headless
Chromium and with http.client.

    signin.py URL --cafile CERT --reader ROLE:PW --looker ROLE:PW --blind ROLE:PW
              [--screenshots DIR]
    signin.py URL --cafile CERT --idle ROLE:PW --idle-seconds N

URL is the address the server printed (https://127.0.0.1:PORT/), CERT the certificate it
serves (self-signed, which http.client checks and the browser is told to accept). The first
form signs the reader in through the sign-in page (a role with a run's privileges), goes from
the periods to a period, a convenio and an employee's explanation, and signs out; then sends
the reader's old session cookie again; signs in the looker (a role that reads but may not run)
and opens an employee's page and the review; signs in the blind (no SELECT on MLC) and opens a report; sends
six wrong passwords from an address of their own; and asks over plain http. The second form
signs in, waits, and asks again. Each prints one JSON document of what it saw. A missing
browser or driver ends with status 3.

Runs with Debian's python3 (python3-selenium), chromium and chromium-driver.
"""
import argparse
import http.client
import json
import os
import re
import ssl
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import browser  # noqa: E402

SEEN = """
const txt = s => { const e = document.querySelector(s); return e ? e.textContent.trim() : null; };
return {
  path: location.pathname,
  lang: document.documentElement.lang,
  h1: txt('h1'),
  signed_in: txt('#signed-in'),
  message: txt('p.message'),
  form: !!document.querySelector('form.signin'),
};
"""


class Site:
    """http.client over TLS, checked against the server's certificate."""

    def __init__(self, url, cafile):
        u = urllib.parse.urlparse(url)
        self.host, self.port = u.hostname, u.port
        self.context = ssl.create_default_context(cafile=cafile)

    def ask(self, method, path, headers=None, body=None, source="127.0.0.1"):
        c = http.client.HTTPSConnection(self.host, self.port, timeout=60, context=self.context,
                                        source_address=(source, 0))
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        text = r.read().decode("utf-8", "replace")
        out = {"status": r.status, "headers": {k.lower(): v for k, v in r.getheaders()},
               "cookies": r.headers.get_all("Set-Cookie") or [], "body": text}
        c.close()
        return out

    def signed_in(self, role, password, source="127.0.0.1"):
        """Signs in through the form: the session cookie, or None."""
        page = self.ask("GET", "/signin", source=source)
        csrf_cookie = next(c.split(";")[0] for c in page["cookies"] if "_signin_" in c)
        csrf = re.search(r'name="csrf" value="([0-9a-f]+)"', page["body"]).group(1)
        r = self.ask("POST", "/signin", {"Content-Type": "application/x-www-form-urlencoded",
                                         "Cookie": csrf_cookie},
                     urllib.parse.urlencode({"csrf": csrf, "role": role, "password": password,
                                             "next": "/"}), source=source)
        session = [c.split(";")[0] for c in r["cookies"] if "_session_" in c]
        return (session[0] if session and r["status"] == 303 else None), r, csrf_cookie, csrf


def click_for(driver, by, what, css):
    """Clicks what leads to another page and waits for that page (`css` found on it)."""
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
    old = driver.find_element(By.TAG_NAME, "html")
    driver.find_element(by, what).click()
    # While the page is being replaced Chromium may answer a question about the old one with an
    # error other than "stale" (its context is gone before the element is): asked again.
    wait = WebDriverWait(driver, 60, ignored_exceptions=(WebDriverException,))
    wait.until(expected_conditions.staleness_of(old))
    wait.until(expected_conditions.presence_of_element_located((By.CSS_SELECTOR, css)))


def shot(driver, folder, name):
    if folder:
        driver.save_screenshot(os.path.join(folder, "signin-" + name + ".png"))


def browse(args, site, out):
    from selenium.webdriver.common.by import By
    role, password = args.reader.split(":", 1)
    with tempfile.TemporaryDirectory(prefix="signin_") as profile:
        driver = browser(profile, "signin", insecure_certs=True)
        try:
            def seen(name):
                out["pages"][name] = driver.execute_script(SEEN)

            driver.get(args.url)
            seen("signin")
            shot(driver, args.screenshots, "form")
            driver.find_element(By.ID, "role").send_keys(role)
            driver.find_element(By.ID, "password").send_keys(password + "-wrong")
            click_for(driver, By.ID, "sign-in", "p.message")
            seen("wrong")
            shot(driver, args.screenshots, "wrong")
            out["role_kept"] = driver.find_element(By.ID, "role").get_attribute("value")
            driver.find_element(By.ID, "password").send_keys(password)
            click_for(driver, By.ID, "sign-in", "#signed-in")
            seen("periods")
            shot(driver, args.screenshots, "periods")
            cookies = {c["name"]: c for c in driver.get_cookies()}
            session = next(c for n, c in cookies.items() if "_session_" in n)
            out["cookie"] = {"secure": session.get("secure"), "httpOnly": session.get("httpOnly"),
                             "sameSite": session.get("sameSite")}
            click_for(driver, By.LINK_TEXT, "2024/01/01", "table.status")
            seen("period")
            click_for(driver, By.LINK_TEXT, "DEMO", "table.detail")
            seen("convenio")
            shot(driver, args.screenshots, "convenio")
            click_for(driver, By.CSS_SELECTOR, "table.detail tbody tr td:first-child a",
                      "article.row")
            seen("employee")
            out["steps"] = len(driver.find_elements(By.CSS_SELECTOR, "ol.steps > li"))
            out["stored_notes"] = len(driver.find_elements(By.CSS_SELECTOR, "p.note .same"))
            shot(driver, args.screenshots, "employee")
            click_for(driver, By.ID, "sign-out", "form.signin")
            seen("signed_out")
            # The cookie the reader had, sent again: the session is gone.
            again = site.ask("GET", "/period/2024/01/01",
                             {"Cookie": "%s=%s" % (session["name"], session["value"])})
            out["old_cookie"] = {"status": again["status"],
                                 "form": 'form class="signin"' in again["body"]}
        finally:
            driver.quit()


def others(args, site, out):
    from selenium.webdriver.common.by import By
    with tempfile.TemporaryDirectory(prefix="signin_") as profile:
        driver = browser(profile, "signin", insecure_certs=True)
        try:
            def signed_in_at(path, who):
                role, password = who.split(":", 1)
                driver.get(args.url.rstrip("/") + path)
                driver.find_element(By.ID, "role").send_keys(role)
                driver.find_element(By.ID, "password").send_keys(password)
                click_for(driver, By.ID, "sign-in", "#signed-in")

            # A role that reads every table but may not run: the stored rows and why there is
            # no explanation.
            signed_in_at("/convenio/DEMO/2024/01/01/employee/1010123456", args.looker)
            found = driver.find_elements(By.ID, "no-explanation")
            out["looker"] = {"h1": driver.execute_script(SEEN)["h1"],
                             "no_explanation": found[0].text if found else None,
                             "stored_rows": driver.find_element(By.ID, "stored-rows").text,
                             "rows_shown": len(driver.find_elements(By.CSS_SELECTOR,
                                                                    "table.sums tbody tr"))}
            shot(driver, args.screenshots, "unexplained")
            # The review, both periods read on the reader's one connection.
            click_for(driver, By.ID, "to-review", "#total-flagged")
            out["looker_review"] = {"h1": driver.execute_script(SEEN)["h1"],
                                    "flagged": driver.find_element(By.ID, "total-flagged").text}
            click_for(driver, By.ID, "sign-out", "form.signin")
            # A role without SELECT on MLC: the 403 page.
            signed_in_at("/convenio/DEMO/2024/01/01", args.blind)
            out["blind"] = driver.execute_script(SEEN)
            shot(driver, args.screenshots, "forbidden")
        finally:
            driver.quit()
    # Six wrong passwords from one address.
    role, password = args.reader.split(":", 1)
    statuses, retry = [], None
    for i in range(6):
        _, r, _, _ = site.signed_in(role, "wrong-%d" % i, source="127.0.0.9")
        statuses.append(r["status"])
        retry = r["headers"].get("retry-after")
    out["wrong"] = {"statuses": statuses, "retry_after": retry}
    # The other headers a page over TLS carries.
    home = site.ask("GET", "/signin")
    out["hsts"] = home["headers"].get("strict-transport-security")
    out["signin_cookie"] = home["cookies"]
    # Plain http to the TLS port.
    try:
        c = http.client.HTTPConnection(site.host, site.port, timeout=10)
        c.request("GET", "/")
        out["plain_http"] = c.getresponse().status
    except (http.client.HTTPException, OSError) as e:
        out["plain_http"] = "refused: " + type(e).__name__


def idle(args, site, out):
    role, password = args.idle.split(":", 1)
    cookie, _, _, _ = site.signed_in(role, password)
    out["fresh"] = site.ask("GET", "/", {"Cookie": cookie})["status"]
    time.sleep(args.idle_seconds)
    late = site.ask("GET", "/", {"Cookie": cookie})
    out["late"] = {"status": late["status"], "form": 'form class="signin"' in late["body"]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("url")
    ap.add_argument("--cafile", required=True)
    ap.add_argument("--reader")
    ap.add_argument("--looker")
    ap.add_argument("--blind")
    ap.add_argument("--screenshots")
    ap.add_argument("--idle")
    ap.add_argument("--idle-seconds", type=float, default=3)
    args = ap.parse_args()
    site = Site(args.url, args.cafile)
    out = {"pages": {}}
    if args.idle:
        idle(args, site, out)
    else:
        browse(args, site, out)
        others(args, site, out)
    json.dump(out, sys.stdout, ensure_ascii=False)
    print()


if __name__ == "__main__":
    main()
