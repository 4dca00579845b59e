#!/usr/bin/python3
"""Uses a running `liqcnv serve` as an operator would, in a real headless Chromium.

    browse.py URL --convenio C --period Y/M/P [--screenshots DIR]
    browse.py URL --probe

URL is the address the server printed (with its token). The first form goes from the
periods to the period's status, clicks the convenio, its review, the first flagged concept,
that concept's first employee, and reads the explanation of the row; it prints one JSON
document of what each page showed, the value the concept's rows gave the employee, the value
the explanation gave, and every request the browser sent that was not to the server. The
second form sends requests a browser would not (wrong tokens, hostile addresses; "{token}"
in one stands for the server's token) with http.client and prints their statuses and
bodies. Links are found by their ids, so the pages may be in either language. A missing
browser or driver ends with status 3.

Runs with Debian's python3 (python3-selenium), chromium and chromium-driver.
"""
import argparse
import http.client
import json
import os
import re
import sys
import tempfile
import urllib.parse

# The browser the page tests share (tests/support/browser.py).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import browser  # noqa: E402


def outside(driver, origin):
    """Requests the pages made to anywhere but the server (its own chrome:// pages aside)."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.requestWillBeSent":
            continue
        url = message["params"]["request"]["url"]
        if not url.startswith(origin + "/") and re.match(r"(https?|wss?|ftp):", url):
            urls.append(url)
    return urls


def shot(driver, folder, name):
    if not folder:
        return
    from selenium.webdriver.common.by import By
    height = driver.execute_script("return document.documentElement.scrollHeight")
    top = driver.execute_script("return window.scrollY")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "captureBeyondViewport": True,
        "clip": {"x": 0, "y": top, "width": 1280, "height": min(height - top, 1600), "scale": 1}})
    import base64
    with open(os.path.join(folder, "serve-" + name + ".png"), "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    del By


SEEN = """
const all = s => Array.from(document.querySelectorAll(s));
const txt = s => { const e = document.querySelector(s); return e ? e.textContent.trim() : null; };
return {
  url: location.pathname + location.search + location.hash,
  lang: document.documentElement.lang,
  title: document.title,
  h1: txt('h1'),
  sections: all('h2').map(h => h.textContent.trim()),
  scripts: all('script').map(s => s.getAttribute('src')),
  loads: all('img, link, iframe, object, embed').length,
};
"""


def browse(args):
    from selenium.webdriver.common.by import By
    origin = re.match(r"(https?://[^/]+)", args.url).group(1)
    out = {"pages": {}}
    with tempfile.TemporaryDirectory(prefix="browse_") as profile:
        driver = browser(profile, "browse")
        try:
            def seen(name):
                out["pages"][name] = driver.execute_script(SEEN)
                shot(driver, args.screenshots, name)

            def click(css, text=None):
                items = driver.find_elements(By.CSS_SELECTOR, css)
                for item in items:
                    if text is None or item.text.strip() == text:
                        item.click()
                        return True
                raise SystemExit("browse: nothing to click at %s %s on %s" % (css, text or "",
                                                                              driver.current_url))

            driver.get(args.url)
            seen("periods")
            click("table.list a", args.period)
            states = {tr.find_element(By.CSS_SELECTOR, "td").text:
                      tr.find_element(By.CSS_SELECTOR, ".st").text
                      for tr in driver.find_elements(By.CSS_SELECTOR, "table.status tbody tr")}
            out["states"] = states
            out["counts"] = {e.get_attribute("id")[6:]: e.text
                             for e in driver.find_elements(By.CSS_SELECTOR, ".states b")}
            seen("period")
            click("table.status a", args.convenio)
            out["grand_total"] = driver.find_element(By.ID, "grand-total").text
            seen("convenio")
            click("#to-review")
            out["flagged"] = driver.find_element(By.ID, "total-flagged").text
            seen("review")
            # The first flagged concept that has rows now, then its first employee's row.
            click("table.review tr.flag td:first-child a")
            concept = driver.find_element(By.CSS_SELECTOR, "h2.lead").get_attribute("data-concept")
            first = driver.find_element(By.CSS_SELECTOR, "table.detail tbody tr")
            cells = first.find_elements(By.CSS_SELECTOR, "td")
            out["concept"] = concept
            out["employee"] = cells[2].text
            out["concept_value"] = cells[5].text
            seen("concept")
            cells[2].find_element(By.CSS_SELECTOR, "a").click()
            anchor = urllib.parse.urlparse(driver.current_url).fragment
            article = driver.find_element(By.CSS_SELECTOR, "article.row:has(#%s)" % anchor)
            out["explained_concept"] = article.find_element(By.CSS_SELECTOR, "h2").text.split()[0]
            out["explained_value"] = article.find_element(By.CSS_SELECTOR, "dd.value").text
            out["stored_note"] = article.find_element(By.CSS_SELECTOR, "p.note").text
            out["steps"] = len(article.find_elements(By.CSS_SELECTOR, "ol.steps > li"))
            seen("employee")
            click("#to-runs")
            out["runs"] = len(driver.find_elements(By.CSS_SELECTOR, "table.history tbody tr"))
            seen("history")
            # Sorting a table is the one thing the script does: the runs by id, both ways.
            heading = driver.find_element(By.CSS_SELECTOR, "table.history thead th")
            heading.click()
            ids = [int(td.text) for td in
                   driver.find_elements(By.CSS_SELECTOR, "table.history tbody td:first-child")]
            out["sorted_ascending"] = ids == sorted(ids)
            out["outside"] = outside(driver, origin)
        finally:
            driver.quit()
    json.dump(out, sys.stdout, ensure_ascii=False)
    print()


def probe(args):
    """Statuses of requests no page makes; each path is sent as it stands."""
    parsed = urllib.parse.urlparse(args.url)
    token = urllib.parse.parse_qs(parsed.query)["token"][0]
    good = {"Authorization": "Bearer " + token}

    def status(path, headers):
        c = http.client.HTTPConnection(parsed.hostname, parsed.port, timeout=30)
        c.putrequest("GET", path, skip_host="Host" in headers, skip_accept_encoding=True)
        for k, v in headers.items():
            c.putheader(k, v)
        c.endheaders()
        r = c.getresponse()
        body = r.read().decode("utf-8", "replace")
        c.close()
        return r.status, body

    out = {"tokens": {}, "paths": {}}
    for name, headers, path in [
            ("none", {}, "/"),
            ("wrong query", {}, "/?token=" + "0" * len(token)),
            ("wrong cookie", {"Cookie": "liqcnv_token_%d=%s" % (parsed.port, "1" * len(token))}, "/"),
            ("wrong bearer", {"Authorization": "Bearer nope"}, "/"),
            ("right bearer", good, "/"),
            ("other host", dict(good, Host="attacker.example:%d" % parsed.port), "/")]:
        out["tokens"][name] = status(path, headers)[0]
    for path in json.loads(args.probe):
        code, body = status(path.replace("{token}", token), good)
        out["paths"][path] = {"status": code, "password_shown": "s3cr3t" in body,
                              "body": body}
    json.dump(out, sys.stdout, ensure_ascii=False)
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("url")
    ap.add_argument("--convenio")
    ap.add_argument("--period")
    ap.add_argument("--screenshots")
    ap.add_argument("--probe", help="a JSON list of paths to send")
    args = ap.parse_args()
    if args.probe:
        probe(args)
    else:
        browse(args)


if __name__ == "__main__":
    main()
