"""libfaketime, which puts the program's clock where a scenario or the bench needs it."""
import os

LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def environment(start, speed=1, shared=True):
    """The variables that start a faked clock at `start` ("@2024-03-05 01:58:30") running `speed`
    times as fast as the real one. `shared`: the programs a faked process starts go on with its
    clock instead of starting their own."""
    env = {"LD_PRELOAD": LIBRARY, "FAKETIME": start + (f" x{speed:g}" if speed != 1 else "")}
    if shared:
        env["FAKETIME_DONT_RESET"] = "1"
    return env


def shared_clock(pid):
    """FAKETIME_SHARED for a process that is to read the clock of the faked process `pid`."""
    return f"/faketime_sem_{pid} /faketime_shm_{pid}"


def remove_shared_memory(pid):
    """libfaketime shares its start time with a process's children through shared memory named
    after the process, which only a normal exit removes."""
    for name in (f"faketime_shm_{pid}", f"sem.faketime_sem_{pid}"):
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except FileNotFoundError:
            pass
