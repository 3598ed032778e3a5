"""The studio in headless Chromium, as a user goes through it: the fixture opened, the preset and
a loudness target chosen, A/B switched while playing, the file exported; the download must be
the very bytes the command line shown on the page writes.

Usage: studio_browser_test.py ZELMAR2 FIXTURE
Exit status 77 (skipped) without Chromium, its driver or Selenium."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from studio_support import Studio, wait_for

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common import utils
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    class LoopbackService(Service):
        """chromedriver reached at 127.0.0.1 rather than by the name "localhost", which a
        container may resolve to ::1 first, or not at all."""

        @property
        def service_url(self):
            return "http://127.0.0.1:%d" % self.port

        def is_connectable(self):
            return utils.is_connectable(self.port, "127.0.0.1")
except ImportError:
    Service = None

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
ZELMAR2 = FIXTURE = None


def element(driver, name):
    return driver.find_element(By.CSS_SELECTOR, '[data-test="%s"]' % name)


def ready_with(driver, words):
    """True once the excerpt of the current settings is rendered and the command line holds
    `words`."""
    return (element(driver, "status").text == "ready"
            and words in element(driver, "command-line").text)


class StudioInBrowser(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="zelmar-studio-browser-")
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.temporary = os.path.join(self.work, "tmp")
        self.downloads = os.path.join(self.work, "downloads")
        for folder in (self.temporary, self.downloads):
            os.mkdir(folder)
        self.studio = Studio(ZELMAR2, FIXTURE, self.temporary)
        self.addCleanup(self.studio.stop)

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        # --disable-dev-shm-usage: a container's /dev/shm is often too small for Chromium.
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--autoplay-policy=no-user-gesture-required",
                     "--user-data-dir=" + os.path.join(self.work, "profile")):
            options.add_argument(flag)
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads,
            "download.prompt_for_download": False,
        })
        self.driver = webdriver.Chrome(service=LoopbackService(DRIVER), options=options)
        self.addCleanup(self.driver.quit)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})

    def test_settings_ab_and_export_give_the_command_lines_bytes(self):
        driver = self.driver
        driver.get(self.studio.address)
        wait_for(lambda: ready_with(driver, "zelmar2 "))

        Select(element(driver, "preset")).select_by_value("ZedeRU")
        wait_for(lambda: ready_with(driver, " ZedeRU"))
        Select(element(driver, "loudness")).select_by_value("streaming")
        wait_for(lambda: ready_with(driver, "--loudness streaming"))
        self.assertRegex(element(driver, "match-gain").text,
                         r"^B matched to A: [+-]?\d+\.\d dB$")

        element(driver, "play").click()
        wait_for(lambda: element(driver, "play").text == "Pause")
        ab = element(driver, "ab")
        self.assertEqual(ab.text, "A")
        ab.click()
        self.assertEqual(ab.text, "B")
        ab.click()
        self.assertEqual(ab.text, "A")
        element(driver, "play").click()

        command = element(driver, "command-line").text
        words = shlex.split(command)
        self.assertEqual(words[0], "zelmar2")
        # A 16-bit stereo 44.1 kHz WAV is exported with every frame processed.
        self.assertEqual(words[-1], "--every-frame")
        # The command line as the page shows it, run in a folder of its own.
        run_folder = os.path.join(self.work, "run")
        os.mkdir(run_folder)
        run = subprocess.run([ZELMAR2] + words[1:], cwd=run_folder, capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        with open(os.path.join(run_folder, words[2]), "rb") as written:
            want = written.read()
        element(driver, "export").click()

        # The download is complete once its file holds the export's length under its own name
        # (Chromium writes into NAME.crdownload and renames it at the end).
        exported = os.path.join(self.downloads, words[2])

        def downloaded():
            names = os.listdir(self.downloads)
            return (names == [words[2]] and os.path.getsize(exported) == len(want)) or None
        wait_for(downloaded, limit_seconds=120)
        with open(exported, "rb") as export:
            self.assertTrue(export.read() == want,
                            "the export differs from what '%s' writes" % command)

        self.driver.quit()
        self.assertEqual(self.studio.stop(), -15)
        self.assertEqual(os.listdir(self.temporary), [])


if __name__ == "__main__":
    if Service is None or CHROMIUM is None or DRIVER is None:
        print("Selenium, chromium or chromedriver is missing: skipped")
        sys.exit(77)
    ZELMAR2, FIXTURE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()
