#!/usr/bin/env python3
"""The live web page of `ostrel sim --web` in a real browser (headless Chromium via Selenium).

A virtual brick is served with its page; `ostrel` commands over TCP act as the program that
drives it. The page must show the battery and motor A's counter moving while the motor runs,
a click on the touch sensor's button must make the next reading over the link say
"pressed", the screen panel must show the pixels `ostrel screen --png` saves, and clicks on
its enter button must walk the brick's menus to a program and start it. The chart must
draw a light sensor's changing reading, a recording must download as CSV, the chart as a PNG,
and a data log must open in the chart.

    browser_test.py OSTREL [--screenshot PNG] [--cpu SECONDS]

With --screenshot the page is photographed instead (for the README) in a fuller world, and
its screen panel alone beside it (brick-screen.png) and its charts (web-charts.png). With
--cpu the page's CPU is measured while it charts every series.
Exits 77 (skipped) only when no browser, driver or Selenium can be found.
"""

import argparse
import base64
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from served_sim import ServedBrick  # noqa: E402

SKIP = 77
WAIT_SECONDS = 20


def skip(why):
    print(f"SKIPPED: the browser test needs {why} "
          "(Debian: chromium, chromium-driver, python3-selenium; scripts/install-deps.sh)")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("Selenium for Python 3")


def find_browser():
    browser = next((shutil.which(name) for name in ("chromium", "chromium-browser")
                    if shutil.which(name)), None)
    driver = shutil.which("chromedriver") or (
        "/usr/bin/chromedriver" if os.access("/usr/bin/chromedriver", os.X_OK) else None)
    if not browser:
        skip("Chromium")
    if not driver:
        skip("chromedriver")
    return browser, driver


def ostrel_over_link(ostrel, link, *arguments):
    result = subprocess.run([ostrel, "--link", link, *arguments], capture_output=True,
                            text=True, timeout=WAIT_SECONDS)
    assert result.returncode == 0, f"ostrel {' '.join(arguments)}: {result.stderr}"
    return result.stdout.strip()


def open_browser(browser, driver, width, height, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    # Nothing but the page: no first-run work, no updates or other traffic to the internet.
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--hide-scrollbars", "--no-first-run",
                     "--disable-extensions", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--mute-audio",
                     f"--window-size={width},{height}",
                     f"--user-data-dir={profile}"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(driver), options=options)


def text_of(page, selector):
    return page.find_element(By.CSS_SELECTOR, selector).text


def wait_for(page, what, condition):
    try:
        return WebDriverWait(page, WAIT_SECONDS, poll_frequency=0.1).until(
            lambda _: condition())
    except Exception as error:
        raise AssertionError(f"the page never showed {what}") from error


# The screen panel's pixels, 64 rows of 100 "0"/"1", read from the canvas's cell centres.
PANEL_PIXELS = """
const canvas = document.getElementById('lcd');
const scale = canvas.width / 100;
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const rows = [];
for (let y = 0; y < 64; y += 1) {
  let row = '';
  for (let x = 0; x < 100; x += 1) {
    const at = ((y * scale + 1) * canvas.width + x * scale + 1) * 4;
    row += data[at] < 100 ? '1' : '0';
  }
  rows.push(row);
}
return rows;
"""

# A PNG decoded by the browser itself, 64 rows of 100 "0"/"1" (dark: "1").
PNG_PIXELS = """
const done = arguments[arguments.length - 1];
const image = new Image();
image.onload = () => {
  const canvas = document.createElement('canvas');
  canvas.width = 100;
  canvas.height = 64;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const data = context.getImageData(0, 0, 100, 64).data;
  const rows = [];
  for (let y = 0; y < 64; y += 1) {
    let row = '';
    for (let x = 0; x < 100; x += 1) row += data[(y * 100 + x) * 4] < 128 ? '1' : '0';
    rows.push(row);
  }
  done(rows);
};
image.onerror = () => done(null);
image.src = 'data:image/png;base64,' + arguments[0];
"""


def check_screen_panel(ostrel, brick, page):
    with tempfile.TemporaryDirectory(prefix="ostrel-screen-") as folder:
        path = os.path.join(folder, "screen.png")
        ostrel_over_link(ostrel, brick.link, "screen", "--png", path)
        with open(path, "rb") as png:
            encoded = base64.b64encode(png.read()).decode()
    # Decoded on a blank tab: the page's own policy allows no data: images.
    served = page.current_window_handle
    page.switch_to.new_window("tab")
    saved = page.execute_async_script(PNG_PIXELS, encoded)
    page.close()
    page.switch_to.window(served)
    assert saved is not None, "the browser could not decode the PNG"
    assert any("1" in row for row in saved), "the saved screen is blank"
    wait_for(page, "the screen ostrel saved", lambda: page.execute_script(PANEL_PIXELS) == saved)

    # My Files, Software files, then the one program a new brick holds: enter three times.
    for _ in range(3):
        before = page.execute_script(PANEL_PIXELS)
        page.find_element(By.ID, "button-enter").click()
        wait_for(page, "the screen after enter",
                 lambda: page.execute_script(PANEL_PIXELS) != before)
    running = ostrel_over_link(ostrel, brick.link, "program", "current")
    assert "Demo.rxe" in running, f"after three enters the brick runs {running!r}"


# The chart's data as uPlot holds it: the times, and the values of one series by its key.
CHART_SERIES = """
const charts = window.ostrelCharts;
const plot = charts.plot();
const index = plot.series.findIndex((series) => series.label === arguments[0]);
const spark = charts.sparks.find((one) => one.label === arguments[0]);
return { times: plot.data[0], values: plot.data[index], spark: spark ? spark.plot.data[1] : null };
"""

POST_WORLD = """
const done = arguments[arguments.length - 1];
fetch('api/world', { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: arguments[0] })
  .then((response) => done(response.status), (error) => done(String(error)));
"""

DATA_LOG = "time\tlight\tsound\n0\t12\t40\n0.5\t30\t42\n1.0\t55\t47\n"


def downloaded(folder, suffix):
    """The one finished file ending in `suffix` in the download folder, once it is there."""
    names = [name for name in os.listdir(folder) if name.endswith(suffix)]
    return os.path.join(folder, names[0]) if len(names) == 1 else None


def check_charts(ostrel, browser, driver, profile):
    brick = ServedBrick(ostrel, ["plug 2 light", "light 2 20 0"])
    page = None
    try:
        ostrel_over_link(ostrel, brick.link, "sensor", "2", "light")
        page = open_browser(browser, driver, 1280, 900, profile)
        with tempfile.TemporaryDirectory(prefix="ostrel-downloads-") as folder:
            page.execute_cdp_cmd("Browser.setDownloadBehavior",
                                 {"behavior": "allow", "downloadPath": folder})
            page.get(brick.url)
            wait_for(page, "the live state", lambda: text_of(page, "#status") == "live")
            page.find_element(By.ID, "record").click()
            wait_for(page, "samples recorded", lambda: page.execute_script(
                "return window.ostrelCharts.recording.rows.length") >= 2)
            first = page.execute_script(CHART_SERIES, "2 light %")
            assert first["values"] and first["values"][-1] is not None, first
            assert page.execute_async_script(POST_WORLD, "light 2 80 0") == 204
            wait_for(page, "the new light reading charted", lambda: any(
                value is not None and value > first["values"][-1] + 20
                for value in page.execute_script(CHART_SERIES, "2 light %")["values"]))
            # The charts are drawn twice a second at most; on a fast machine the reading can be
            # in before the first drawing.
            wait_for(page, "the card's sparkline drawn", lambda: page.execute_script(
                CHART_SERIES, "2 light %")["spark"])
            seen = page.execute_script(CHART_SERIES, "2 light %")
            assert seen["times"] == sorted(seen["times"]), "the chart's times go back"
            assert len(seen["spark"]) == len(seen["times"]), "the card's sparkline lags"
            page.find_element(By.ID, "record").click()

            page.find_element(By.ID, "record-csv").click()
            path = wait_for(page, "the recording downloaded", lambda: downloaded(folder, ".csv"))
            with open(path, encoding="utf-8") as csv:
                lines = csv.read().splitlines()
            header = lines[0].split(",")
            assert header[:5] == ["ms", "port1_scaled", "port2_light", "port3_scaled",
                                  "port4_scaled"], header
            assert "motorA_degrees" in header and "battery_mV" in header, header
            times = [int(line.split(",")[0]) for line in lines[1:]]
            assert len(times) >= 2 and times[0] == 0, lines
            assert all(later > earlier for earlier, later in zip(times, times[1:])), times
            light = [int(line.split(",")[2]) for line in lines[1:]]
            assert max(light) - min(light) > 20, light

            page.find_element(By.ID, "chart-png").click()
            path = wait_for(page, "the chart's PNG downloaded", lambda: downloaded(folder, ".png"))
            with open(path, "rb") as png:
                image = png.read()
            assert image[:8] == b"\x89PNG\r\n\x1a\n", "the chart's download is no PNG"
            width, height = int.from_bytes(image[16:20], "big"), int.from_bytes(image[20:24], "big")
            assert width > 200 and height > 100, (width, height)

            log = os.path.join(folder, "LIGHT.log")
            with open(log, "w", encoding="utf-8") as text:
                text.write(DATA_LOG)
            page.find_element(By.ID, "open-log").send_keys(log)
            wait_for(page, "the data log charted",
                     lambda: page.execute_script(CHART_SERIES, "sound")["values"] == [40, 42, 47])
            assert page.execute_script(CHART_SERIES, "light")["times"] == [0, 0.5, 1.0]
    finally:
        if page is not None:
            page.quit()
        brick.stop()


def check_page(ostrel, browser, driver, profile):
    brick = ServedBrick(ostrel, ["plug 1 touch", "battery 7.65"])
    page = None
    try:
        page = open_browser(browser, driver, 1024, 900, profile)
        page.get(brick.url)
        wait_for(page, "the battery", lambda: text_of(page, "#battery") == "7.65 V")
        wait_for(page, "the settings", lambda: text_of(page, "#settings") == "volume 4/4 · sleeps after 10 min")
        assert text_of(page, "#status") == "live"

        ostrel_over_link(ostrel, brick.link, "motor", "A", "forward", "75")
        counter = '[data-motor="A"] .rotation'
        first = wait_for(page, "motor A turning",
                         lambda: int(text_of(page, counter)) > 0 and int(text_of(page, counter)))
        wait_for(page, "motor A's counter moving on",
                 lambda: int(text_of(page, counter)) > first)
        ostrel_over_link(ostrel, brick.link, "motor", "A", "stop")

        button = page.find_element(By.CSS_SELECTOR, '[data-input="1"] button.press')
        assert button.get_attribute("aria-pressed") == "false"
        button.click()
        wait_for(page, "the touch sensor pressed",
                 lambda: button.get_attribute("aria-pressed") == "true")
        reading = ostrel_over_link(ostrel, brick.link, "sensor", "1", "touch")
        assert reading == "pressed", f"the reading after the click was {reading!r}"

        check_screen_panel(ostrel, brick, page)
        check_pilot_panel(page)
    finally:
        if page is not None:
            page.quit()
        brick.stop()


def check_pilot_panel(page):
    # A turn of 90 degrees to the right from the panel ends on target and says where.
    amount = page.find_element(By.CSS_SELECTOR, "#pilot .pilot-amount")
    amount.clear()
    amount.send_keys("90")
    right = [node for node in page.find_elements(By.CSS_SELECTOR, "#pilot .pilot-button")
             if node.text == "Right °"][0]
    right.click()
    result = wait_for(page, "the pilot's turn done",
                      lambda: text_of(page, "#pilot .pilot-result").startswith("rotate 90: done")
                      and text_of(page, "#pilot .pilot-result"))
    heading = float(result.split("heading ")[1].split(" ")[0])
    assert abs(heading - 90) <= 2, result


def take_screenshot(ostrel, browser, driver, path, profile):
    world = ["name Rover", "battery 7.9", "plug 1 touch", "press 1", "plug 2 light",
             "light 2 62", "plug 3 color", "color 3 red 70", "plug 4 ultrasonic",
             "distance 4 42"]
    brick = ServedBrick(ostrel, world)
    page = None
    try:
        for arguments in (["sensor", "1", "touch"], ["sensor", "2", "light"],
                          ["sensor", "3", "color"], ["sensor", "4", "ultrasonic"], ["motor", "A", "forward", "75"],
                          ["motor", "B", "backward", "40"], ["tone", "440", "60000"]):
            ostrel_over_link(ostrel, brick.link, *arguments)
        page = open_browser(browser, driver, 1280, 700, profile)
        page.get(brick.url)
        wait_for(page, "the brick's name", lambda: text_of(page, "#name") == "Rover")
        wait_for(page, "motor A turning",
                 lambda: int(text_of(page, '[data-motor="A"] .rotation')) > 500)
        # Something to chart: the light sensor sees a line come and go, motor A slows down.
        page.execute_script("""
const plot = window.ostrelCharts.plot();
plot.series.forEach((series, index) => {
  if (index > 0) plot.setSeries(index, { show: ['sensor 2', 'A speed °/s'].includes(series.label) });
});
""")
        for step in range(40):
            level = int(50 + 35 * math.sin(step / 4))
            page.execute_async_script(POST_WORLD, f"light 2 {level} 0")
            if step == 20:
                ostrel_over_link(ostrel, brick.link, "motor", "A", "forward", "35")
            time.sleep(0.15)
        # The whole page, however tall this window's fonts make it.
        height = page.execute_script("return document.documentElement.scrollHeight")
        inner = page.execute_script("return window.innerHeight")
        page.set_window_size(1280, page.get_window_size()["height"] + height - inner)
        page.save_screenshot(path)
        print(f"wrote {path}")
        # The brick's screen panel alone, beside the page's picture.
        screen_path = os.path.join(os.path.dirname(path) or ".", "brick-screen.png")
        page.find_element(By.CSS_SELECTOR, ".card.screen").screenshot(screen_path)
        print(f"wrote {screen_path}")
        charts_path = os.path.join(os.path.dirname(path) or ".", "web-charts.png")
        page.find_element(By.CSS_SELECTOR, ".panel-brick_ms").screenshot(charts_path)
        print(f"wrote {charts_path}")
    finally:
        if page is not None:
            page.quit()
        brick.stop()


def browser_cpu_seconds(profile):
    """CPU time (user and system) of every process of the browser running on `profile`."""
    ticks = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if profile.encode() not in cmdline.read():
                    continue
            with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return ticks / os.sysconf("SC_CLK_TCK")


def measure_cpu(ostrel, browser, driver, profile, seconds):
    """The CPU the browser spends on the page (all its processes) while it charts every series,
    measured over `seconds` once it holds a full minute of them."""
    brick = ServedBrick(ostrel, ["plug 1 touch", "plug 2 light", "plug 3 sound",
                                 "plug 4 ultrasonic"])
    page = None
    try:
        for arguments in (["sensor", "2", "light"], ["sensor", "3", "sound"],
                          ["motor", "A", "forward", "75"], ["motor", "B", "backward", "40"],
                          ["motor", "C", "forward", "20"]):
            ostrel_over_link(ostrel, brick.link, *arguments)
        page = open_browser(browser, driver, 1280, 900, profile)
        page.get(brick.url)
        wait_for(page, "the live state", lambda: text_of(page, "#status") == "live")
        # Every series shown, and recording, as the most a page does.
        charted = page.execute_script("""
const charts = window.ostrelCharts;
if (!charts) return false;
const plot = charts.plot();
for (let index = 1; index < plot.series.length; index += 1) plot.setSeries(index, { show: true });
document.getElementById('record').click();
return true;
""")
        time.sleep(61)
        before, start = browser_cpu_seconds(profile), time.monotonic()
        time.sleep(seconds)
        spent, elapsed = browser_cpu_seconds(profile) - before, time.monotonic() - start
        samples = page.execute_script(
            "return window.ostrelCharts ? window.ostrelCharts.plot().data[0].length : 0")
        print(f"browser: {100 * spent / elapsed:.2f} % of one core over {elapsed:.0f} s, "
              f"{samples} samples a series in the chart" + ("" if charted else " (no charts)"))
    finally:
        if page is not None:
            page.quit()
        brick.stop()


def motor_state(ostrel, brick, port):
    import json
    return json.loads(ostrel_over_link(ostrel, brick.link, "motor", port, "state", "--json"))


def check_motor_controls(ostrel, browser, driver, profile):
    """The page's motor controls drive the brick; "Stop all" is in view and stops every motor;
    a refused order is said in words; and what the page started stops within a second of the
    page closing."""
    brick = ServedBrick(ostrel, ["plug 1 touch"])
    page = None
    try:
        page = open_browser(browser, driver, 1280, 900, profile)
        page.get(brick.url)
        wait_for(page, "the live state", lambda: text_of(page, "#status") == "live")
        assert text_of(page, "#button-enter") == "Enter" and text_of(page, "#button-exit") == "Exit"
        page.find_element(By.ID, "motor-A-run").click()
        wait_for(page, "motor A running", lambda: motor_state(ostrel, brick, "A")["power"] == 50)
        stop_all = page.find_element(By.ID, "stop-all")
        page.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        assert page.execute_script(
            "const box = arguments[0].getBoundingClientRect();"
            "return box.top >= 0 && box.bottom <= window.innerHeight;", stop_all), \
            "Stop all scrolled out of view"
        stop_all.click()
        wait_for(page, "every motor stopped", lambda: motor_state(ostrel, brick, "A")["power"] == 0)

        power = page.find_element(By.ID, "motor-B-power")
        power.clear()
        power.send_keys("150")
        page.find_element(By.ID, "motor-B-run").click()
        wait_for(page, "the refusal in words", lambda: "power '150' is not a whole number"
                 in text_of(page, "#toast"))

        page.find_element(By.ID, "drive-turn").send_keys("5")
        page.find_element(By.ID, "drive-go").click()
        wait_for(page, "the drive", lambda: motor_state(ostrel, brick, "C")["turn_ratio"] != 0)
        page.find_element(By.ID, "motor-A-move").click()
        wait_for(page, "motor A's limited move",
                 lambda: motor_state(ostrel, brick, "A")["tacho_limit"] == 360)
        page.find_element(By.ID, "motor-A-run").click()
        wait_for(page, "motor A running again",
                 lambda: motor_state(ostrel, brick, "A")["power"] == 50)
        # The page goes: its motors stop within a second.
        page.get("about:blank")
        gone = time.monotonic()
        while time.monotonic() - gone < 1.0 and any(
                motor_state(ostrel, brick, port)["power"] != 0 for port in "ABC"):
            time.sleep(0.05)
        still = {port: motor_state(ostrel, brick, port)["power"] for port in "ABC"}
        assert all(power == 0 for power in still.values()), \
            f"a second after the page closed the motors still run: {still}"
    finally:
        if page is not None:
            page.quit()
        brick.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ostrel")
    parser.add_argument("--screenshot")
    parser.add_argument("--cpu", type=int, metavar="SECONDS",
                        help="measure the page's CPU while it charts every series")
    arguments = parser.parse_args()
    browser, driver = find_browser()
    # The browser's profile, removed afterwards.
    with tempfile.TemporaryDirectory(prefix="ostrel-chromium-") as profile:
        if arguments.cpu:
            measure_cpu(arguments.ostrel, browser, driver, profile, arguments.cpu)
        elif arguments.screenshot:
            take_screenshot(arguments.ostrel, browser, driver, arguments.screenshot, profile)
        else:
            check_page(arguments.ostrel, browser, driver, profile)
            check_charts(arguments.ostrel, browser, driver, profile)
            check_motor_controls(arguments.ostrel, browser, driver, profile)
            print("the page showed the brick live, its screen and charts, changed its world, "
                  "and drove its motors safely")


if __name__ == "__main__":
    main()
