"""Checks and polls with messages that say what was expected."""
import time


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def expect_between(value, low, high, what, unit="s"):
    """Checks low <= value <= high; `what` says what the value is, as "the window hid after"
    for a number of seconds."""
    shown = f"{value:.1f}" if isinstance(value, float) else f"{value}"
    check(low <= value <= high,
          f"{what} {shown}{' ' + unit if unit else ''}, expected from {low:g} to {high:g}")


def wait_for(what, predicate, timeout, give_up=None):
    """Polls until predicate() gives a true value and returns it. Fails after `timeout` seconds,
    or at once when give_up() returns a reason (the program ended, say)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        reason = give_up() if give_up else None
        if reason:
            raise Failure(f"{reason} while waiting for {what}")
        if time.monotonic() > deadline:
            raise Failure(f"waited {timeout} s in vain for {what}")
        time.sleep(0.05)


def wait_for_count(what, read, count, timeout, give_up=None):
    """Polls read() until it gives at least `count` things and returns them."""
    found = []

    def enough():
        found[:] = [read()]
        return len(found[0]) >= count

    wait_for(what, enough, timeout, give_up)
    return found[0]
