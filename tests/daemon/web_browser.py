#!/usr/bin/python3
"""Brelo's page in a real headless Chromium the size of a phone, with touch.

web_browser.py LINK PAIR_COMMAND SCREENSHOTS_DIR NEXT_SET SET
Opens the pairing link, taps the first button of the first remote, holds it
for 1.5 s, holds the second and slides off it, switches to the second remote
and back, moves NEXT_SET over SET (as a save in the window does) and waits
for its new caption to appear without a reload; renames the fourth button
from the page and waits for a second browser (paired with SECOND_LINK) to
show the new name without a reload (PAIR_COMMAND, run by the shell, prints
its link: one code waits at a time); records the third button from the
simulated receiver and keeps it; lets the service worker take the page and
opens it offline; saves the page light and dark. Prints
one line per step ("tap: Power: sent"); the caller checks the device's log
and the set file. Exits 0 when every step saw what it expected.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WIDTH, HEIGHT = 390, 844


def touch(driver, element, seconds):
    """A finger on the element for this long, then lifted."""
    actions = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    actions.pointer_action.move_to(element).pointer_down().pause(seconds).pointer_up()
    actions.perform()


def status_after(driver, previous, timeout=10):
    WebDriverWait(driver, timeout).until(
        lambda d: d.find_element(By.ID, "status").text not in ("", previous)
        and not d.find_element(By.ID, "status").text.endswith("\u2026"))
    return driver.find_element(By.ID, "status").text


def open_browser():
    """A phone-sized Chromium of its own (its own profile, so its own pairing)."""
    profile = tempfile.mkdtemp(prefix="brelo-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    options.add_experimental_option("mobileEmulation", {
        "deviceMetrics": {"width": WIDTH, "height": HEIGHT, "pixelRatio": 1, "touch": True}})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(20)
    return driver


def pair(driver, link):
    driver.get(link)
    WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "pad").is_displayed())
    return driver.find_element(By.ID, "status").text


def keys_of(driver):
    return driver.find_elements(By.CSS_SELECTOR, "#buttons button")


def main():
    link, pair_command, shots, next_set, set_file = sys.argv[1:6]
    learning_shot = os.path.join(shots, "web_page_record.png")
    driver = open_browser()
    second = None
    ok = True
    try:
        print("paired:", pair(driver, link), flush=True)

        keys = driver.find_elements(By.CSS_SELECTOR, "#buttons button")
        print("keys:", len(keys), "unrecorded:",
              len(driver.find_elements(By.CSS_SELECTOR, "#buttons button.unrecorded")), flush=True)
        before = driver.find_element(By.ID, "status").text
        touch(driver, keys[0], 0.1)
        text = status_after(driver, before)
        print("tap:", text, flush=True)
        ok = ok and text.endswith(": sent")
        time.sleep(0.5)

        touch(driver, keys[0], 1.5)
        text = status_after(driver, "")
        # The hold ends at the lift; its words come once the stop is answered.
        WebDriverWait(driver, 10).until(
            lambda d: "let go" in d.find_element(By.ID, "status").text
            or "failed" in d.find_element(By.ID, "status").text)
        text = driver.find_element(By.ID, "status").text
        print("hold:", text, flush=True)
        ok = ok and "let go" in text

        # A finger that slides off the key ends its hold before it lifts.
        finger = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger2"))
        finger.pointer_action.move_to(keys[1]).pointer_down().pause(1.2).move_to(
            driver.find_element(By.TAG_NAME, "h1")).pause(0.3)
        finger.perform()
        WebDriverWait(driver, 10).until(lambda d: "let go" in d.find_element(By.ID, "status").text)
        print("slid off:", driver.find_element(By.ID, "status").text, flush=True)
        finger.clear_actions()  # lifts the finger

        tab = driver.find_elements(By.CSS_SELECTOR, "#remotes button")[1]
        name = tab.text
        touch(driver, tab, 0.05)
        WebDriverWait(driver, 10).until(lambda d: d.find_elements(
            By.CSS_SELECTOR, "#remotes button")[1].get_attribute("aria-selected") == "true")
        first = driver.find_element(By.CSS_SELECTOR, "#buttons button").text
        print("second remote:", name, "/", first.replace("\n", " "), flush=True)
        touch(driver, driver.find_elements(By.CSS_SELECTOR, "#remotes button")[0], 0.05)

        os.replace(next_set, set_file)
        WebDriverWait(driver, 10).until(
            lambda d: "HDMI 1" in d.find_elements(By.CSS_SELECTOR, "#buttons button")[2].text)
        print("live:", driver.find_elements(By.CSS_SELECTOR, "#buttons button")[2].text.replace("\n", " "),
              flush=True)

        # Renamed on this page, seen on another without a reload.
        second = open_browser()
        printed = subprocess.run(pair_command, shell=True, check=True, capture_output=True, text=True).stdout
        pair(second, re.search(r"http://\S+/pair#\S+", printed).group(0))
        touch(driver, driver.find_element(By.ID, "edit"), 0.05)
        touch(driver, keys_of(driver)[3], 0.05)
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "editor").is_displayed())
        field = driver.find_element(By.ID, "caption")
        field.clear()
        field.send_keys("Volume \u2713")
        touch(driver, driver.find_element(By.ID, "save"), 0.05)
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "status").text.startswith("Saved"))
        print("renamed:", driver.find_element(By.ID, "status").text, flush=True)
        WebDriverWait(second, 10).until(lambda d: "Volume ?" in keys_of(d)[3].text)
        print("second browser:", keys_of(second)[3].text.replace("\n", " "), flush=True)

        # Learned on the page: the receiver's signal recorded, judged, kept.
        touch(driver, keys_of(driver)[2], 0.05)
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "editor").is_displayed())
        touch(driver, driver.find_element(By.ID, "learn"), 0.05)
        WebDriverWait(driver, 30).until(lambda d: d.find_element(By.ID, "keep").is_displayed()
                                        or d.find_element(By.ID, "learn-words").text.startswith("Nothing"))
        print("verdict:", driver.find_element(By.ID, "learn-words").text, flush=True)
        if learning_shot:
            driver.save_screenshot(learning_shot)
        touch(driver, driver.find_element(By.ID, "keep"), 0.05)
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "status").text.endswith("recorded"))
        print("learned:", driver.find_element(By.ID, "status").text, flush=True)
        touch(driver, driver.find_element(By.ID, "edit"), 0.05)

        # Installed as an app: its service worker keeps the page, which opens
        # without brelod and says that presses need the connection.
        driver.set_script_timeout(20)
        driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.serviceWorker.ready.then(() => done(true), () => done(false));")
        driver.refresh()
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "return navigator.serviceWorker.controller !== null"))
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        driver.refresh()
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "offline").is_displayed())
        print("offline:", len(keys_of(driver)), "keys;", driver.find_element(By.ID, "offline").text.replace("\n", " "),
              flush=True)
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        driver.refresh()
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "pad").is_displayed()
                                        and not d.find_element(By.ID, "offline").is_displayed())

        # The page in both schemes, with a press's outcome showing.
        driver.execute_script("document.getElementById('status').className='sent';"
                              "document.getElementById('status').textContent='Power: sent';")
        for scheme in ("light", "dark"):
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            time.sleep(0.3)
            driver.save_screenshot(os.path.join(shots, "web_page_%s.png" % scheme))
    finally:
        driver.quit()
        if second:
            second.quit()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
