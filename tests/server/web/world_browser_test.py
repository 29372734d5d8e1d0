#!/usr/bin/env python3
"""The robot world's view in a real browser (headless Chromium via Selenium).

`ostrel sim --world line --web` serves a virtual brick in the line world; `ostrel motor` over
TCP drives its wheels. The page must show the world with the robot where the brick says it
is, follow it as it drives, move it where it is dragged and turn it by its nose, pause and
resume it, and load another world chosen from its list.

    world_browser_test.py OSTREL [--screenshot PNG]

With --screenshot the world's card is photographed as the robot drives (docs/world-view.png).

Exits 77 (skipped) only when no browser, driver or Selenium can be found.
"""

import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import (ServedBrick, find_browser, open_browser, ostrel_over_link,  # noqa: E402
                          wait_for)

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402


def pose(page):
    """The pose the page shows: x, y (mm) and heading (degrees)."""
    text = page.find_element(By.ID, "world-pose").text
    found = re.match(r"x (-?\d+) mm · y (-?\d+) mm · heading (\d+)°", text)
    return tuple(int(part) for part in found.groups()) if found else None


def pixel(page, x, y, width):
    """The canvas's colour at mat point (x, y), as red, green, blue."""
    return page.execute_script(
        """const canvas = document.getElementById('world-canvas');
           const scale = canvas.width / arguments[2];
           const data = canvas.getContext('2d').getImageData(
               Math.round(arguments[0] * scale), Math.round(canvas.height - arguments[1] * scale),
               1, 1).data;
           return [data[0], data[1], data[2]];""", x, y, width)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ostrel")
    parser.add_argument("--screenshot")
    arguments = parser.parse_args()
    browser, driver = find_browser()
    brick = ServedBrick(arguments.ostrel, [], ["--world", "line"])
    profile = tempfile.mkdtemp(prefix="ostrel-world-browser-")
    page = None
    try:
        page = open_browser(browser, driver, 1400, 1400, profile)
        page.get(brick.url)
        wait_for(page, "the world at the line's start",
                 lambda: pose(page) == (1200, 300, 0))
        # The mat's picture is drawn under the robot: the black line well ahead of it, white
        # beside it; the robot's outline is drawn over the mat where the brick says it is.
        wait_for(page, "the mat drawn", lambda: max(pixel(page, 1500, 1000, 2400)) > 200)
        assert max(pixel(page, 300, 800, 2400)) < 80, "the line's far left is black"
        assert pixel(page, 1200, 300, 2400)[2] > pixel(page, 1200, 300, 2400)[0], \
            "the robot is drawn in blue over the line"
        readings = page.find_element(By.ID, "world-readings").text
        assert "3 light: 22 %" in readings, readings
        assert "4 ultrasonic" in readings, readings

        ostrel_over_link(arguments.ostrel, brick.link, "motor", "B", "forward", "50")
        ostrel_over_link(arguments.ostrel, brick.link, "motor", "C", "forward", "50")
        wait_for(page, "the robot driving east", lambda: (pose(page) or (0,))[0] > 1300)
        if arguments.screenshot:
            page.find_element(By.CSS_SELECTOR, ".card.world").screenshot(arguments.screenshot)
        ostrel_over_link(arguments.ostrel, brick.link, "motor", "B", "stop", "--brake")
        ostrel_over_link(arguments.ostrel, brick.link, "motor", "C", "stop", "--brake")

        page.find_element(By.ID, "world-pause").click()
        wait_for(page, "paused", lambda: "paused" in page.find_element(By.ID, "world-pose").text)
        page.find_element(By.ID, "world-pause").click()
        wait_for(page, "resumed",
                 lambda: "paused" not in page.find_element(By.ID, "world-pose").text)

        # Drag the robot by its middle to the mat's middle, then its nose to point north.
        canvas = page.find_element(By.ID, "world-canvas")
        x, y, _ = pose(page)
        width = canvas.size["width"]
        scale = width / 2400
        half_width, half_height = canvas.size["width"] / 2, canvas.size["height"] / 2
        ActionChains(page).move_to_element_with_offset(
            canvas, x * scale - half_width, half_height - y * scale).click_and_hold().move_by_offset(
            10, -10).move_by_offset((1200 - x) * scale - 10, (y - 800) * scale + 10).release().perform()
        wait_for(page, "the robot placed in the middle",
                 lambda: pose(page) is not None and abs(pose(page)[0] - 1200) < 15
                 and abs(pose(page)[1] - 800) < 15)
        x, y, heading = pose(page)
        # The nose handle lies this far ahead of the middle (web/world.js).
        reach = 60 / (canvas.get_property("width") / 2400) / 2 + 40
        ActionChains(page).move_to_element_with_offset(
            canvas, (x + reach) * scale - half_width, half_height - y * scale).click_and_hold().move_by_offset(
            -reach * scale, -600 * scale).release().perform()
        wait_for(page, "the robot turned to face north",
                 lambda: pose(page) is not None and abs(pose(page)[2] - 90) <= 3)

        Select(page.find_element(By.ID, "world-choice")).select_by_value("maze")
        wait_for(page, "the maze loaded", lambda: pose(page) == (250, 250, 0))
        print("the world view shows the robot, follows it, places, turns, pauses it and loads "
              "another world")
    finally:
        if page is not None:
            page.quit()
        brick.stop()


if __name__ == "__main__":
    main()
