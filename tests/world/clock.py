"""The one unit for a time on the program's clock: seconds since midnight of the test's day (day
seconds). Real times stay seconds since the epoch (time.time()) and are named as real ones."""
import calendar
import time

from world.checks import check

# The day every faked clock runs on, and the archive stamp the program makes of it.
DAY = "2024-03-05"
STAMP = "MySQL20240305"
# Midnight of DAY in UTC, in seconds since the epoch: a UTC reading of the faked clock less this
# is day seconds.
DAY_START_EPOCH = calendar.timegm(time.strptime(DAY, "%Y-%m-%d"))


def day_seconds(text):
    """Day seconds of "HH:MM:SS" or "HH:MM:SS.mmm"."""
    hours, minutes, seconds = text.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def reading_seconds(text):
    """Day seconds of a "YYYY-MM-DD HH:MM:SS.mmm" reading, which must be on the test's day."""
    day, time_of_day = text.split(" ")
    check(day == DAY, f"a reading on {day}, not on the test's day {DAY}")
    return day_seconds(time_of_day)


def clock_text(seconds):
    """"HH:MM:SS.d" of day seconds."""
    whole = int(seconds)
    return f"{whole // 3600:02}:{whole // 60 % 60:02}:{whole % 60:02}.{int(seconds * 10) % 10}"
