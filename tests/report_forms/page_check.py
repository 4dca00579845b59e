#!/usr/bin/python3
"""Opens a report page in a real headless Chromium and says what a person would see there.

    page_check.py PAGE.html [--screenshot FILE.png] [--print] [--pdf FILE.pdf]

Prints one JSON document: the rendered totals, the number of detail rows (subtotal lines
left out) and of those marked flagged, the review's flagged keys, the chart's bars and
legend, the section headings, the texts of the page, every request the
browser made besides the page itself, and with --print (or --pdf) the printed form's page
size and count. A missing
browser or driver ends with status 3 and a line saying so.

Runs with Debian's python3 (python3-selenium), chromium and chromium-driver.
"""
import argparse
import base64
import json
import os
import re
import sys
import tempfile

# The browser the page tests share (tests/support/browser.py).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import browser  # noqa: E402


SEEN = """
const q = s => document.querySelector(s);
const all = s => Array.from(document.querySelectorAll(s));
const txt = s => q(s) ? q(s).textContent.trim() : null;
return {
  title: document.title,
  grand_total: txt('#grand-total'),
  grand_total_rows: txt('#grand-total-rows'),
  total_value: txt('#total-value'),
  total_rows: txt('#total-rows'),
  total_employees: txt('#total-employees'),
  detail_rows: all('table.detail tbody tr:not(.sub)').length,
  subtotal_rows: all('table.detail tbody tr.sub').length,
  flag_rows: all('table.detail tbody tr.flag').length,
  flag_shade: (() => { const r = q('table.detail tr.flag td');
                       return r ? getComputedStyle(r).backgroundColor : null; })(),
  review_rows: all('table.review tbody tr').length,
  total_flagged: txt('#total-flagged'),
  legend: all('svg text').filter(t => t.previousElementSibling &&
                                      t.previousElementSibling.matches('rect.key'))
                         .map(t => t.textContent),
  sections: all('h2').map(h => h.textContent),
  bars: all('svg rect.bar').length,
  bar_widths: all('svg rect.bar').map(r => r.getBoundingClientRect().width),
  bar_titles: all('svg rect.bar title').map(t => t.textContent),
  scripts: all('script').length,
  images: all('img, link, iframe, object, embed').length,
  value_align: (() => { const c = q('table.detail tbody td:nth-child(6)');
                        return c ? getComputedStyle(c).textAlign : null; })(),
  header: txt('header'),
  text: document.body.innerText,
};
"""


def requests(driver, page_url):
    """URLs the page asked for besides itself, and any the browser sent out to a network
    (its own chrome:// pages are neither)."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.requestWillBeSent":
            continue
        params = message["params"]
        url = params["request"]["url"]
        if url == page_url:
            continue
        if params.get("documentURL") == page_url or re.match(r"(https?|wss?|ftp):", url):
            urls.append(url)
    return urls


def printed(driver):
    """Page size in points and page count of the page printed as the style sheet asks."""
    pdf = base64.b64decode(driver.execute_cdp_cmd(
        "Page.printToPDF", {"preferCSSPageSize": True, "printBackground": True})["data"])
    box = re.search(rb"/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]", pdf)
    pages = len(re.findall(rb"/Type\s*/Page[^s]", pdf))
    size = [round(float(box.group(1))), round(float(box.group(2)))] if box else None
    return pdf, {"size": size, "pages": pages}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("page")
    ap.add_argument("--screenshot")
    ap.add_argument("--print", action="store_true")
    ap.add_argument("--pdf")
    args = ap.parse_args()
    page_url = "file://" + os.path.abspath(args.page)
    with tempfile.TemporaryDirectory(prefix="page_check_") as profile:
        driver = browser(profile, "page_check")
        try:
            driver.get(page_url)
            seen = driver.execute_script(SEEN)
            seen["requests"] = requests(driver, page_url)
            if args.screenshot:
                # The whole page, as far down as a person would scroll on a first look.
                height = driver.execute_script("return document.documentElement.scrollHeight")
                shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
                    "captureBeyondViewport": True,
                    "clip": {"x": 0, "y": 0, "width": 1280, "height": min(height, 2400),
                             "scale": 1}})
                with open(args.screenshot, "wb") as f:
                    f.write(base64.b64decode(shot["data"]))
            if args.print or args.pdf:
                pdf, seen["print"] = printed(driver)
            if args.pdf:
                with open(args.pdf, "wb") as f:
                    f.write(pdf)
        finally:
            driver.quit()
    json.dump(seen, sys.stdout, ensure_ascii=False)
    print()


if __name__ == "__main__":
    main()
