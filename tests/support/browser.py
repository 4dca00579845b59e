"""A headless Chromium for the tests that look at pages as a person does (tests/report_forms,
tests/serve): Debian's chromium and chromium-driver through python3-selenium, its own profile,
no network of its own, and every request it makes logged so a test can tell that a page
fetched nothing from elsewhere.

Run by /usr/bin/python3, the one that sees Debian's selenium.
"""
import os
import shutil
import sys


def browser(user_data_dir, who, insecure_certs=False):
    """The driver of a new headless Chromium; without a browser or driver, `who` says so and
    the script ends with status 3. LIQCNV_CHROMIUM names another chromium binary. With
    `insecure_certs` it accepts a certificate no authority signed (a test's own)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    chromium = os.environ.get("LIQCNV_CHROMIUM") or shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("%s: chromium and chromedriver must be on PATH" % who, file=sys.stderr)
        sys.exit(3)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + user_data_dir,
                "--window-size=1280,1000"):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to sandbox as root
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    if insecure_certs:
        options.set_capability("acceptInsecureCerts", True)
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)
